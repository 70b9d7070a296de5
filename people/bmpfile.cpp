/*
 * Encodes a QImage as a complete uncompressed 24-bit BMP file in memory, and reads such bytes back
 * through Qt's bmp reader.
 */
#include "bmpfile.h"

#include <QBuffer>
#include <QImageReader>

#include <cstring>

namespace {

// BMP header fields are little-endian, so the low byte goes first.
void PutLe16(char *at, quint16 v)
{
    at[0] = char(v & 0xFF);
    at[1] = char(v >> 8);
}

void PutLe32(char *at, quint32 v)
{
    for (int i = 0; i < 4; ++i)
        at[i] = char((v >> (8 * i)) & 0xFF);
}

} // namespace

QByteArray EncodeBmp24(const QImage &picture)
{
    if (picture.isNull())
        return QByteArray();
    const QImage image = picture.convertToFormat(QImage::Format_RGB888);
    const int width = image.width();
    const int height = image.height();
    // Each row is padded up to a multiple of four bytes: a width of 5 gives 15 bytes, rounded to
    // 16.
    const qint64 rowSize = (qint64(width) * 3 + 3) & ~qint64(3);
    const qint64 pixelBytes = rowSize * height;
    constexpr int headerSize = 14 + 40;
    // An image whose file would pass 0x7FFFFFFF bytes yields an empty array.
    if (headerSize + pixelBytes > 0x7FFFFFFF)
        return QByteArray();

    QByteArray out(qsizetype(headerSize + pixelBytes), '\0');
    char *p = out.data();
    p[0] = 'B';
    p[1] = 'M';
    PutLe32(p + 2, quint32(out.size()));
    PutLe32(p + 10, headerSize);
    PutLe32(p + 14, 40);
    PutLe32(p + 18, quint32(width));
    PutLe32(p + 22, quint32(height)); // positive height: rows run bottom-up
    PutLe16(p + 26, 1);
    PutLe16(p + 28, 24);
    PutLe32(p + 30, 0); // no compression
    PutLe32(p + 34, quint32(pixelBytes));
    PutLe32(p + 38, 2835); // 72 dpi
    PutLe32(p + 42, 2835);

    for (int y = 0; y < height; ++y) {
        const uchar *src = image.constScanLine(y);
        // Source row 0 lands in the last stored row, since the rows run bottom-up.
        char *row = p + headerSize + qint64(height - 1 - y) * rowSize;
        for (int x = 0; x < width; ++x) {
            // RGB888 holds red, green, blue; BMP stores blue, green, red, so the outer two bytes
            // swap.
            row[3 * x] = char(src[3 * x + 2]);
            row[3 * x + 1] = char(src[3 * x + 1]);
            row[3 * x + 2] = char(src[3 * x]);
        }
    }
    return out;
}

QImage DecodeBmp(const QByteArray &bytes)
{
    if (bytes.isEmpty())
        return QImage();
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, "bmp");
    // The format is fixed to bmp with no sniffing; bytes that are no bitmap make read return a
    // null image.
    reader.setAutoDetectImageFormat(false);
    return reader.read();
}
