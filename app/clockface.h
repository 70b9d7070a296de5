#pragma once

#include <QLine>
#include <QPoint>
#include <QPolygon>
#include <QSize>
#include <QTime>

#include <array>

// Arithmetic of the analog clock face. Directions are steps: 720 make a full
// turn, step 0 is 12 o'clock, steps grow clockwise; a minute of the dial is 12
// steps and a minute of the hour hand's travel 1 step.
inline constexpr int ClockStepsPerTurn = 720;

int ClockStepAdd(int a, int b);      // (a + b) mod 720
int ClockStepSubtract(int a, int b); // a - b, plus 720 when a < b

// The point at distance d from the centre in direction `step` (0..719), with
// both offsets truncated toward zero, so the face is symmetric to the pixel.
QPoint ClockPoint(QPoint centre, int distance, int step);

// Everything one repaint draws on a face of the given size at time t.
struct ClockFace
{
    QPoint centre;
    int radius = 0;
    std::array<QLine, 12> marks;
    int markPenWidth = 0;
    int hourStep = 0;
    int minuteStep = 0;
    int secondStep = 0;
    // Tail, first side, tip, second side; drawn hour, minute, second.
    QPolygon hourHand;
    QPolygon minuteHand;
    QPolygon secondHand;
};

ClockFace ComputeClockFace(QSize size, QTime t);
