// Window sizes and places on a real X screen of 1366 x 768 (Xvfb, no window
// manager): every dialog fits and opens centred; the main window opens on the
// screen and is brought back from a monitor that has gone.
#include "generatedframes.h"
#include "modalanswerer.h"
#include "tnadd.h"
#include "tsetlatescope.h"
#include "tsetnlatescope.h"
#include "tsetscope.h"
#include "twhoscope.h"
#include "readertable.h"
#include "recordlistmodel.h"
#include "settings.h"
#include "station.h"
#include "stationfolder.h"
#include "tcommedit.h"
#include "tdsrc.h"
#include "tpunchkeep.h"
#include "tsetholi.h"
#include "tsettime.h"
#include "testmain.h"
#include "windowplacement.h"

#include <QDebug>
#include <QDialog>
#include <QGroupBox>
#include <QHeaderView>
#include <QMessageBox>
#include <QScreen>
#include <QSettings>
#include <QSplitter>
#include <QTableView>
#include <QTest>

#include <functional>

namespace {

// Opens the per-user native settings store under the organisation and application names used here;
// init() clears it before every test function, so each one starts with nothing stored in it.
QSettings store()
{
    return QSettings(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("Kelvoran"), QStringLiteral("Punchkeep"));
}

// Room a window manager's title bar and a task bar take on a real desktop.
constexpr int kTitleBar = 30;
// Both are margins only: a dialog's geometry leaves out its frame, so kTitleBar is added above the
// dialog, and kTaskBar is cut from the screen's bottom before the containment check.
constexpr int kTaskBar = 48;

// Where the first dialog that opens while `open` runs was shown; every dialog
// is closed as soon as it is seen, every message box answered.
struct Seen
{
    QString className;
    QRect geometry;
};

// Starts a 20 ms poll, then runs open() on this thread. The poll can only tick inside the event
// loop that a modal exec() runs, so a command that shows no dialog returns with className empty,
// and the caller's class-name check fails. The timer lives on this frame, so it stops when the
// function returns.
Seen firstDialogOf(const std::function<void()> &open)
{
    Seen seen;
    QTimer poll;
    poll.setInterval(20);
    QObject::connect(&poll, &QTimer::timeout, &poll, [&seen] {
        QWidget *modal = QApplication::activeModalWidget();
        // QMessageBox is itself a QDialog, so it is tested first; clicking its first button closes
        // it without it being counted as the dialog seen.
        if (auto *box = qobject_cast<QMessageBox *>(modal)) {
            box->buttons().value(0)->click();
            return;
        }
        auto *dialog = qobject_cast<QDialog *>(modal);
        // A modal widget that is not yet visible is left for a later tick, so the geometry
        // recorded is the one the dialog was shown at.
        if (!dialog || !dialog->isVisible())
            return;
        // Only the first dialog is recorded; any dialog that opens after it is rejected without
        // being recorded.
        if (seen.className.isEmpty()) {
            seen.className = QString::fromLatin1(dialog->metaObject()->className());
            seen.geometry = dialog->geometry();
        }
        // Rejecting ends the dialog's exec(), so the command running in open() can return.
        dialog->reject();
    });
    poll.start();
    open();
    return seen;
}

// A station window over a throw-away folder, made and shown when asked.
struct ShownStation
{
    // Declared before ds, which reads its path, so it is built first and torn down last; window is
    // declared after station, so it is destroyed before the station it refers to.
    StationFolder folder;
    Tdsrc ds{folder.folder()};
    std::unique_ptr<Station> station;
    std::unique_ptr<TPunchkeep> window;

    // Opens the files, then makes and shows the station and its window. It returns false if the
    // files fail to open or the window is never exposed. Nothing is built before this call, so a
    // test can write settings first.
    bool show()
    {
        if (!ds.open().ok())
            return false;
        station = std::make_unique<Station>(ds);
        window = std::make_unique<TPunchkeep>(*station);
        window->show();
        return QTest::qWaitForWindowExposed(window.get());
    }
};

} // namespace

class TestWindowPlacement : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    void dialogsFitAndOpenCentred_data();
    void dialogsFitAndOpenCentred();
    void firstStartIsCentredOnTheScreen();
    void storedPlace_data();
    void storedPlace();
    void gridTakesTheExtraHeight();

private:
    QRect m_screen;
};

void TestWindowPlacement::initTestCase()
{
    // The expected sizes come from a real X screen, so any other platform fails here instead of
    // giving misleading places.
    QCOMPARE(QGuiApplication::platformName(), QStringLiteral("xcb"));
    m_screen = QGuiApplication::primaryScreen()->availableGeometry();
    // Every check below assumes this available area, whose centre QRect gives as 682, 383.
    QCOMPARE(m_screen.size(), QSize(1366, 768));
    // Installed once for the whole run, before any dialog in these tests opens.
    InstallDialogPlacement();
}

void TestWindowPlacement::init()
{
    store().clear();
}

void TestWindowPlacement::dialogsFitAndOpenCentred_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<QString>("dialog");
    // Each row pairs a command, which is also the row name, with the class name of the first
    // dialog that command must open.
    for (const auto &[command, dialog] : std::initializer_list<std::pair<const char *, const char *>>{
             {"Setup: Readers", "TSetReader"},
             {"Reader editor", "Tcommedit"},
             {"Setup: Offline Access Table", "TOfflineAcc"},
             {"Setup: Email", "TSetEmail"},
             {"Setup: Central Server", "TSetCentral"},
             {"Setup: Webcam", "TSetupWebcam"},
             {"Setup: Edit Card Information", "TCardInfo"},
             {"Associate Information to the Card", "Tnadd"},
             {"Workgroups", "TWorkgrp"},
             {"Member List", "TMember"},
             {"Session hours", "TSetTime"},
             {"Holiday", "TSetHoli"},
             {"Database: Delete Records", "TRecDel"},
             {"Printouts: Time Logs", "TSetScope"},
             {"Attendance: First In / Last Out", "TSetLateScope"},
             {"Attendance: 2-session", "TSetnLateScope"},
             {"Printouts: Who's IN / OUT", "Twhoscope"},
             {"About", "Taboutbox"},
         })
        QTest::newRow(command) << QString::fromLatin1(command) << QString::fromLatin1(dialog);
}

void TestWindowPlacement::dialogsFitAndOpenCentred()
{
    QFETCH(QString, command);
    QFETCH(QString, dialog);
    StationFolder folder;
    Tdsrc ds(folder.folder());
    QVERIFY(ds.open());
    // A catalog with one camera named Test Camera is handed to the station. One swipe row for card
    // 4711 is added to the record list; the Tnadd command uses the same card number.
    auto cameras = std::make_unique<GeneratedDeviceCatalog>();
    cameras->add(QStringLiteral("Test Camera"));
    Station station(ds, std::move(cameras));
    TPunchkeep w(station);
    SwipeRow row;
    row.time = QDateTime::currentDateTime();
    row.cardNo = 4711;
    QVERIFY(w.recordList().appendRow(row));
    // The main window at the top left, as a first start used to place it:
    // a dialog centred on it would open off the bottom or above the top.
    w.setGeometry(0, 0, 640, 504);
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));

    // Keyed by the data column's command text; at() throws if a data row has no entry here. Each
    // command either calls a main-window slot or builds a dialog with w as parent and runs it
    // modally.
    const std::map<QString, std::function<void()>> commands{
        {QStringLiteral("Setup: Readers"), [&] { w.Action1Execute(); }},
        {QStringLiteral("Reader editor"),
         [&] {
             // Edits the first row ReaderTable returns, with COM1 as the only port offered.
             Tcommedit editor(ReaderTable(ds.src()).all().value(0), {QStringLiteral("COM1")}, {}, &w);
             editor.exec();
         }},
        {QStringLiteral("Setup: Offline Access Table"), [&] { w.Action5Execute(); }},
        {QStringLiteral("Setup: Email"), [&] { w.Action7Execute(); }},
        {QStringLiteral("Setup: Central Server"), [&] { w.actcentralExecute(); }},
        {QStringLiteral("Setup: Webcam"), [&] { w.actsetwebExecute(); }},
        {QStringLiteral("Setup: Edit Card Information"), [&] { w.actcardinfoExecute(); }},
        {QStringLiteral("Associate Information to the Card"), [&] { Tnadd(4711, w.portLabels(), &w).exec(); }},
        {QStringLiteral("Workgroups"), [&] { w.aworkgrpExecute(); }},
        {QStringLiteral("Member List"), [&] { w.Action6Execute(); }},
        {QStringLiteral("Session hours"), [&] { TSetTime(&w).exec(); }},
        {QStringLiteral("Holiday"), [&] { TSetHoli(&w).exec(); }},
        {QStringLiteral("Database: Delete Records"), [&] { w.xdeleteClick(); }},
        {QStringLiteral("Printouts: Time Logs"), [&] { TSetScope(ds.src(), &w).exec(); }},
        {QStringLiteral("Attendance: First In / Last Out"), [&] { TSetLateScope(ds.src(), &w).exec(); }},
        {QStringLiteral("Attendance: 2-session"), [&] { TSetnLateScope(ds.src(), &w).exec(); }},
        {QStringLiteral("Printouts: Who's IN / OUT"), [&] { Twhoscope(ds.src(), &w).exec(); }},
        {QStringLiteral("About"), [&] { w.xaboutClick(); }},
    };
    const Seen seen = firstDialogOf(commands.at(command));
    QCOMPARE(seen.className, dialog);
    // Example: a 400 x 300 dialog centred on the screen sits at 483, 234. Its frame reaches up to
    // 204, and its bottom row is 533, inside an area whose bottom row is 767 - 48 = 719.
    const QRect frame = seen.geometry.adjusted(0, -kTitleBar, 0, 0);
    const QString where = QStringLiteral("%1: %2 x %3 at %4, %5")
                              .arg(dialog, QString::number(seen.geometry.width()), QString::number(seen.geometry.height()),
                                   QString::number(seen.geometry.x()), QString::number(seen.geometry.y()));
    // The whole dialog, title bar and buttons, above a task bar.
    QVERIFY2(m_screen.adjusted(0, 0, 0, -kTaskBar).contains(frame), qPrintable(where));
    // Across, the centre must be within 2 px, which allows for a width that does not halve evenly.
    // Down, it may be off by up to a title bar's height, so a dialog moved to make room for its
    // title bar still passes.
    QVERIFY2(qAbs(seen.geometry.center().x() - m_screen.center().x()) <= 2, qPrintable(where));
    QVERIFY2(qAbs(seen.geometry.center().y() - m_screen.center().y()) <= kTitleBar, qPrintable(where));
}

void TestWindowPlacement::firstStartIsCentredOnTheScreen()
{
    // The settings store was cleared by init(), so this checks the default size and place: exactly
    // 640 wide, at least 504 high, and wholly on the screen.
    ShownStation s;
    QVERIFY(s.show());
    const QRect g = s.window->geometry();
    QCOMPARE(g.width(), 640);
    QVERIFY(g.height() >= 504);
    // Room above the client area for a title bar, and centred.
    QVERIFY2(g.top() >= 20, qPrintable(QString::number(g.top())));
    QVERIFY2(qAbs(g.center().x() - m_screen.center().x()) <= 2, qPrintable(QString::number(g.center().x())));
    QVERIFY(m_screen.contains(g));
}

void TestWindowPlacement::storedPlace_data()
{
    QTest::addColumn<QPoint>("stored");
    QTest::addColumn<bool>("kept");
    // Only this point keeps the window on the 1366 x 768 screen. The other points lie past the
    // right edge, below the bottom, left of the left edge, or 40 px above the top.
    QTest::newRow("on the screen") << QPoint(100, 120) << true;
    QTest::newRow("on a monitor to the right that has gone") << QPoint(1500, 100) << false;
    QTest::newRow("below every screen") << QPoint(200, 5000) << false;
    QTest::newRow("left of every screen") << QPoint(-2000, 100) << false;
    QTest::newRow("title bar above the top") << QPoint(100, -40) << false;
}

void TestWindowPlacement::storedPlace()
{
    QFETCH(QPoint, stored);
    QFETCH(bool, kept);
    // The place and size are written before the window is made. The size must always come back as
    // 700 x 540. The top-left comes back only when it was on the screen; otherwise the window is
    // moved wholly onto the screen, with room for a title bar.
    WriteIntSetting(QStringLiteral("FormLeft"), stored.x());
    WriteIntSetting(QStringLiteral("FormTop"), stored.y());
    WriteIntSetting(QStringLiteral("FormWidth"), 700);
    WriteIntSetting(QStringLiteral("FormHeight"), 540);
    ShownStation s;
    QVERIFY(s.show());
    const TPunchkeep &w = *s.window;
    QCOMPARE(w.geometry().size(), QSize(700, 540));
    if (kept) {
        QCOMPARE(w.geometry().topLeft(), stored);
    } else {
        QVERIFY2(m_screen.contains(w.geometry()), qPrintable(QStringLiteral("%1, %2").arg(w.x()).arg(w.y())));
        QVERIFY(w.geometry().top() >= 20);
    }
}

void TestWindowPlacement::gridTakesTheExtraHeight()
{
    StationFolder folder;
    Tdsrc ds(folder.folder());
    QVERIFY(ds.open());
    int clockHeight = 0;
    {
        Station station(ds);
        TPunchkeep w(station);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        // At the default size the Lock column shows whole, with no sideways scrolling.
        QHeaderView *header = w.info->horizontalHeader();
        // Column 4 must end inside the viewport. QTRY retries because the columns settle only
        // after the window is shown.
        QTRY_VERIFY(header->sectionViewportPosition(4) + header->sectionSize(4) <= w.info->viewport()->width());
        QVERIFY(header->sectionSize(4) >= w.info->fontMetrics().horizontalAdvance(QStringLiteral("DENIED")));
        const int gridBefore = w.logs->height();
        clockHeight = w.clk->height();
        // Grown to the full screen width and nearly the full height, the window must give the
        // extra height to the log grid, more than 150 px of it, while the clock keeps its height.
        w.resize(1366, 740);
        QTRY_VERIFY(w.logs->height() > gridBefore + 150);
        // The clock row keeps its share; the clock face stays a circle drawn in it.
        QCOMPARE(w.clk->height(), clockHeight);
        // The operator moves the split; it is what the next start shows.
        const QList<int> sizes = w.split->sizes();
        // Moves 60 px from the second pane to the first, then takes the clock height that results
        // as the one the next start must show.
        w.split->setSizes({sizes[0] + 60, sizes[1] - 60});
        clockHeight = w.clk->height();
        QVERIFY(clockHeight > 0);
        // The window is closed here and destroyed at the end of the scope, before the stored
        // height is checked below.
        w.close();
    }
    // -1 is the fallback when nothing was stored, so a positive value shows that a height was
    // written.
    QVERIFY(ReadIntSetting(QStringLiteral("FormClockHeight"), -1) > 0);
    Station station(ds);
    TPunchkeep again(station);
    again.show();
    QVERIFY(QTest::qWaitForWindowExposed(&again));
    // A second window on the same files must come back with the clock height the moved split left.
    // QTRY waits for the layout to settle.
    QTRY_COMPARE(again.clk->height(), clockHeight);
}

PUNCHKEEP_TEST_MAIN(TestWindowPlacement, QApplication)
#include "tst_windowplacement.moc"
