/*
 * Paints the station's reader picture in code at any pixel size, with a chosen number of wave
 * arcs. The program icon, the tray animation frames, the about logo and the menu image are all
 * made from this one drawing.
 */
#include "stationicons.h"

#include <QPainter>
#include <QPainterPath>

namespace {

// A reader with `waves` arcs of radio waves above it. Drawn on an image, so the
// build can write the menu icon without a display.
QImage drawReaderImage(int size, int waves)
{
    QImage pm(size, size, QImage::Format_ARGB32_Premultiplied);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    // Coordinates are on a 32-unit grid scaled to the size, so 16 px gives s = 0.5 and 96 px gives
    // s = 3.
    const qreal s = size / 32.0;
    p.scale(s, s);
    p.setPen(QPen(QColor(20, 40, 90), 1.2));
    p.setBrush(QColor(40, 90, 170));
    p.drawRoundedRect(QRectF(9, 14, 14, 16), 2, 2);
    p.setBrush(QColor(120, 220, 120));
    p.drawEllipse(QPointF(16, 25), 2, 2);
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(QColor(230, 140, 20), 2, Qt::SolidLine, Qt::RoundCap));
    for (int i = 0; i < waves; ++i) {
        // The arcs share the centre (16, 12) with radii 4, 8 and 12. Each spans 90 degrees
        // starting at 45, in Qt's sixteenths of a degree.
        const qreal r = 4 + i * 4;
        p.drawArc(QRectF(16 - r, 12 - r, 2 * r, 2 * r), 45 * 16, 90 * 16);
    }
    p.end();
    return pm;
}

QPixmap drawReader(int size, int waves)
{
    return QPixmap::fromImage(drawReaderImage(size, waves));
}

} // namespace

QIcon ProgramIcon()
{
    QIcon icon;
    for (int size : {16, 32, 48, 64})
        icon.addPixmap(drawReader(size, 3));
    return icon;
}

QList<QIcon> TrayFrames()
{
    QList<QIcon> frames;
    // Frames have 0 to 3 waves, so the first frame shows the reader with no waves.
    for (int waves = 0; waves < 4; ++waves)
        frames << QIcon(drawReader(32, waves));
    return frames;
}

QPixmap AboutLogo()
{
    return drawReader(96, 3);
}

QImage MenuIconImage(int size)
{
    return drawReaderImage(size, 0);
}
