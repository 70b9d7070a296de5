/*
 * Scales an RGB picture by bilinear interpolation in 16.16 fixed point. The source step per target
 * pixel is (source size - 1) * 65536 / target size; for example, 240 source columns to 120 give
 * 130526, about 1.99 pixels. Each output channel blends the four neighbouring source pixels.
 * Vertical weights 65536 - fy and fy + 1 sum to 65537, so a result can pass 255 and is clamped.
 */
#include "photoresampler.h"

#include <algorithm>

namespace {

// Multiplies into 64 bits and divides, rounding to the nearest integer.
qint64 MulDiv(qint64 a, qint64 b, qint64 c)
{
    // Adding c / 2 rounds positive quotients half up.
    return (a * b + c / 2) / c;
}

} // namespace

QImage ResamplePhoto(const QImage &picture, int width, int height)
{
    if (picture.isNull() || width <= 0 || height <= 0)
        return QImage();
    // Converting to RGB888 makes every scan line three bytes per pixel, which the 3 * x + c
    // indexing below relies on.
    const QImage source = picture.convertToFormat(QImage::Format_RGB888);
    if (source.width() == width && source.height() == height)
        return source;

    QImage target(width, height, QImage::Format_RGB888);
    // A target that cannot be allocated comes back null.
    if (target.isNull())
        return target;
    const int sw = source.width();
    const int sh = source.height();
    const qint64 sx = MulDiv(sw - 1, 65536, width);
    const qint64 sy = MulDiv(sh - 1, 65536, height);

    qint64 y = 0;
    for (int ty = 0; ty < height; ++ty, y += sy) {
        // The rounding of the steps may carry the last row or column one
        // pixel past the source; clamp rather than read outside it.
        const int y0 = std::min(int(y >> 16), sh - 1);
        // On the last source row, the lower row is the row itself.
        const int y1 = y0 < sh - 1 ? y0 + 1 : y0;
        const qint64 fy = y & 0xFFFF;
        const qint64 wu = 65536 - fy;
        const qint64 wl = fy + 1;
        const uchar *upper = source.constScanLine(y0);
        const uchar *lower = source.constScanLine(y1);
        uchar *out = target.scanLine(ty);

        qint64 x = 0;
        for (int tx = 0; tx < width; ++tx, x += sx) {
            const int x0 = std::min(int(x >> 16), sw - 1);
            const int x1 = std::min(x0 + 1, sw - 1);
            const qint64 fx = x & 0xFFFF;
            // a and b are the right-column shares of the upper and lower weights; ul and ll keep
            // the rest for the left column.
            const qint64 a = MulDiv(fx, wu, 65536);
            const qint64 b = MulDiv(fx, wl, 65536);
            const qint64 ul = wu - a;
            const qint64 ll = wl - b;
            for (int c = 0; c < 3; ++c) {
                const qint64 v = ul * upper[3 * x0 + c] + ll * lower[3 * x0 + c]
                    + (a ? a * upper[3 * x1 + c] : 0) + (b ? b * lower[3 * x1 + c] : 0);
                // Shifting by 16 leaves fixed point.
                out[3 * tx + c] = uchar(std::min<qint64>(v >> 16, 255));
            }
        }
    }
    return target;
}
