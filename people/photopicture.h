#pragma once

#include <QByteArray>
#include <QImage>
#include <QString>

// Size of a stored staff photo; every loaded picture is stretched to it.
inline constexpr int PhotoWidth = 120;
inline constexpr int PhotoHeight = 160;

// How the card editor reads a picture file, decided by its extension alone:
// BMP and JPEG by the station's own readers, any other format Qt reads (PNG,
// GIF, ...) by Qt's, anything else not at all.
enum class PictureKind { Bitmap, Jpeg, OtherImage, Other };
PictureKind PictureKindOf(const QString &path);

// The file dialog's filter: every picture that can be loaded, then by kind.
QString PictureFileFilter();

// Reads a picture file of a kind above. A file that cannot be read, is damaged,
// is too large or is not what its extension says gives a null image and the
// reason in *error.
QImage LoadPictureFile(const QString &path, QString *error);

// The stored form of a picture: resampled to 120 x 160 and written as a
// 24-bit BMP file image.
QByteArray StoredPhoto(const QImage &picture);

// The photo of a card registered without a picture: plain white.
QByteArray BlankPhoto();
