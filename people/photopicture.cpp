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
    const QSize size = reader.size();
    if (!size.isValid()) {
        *error = reader.errorString();
        return QImage();
    }
    if (qint64(size.width()) * size.height() > JpegPixelLimit) {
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
    return PictureKind::Other;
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
    case PictureKind::Other:
        reason = Tr("Only .bmp, .jpg and .jpeg pictures can be loaded.");
        break;
    }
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
    QImage white(PhotoWidth, PhotoHeight, QImage::Format_RGB888);
    white.fill(Qt::white);
    return EncodeBmp24(white);
}
