/*
 * Turns a chosen file into a stored staff photo. The extension alone picks the loader: Qt's bmp
 * reader with a pixel limit, DecodeJpegFile, or Qt's reader for any other format it supports.
 * LoadPictureFile turns any null image into a reason. StoredPhoto and BlankPhoto produce
 * PhotoWidth x PhotoHeight pictures encoded as 24-bit BMP.
 */
#include "photopicture.h"

#include "bmpfile.h"
#include "jpegimage.h"
#include "photoresampler.h"

#include <QColor>
#include <QCoreApplication>
#include <QFileInfo>
#include <QImageReader>

namespace {

QString Tr(const char *text)
{
    return QCoreApplication::translate("PhotoPicture", text);
}

QImage LoadBitmapFile(const QString &path, QString *error)
{
    QImageReader reader(path, "bmp");
    // The extension decides: a JPEG renamed to .bmp is refused, not guessed.
    reader.setAutoDetectImageFormat(false);
    // size() is asked before read() so an oversized bitmap is refused without decoding it; an
    // invalid size means the header could not be read.
    const QSize size = reader.size();
    if (!size.isValid()) {
        *error = reader.errorString();
        return QImage();
    }
    // The product is taken in 64 bits: 50000 x 50000 is 2.5e9, past the int range.
    if (qint64(size.width()) * size.height() > JpegPixelLimit) {
        *error = Tr("The picture is too large (%1 x %2 pixels).").arg(size.width()).arg(size.height());
        return QImage();
    }
    QImage image = reader.read();
    if (image.isNull())
        *error = reader.errorString();
    return image;
}

// The file name extensions of the formats Qt reads, BMP and JPEG aside.
QStringList otherImageSuffixes()
{
    QStringList suffixes;
    // Qt is asked on every call, so the suffixes follow the image plugins present at run time;
    // they are compared in lower case.
    for (const QByteArray &format : QImageReader::supportedImageFormats()) {
        const QString suffix = QString::fromLatin1(format).toLower();
        if (suffix != QLatin1String("bmp") && suffix != QLatin1String("jpg") && suffix != QLatin1String("jpeg"))
            suffixes << suffix;
    }
    return suffixes;
}

QImage LoadOtherImageFile(const QString &path, QString *error)
{
    QImageReader reader(path, QFileInfo(path).suffix().toLower().toLatin1());
    reader.setAutoDetectImageFormat(false);
    const QSize size = reader.size();
    // Unlike the BMP path, an unknown size does not refuse the file; the read is still tried and a
    // failure reports the reader's error.
    if (size.isValid() && qint64(size.width()) * size.height() > JpegPixelLimit) {
        *error = Tr("The picture is too large (%1 x %2 pixels).").arg(size.width()).arg(size.height());
        return QImage();
    }
    QImage image = reader.read();
    if (image.isNull())
        *error = reader.errorString();
    return image;
}

} // namespace

PictureKind PictureKindOf(const QString &path)
{
    const QString suffix = QFileInfo(path).suffix().toUpper();
    if (suffix == QLatin1String("BMP"))
        return PictureKind::Bitmap;
    if (suffix == QLatin1String("JPG") || suffix == QLatin1String("JPEG"))
        return PictureKind::Jpeg;
    // A file without an extension is Other.
    if (!suffix.isEmpty() && otherImageSuffixes().contains(suffix.toLower()))
        return PictureKind::OtherImage;
    return PictureKind::Other;
}

QString PictureFileFilter()
{
    QStringList patterns{QStringLiteral("*.bmp"), QStringLiteral("*.jpg"), QStringLiteral("*.jpeg")};
    for (const QString &suffix : otherImageSuffixes())
        patterns << QStringLiteral("*.") + suffix;
    // The first filter joins every loadable pattern; the fixed PNG entry is listed whatever
    // plugins are present.
    return QStringLiteral("Pictures (") + patterns.join(QLatin1Char(' '))
           + QStringLiteral(");;Bitmaps (*.bmp);;JPEG Image File (*.jpg *.jpeg);;PNG Image File (*.png)");
}

QImage LoadPictureFile(const QString &path, QString *error)
{
    QString reason;
    QImage image;
    switch (PictureKindOf(path)) {
    case PictureKind::Bitmap:
        image = LoadBitmapFile(path, &reason);
        break;
    case PictureKind::Jpeg:
        image = DecodeJpegFile(path, &reason);
        break;
    case PictureKind::OtherImage:
        image = LoadOtherImageFile(path, &reason);
        break;
    case PictureKind::Other:
        reason = Tr("This is no picture file that can be loaded (BMP, JPEG, PNG, ...).");
        break;
    }
    // A loader that fails without a reason gets the generic message; error may be null, and then
    // only the null image tells of the failure.
    if (image.isNull() && error)
        *error = reason.isEmpty() ? Tr("The picture cannot be read.") : reason;
    return image;
}

QByteArray StoredPhoto(const QImage &picture)
{
    return EncodeBmp24(ResamplePhoto(picture, PhotoWidth, PhotoHeight));
}

QByteArray BlankPhoto()
{
    // RGB888 gives the same 24-bit layout ResamplePhoto returns.
    QImage white(PhotoWidth, PhotoHeight, QImage::Format_RGB888);
    white.fill(Qt::white);
    return EncodeBmp24(white);
}
