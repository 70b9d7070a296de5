/*
 * Computes clock geometry in half-degree steps. The step helpers wrap sums and differences into
 * 0..719, ClockPoint turns a step and a distance into a pixel, and ComputeClockFace uses both to
 * place twelve marks and three four-point hands for a size and a time.
 */
#include "clockface.h"

#include <cmath>
#include <numbers>

int ClockStepAdd(int a, int b)
{
    return (a + b) % ClockStepsPerTurn;
}

int ClockStepSubtract(int a, int b)
{
    // This holds only for a and b in 0..719; for example, 30 minus 600 gives 150.
    return a < b ? a - b + ClockStepsPerTurn : a - b;
}

QPoint ClockPoint(QPoint centre, int distance, int step)
{
    // Fold into the first quadrant, then mirror the offsets back out.
    int e = step;
    // For example, step 600 folds to 120, so phi is pi/3, and the last branch puts the point to
    // the left of the centre and above it.
    if (step >= 540)
        e = 720 - step;
    else if (step >= 360)
        e = step - 360;
    else if (step >= 180)
        e = 360 - step;
    const double phi = std::numbers::pi * e / 360.0;
    const int dx = int(std::trunc(distance * std::sin(phi)));
    const int dy = int(std::trunc(distance * std::cos(phi)));
    if (step < 180)
        return {centre.x() + dx, centre.y() - dy};
    if (step < 360)
        return {centre.x() + dx, centre.y() + dy};
    if (step < 540)
        return {centre.x() - dx, centre.y() + dy};
    return {centre.x() - dx, centre.y() - dy};
}

namespace {

QPolygon hand(QPoint c, int step, int tail, int side, int sideSpread, int tip)
{
    // The tail points opposite the tip (step plus 360), and the two sides lie sideSpread steps on
    // either side of it.
    return QPolygon({ClockPoint(c, tail, ClockStepAdd(step, 360)),
                     ClockPoint(c, side, ClockStepSubtract(step, sideSpread)), ClockPoint(c, tip, step),
                     ClockPoint(c, side, ClockStepAdd(step, sideSpread))});
}

} // namespace

ClockFace ComputeClockFace(QSize size, QTime t)
{
    ClockFace f;
    const int cx = size.width() / 2;
    const int cy = size.height() / 2;
    const int r = std::min(cx, cy);
    f.centre = QPoint(cx, cy);
    f.radius = r;
    for (int i = 0; i < 12; ++i) {
        const int a = 12 * 5 * i;
        f.marks[std::size_t(i)] = QLine(ClockPoint(f.centre, r * 85 / 100, a), ClockPoint(f.centre, r * 95 / 100, a));
    }
    f.markPenWidth = r / 40;
    // The hour hand moves one step per minute: 3:30 gives 3 times 60 plus 30, which is 210 steps,
    // or 105 degrees.
    f.hourStep = (t.hour() % 12) * 60 + t.minute();
    f.minuteStep = 12 * t.minute();
    f.secondStep = 12 * t.second();
    f.hourHand = hand(f.centre, f.hourStep, r / 8, r / 15, 240, int(0.6 * r));
    f.minuteHand = hand(f.centre, f.minuteStep, r / 6, r / 20, 120, int(0.8 * r));
    f.secondHand = hand(f.centre, f.secondStep, r / 5, r / 20, 30, r);
    return f;
}
