#pragma once

#include <QByteArray>
#include <QImage>

// A complete BMP file image as stored in staffs.PHOTO: file header,
// BITMAPINFOHEADER, no colour table, 24 bits per pixel, bottom-up rows
// padded to 4 bytes.
QByteArray EncodeBmp24(const QImage &image);

// Reads a stored photo back; a null image when the bytes are no bitmap.
QImage DecodeBmp(const QByteArray &bytes);
