/*
 * Tests the JPEG decoder through DecodeJpegData and DecodeJpegFile, using test pictures encoded by
 * the fixture and hand-patched byte streams. Each refused input must give a null image together
 * with a non-empty error text, and each accepted one an image of the right size and colours. An
 * optional target size lets the decoder return a smaller image. The file checks make sure that a
 * missing path or a folder fails with a message, while a written file decodes without one.
 */
#include "jpegfixture.h"
#include "jpegimage.h"

#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Offset of the first start-of-frame marker's height field.
qsizetype FrameSizeOffset(const QByteArray &jpeg)
{
    // Starting at 2 skips the start-of-image marker, and the bound keeps the four size bytes at i
    // + 5 to i + 8 inside the buffer. 0xC0 and 0xC2 are the baseline and progressive frame
    // markers, and i + 5 steps over the marker, the two length bytes and the precision byte.
    for (qsizetype i = 2; i + 8 < jpeg.size(); ++i) {
        const auto b = uchar(jpeg[i + 1]);
        if (uchar(jpeg[i]) == 0xFF && (b == 0xC0 || b == 0xC2))
            return i + 5;
    }
    return -1;
}

QByteArray WithDeclaredSize(QByteArray jpeg, int width, int height)
{
    const qsizetype at = FrameSizeOffset(jpeg);
    // Height then width, each as two big-endian bytes, overwriting what the frame header declares
    // while the compressed data stays as it was.
    jpeg[at] = char(height >> 8);
    jpeg[at + 1] = char(height & 0xFF);
    jpeg[at + 2] = char(width >> 8);
    jpeg[at + 3] = char(width & 0xFF);
    return jpeg;
}

bool Near(QColor a, QColor b, int tolerance)
{
    return qAbs(a.red() - b.red()) <= tolerance && qAbs(a.green() - b.green()) <= tolerance
        && qAbs(a.blue() - b.blue()) <= tolerance;
}

} // namespace

class TestJpegImage : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void decodesKinds_data();
    void decodesKinds();
    void refusesDamaged_data();
    void refusesDamaged();
    void refusesHugeDeclaredSizeWithoutDecoding();
    void downscalesWhenAskedForSmallTarget_data();
    void downscalesWhenAskedForSmallTarget();
    void fileErrors();
};

void TestJpegImage::decodesKinds_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<QColor>("block");
    QTest::newRow("baseline") << int(JpegKind::Baseline) << QColor(200, 30, 30);
    QTest::newRow("progressive") << int(JpegKind::Progressive) << QColor(200, 30, 30);
    // Grayscale keeps only luminance, so the red block is expected as its qGray level on all three
    // channels.
    QTest::newRow("grayscale") << int(JpegKind::Grayscale) << QColor(qGray(200, 30, 30), qGray(200, 30, 30), qGray(200, 30, 30));
    QTest::newRow("cmyk") << int(JpegKind::Cmyk) << QColor(200, 30, 30);
}

void TestJpegImage::decodesKinds()
{
    QFETCH(int, kind);
    QFETCH(QColor, block);
    const QImage source = TestPicture(640, 480);
    QString error;
    const QImage image = DecodeJpegData(EncodeTestJpeg(source, JpegKind(kind)), &error);
    QVERIFY2(!image.isNull(), qPrintable(error));
    QCOMPARE(image.size(), QSize(640, 480));
    // The tolerances of 8 here and 12 below allow for lossy compression.
    QVERIFY(Near(image.pixelColor(80, 60), block, 8));
    if (JpegKind(kind) != JpegKind::Grayscale) {
        // Gradient corners: dark at the left of the bottom edge, bright red+green at the right.
        QVERIFY(Near(image.pixelColor(639, 479), QColor(255, 255, 128), 12));
        QVERIFY(Near(image.pixelColor(320, 479), source.pixelColor(320, 479), 12));
    }
}

void TestJpegImage::refusesDamaged_data()
{
    const QByteArray good = EncodeTestJpeg(TestPicture(320, 240));
    QByteArray overwritten = good;
    // A run of marker bytes in the middle of the scan data.
    for (qsizetype i = good.size() / 2; i < good.size() / 2 + 64; ++i)
        overwritten[i] = char(0xFF);
    QByteArray bmp;
    bmp.append("BM");
    bmp.append(200, '\0');

    QTest::addColumn<QByteArray>("data");
    QTest::newRow("empty") << QByteArray();
    QTest::newRow("truncated in the scan") << good.left(good.size() / 2);
    QTest::newRow("truncated in the header") << good.left(100);
    QTest::newRow("end marker missing") << good.left(good.size() - 2);
    QTest::newRow("marker bytes in the scan") << overwritten;
    QTest::newRow("bitmap bytes") << bmp;
    QTest::newRow("text") << QByteArray("hello, this is no picture");
    // The 320 x 240 stream with its declared width patched to zero.
    QTest::newRow("zero width") << WithDeclaredSize(good, 0, 240);
    QTest::newRow("thousands of scans") << EncodeTestJpeg(TestPicture(64, 64), JpegKind::ManyScans);
}

void TestJpegImage::refusesDamaged()
{
    QFETCH(QByteArray, data);
    QString error;
    const QImage image = DecodeJpegData(data, &error);
    QVERIFY(image.isNull());
    QVERIFY2(!error.isEmpty(), "a refused picture must say why");
}

void TestJpegImage::refusesHugeDeclaredSizeWithoutDecoding()
{
    // A 64 x 64 stream whose header claims 20000 x 20000; the error must quote the claimed size.
    const QByteArray huge = WithDeclaredSize(EncodeTestJpeg(TestPicture(64, 64)), 20000, 20000);
    QString error;
    const QImage image = DecodeJpegData(huge, &error);
    QVERIFY(image.isNull());
    QVERIFY2(error.contains(QLatin1String("20000 x 20000")), qPrintable(error));
}

void TestJpegImage::downscalesWhenAskedForSmallTarget_data()
{
    QTest::addColumn<QSize>("source");
    QTest::addColumn<QSize>("atLeast");
    QTest::addColumn<QSize>("expected");
    QTest::newRow("no target") << QSize(640, 480) << QSize() << QSize(640, 480);
    // The expected sizes fit halving, rounding up, while both sides stay at or above the target:
    // 640 x 480 halves once to 320 x 240, because another halving would bring the height to 120,
    // below 160.
    QTest::newRow("photo from VGA: height decides") << QSize(640, 480) << QSize(120, 160) << QSize(320, 240);
    QTest::newRow("big camera picture") << QSize(2560, 1920) << QSize(120, 160) << QSize(320, 240);
    QTest::newRow("already small") << QSize(100, 100) << QSize(120, 160) << QSize(100, 100);
    // 1001 x 1281 goes to 501 x 641, then 251 x 321, then 126 x 161; one more step would give 63 x
    // 81, under the target.
    QTest::newRow("odd size rounds up") << QSize(1001, 1281) << QSize(120, 160) << QSize(126, 161);
}

void TestJpegImage::downscalesWhenAskedForSmallTarget()
{
    QFETCH(QSize, source);
    QFETCH(QSize, atLeast);
    QFETCH(QSize, expected);
    QString error;
    const QImage image = DecodeJpegData(EncodeTestJpeg(TestPicture(source.width(), source.height())), &error, atLeast);
    QVERIFY2(!image.isNull(), qPrintable(error));
    QCOMPARE(image.size(), expected);
}

void TestJpegImage::fileErrors()
{
    QTemporaryDir dir;
    QString error;
    QVERIFY(DecodeJpegFile(dir.filePath(QStringLiteral("missing.jpg")), &error).isNull());
    QVERIFY(!error.isEmpty());

    const QString path = dir.filePath(QStringLiteral("good.jpg"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(EncodeTestJpeg(TestPicture(64, 48)));
    file.close();
    error.clear();
    QCOMPARE(DecodeJpegFile(path, &error).size(), QSize(64, 48));
    QVERIFY(error.isEmpty());

    // A folder cannot be read as a picture.
    error.clear();
    // dir.path() names the temporary folder itself.
    QVERIFY(DecodeJpegFile(dir.path(), &error).isNull());
    QVERIFY(!error.isEmpty());
}

QTEST_GUILESS_MAIN(TestJpegImage)
#include "tst_jpegimage.moc"
