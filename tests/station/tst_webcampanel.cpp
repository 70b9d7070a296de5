/*
 * Exercises the station's webcam panel against generated devices. It covers the setup dialog,
 * hiding and showing the panel, the snapshot a capturing reader takes on a swipe, unplugging, the
 * video source and format dialogs, and devices that exist but cannot be opened. WebcamSite builds
 * a window over a fresh folder and plugs its generated catalog in only after the window exists.
 * Settings outlast a case, so init clears the webcam and mail settings, and each case writes the
 * ones it needs before building its site. Some cases use TCapture alone, with its own catalog, to
 * check painting and formats without a station.
 */
#include "generatedframes.h"
#include "jpegimage.h"
#include "mailqueue.h"
#include "modalanswerer.h"
#include "readerpeer.h"
#include "readertable.h"
#include "recordertable.h"
#include "recordlistmodel.h"
#include "settings.h"
#include "snapshotname.h"
#include "stationfolder.h"
#include "swipehandler.h"
#include "tcapture.h"
#include "tdsrc.h"
#include "testmain.h"
#include "station.h"
#include "tpunchkeep.h"
#include "tsetupwebcam.h"
#include "videoformatdialog.h"
#include "videosourcedialog.h"

#include <QAction>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QSpinBox>
#include <QSqlQuery>
#include <QSignalSpy>
#include <QStatusBar>
#include <QTemporaryDir>

#include <cerrno>
#include <cstring>

// The webcam panel of the running station: setup, hiding, snapshots of swipes.
class TestWebcamPanel : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init();
    void withoutAnyWebcam();
    void withoutAnyWebcamOnThisMachine();
    void swipeSnapshotIsShownAndMailed();
    void setupChoosesAndStoresTheWebcam();
    void unknownWebcamIsReportedOncePerStart();
    void hideWebcamTwice();
    void unpluggedWebcamIsToldOnce();
    void videoSourceSettingsReachTheDevice();
    void livePictureFillsTheControlAtAnySize();
    void videoFormatReopensTheStreamInTheChosenSize();
    void paneSaysThereIsNoWebcam();
    void setupNamesWebcamsItCannotOpen();
    void unopenableNodesAreListedWithTheirReason_data();
    void unopenableNodesAreListedWithTheirReason();

private:
    // A station window over a throw-away folder with generated webcams.
    struct WebcamSite
    {
        // cameras names the generated devices; their feeds are kept in the order given.
        explicit WebcamSite(QStringList cameras)
            : ds(folder.folder())
        {
            if (!ds.open())
                qFatal("cannot open the station databases");
            // Each name becomes a generated device, and add returns its feed, which the cases use
            // to count opens, check sizes and unplug.
            auto catalog = std::make_unique<GeneratedDeviceCatalog>();
            for (const QString &name : cameras)
                feeds << catalog->add(name);
            // Taken before the catalog is moved into the camera; the move hands over the same
            // object, so the pointer still reaches it.
            generated = catalog.get();
            // The webcams are plugged in once the window is up, so each case starts them itself.
            station = std::make_unique<Station>(ds, std::make_unique<GeneratedDeviceCatalog>());
            window = std::make_unique<TPunchkeep>(*station);
            station->camera().setCatalog(std::move(catalog));
            window->show();
        }
        CaptureSession &session() const { return window->Capture->session(); }
        // A ZT reader on port 1 with "Capture on card read" set.
        ReaderPeer &attachReader()
        {
            // Kept in the site so the pseudo-terminal lives as long as the window that reads it.
            peer = std::make_unique<ReaderPeer>(ReaderPeer::Line::Zt);
            // A pseudo-terminal that cannot be opened aborts the whole test run.
            if (!peer->open())
                qFatal("cannot open a pseudo-terminal");
            ReaderRow row;
            row.port = 1;
            row.enabled = true;
            row.desc = QStringLiteral("Front door");
            row.mode = 1;
            row.model = 1;
            row.capture = true;
            row.device = peer->devicePath();
            if (!ReaderTable(ds.src()).save(row))
                qFatal("cannot store the reader row");
            // The window reloads the reader table so the row just saved is used.
            window->LoadReaders();
            return *peer;
        }

        StationFolder folder;
        Tdsrc ds;
        std::unique_ptr<Station> station;
        std::unique_ptr<TPunchkeep> window;
        GeneratedDeviceCatalog *generated = nullptr;
        QList<std::shared_ptr<GeneratedFeed>> feeds;
        std::unique_ptr<ReaderPeer> peer;
    };
};

// Settings outlast each case; every case starts with the webcam off, no source chosen and mail
// off.
void TestWebcamPanel::init()
{
    WriteBoolSetting(QStringLiteral("CamEnable"), false);
    WriteStrSetting(QStringLiteral("CamSource"), QString());
    WriteBoolSetting(QStringLiteral("EmailEnabled"), false);
}

void TestWebcamPanel::withoutAnyWebcam()
{
    // A stored source that matches no device.
    WriteStrSetting(QStringLiteral("CamSource"), QStringLiteral("Gone Camera"));
    WebcamSite s({});
    ModalAnswerer answerer;
    QVERIFY(s.window->actsetweb->isEnabled());
    s.window->actsetwebExecute();
    QCOMPARE(answerer.texts(), QStringList{QStringLiteral("No webcam device.")});
    // The setup command cleared the name that matched no device.
    QCOMPARE(ReadStrSetting(QStringLiteral("CamSource"), QStringLiteral("x")), QString());
    // Starting the webcam does nothing, and says nothing.
    WriteBoolSetting(QStringLiteral("CamEnable"), true);
    s.window->StartWebcam();
    QVERIFY(!s.session().previewing());
    // Gives any queued message time to appear; the count must stay at the one from the setup
    // command.
    QTest::qWait(100);
    QCOMPARE(answerer.texts().size(), 1);
}

void TestWebcamPanel::withoutAnyWebcamOnThisMachine()
{
    // The real V4L2 catalog decides whether this case applies to the machine.
    if (!MakeV4l2DeviceCatalog()->enumerate().isEmpty())
        QSKIP("This machine has a webcam.");
    WriteBoolSetting(QStringLiteral("CamEnable"), true);
    WriteStrSetting(QStringLiteral("CamSource"), QStringLiteral("USB Camera"));
    StationFolder folder;
    Tdsrc ds(folder.folder());
    QVERIFY(ds.open());
    ModalAnswerer answerer;
    // Start-up with the webcam enabled: nothing opens and nothing is said.
    Station wStation(ds);
    TPunchkeep w(wStation);
    w.show();
    QVERIFY(!w.Capture->session().previewing());
    QTest::qWait(100);
    QVERIFY(answerer.texts().isEmpty());
    w.actsetwebExecute();
    QCOMPARE(answerer.texts(), QStringList{QStringLiteral("No webcam device.")});
    QCOMPARE(ReadStrSetting(QStringLiteral("CamSource"), QStringLiteral("x")), QString());
}

void TestWebcamPanel::swipeSnapshotIsShownAndMailed()
{
    WriteBoolSetting(QStringLiteral("EmailEnabled"), true);
    WriteBoolSetting(QStringLiteral("EmailStaffOnly"), false);
    WriteBoolSetting(QStringLiteral("CamEnable"), true);
    WriteStrSetting(QStringLiteral("CamSource"), QStringLiteral("Test Camera"));
    // The site's only camera matches the stored source, so StartWebcam previews it at once.
    WebcamSite s({QStringLiteral("Test Camera")});
    s.window->StartWebcam();
    QVERIFY(s.session().previewing());
    QVERIFY(s.window->Capture->isVisibleTo(s.window.get()));
    // A feed added without a size opens at 160 x 120, the size the snapshot below also has.
    QCOMPARE(s.feeds[0]->openedSize(), QSize(160, 120));

    ReaderPeer &peer = s.attachReader();
    QVERIFY(peer.sendCard(777));
    QTRY_COMPARE_WITH_TIMEOUT(s.window->recordList().recordCount(), qint64(1), 10000);
    // The stored swipe's SEQ leads to its time, from which SnapshotFileName builds the path the
    // snapshot must appear at.
    QSqlQuery q(s.ds.att());
    QVERIFY(q.exec(QStringLiteral("SELECT SEQ FROM recorder")) && q.next());
    const QDateTime time = RecorderTable(s.ds.att()).bySeq(q.value(0).toLongLong())->time;
    const QString path = SnapshotFileName(s.ds.photosFolder(), 777, time);
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(path), 10000);
    QCOMPARE(DecodeJpegFile(path).size(), QSize(160, 120));
    // The capture box shows once the snapshot has been taken, and holds its picture.
    QTRY_VERIFY_WITH_TIMEOUT(s.window->gbcap->isVisibleTo(s.window.get()), 10000);
    QVERIFY(!s.window->imgcapture->pixmap().isNull());
    QCOMPARE(MailQueue(s.ds.src()).oldest()->attachment, path);
}

void TestWebcamPanel::setupChoosesAndStoresTheWebcam()
{
    WriteBoolSetting(QStringLiteral("CamEnable"), true);
    WebcamSite s({QStringLiteral("Cam A"), QStringLiteral("Cam B")});
    QStringList listed;
    QStringList options;
    WhenModal<TSetupWebcam>([&](TSetupWebcam *setup) {
        for (int i = 0; i < setup->cblist->count(); ++i)
            listed << setup->cblist->itemText(i);
        // Index 0 is "NOT USED", so index 2 is "Cam B".
        setup->cblist->setCurrentIndex(2);
        for (int i = 0; i < setup->lboption->count(); ++i)
            options << setup->lboption->item(i)->text();
        setup->xconfirm->click();
    });
    s.window->actsetwebExecute();
    QCOMPARE(listed, (QStringList{QStringLiteral("NOT USED"), QStringLiteral("Cam A"), QStringLiteral("Cam B")}));
    QCOMPARE(options, (QStringList{QStringLiteral("Video Format"), QStringLiteral("Video Source")}));
    // Confirm stores the chosen name and starts previewing it at once.
    QCOMPARE(ReadStrSetting(QStringLiteral("CamSource"), QString()), QStringLiteral("Cam B"));
    QVERIFY(s.session().previewing());
    QCOMPARE(s.session().selectedDevice()->name, QStringLiteral("Cam B"));
    QVERIFY(s.window->Capture->isVisibleTo(s.window.get()));

    // The stored choice comes back selected; "NOT USED" confirmed stores none.
    QString shownFirst;
    int selectedFirst = -1;
    WhenModal<TSetupWebcam>([&](TSetupWebcam *setup) {
        shownFirst = setup->cblist->currentText();
        selectedFirst = setup->cblist->currentIndex();
        // Index 0, "NOT USED", stops the preview and hides the capture control.
        setup->cblist->setCurrentIndex(0);
        setup->xconfirm->click();
    });
    s.window->actsetwebExecute();
    QCOMPARE(shownFirst, QStringLiteral("Cam B"));
    QCOMPARE(selectedFirst, 2);
    QCOMPARE(ReadStrSetting(QStringLiteral("CamSource"), QStringLiteral("x")), QString());
    QVERIFY(!s.session().previewing());
    QVERIFY(!s.window->Capture->isVisibleTo(s.window.get()));

    // Cancel stores nothing; the device tried stays selected until the next start.
    WhenModal<TSetupWebcam>([](TSetupWebcam *setup) {
        // Index 1 is "Cam A"; choosing it selects that device in the session before Cancel.
        setup->cblist->setCurrentIndex(1);
        setup->xcancel->click();
    });
    s.window->actsetwebExecute();
    QCOMPARE(ReadStrSetting(QStringLiteral("CamSource"), QStringLiteral("x")), QString());
    QCOMPARE(s.session().selectedDevice()->name, QStringLiteral("Cam A"));
    // Restarting reads the empty stored name, so no device stays selected.
    s.window->StartWebcam();
    QVERIFY(!s.session().selectedDevice());
}

void TestWebcamPanel::unknownWebcamIsReportedOncePerStart()
{
    // A name no generated device has, so StartWebcam cannot find it.
    WriteStrSetting(QStringLiteral("CamSource"), QStringLiteral("Typed By Hand"));
    WebcamSite s({QStringLiteral("Test Camera")});
    ModalAnswerer answerer;
    s.window->StartWebcam();
    QTRY_COMPARE_WITH_TIMEOUT(answerer.texts().size(), 1, 10000);
    QCOMPARE(answerer.texts().first(), CaptureSession::captureFilterMessage(0));
    QVERIFY(!s.session().previewing());
    // A second start reports again: once per start, not once per run.
    s.window->StartWebcam();
    QTRY_COMPARE_WITH_TIMEOUT(answerer.texts().size(), 2, 10000);
}

void TestWebcamPanel::hideWebcamTwice()
{
    WriteBoolSetting(QStringLiteral("CamEnable"), true);
    WriteStrSetting(QStringLiteral("CamSource"), QStringLiteral("Test Camera"));
    WebcamSite s({QStringLiteral("Test Camera")});
    s.window->StartWebcam();
    // Starting opens the feed once; showing the panel again later opens it a second time.
    QCOMPARE(s.feeds[0]->openCount(), 1);
    QVERIFY(s.window->actcap->isEnabled());
    QVERIFY(!s.window->actcap->isChecked());

    // A checked actcap hides the panel and stores the webcam as disabled.
    s.window->actcap->trigger();
    QVERIFY(s.window->actcap->isChecked());
    QVERIFY(s.window->pancap->isHidden());
    QVERIFY(!ReadBoolSetting(QStringLiteral("CamEnable"), true));

    // Unchecking shows the panel, stores the webcam as enabled and starts it again.
    s.window->actcap->trigger();
    QVERIFY(!s.window->actcap->isChecked());
    QVERIFY(!s.window->pancap->isHidden());
    QVERIFY(!s.window->Capture->isHidden());
    QVERIFY(ReadBoolSetting(QStringLiteral("CamEnable"), false));
    // Shown again: the webcam is started again.
    QCOMPARE(s.feeds[0]->openCount(), 2);
    QVERIFY(s.session().previewing());
}

void TestWebcamPanel::unpluggedWebcamIsToldOnce()
{
    // CamEnable stays off from init, yet StartWebcam still previews the stored source.
    WriteStrSetting(QStringLiteral("CamSource"), QStringLiteral("Test Camera"));
    WebcamSite s({QStringLiteral("Test Camera")});
    s.window->StartWebcam();
    QVERIFY(s.session().previewing());
    ReaderPeer &peer = s.attachReader();
    QSignalSpy lost(&s.session(), &CaptureSession::deviceLost);
    // Frames must flow before the unplug, so the loss is seen while streaming.
    QTRY_VERIFY_WITH_TIMEOUT(s.feeds[0]->framesDelivered() > 1, 10000);
    s.feeds[0]->unplug();
    QTRY_VERIFY_WITH_TIMEOUT(!s.session().previewing(), 10000);
    // The loss is told in the status bar, and deviceLost fires exactly once.
    QVERIFY(s.window->statusBar()->currentMessage().startsWith(QStringLiteral("Webcam: ")));
    // The station goes on answering its readers, without snapshots.
    QVERIFY(peer.sendCard(5));
    QTRY_COMPARE_WITH_TIMEOUT(s.window->recordList().recordCount(), qint64(1), 10000);
    // Card 5 has no staff row in this site and gets "~-".
    QTRY_COMPARE_WITH_TIMEOUT(peer.commandTexts(), QList<QByteArray>{"~-"}, 10000);
    QCOMPARE(lost.size(), 1);
    // No snapshot file is written once the device is gone.
    QVERIFY(QDir(s.ds.photosFolder()).entryList(QDir::Files).isEmpty());
}

void TestWebcamPanel::videoSourceSettingsReachTheDevice()
{
    WriteStrSetting(QStringLiteral("CamSource"), QStringLiteral("Test Camera"));
    WebcamSite s({QStringLiteral("Test Camera")});
    s.window->StartWebcam();
    WhenModal<VideoSourceDialog>([](VideoSourceDialog *dialog) {
        // The spin box is changed and the dialog rejected, so the check below shows the value
        // reaches the device as it is edited, not on accept.
        if (auto *box = dialog->editorOf(QStringLiteral("Brightness"))->findChild<QSpinBox *>())
            box->setValue(200);
        dialog->reject();
    });
    s.window->Capture->ShowOption(QStringLiteral("Video Source"));
    const CaptureDeviceInfo device = *s.session().selectedDevice();
    QCOMPARE(s.generated->controls(device).value(0).value, 200);
    // A name that is no option of the device opens nothing.
    s.window->Capture->ShowOption(QStringLiteral("TV Tuner"));
}

void TestWebcamPanel::livePictureFillsTheControlAtAnySize()
{
    auto catalog = std::make_unique<GeneratedDeviceCatalog>();
    catalog->add(QStringLiteral("Test Camera"));
    TCapture capture(nullptr, std::move(catalog));
    capture.resize(160, 120);
    // Samples one pixel in from the top-left and bottom-right corners, so a picture that does not
    // reach the edges leaves blue there.
    const auto corners = [&capture] {
        const QImage shot = capture.grab().toImage();
        return QList<QRgb>{shot.pixel(1, 1), shot.pixel(shot.width() - 2, shot.height() - 2)};
    };
    const QRgb blue = qRgb(0, 0, 255);
    // Without a device only the background shows.
    QCOMPARE(corners(), (QList<QRgb>{blue, blue}));
    QSignalSpy pictures(&capture.session(), &CaptureSession::pictureChanged);
    capture.SelectDevices(QStringLiteral("Test Camera"), QString());
    // Waits for the first picture before resizing.
    QVERIFY(pictures.wait(10000));
    // 90 x 200 differs from the stream's 4:3 shape, yet both corners must still be covered.
    for (const QSize size : {QSize(160, 120), QSize(320, 240), QSize(90, 200)}) {
        capture.resize(size);
        const QList<QRgb> c = corners();
        QVERIFY2(c[0] != blue && c[1] != blue, qPrintable(QStringLiteral("%1 x %2").arg(size.width()).arg(size.height())));
    }
}

void TestWebcamPanel::videoFormatReopensTheStreamInTheChosenSize()
{
    auto catalog = std::make_unique<GeneratedDeviceCatalog>();
    // A feed without a size of its own streams in whatever size is asked for.
    auto feed = catalog->add(QStringLiteral("Test Camera"), QSize());
    TCapture capture(nullptr, std::move(catalog));
    capture.SelectDevices(QStringLiteral("Test Camera"), QString());
    // With no size of its own the feed opens at the default 160 x 120.
    QCOMPARE(feed->openedSize(), QSize(160, 120));
    QStringList sizes;
    WhenModal<VideoFormatDialog>([&sizes](VideoFormatDialog *dialog) {
        for (int i = 0; i < dialog->cbsize->count(); ++i)
            sizes << dialog->cbsize->itemText(i);
        // Index 1 of each box: 640 x 480, and the rate the test expects to be 30 frames a second.
        dialog->cbsize->setCurrentIndex(1);
        dialog->cbrate->setCurrentIndex(1);
        dialog->accept();
    });
    capture.ShowOption(QStringLiteral("Video Format"));
    QCOMPARE(sizes, (QStringList{QStringLiteral("160 x 120"), QStringLiteral("640 x 480")}));
    QVERIFY(capture.session().previewing());
    // Accepting reopens the feed, so it has been opened twice, now at the chosen size.
    QCOMPARE(feed->openCount(), 2);
    QCOMPARE(feed->openedSize(), QSize(640, 480));
    QCOMPARE(capture.session().requestedFormat().fps, 30);

    // Cancelled: the stream is left alone.
    WhenModal<VideoFormatDialog>([](VideoFormatDialog *dialog) { dialog->reject(); });
    capture.ShowOption(QStringLiteral("Video Format"));
    QCOMPARE(feed->openCount(), 2);
}

void TestWebcamPanel::paneSaysThereIsNoWebcam()
{
    // An empty catalog gives the pane its no-webcam text.
    TCapture capture(nullptr, std::make_unique<GeneratedDeviceCatalog>());
    capture.resize(160, 120);
    QCOMPARE(capture.paneText(), QStringLiteral("No webcam"));
    // The words are drawn: something other than the background shows.
    const QImage shot = capture.grab().toImage();
    bool drawn = false;
    // Scans until the first pixel that is not the blue background.
    for (int y = 0; y < shot.height() && !drawn; ++y)
        for (int x = 0; x < shot.width() && !drawn; ++x)
            drawn = shot.pixel(x, y) != qRgb(0, 0, 255);
    QVERIFY(drawn);
}

void TestWebcamPanel::setupNamesWebcamsItCannotOpen()
{
    // The reason text of an unusable device, used both as what the catalog reports and as what the
    // dialogs must show.
    const QString refused = QStringLiteral("/dev/video2: permission denied (the user must be in the video group)");
    {
        // Only a webcam that may not be opened: the operator learns why there is "none".
        WebcamSite s({});
        s.generated->addUnusable(refused);
        ModalAnswerer answerer;
        s.window->actsetwebExecute();
        // With no usable webcam the reason follows the no-device message after a blank line.
        QCOMPARE(answerer.texts(), QStringList{QStringLiteral("No webcam device.\n\n") + refused});
    }
    WebcamSite s({QStringLiteral("Test Camera")});
    s.generated->addUnusable(refused);
    WhenModal<TSetupWebcam>([&](TSetupWebcam *setup) {
        // With a usable webcam the setup dialog opens and shows the reason in its own label, while
        // the webcam is listed after "NOT USED".
        QVERIFY(setup->lbunusable->isVisible());
        QCOMPARE(setup->lbunusable->text(), refused);
        QCOMPARE(setup->cblist->findText(QStringLiteral("Test Camera")), 1);
        setup->reject();
    });
    s.window->actsetwebExecute();
}

void TestWebcamPanel::unopenableNodesAreListedWithTheirReason_data()
{
    QTest::addColumn<int>("error");
    QTest::addColumn<QString>("reason");
    QTest::newRow("not in the video group") << int(EACCES) << QStringLiteral("/dev/video0: permission denied (the user must be in the video group)");
    // EACCES and EPERM give the same text; any other error falls back to the system's strerror
    // text.
    QTest::newRow("not permitted") << int(EPERM) << QStringLiteral("/dev/video0: permission denied (the user must be in the video group)");
    QTest::newRow("in use") << int(EBUSY) << QStringLiteral("/dev/video0: busy (another program uses the webcam)");
    QTest::newRow("other") << int(ENODEV) << QStringLiteral("/dev/video0: ") + QString::fromLocal8Bit(std::strerror(ENODEV));
}

void TestWebcamPanel::unopenableNodesAreListedWithTheirReason()
{
    QFETCH(int, error);
    QFETCH(QString, reason);
    // The reason text is built from the path and the error number alone.
    QCOMPARE(UnusableVideoDevice(QStringLiteral("/dev/video0"), error), reason);

    // A real node that will not open: a link to a device that has gone.
    QTemporaryDir dev;
    // QFile::link makes "video4" a symbolic link to "gone", which is never created, so opening the
    // node fails with ENOENT.
    QVERIFY(QFile::link(dev.filePath(QStringLiteral("gone")), dev.filePath(QStringLiteral("video4"))));
    // The catalog is pointed at the temporary folder instead of the system's device folder.
    const std::unique_ptr<DeviceCatalog> catalog = MakeV4l2DeviceCatalog(dev.path());
    QVERIFY(catalog->enumerate().isEmpty());
    // The dangling node is not enumerated but is listed with its ENOENT reason.
    QCOMPARE(catalog->unusableDevices(),
             QStringList{UnusableVideoDevice(dev.filePath(QStringLiteral("video4")), ENOENT)});
}

PUNCHKEEP_TEST_MAIN(TestWebcamPanel, QApplication)
#include "tst_webcampanel.moc"
