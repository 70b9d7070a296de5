/*
 * Checks the photo pipeline end to end: ResamplePhoto stretching any image to 120 by 160 RGB888
 * pixels, EncodeBmp24 and DecodeBmp writing and reading uncompressed 24-bit bitmaps, and
 * LoadPictureFile choosing a decoder by file extension before StoredPhoto turns a loaded picture
 * into the stored bitmap. Small helper images with known pixels let the expected colours be traced
 * by hand, and little-endian readers pick header fields out of the encoded bytes. File-based cases
 * write their bytes into a QTemporaryDir, so each run starts from files it made itself.
 */
#include "bmpfile.h"
#include "jpegfixture.h"
#include "photopicture.h"
#include "photoresampler.h"

#include <QBuffer>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QtEndian>

namespace {

// Builds a 2 by 2 image with red, green, blue and white corners, so each channel of a resampled
// pixel shows how much it took from each corner.
QImage TwoByTwo()
{
    QImage image(2, 2, QImage::Format_RGB888);
    image.setPixelColor(0, 0, QColor(255, 0, 0));
    image.setPixelColor(1, 0, QColor(0, 255, 0));
    image.setPixelColor(0, 1, QColor(0, 0, 255));
    image.setPixelColor(1, 1, QColor(255, 255, 255));
    return image;
}

// Builds a one-pixel-wide column whose row y has grey level levels[y]; an empty list gives a
// zero-height image.
QImage GreyColumn(const QList<int> &levels)
{
    QImage image(1, int(levels.size()), QImage::Format_RGB888);
    for (int y = 0; y < levels.size(); ++y)
        image.setPixelColor(0, y, QColor(levels[y], levels[y], levels[y]));
    return image;
}

// Reads an unsigned 32-bit little-endian value starting at byte offset at, the byte order that BMP
// headers use; Le16 below does the same for 16 bits.
quint32 Le32(const QByteArray &bytes, int at)
{
    return qFromLittleEndian<quint32>(bytes.constData() + at);
}

quint16 Le16(const QByteArray &bytes, int at)
{
    return qFromLittleEndian<quint16>(bytes.constData() + at);
}

// Succeeds only when the file opens and every byte is written; an empty array writes zero bytes
// and still counts as success, which the empty-file rows of refusesBadPictures need in order to
// reach the loader.
bool WriteFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

} // namespace

class TestPhoto : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void resamplesTwoByTwo_data();
    void resamplesTwoByTwo();
    void resamplesOnePixelWideSource_data();
    void resamplesOnePixelWideSource();
    void copiesSameSizePixelForPixel();
    void stretchesTinyAndWideSourcesWithinBounds_data();
    void stretchesTinyAndWideSourcesWithinBounds();
    void writesBmpFileImage();
    void storesJpegAsPhoto();
    void loadsPicturesByExtension_data();
    void loadsPicturesByExtension();
    void refusesBadPictures_data();
    void refusesBadPictures();
};

// Values worked out by hand from the 16.16 steps sx = 546, sy = 410; the
// lower row always weighs one more than its fraction.
void TestPhoto::resamplesTwoByTwo_data()
{
    QTest::addColumn<QPoint>("at");
    QTest::addColumn<QColor>("expected");
    QTest::newRow("top left is the source corner") << QPoint(0, 0) << QColor(255, 0, 0);
    QTest::newRow("one step right") << QPoint(1, 0) << QColor(252, 2, 0);
    QTest::newRow("top right stops short of green") << QPoint(119, 0) << QColor(2, 252, 0);
    QTest::newRow("bottom left") << QPoint(0, 159) << QColor(1, 0, 253);
    // Pixel (60, 80) sits halfway in both directions, where each corner weighs about a quarter;
    // every channel then gets two corners at 255 and ends up at 127.
    QTest::newRow("middle mixes all four") << QPoint(60, 80) << QColor(127, 127, 127);
    QTest::newRow("bottom right") << QPoint(119, 159) << QColor(251, 252, 253);
}

void TestPhoto::resamplesTwoByTwo()
{
    QFETCH(QPoint, at);
    QFETCH(QColor, expected);
    // The target is the stored photo size, so the source is enlarged 60 times across and 80 times
    // down.
    const QImage out = ResamplePhoto(TwoByTwo(), 120, 160);
    QCOMPARE(out.size(), QSize(120, 160));
    QCOMPARE(out.format(), QImage::Format_RGB888);
    QCOMPARE(out.pixelColor(at), expected);
}

void TestPhoto::resamplesOnePixelWideSource_data()
{
    // Column 0, 100, 200, 40 stretched to 160 rows: sy = 1229.
    QTest::addColumn<int>("row");
    QTest::addColumn<int>("expected");
    QTest::newRow("first") << 0 << 0;
    QTest::newRow("second") << 1 << 1;
    // Row 53 lands at 53 × 1229 = 65137, still short of 65536 where source row 1 begins, so it is
    // almost all 100; row 54 lands at 66366, just into the span from 100 to 200.
    QTest::newRow("just before the second source row") << 53 << 99;
    QTest::newRow("just past it") << 54 << 101;
    QTest::newRow("between 200 and 40") << 100 << 187;
    // Row 159 lands at 195411, about 0.98 of the way from source row 2 (200) to source row 3 (40),
    // which leaves 42.
    QTest::newRow("last") << 159 << 42;
}

void TestPhoto::resamplesOnePixelWideSource()
{
    QFETCH(int, row);
    QFETCH(int, expected);
    const QImage out = ResamplePhoto(GreyColumn({0, 100, 200, 40}), 120, 160);
    // A one-pixel-wide source has nothing to blend across, so every column of a row must show the
    // same grey.
    for (int x : {0, 1, 60, 119})
        QCOMPARE(out.pixelColor(x, row), QColor(expected, expected, expected));
}

void TestPhoto::copiesSameSizePixelForPixel()
{
    // ARGB32 with opaque qRgb values, so the comparison also proves the result is converted to
    // RGB888 rather than kept in the source format.
    QImage source(120, 160, QImage::Format_ARGB32);
    for (int y = 0; y < 160; ++y)
        for (int x = 0; x < 120; ++x)
            source.setPixel(x, y, qRgb((x * 7 + y) & 0xFF, (y * 13) & 0xFF, (x ^ y) & 0xFF));
    const QImage out = ResamplePhoto(source, 120, 160);
    QCOMPARE(out.format(), QImage::Format_RGB888);
    QCOMPARE(out, source.convertToFormat(QImage::Format_RGB888));
}

void TestPhoto::stretchesTinyAndWideSourcesWithinBounds_data()
{
    QTest::addColumn<QSize>("source");
    QTest::newRow("one pixel") << QSize(1, 1);
    QTest::newRow("one row") << QSize(640, 1);
    QTest::newRow("wider than tall") << QSize(2000, 3);
    QTest::newRow("much larger") << QSize(1280, 960);
}

// Whatever the shape, the result has the photo size and every pixel comes
// from the source's colours (a uniform source stays uniform).
void TestPhoto::stretchesTinyAndWideSourcesWithinBounds()
{
    QFETCH(QSize, source);
    // A uniform fill makes the expected colour independent of the blend weights, so checking the
    // corners is enough, including for sources narrower or shorter than the photo.
    QImage image(source, QImage::Format_RGB888);
    image.fill(QColor(10, 200, 90));
    const QImage out = ResamplePhoto(image, 120, 160);
    QCOMPARE(out.size(), QSize(120, 160));
    QCOMPARE(out.pixelColor(0, 0), QColor(10, 200, 90));
    QCOMPARE(out.pixelColor(119, 159), QColor(10, 200, 90));
}

void TestPhoto::writesBmpFileImage()
{
    QImage image(120, 160, QImage::Format_RGB888);
    image.fill(Qt::white);
    image.setPixelColor(0, 0, QColor(1, 2, 3));     // top left
    image.setPixelColor(0, 159, QColor(4, 5, 6));   // bottom left
    const QByteArray bmp = EncodeBmp24(image);

    // 120 by 160 pixels at 3 bytes each is 57600 bytes of pixel data; with the 14-byte file header
    // and the 40-byte info header in front, the file is 54 + 57600 = 57654 bytes.
    QCOMPARE(bmp.size(), 57654);
    QCOMPARE(bmp.left(2), QByteArray("BM"));
    QCOMPARE(Le32(bmp, 2), 57654u);
    // Offset 10 holds where the pixels start, right after the two headers; offset 14 holds the
    // info header's own size.
    QCOMPARE(Le32(bmp, 10), 54u);
    QCOMPARE(Le32(bmp, 14), 40u);
    QCOMPARE(Le32(bmp, 18), 120u);
    QCOMPARE(Le32(bmp, 22), 160u); // positive: bottom-up
    // Planes, bits per pixel and compression follow: one plane, 24 bits, and 0 for uncompressed.
    QCOMPARE(Le16(bmp, 26), quint16(1));
    QCOMPARE(Le16(bmp, 28), quint16(24));
    QCOMPARE(Le32(bmp, 30), 0u);
    QCOMPARE(Le32(bmp, 34), 57600u);
    // The first stored row is the bottom one, blue first.
    QCOMPARE(bmp.mid(54, 3), QByteArray("\x06\x05\x04", 3));
    // Each row is 120 × 3 = 360 bytes, already a multiple of four, so the last stored row, which
    // is the image's top row, starts at 54 + 159 × 360.
    QCOMPARE(bmp.mid(54 + 159 * 360, 3), QByteArray("\x03\x02\x01", 3));

    // Decoding must give back the image exactly, which proves the bottom-up order and the channel
    // swap are both undone.
    QCOMPARE(DecodeBmp(bmp).convertToFormat(QImage::Format_RGB888), image);

    // Odd widths pad each row to four bytes.
    QImage odd(3, 2, QImage::Format_RGB888);
    odd.fill(Qt::black);
    const QByteArray oddBmp = EncodeBmp24(odd);
    // A 3-pixel row takes 9 bytes and is padded to 12, so two rows give 54 + 24 = 78 bytes;
    // decoding must drop the padding and return 3 by 2.
    QCOMPARE(oddBmp.size(), 54 + 2 * 12);
    QCOMPARE(DecodeBmp(oddBmp).size(), QSize(3, 2));

    // The blank photo has the same stored size as any encoded photo, and it is white in the
    // middle.
    QVERIFY(BlankPhoto().size() == 57654);
    QCOMPARE(DecodeBmp(BlankPhoto()).pixelColor(60, 80), QColor(Qt::white));
}

void TestPhoto::storesJpegAsPhoto()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("face.jpg"));
    // A 640 by 480 source has a different aspect ratio from the 120 by 160 photo, which is what
    // tells stretching apart from cropping.
    QVERIFY(WriteFile(path, EncodeTestJpeg(TestPicture(640, 480))));
    QString error;
    const QImage picture = LoadPictureFile(path, &error);
    QVERIFY2(!picture.isNull(), qPrintable(error));
    const QByteArray stored = StoredPhoto(picture);
    QCOMPARE(stored.size(), 57654);
    const QImage photo = DecodeBmp(stored);
    QCOMPARE(photo.size(), QSize(120, 160));
    // Stretched, not cropped: the red block of the top left quarter still
    // covers the top left quarter of the photo.
    const QColor corner = photo.pixelColor(10, 10);
    // JPEG is lossy, so colours are checked against thresholds rather than exact values.
    QVERIFY2(corner.red() > 180 && corner.green() < 60, qPrintable(corner.name()));
    const QColor belowBlock = photo.pixelColor(10, 60);
    QVERIFY2(belowBlock.red() < 100, qPrintable(belowBlock.name()));
}

void TestPhoto::loadsPicturesByExtension_data()
{
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<int>("kind");
    QTest::newRow("bmp") << QStringLiteral("a.bmp") << int(PictureKind::Bitmap);
    QTest::newRow("mixed case bmp") << QStringLiteral("a.BmP") << int(PictureKind::Bitmap);
    QTest::newRow("jpg") << QStringLiteral("a.jpg") << int(PictureKind::Jpeg);
    QTest::newRow("mixed case jpeg") << QStringLiteral("a.JpEg") << int(PictureKind::Jpeg);
    QTest::newRow("png") << QStringLiteral("a.png") << int(PictureKind::OtherImage);
    QTest::newRow("mixed case png") << QStringLiteral("a.PnG") << int(PictureKind::OtherImage);
    QTest::newRow("text") << QStringLiteral("a.txt") << int(PictureKind::Other);
    QTest::newRow("no extension") << QStringLiteral("jpg") << int(PictureKind::Other);
}

void TestPhoto::loadsPicturesByExtension()
{
    QFETCH(QString, fileName);
    QFETCH(int, kind);
    // The kind comes from the extension alone, compared without regard to case; a name that is
    // only jpg has no extension and so is Other.
    QCOMPARE(int(PictureKindOf(fileName)), kind);

    QTemporaryDir dir;
    const QString path = dir.filePath(fileName);
    const QImage source = TestPicture(64, 48);
    // Each file holds content matching its kind: JPEG for Jpeg, PNG for OtherImage and a bitmap
    // otherwise, so the Other rows hold a valid bitmap under an extension the loader does not
    // take.
    QByteArray bytes = PictureKind(kind) == PictureKind::Jpeg ? EncodeTestJpeg(source) : EncodeBmp24(source);
    if (PictureKind(kind) == PictureKind::OtherImage) {
        // The buffer writes into bytes itself, so clearing bytes first drops the bitmap encoded
        // above and leaves only the PNG.
        QBuffer png(&bytes);
        bytes.clear();
        QVERIFY(png.open(QIODevice::WriteOnly) && source.save(&png, "PNG"));
    }
    QVERIFY(WriteFile(path, bytes));
    QString error;
    const QImage loaded = LoadPictureFile(path, &error);
    if (PictureKind(kind) == PictureKind::Other) {
        // A file of kind Other is refused even though its content is a valid bitmap, so loading
        // goes by the extension.
        QVERIFY(loaded.isNull());
    } else {
        QVERIFY2(!loaded.isNull(), qPrintable(error));
        QCOMPARE(loaded.size(), QSize(64, 48));
    }
}

void TestPhoto::refusesBadPictures_data()
{
    const QByteArray bmp = EncodeBmp24(TestPicture(64, 48));
    const QByteArray jpeg = EncodeTestJpeg(TestPicture(64, 48));
    // Keeps only the 54 header bytes and sets the width at offset 18 and the height at offset 22
    // to 20000 each, declaring far more pixels than follow.
    QByteArray hugeBmp = bmp.left(54);
    qToLittleEndian<quint32>(20000, hugeBmp.data() + 18);
    qToLittleEndian<quint32>(20000, hugeBmp.data() + 22);

    QTest::addColumn<QString>("fileName");
    QTest::addColumn<QByteArray>("bytes");
    // Content that disagrees with the extension is refused in both directions.
    QTest::newRow("jpeg named bmp") << QStringLiteral("x.bmp") << jpeg;
    QTest::newRow("bitmap named jpg") << QStringLiteral("x.jpg") << bmp;
    QTest::newRow("truncated jpeg") << QStringLiteral("x.jpg") << jpeg.left(jpeg.size() / 2);
    QTest::newRow("bitmap headers only") << QStringLiteral("x.bmp") << bmp.left(54);
    QTest::newRow("huge bitmap") << QStringLiteral("x.bmp") << hugeBmp;
    QTest::newRow("empty bmp") << QStringLiteral("x.bmp") << QByteArray();
    QTest::newRow("empty jpeg") << QStringLiteral("x.jpeg") << QByteArray();
    QTest::newRow("bitmap named png") << QStringLiteral("x.png") << bmp;
    QTest::newRow("empty png") << QStringLiteral("x.png") << QByteArray();
}

void TestPhoto::refusesBadPictures()
{
    QFETCH(QString, fileName);
    QFETCH(QByteArray, bytes);
    QTemporaryDir dir;
    const QString path = dir.filePath(fileName);
    QVERIFY(WriteFile(path, bytes));
    QString error;
    QVERIFY(LoadPictureFile(path, &error).isNull());
    // Every refusal must leave a message in error, not just return a null image.
    QVERIFY2(!error.isEmpty(), "a refused picture must say why");
}

QTEST_GUILESS_MAIN(TestPhoto)
#include "tst_photo.moc"
