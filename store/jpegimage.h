#pragma once

#include <QByteArray>
#include <QImage>
#include <QSize>
#include <QString>

// The station's one JPEG decoder. A picture that is corrupt, truncated, not a
// JPEG at all or declares more pixels than JpegPixelLimit gives a null image
// and the reason in *error; it never ends the process.
//
// With a non-empty atLeast the picture is decoded at 1/2, 1/4 or 1/8 of its
// size when that still covers atLeast in both directions, which saves most of
// the work for a big camera picture shown as a small photo.
QImage DecodeJpegData(const QByteArray &data, QString *error = nullptr, QSize atLeast = QSize());
QImage DecodeJpegFile(const QString &path, QString *error = nullptr, QSize atLeast = QSize());

// Largest picture, in declared pixels, the decoder accepts.
inline constexpr qint64 JpegPixelLimit = 50'000'000;
// Largest file DecodeJpegFile reads.
inline constexpr qint64 JpegFileSizeLimit = 128 * 1024 * 1024;
