/*
 * Tests a camera capture session driven by a generated device catalog, so no real camera is
 * needed. GeneratedCamera wires one generated feed to a session and counts, from the streaming
 * thread, every frame and every still seen by the frame callback; step releases one frame and
 * waits for the count to rise. The cases cover converting raw frames to images, writing stills as
 * JPEG files (whole, private, under the last name set, and never from a bad frame), choosing
 * devices by name, an unplugged device, unique device names and the requested format.
 */
#include "capturesession.h"
#include "devicecatalog.h"
#include "generatedframes.h"
#include "jpegimage.h"
#include "stillwriter.h"
#include "testmain.h"

#include <QDir>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>

#include <sys/stat.h>

namespace {

// A session over one generated device, previewing.
struct GeneratedCamera
{
    // The defaults give 160x120 frames of 3 bytes per pixel; stepped true holds each frame until
    // release is called.
    explicit GeneratedCamera(QSize size = QSize(160, 120), int bytesPerPixel = 3, bool stepped = true)
    {
        auto catalog = std::make_unique<GeneratedDeviceCatalog>();
        feed = catalog->add(QStringLiteral("Test Camera"), size, bytesPerPixel);
        feed->setStepped(stepped);
        session = std::make_unique<CaptureSession>(std::move(catalog));
        // The callback runs on the session's streaming thread, hence the atomic counters. The file
        // check happens at the moment the still is reported, which
        // callbackLearnsOfTheStillAfterItsFileIsWhole relies on.
        session->setFrameCallback([this](const CapturedFrame &f) {
            if (f.still) {
                stillFrames.fetch_add(1);
                fileThereAtCallback.store(QFile::exists(session->StillFileName()));
            }
            frames.fetch_add(1);
        });
        // Selecting the generated device by its exact name starts the preview that the tests
        // expect.
        session->SelectDevices(QStringLiteral("Test Camera"));
    }

    // Lets one frame through and waits until the callback has seen it.
    bool step()
    {
        const int before = frames.load();
        feed->release();
        // Waits at most 10 seconds and returns false on timeout, which fails the calling QVERIFY.
        return QTest::qWaitFor([&] { return frames.load() > before; }, 10000);
    }

    std::shared_ptr<GeneratedFeed> feed;
    std::atomic<int> frames{0};
    std::atomic<int> stillFrames{0};
    std::atomic<bool> fileThereAtCallback{false};
    // Last, so its streaming thread is joined before the counters go.
    std::unique_ptr<CaptureSession> session;
};

QStringList FilesIn(const QString &folder)
{
    // Hidden files are listed too, so a leftover temporary file would show up in the comparisons.
    return QDir(folder).entryList(QDir::Files | QDir::Hidden);
}

} // namespace

class TestCapture : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void framePixels_data();
    void framePixels();
    void stillIsADecodableJpegOfTheFrameSize_data();
    void stillIsADecodableJpegOfTheFrameSize();
    void callbackLearnsOfTheStillAfterItsFileIsWhole();
    void framesOfAWrongLengthAreNotWritten_data();
    void framesOfAWrongLengthAreNotWritten();
    void twoGrabsBeforeAFrameWriteOneFileToTheNameSetLast();
    void grabWithoutPreviewWritesNothing();
    void onlyTheStillFrameCountsAsTheSnapshot();
    void stillReplacesAnOlderFileOfTheSameName_data();
    void stillReplacesAnOlderFileOfTheSameName();
    void selectingByName();
    void unpluggedDeviceStopsThePreviewOnce();
    void distinctDeviceNames_data();
    void distinctDeviceNames();
    void requestedFormat();
};

void TestCapture::framePixels_data()
{
    QTest::addColumn<QByteArray>("frame");
    QTest::addColumn<QSize>("size");
    QTest::addColumn<QList<QRgb>>("expected"); // row by row, top row first

    // Two pixels side by side, or one above the other, in each depth.
    QTest::newRow("grey") << QByteArray("\x10\xf0", 2) << QSize(2, 1) << QList<QRgb>{qRgb(16, 16, 16), qRgb(240, 240, 240)};
    QTest::newRow("5-5-5, red then blue") << QByteArray("\x00\x7c\x1f\x00", 4) << QSize(2, 1)
                                          << QList<QRgb>{qRgb(255, 0, 0), qRgb(0, 0, 255)};
    QTest::newRow("RGB, rows top-down") << QByteArray("\xff\x00\x00\x00\x00\xff", 6) << QSize(1, 2)
                                        << QList<QRgb>{qRgb(255, 0, 0), qRgb(0, 0, 255)};
    QTest::newRow("RGB with a spare byte") << QByteArray("\x00\xff\x00\x99\x01\x02\x03\x99", 8) << QSize(2, 1)
                                           << QList<QRgb>{qRgb(0, 255, 0), qRgb(1, 2, 3)};
    // Ten bytes over two pixels is five bytes a pixel, a depth FrameImage does not take, so a null
    // image is expected.
    QTest::newRow("five bytes a pixel") << QByteArray(10, '\x7f') << QSize(2, 1) << QList<QRgb>{};
    // Five bytes over two pixels is no whole depth at all, so a null image is expected.
    QTest::newRow("a byte short") << QByteArray(5, '\x7f') << QSize(2, 1) << QList<QRgb>{};
    QTest::newRow("empty") << QByteArray() << QSize(2, 1) << QList<QRgb>{};
}

void TestCapture::framePixels()
{
    QFETCH(QByteArray, frame);
    QFETCH(QSize, size);
    QFETCH(QList<QRgb>, expected);
    const QImage image = FrameImage(reinterpret_cast<const uchar *>(frame.constData()), frame.size(), size);
    // An empty expected list marks rows whose frame must give a null image.
    if (expected.isEmpty()) {
        QVERIFY(image.isNull());
        return;
    }
    QCOMPARE(image.size(), size);
    QList<QRgb> pixels;
    for (int y = 0; y < size.height(); ++y)
        for (int x = 0; x < size.width(); ++x)
            pixels << image.pixel(x, y);
    QCOMPARE(pixels, expected);
}

void TestCapture::stillIsADecodableJpegOfTheFrameSize_data()
{
    QTest::addColumn<QSize>("size");
    QTest::addColumn<int>("bytesPerPixel");
    // The depths 1, 2, 3 and 4 bytes per pixel each go through the whole grab and JPEG encode
    // path.
    QTest::newRow("webcam preview") << QSize(160, 120) << 3;
    QTest::newRow("VGA") << QSize(640, 480) << 3;
    QTest::newRow("grey, odd size") << QSize(33, 17) << 1;
    QTest::newRow("16 bits") << QSize(64, 48) << 2;
    QTest::newRow("32 bits") << QSize(64, 48) << 4;
}

void TestCapture::stillIsADecodableJpegOfTheFrameSize()
{
    QFETCH(QSize, size);
    QFETCH(int, bytesPerPixel);
    QTemporaryDir dir;
    GeneratedCamera cam(size, bytesPerPixel);
    QVERIFY(cam.session->previewing());
    // The name has the shape SnapshotBaseName writes: stamp, then card number.
    const QString path = dir.filePath(QStringLiteral("251208-140509-777.jpg"));
    cam.session->SetStillFileName(path);
    cam.session->GrabStill(100);
    QVERIFY(cam.step());
    // Exactly one still is reported for one grab.
    QCOMPARE(cam.stillFrames.load(), 1);
    QString error;
    const QImage image = DecodeJpegFile(path, &error);
    // The decoder's error text becomes the failure message.
    QVERIFY2(!image.isNull(), qPrintable(error));
    QCOMPARE(image.size(), size);
}

void TestCapture::callbackLearnsOfTheStillAfterItsFileIsWhole()
{
    QTemporaryDir dir;
    GeneratedCamera cam(QSize(640, 480));
    const QString path = dir.filePath(QStringLiteral("still.jpg"));
    cam.session->SetStillFileName(path);
    cam.session->GrabStill(100);
    QVERIFY(cam.step());
    QVERIFY(cam.fileThereAtCallback.load());
    // Written under another name and renamed: nothing else is left behind.
    QCOMPARE(FilesIn(dir.path()), QStringList{QStringLiteral("still.jpg")});
}

void TestCapture::framesOfAWrongLengthAreNotWritten_data()
{
    QTest::addColumn<int>("lengthError");
    QTest::newRow("one byte long") << 1;
    QTest::newRow("one byte short") << -1;
    // The error is added to the proper length of 160*120*3 = 57600 bytes; adding 38400 gives
    // 96000, which is five bytes for each of the 19200 pixels.
    QTest::newRow("five bytes a pixel") << 160 * 120 * 2;
    // Subtracting the whole length leaves an empty frame.
    QTest::newRow("empty") << -160 * 120 * 3;
}

void TestCapture::framesOfAWrongLengthAreNotWritten()
{
    QFETCH(int, lengthError);
    QTemporaryDir dir;
    GeneratedCamera cam;
    cam.feed->setLengthError(lengthError);
    cam.session->SetStillFileName(dir.filePath(QStringLiteral("bad.jpg")));
    cam.session->GrabStill(100);
    QVERIFY(cam.step());
    QCOMPARE(FilesIn(dir.path()), QStringList());
    // The request is answered all the same: a wait for it ends instead of running out.
    QCOMPARE(cam.stillFrames.load(), 1);
    // And the next good frame is a plain one again.
    cam.feed->setLengthError(0);
    // A good frame after the failed grab is a preview only, so still no file appears.
    QVERIFY(cam.step());
    QCOMPARE(FilesIn(dir.path()), QStringList());
}

void TestCapture::twoGrabsBeforeAFrameWriteOneFileToTheNameSetLast()
{
    QTemporaryDir dir;
    GeneratedCamera cam;
    cam.session->SetStillFileName(dir.filePath(QStringLiteral("first.jpg")));
    cam.session->GrabStill(100);
    cam.session->SetStillFileName(dir.filePath(QStringLiteral("second.jpg")));
    cam.session->GrabStill(100);
    // Two frames are let through: the first carries the still, the second shows that no second
    // still follows.
    QVERIFY(cam.step());
    QVERIFY(cam.step());
    QCOMPARE(FilesIn(dir.path()), QStringList{QStringLiteral("second.jpg")});
    // Both grabs come before any frame and together yield one still, under the name set last.
    QCOMPARE(cam.stillFrames.load(), 1);
}

void TestCapture::grabWithoutPreviewWritesNothing()
{
    QTemporaryDir dir;
    GeneratedCamera cam;
    cam.session->stopPreview();
    QVERIFY(!cam.session->previewing());
    cam.session->SetStillFileName(dir.filePath(QStringLiteral("none.jpg")));
    // The session is stopped here, so the grab is ignored.
    cam.session->GrabStill(100);
    // The grab is not kept for a later preview either.
    cam.session->startPreview();
    QVERIFY(cam.session->previewing());
    QVERIFY(cam.step());
    QCOMPARE(FilesIn(dir.path()), QStringList());
    QCOMPARE(cam.stillFrames.load(), 0);

    // A session over an empty catalog has no device at all; a grab there must write nothing
    // either.
    CaptureSession blank(std::make_unique<GeneratedDeviceCatalog>());
    blank.SetStillFileName(dir.filePath(QStringLiteral("none.jpg")));
    blank.GrabStill(100);
    QCOMPARE(FilesIn(dir.path()), QStringList());
}

void TestCapture::onlyTheStillFrameCountsAsTheSnapshot()
{
    QTemporaryDir dir;
    // Starts true so that only the reset below, not the initial value, is what the first frame is
    // checked against.
    std::atomic<bool> snapshotDone{true};
    GeneratedCamera cam;
    // Progress is watched through the feed's framesDelivered rather than cam.frames or step.
    cam.session->setFrameCallback([&snapshotDone](const CapturedFrame &f) {
        if (f.still)
            snapshotDone = true;
    });
    const QString path = dir.filePath(QStringLiteral("snap.jpg"));
    cam.session->SetStillFileName(path);
    snapshotDone = false;
    // A preview frame slips in between clearing the flag and the frame that carries the still.
    cam.feed->release();
    QTRY_COMPARE_WITH_TIMEOUT(cam.feed->framesDelivered(), 1, 10000);
    // Gives the callback time to see the released preview frame before the flag is checked.
    QTest::qWait(50);
    QVERIFY(!snapshotDone);
    // Only now is the still asked for, so only the next frame may set the flag.
    cam.session->GrabStill(100);
    cam.feed->release();
    QTRY_VERIFY_WITH_TIMEOUT(snapshotDone.load(), 10000);
    QVERIFY(QFile::exists(path));
}

void TestCapture::stillReplacesAnOlderFileOfTheSameName_data()
{
    QTest::addColumn<bool>("older");
    QTest::newRow("new file") << false;
    QTest::newRow("replacing a file everyone may read") << true;
}

void TestCapture::stillReplacesAnOlderFileOfTheSameName()
{
    QFETCH(bool, older);
    // A umask that lets everyone read new files, as a desktop session's often does.
    const mode_t umaskBefore = ::umask(0002);
    const auto restoreUmask = qScopeGuard([umaskBefore] { ::umask(umaskBefore); });
    QTemporaryDir dir;
    GeneratedCamera cam(QSize(64, 48));
    const QString path = dir.filePath(QStringLiteral("same.jpg"));
    if (older) {
        QFile old(path);
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write("not a picture");
        old.close();
        // The older file is made readable by group and others, so the test shows those bits do not
        // survive the replacement.
        QVERIFY(old.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther));
    }
    cam.session->SetStillFileName(path);
    cam.session->GrabStill(50);
    QVERIFY(cam.step());
    QCOMPARE(DecodeJpegFile(path).size(), QSize(64, 48));
    // A snapshot shows a person at a door: the station user's alone.
    struct stat st;
    // Only the permission bits, mask 0777, are compared.
    QCOMPARE(::stat(QFile::encodeName(path).constData(), &st), 0);
    QCOMPARE(st.st_mode & 0777, mode_t(0600));
}

void TestCapture::selectingByName()
{
    auto catalog = std::make_unique<GeneratedDeviceCatalog>();
    catalog->add(QStringLiteral("USB Camera"));
    CaptureSession session(std::move(catalog));
    QSignalSpy failures(&session, &CaptureSession::failed);
    QSignalSpy changes(&session, &CaptureSession::OnChangeDevice);
    QCOMPARE(session.VideoDeviceNames(), QStringList{QStringLiteral("USB Camera")});

    // Names match exactly, case included.
    session.SelectDevices(QStringLiteral("usb camera"));
    QVERIFY(!session.previewing());
    // A name that matches no device emits failed once, and OnChangeDevice fires on every
    // selection, failed or not.
    QCOMPARE(failures.size(), 1);
    // The failure text is compared word for word.
    QCOMPARE(failures.at(0).at(0).toString(),
             QStringLiteral("Error 0.\nCan't create video capture filter - propably you havn't video capture device!"));
    QCOMPARE(changes.size(), 1);

    session.SelectDevices(QStringLiteral("USB Camera"));
    QVERIFY(session.previewing());
    QCOMPARE(session.selectedDevice()->name, QStringLiteral("USB Camera"));
    // The options offered for the generated device.
    QCOMPARE(session.options(), (QStringList{QStringLiteral("Video Format"), QStringLiteral("Video Source")}));
    QCOMPARE(changes.size(), 2);

    // No name is no device, and no complaint.
    session.SelectDevices(QString());
    QVERIFY(!session.previewing());
    QVERIFY(!session.selectedDevice());
    // Selecting no name emits no new failure but still counts as a device change.
    QCOMPARE(failures.size(), 1);
    QCOMPARE(changes.size(), 3);
}

void TestCapture::unpluggedDeviceStopsThePreviewOnce()
{
    // Not stepped, so frames flow freely and the wait below needs no release calls.
    GeneratedCamera cam(QSize(160, 120), 3, false);
    QSignalSpy lost(cam.session.get(), &CaptureSession::deviceLost);
    QSignalSpy stopped(cam.session.get(), &CaptureSession::OnStopPreview);
    // Waits until the preview is truly streaming before the unplug.
    QTRY_VERIFY_WITH_TIMEOUT(cam.frames.load() > 2, 10000);
    cam.feed->unplug();
    QVERIFY(lost.wait(10000));
    QVERIFY(!cam.session->previewing());
    QCOMPARE(stopped.size(), 1);
    // Leaves time for a second deviceLost, which must not come.
    QTest::qWait(200);
    QCOMPARE(lost.size(), 1);
    // A grab now is a grab without preview.
    cam.session->GrabStill(100);
    // After the loss the session is no longer previewing, so no still is produced.
    QCOMPARE(cam.stillFrames.load(), 0);
}

void TestCapture::distinctDeviceNames_data()
{
    QTest::addColumn<QList<DeviceIdentity>>("devices");
    QTest::addColumn<QStringList>("names");
    const QString cam = QStringLiteral("HD Webcam");
    const QString other = QStringLiteral("Integrated Camera");
    const QString bus1 = QStringLiteral("usb-0000:00:14.0-1");
    const QString bus2 = QStringLiteral("usb-0000:00:14.0-2");
    const QString v0 = QStringLiteral("/dev/video0");
    const QString v2 = QStringLiteral("/dev/video2");

    // Names that differ are kept as they are.
    QTest::newRow("two different cameras") << QList<DeviceIdentity>{{cam, bus1, v0}, {other, bus2, v2}}
                                           << QStringList{cam, other};
    // Equal names get their bus in brackets to tell them apart.
    QTest::newRow("two identical cameras")
        << QList<DeviceIdentity>{{cam, bus1, v0}, {cam, bus2, v2}}
        << QStringList{cam + QStringLiteral(" (") + bus1 + QLatin1Char(')'), cam + QStringLiteral(" (") + bus2 + QLatin1Char(')')};
    // Equal names on one bus get their device path instead; the unique name stays plain.
    QTest::newRow("identical cameras on one bus")
        << QList<DeviceIdentity>{{cam, bus1, v0}, {cam, bus1, v2}, {other, bus2, QStringLiteral("/dev/video4")}}
        << QStringList{cam + QStringLiteral(" (/dev/video0)"), cam + QStringLiteral(" (/dev/video2)"), other};
    // No devices give no names.
    QTest::newRow("none") << QList<DeviceIdentity>{} << QStringList{};
}

void TestCapture::distinctDeviceNames()
{
    QFETCH(QList<DeviceIdentity>, devices);
    QFETCH(QStringList, names);
    QCOMPARE(DistinctDeviceNames(devices), names);
}

void TestCapture::requestedFormat()
{
    auto catalog = std::make_unique<GeneratedDeviceCatalog>();
    // A feed without a size of its own takes whatever the control asks for.
    auto feed = catalog->add(QStringLiteral("Any Size"), QSize());
    CaptureSession session(std::move(catalog));
    // Before any SetVideoFormat call the requested size is 160x120.
    QCOMPARE(session.requestedFormat().size, QSize(160, 120));
    session.SetVideoFormat(320, 240, 30, 24);
    session.SelectDevices(QStringLiteral("Any Size"));
    // The feed has no size of its own, so it opens at the size asked for.
    QCOMPARE(feed->openedSize(), QSize(320, 240));
    // Sizes of zero or less keep what was asked for before.
    session.SetVideoFormat(0, -1, 0, 7);
    QCOMPARE(session.requestedFormat().size, QSize(320, 240));
    // After the call the frame rate read back is 15 rather than the 30 asked for earlier, and the
    // bits stay 24 though 7 was given.
    QCOMPARE(session.requestedFormat().fps, 15);
    QCOMPARE(session.requestedFormat().bits, 24);
}

PUNCHKEEP_TEST_MAIN(TestCapture, QCoreApplication)
#include "tst_capture.moc"
