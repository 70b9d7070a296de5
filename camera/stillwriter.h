#pragma once

#include <QImage>
#include <QSize>
#include <QString>

// A frame of `size` as a picture. The frame holds its rows top-down with 1
// (grey), 2 (5-5-5 RGB), 3 (R, G, B) or 4 (R, G, B, unused) bytes per pixel;
// a length that is no whole number of those gives a null image.
QImage FrameImage(const uchar *data, qsizetype length, QSize size);

// Writes the picture as a JPEG of the given quality (outside 0..100: 100).
// The file appears whole or not at all: it is written under a temporary name
// and renamed, so a reader of the file never sees half a picture.
bool WriteJpegFile(const QString &path, const QImage &image, int quality, QString *error);
