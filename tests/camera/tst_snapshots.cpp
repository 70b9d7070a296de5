#include "capturesession.h"
#include "generatedframes.h"
#include "jpegimage.h"
#include "mailqueue.h"
#include "settings.h"
#include "snapshotname.h"
#include "stationfixture.h"
#include "testmain.h"

#include <QDir>
#include <QElapsedTimer>

namespace {

// A station whose capture session previews a generated webcam.
struct CameraStation
{
    explicit CameraStation(bool stepped = false)
        : camera(&st.station->camera())
    {
        // The station makes sure of the photos folder at start-up.
        QDir().mkpath(st.ds.photosFolder());
        auto catalog = std::make_unique<GeneratedDeviceCatalog>();
        feed = catalog->add(QStringLiteral("Test Camera"));
        feed->setStepped(stepped);
        camera->setCatalog(std::move(catalog));
        camera->SetVideoFormat(160, 120, 30, 24);
        camera->SelectDevices(QStringLiteral("Test Camera"));
    }

    QStringList snapshots() const
    {
        return QDir(st.ds.photosFolder()).entryList({QStringLiteral("*.jpg")}, QDir::Files, QDir::Name);
    }

    StationFixture st;
    CaptureSession *camera;
    std::shared_ptr<GeneratedFeed> feed;
};

} // namespace

class TestSnapshots : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init();
    void swipeOnACaptureReaderGetsItsSnapshot();
    void waitEndsWithTheStillFrame();
    void waitIsNotEndedByAPlainFrame();
    void bypassShotsWhileTheSwitchIsHeld();
};

void TestSnapshots::init()
{
    WriteBoolSetting(QStringLiteral("EmailEnabled"), true);
    WriteBoolSetting(QStringLiteral("EmailStaffOnly"), false);
}

void TestSnapshots::swipeOnACaptureReaderGetsItsSnapshot()
{
    CameraStation cs;
    QVERIFY(cs.camera->previewing());
    ReaderRow row = StationFixture::row(1, 1, 0);
    row.capture = true;
    ReaderPeer &reader = cs.st.attach(row, ReaderPeer::Line::Zt);
    QVERIFY(cs.st.load());
    QElapsedTimer waited;
    cs.st.panes.onPhoto = [&](int) { waited.start(); };

    QVERIFY(reader.sendCard(777));
    QTRY_COMPARE_WITH_TIMEOUT(cs.st.panes.snapshots.size(), 1, 10000);
    const qint64 ms = waited.elapsed();
    const QList<SwipeRow> rows = allRows(cs.st.ds);
    QCOMPARE(rows.size(), 1);
    const QString expected = SnapshotFileName(cs.st.ds.photosFolder(), 777, rows[0].time);
    QVERIFY(QFile::exists(expected));
    QCOMPARE(cs.snapshots(), QStringList{QFileInfo(expected).fileName()});
    QCOMPARE(DecodeJpegFile(expected).size(), QSize(160, 120));
    QCOMPARE(MailQueue(cs.st.ds.src()).oldest()->attachment, expected);
    // The wait ended with the frame, not at its one-second limit.
    QVERIFY2(ms < 1000, qPrintable(QStringLiteral("waited %1 ms").arg(ms)));

    // A reader without capture asks for nothing.
    ReaderRow plain = StationFixture::row(2, 1, 0);
    ReaderPeer &other = cs.st.attach(plain, ReaderPeer::Line::Zt);
    QVERIFY(cs.st.load());
    QVERIFY(other.sendCard(778));
    QTRY_COMPARE_WITH_TIMEOUT(cs.st.panes.snapshots.size(), 2, 10000);
    QTest::qWait(200);
    QCOMPARE(cs.snapshots().size(), 1);
}

void TestSnapshots::waitEndsWithTheStillFrame()
{
    CameraStation cs(true);
    const QDateTime t = QDateTime::currentDateTime();
    const QString path = SnapshotFileName(cs.st.ds.photosFolder(), 5, t);
    cs.camera->SetStillFileName(path);
    cs.camera->GrabStill(100);
    QElapsedTimer waited;
    waited.start();
    cs.st.handler.awaitSnapshot(5, t);
    QVERIFY(cs.st.handler.snapshotPending());
    // The frame comes once the wait has begun.
    cs.feed->release();
    QTRY_COMPARE_WITH_TIMEOUT(cs.st.panes.snapshots, QList<int>{5}, 10000);
    const qint64 ms = waited.elapsed();
    QVERIFY(QFile::exists(path));
    QVERIFY2(ms < SwipeHandler::SnapshotWaitMs, qPrintable(QStringLiteral("waited %1 ms").arg(ms)));
}

void TestSnapshots::waitIsNotEndedByAPlainFrame()
{
    CameraStation cs(true);
    const QDateTime t = QDateTime::currentDateTime();
    const QString path = SnapshotFileName(cs.st.ds.photosFolder(), 6, t);
    cs.camera->SetStillFileName(path);
    // A preview frame before the still is armed.
    cs.feed->release();
    QTRY_COMPARE_WITH_TIMEOUT(cs.feed->framesDelivered(), 1, 10000);
    cs.camera->GrabStill(100);
    QElapsedTimer waited;
    waited.start();
    cs.st.handler.awaitSnapshot(6, t);
    // No further frame: the wait runs out with nothing written.
    QTRY_COMPARE_WITH_TIMEOUT(cs.st.panes.snapshots, QList<int>{6}, 10000);
    // Ended by its time-out, not by the plain frame that came before the still was armed.
    QVERIFY(waited.elapsed() >= SwipeHandler::SnapshotWaitMs / 2);
    QVERIFY(!QFile::exists(path));
    // Frames come back later: the still armed for that swipe has been dropped,
    // so no later moment is stored under its name. The third frame is
    // delivered only once the second has been handled.
    cs.feed->release(2);
    QTRY_COMPARE_WITH_TIMEOUT(cs.feed->framesDelivered(), 3, 10000);
    QVERIFY(!QFile::exists(path));
    QCOMPARE(cs.snapshots(), QStringList());
}

void TestSnapshots::bypassShotsWhileTheSwitchIsHeld()
{
    CameraStation cs;
    ReaderRow row = StationFixture::row(1, 1, 0);
    row.motion = 5;
    ReaderPeer &reader = cs.st.attach(row, ReaderPeer::Line::Zt);
    QVERIFY(cs.st.load());

    QVERIFY(reader.sendBypass(true));
    QTRY_COMPARE_WITH_TIMEOUT(cs.snapshots().size(), 1, 10000);
    QTRY_COMPARE_WITH_TIMEOUT(cs.snapshots().size(), 2, 15000);
    QVERIFY(reader.sendBypass(false));
    // Released: the series ends.
    QTRY_VERIFY_WITH_TIMEOUT(!cs.st.handler.repeatShotsRunning(), 10000);
    const QList<SwipeRow> rows = allRows(cs.st.ds);
    QVERIFY(rows.size() >= 2);
    // One file per stored shot, named after card 0 and the shot's time, five seconds apart.
    QTRY_COMPARE_WITH_TIMEOUT(cs.snapshots().size(), rows.size(), 10000);
    for (const SwipeRow &r : rows) {
        QCOMPARE(r.cardNo, 0);
        const QString path = SnapshotFileName(cs.st.ds.photosFolder(), 0, r.time);
        QVERIFY2(QFile::exists(path), qPrintable(path));
        QVERIFY(!DecodeJpegFile(path).isNull());
    }
    // The repeat timer is a coarse one: it may fire up to 5 % early.
    const qint64 apart = rows[0].time.msecsTo(rows[1].time);
    QVERIFY2(apart >= 4500 && apart < 8000, qPrintable(QString::number(apart)));
}

PUNCHKEEP_TEST_MAIN(TestSnapshots, QCoreApplication)
#include "tst_snapshots.moc"
