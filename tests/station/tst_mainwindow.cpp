/*
 * Builds the main window TPunchkeep on a Station over a Tdsrc opened on a fresh StationFolder,
 * then checks its state, settings and messages. Each test runs under these conditions. init clears
 * the settings store, so every test starts as on a first run. ModalAnswerer collects the texts of
 * the message boxes, giving an answer where one is needed. Several tests close and destroy a
 * window inside a block and then build a second window on the same Tdsrc to show what the first
 * one saved. The last test runs the real program in a child process and stops it with a
 * termination signal.
 */
#include "loosereadertable.h"
#include "modalanswerer.h"
#include "recordertable.h"
#include "recordlistmodel.h"
#include "settings.h"
#include "stationfolder.h"
#include "stafftable.h"
#include "tdsrc.h"
#include "station.h"
#include "tpunchkeep.h"
#include "testmain.h"

#include <QGroupBox>
#include <QHeaderView>
#include <QMenu>
#include <QMenuBar>
#include <QProcess>
#include <QSettings>
#include <QSqlQuery>
#include <QSystemTrayIcon>
#include <QTableView>
#include <QTest>

#include <csignal>
#include <sqlite3.h>

namespace {

// The tests read raw saved values through this and clear it before each test.
QSettings store()
{
    return QSettings(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("Kelvoran"), QStringLiteral("Punchkeep"));
}

// One width per header section, in the header's logical order.
QList<int> columnWidths(QTableView *grid)
{
    QList<int> widths;
    for (int i = 0; i < grid->horizontalHeader()->count(); ++i)
        widths << grid->horizontalHeader()->sectionSize(i);
    return widths;
}

} // namespace

class TestMainWindow : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init();
    void startsWithDefaultsWhenNothingIsStored();
    void menusCarryTheirCaptions();
    void readerTableWithWrongRowCount_data();
    void readerTableWithWrongRowCount();
    void geometryAndColumnWidthsSurviveARestart();
    void closingMaximizedKeepsNormalBounds();
    void recordCountCaption();
    void formatReportsLockedFileAndReconnects();
    void hiddenStartNeedsANotificationArea();
    void terminationSignalClosesLikeExit();
};

// Without this, geometry stored by an earlier test would change the defaults checked next.
void TestMainWindow::init()
{
    store().clear();
}

void TestMainWindow::startsWithDefaultsWhenNothingIsStored()
{
    StationFolder folder;
    Tdsrc ds(folder.folder());
    QVERIFY(ds.open());
    Station wStation(ds);
    TPunchkeep w(wStation);
    // On the screen with room for a title bar above; where exactly is a screen's matter.
    QVERIFY(w.geometry().top() > 0);
    // Width is exactly 640 by default; height only has a lower bound of 504.
    QCOMPARE(w.geometry().width(), 640);
    QVERIFY(w.geometry().height() >= 504);
    QVERIFY(!w.isMaximized());
    // The time column is at least as wide as stored by default, and wide
    // enough for the seconds of a long date in this platform's font; once
    // shown, all five columns fit the grid, so Lock shows without scrolling.
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    const QList<int> widths = columnWidths(w.info);
    QVERIFY(widths[0] >= 180);
    int total = 0;
    for (int width : widths)
        total += width;
    // All five sections together must fit the viewport; the failure message shows both sums, e.g.
    // "700 > 620".
    QVERIFY2(total <= w.info->viewport()->width(),
             qPrintable(QStringLiteral("%1 > %2").arg(total).arg(w.info->viewport()->width())));
    // The last column must be wider than the text "DENIED" in the grid's font.
    QVERIFY(widths[4] > w.info->fontMetrics().horizontalAdvance(QStringLiteral("DENIED")));
    const QString longTime = RecordListModel::timeText(QDateTime(QDate(2026, 9, 23), QTime(22, 58, 58)));
    QVERIFY2(widths[0] > w.info->fontMetrics().horizontalAdvance(longTime),
             qPrintable(QStringLiteral("%1 is cut at %2 pixels").arg(longTime).arg(widths[0])));
    // An empty table gives the caption "no record".
    QCOMPARE(w.logs->title(), QStringLiteral("no record"));
    QVERIFY(!w.HideIt->isChecked());
    QVERIFY(!w.pancap->isVisibleTo(&w));
    // Building the window on a fresh folder leaves a photos folder in it.
    QVERIFY(QDir(folder.path(QStringLiteral("photos"))).exists());
}

void TestMainWindow::menusCarryTheirCaptions()
{
    StationFolder folder;
    Tdsrc ds(folder.folder());
    QVERIFY(ds.open());
    Station wStation(ds);
    TPunchkeep w(wStation);
    QStringList menus;
    for (QAction *a : w.menuBar()->actions())
        menus << a->text();
    // Four top-level menus in this order; captions(2) is Setup and captions(3) is Reports.
    QCOMPARE(menus, (QStringList{QStringLiteral("&Actions"), QStringLiteral("&Database"), QStringLiteral("&Setup"),
                                 QStringLiteral("&Reports")}));
    const auto captions = [&w](int menu) {
        QStringList out;
        for (QAction *a : w.menuBar()->actions().at(menu)->menu()->actions())
            out << a->text();
        return out;
    };
    QVERIFY(captions(2).contains(QStringLiteral("Workgroups")));
    QVERIFY(captions(2).contains(QStringLiteral("Member List")));
    QCOMPARE(captions(3).last(), QStringLiteral("&Schedule"));
    // The second entry of Reports holds a submenu, and its last action is expschedule.
    QMenu *spreadsheet = w.menuBar()->actions().at(3)->menu()->actions().at(1)->menu();
    QCOMPARE(spreadsheet->actions().last(), w.expschedule);
    QVERIFY(w.actschedule->isEnabled());
    QCOMPARE(w.HideIt->text(), QStringLiteral("&Hide On Startup"));
    QVERIFY(w.HideIt->isCheckable());
    QVERIFY(w.adelete->isEnabled());
    QVERIFY(w.xexit->isEnabled());
}

void TestMainWindow::readerTableWithWrongRowCount_data()
{
    QTest::addColumn<int>("rows");
    // One row fewer and one row more than the normal count: deleting port 8 leaves 7, and
    // duplicating port 1 gives 9.
    QTest::newRow("seven") << 7;
    QTest::newRow("nine") << 9;
}

void TestMainWindow::readerTableWithWrongRowCount()
{
    QFETCH(int, rows);
    StationFolder folder;
    {
        Tdsrc ds(folder.folder());
        QVERIFY(ds.open());
        QVERIFY(LoosenReaderTable(ds.src(), {rows == 7 ? "DELETE FROM reader WHERE PORTNO = 8"
                                                       : "INSERT INTO reader SELECT * FROM reader WHERE PORTNO = 1"}));
    }
    Tdsrc ds(folder.folder());
    QVERIFY(ds.open());
    ModalAnswerer answerer;
    Station wStation(ds);
    TPunchkeep w(wStation);
    // Polled, because the message may come only after the constructor has returned.
    QTRY_COMPARE(answerer.texts(), QStringList{QStringLiteral("Database error. Please re-format the database.")});
    // Labels stay at their port names: no reader was configured from the bad table.
    QCOMPARE(w.portLabels().label(1), QStringLiteral("COM1"));
}

void TestMainWindow::geometryAndColumnWidthsSurviveARestart()
{
    StationFolder folder;
    Tdsrc ds(folder.folder());
    QVERIFY(ds.open());
    QList<int> shown;
    {
        Station wStation(ds);
        TPunchkeep w(wStation);
        w.show();
        // Set after show, so the saved values are those of a shown window.
        w.setGeometry(30, 40, 700, 550);
        w.info->horizontalHeader()->resizeSection(0, 222);
        w.info->horizontalHeader()->resizeSection(4, 77);
        shown = columnWidths(w.info);
        // Closing and then leaving the block destroys the window before the settings are read.
        w.close();
    }
    QCOMPARE(ReadIntSetting(QStringLiteral("FormWidth"), 0), 700);
    // The default true is passed, so reading false proves that false was written.
    QCOMPARE(ReadBoolSetting(QStringLiteral("FormMaximize"), true), false);
    // A second window on the same Tdsrc reads back position, size and both changed column widths.
    Station againStation(ds);
    TPunchkeep again(againStation);
    QCOMPARE(again.geometry(), QRect(30, 40, 700, 550));
    QCOMPARE(columnWidths(again.info), shown);
    QCOMPARE(shown.first(), 222);
    QCOMPARE(shown.last(), 77);
}

void TestMainWindow::closingMaximizedKeepsNormalBounds()
{
    StationFolder folder;
    Tdsrc ds(folder.folder());
    QVERIFY(ds.open());
    // Normal bounds are stored first; closing while maximized must leave them untouched.
    WriteIntSetting(QStringLiteral("FormTop"), 11);
    WriteIntSetting(QStringLiteral("FormLeft"), 12);
    WriteIntSetting(QStringLiteral("FormWidth"), 613);
    WriteIntSetting(QStringLiteral("FormHeight"), 599);
    {
        Station wStation(ds);
        TPunchkeep w(wStation);
        w.showMaximized();
        QTRY_VERIFY(w.isMaximized());
        w.close();
    }
    // The flag is stored as the string "1".
    QCOMPARE(store().value(QStringLiteral("FormMaximize")).toString(), QStringLiteral("1"));
    QCOMPARE(ReadIntSetting(QStringLiteral("FormTop"), 0), 11);
    QCOMPARE(ReadIntSetting(QStringLiteral("FormLeft"), 0), 12);
    QCOMPARE(ReadIntSetting(QStringLiteral("FormWidth"), 0), 613);
    QCOMPARE(ReadIntSetting(QStringLiteral("FormHeight"), 0), 599);
    Station againStation(ds);
    TPunchkeep again(againStation);
    QVERIFY(again.windowState() & Qt::WindowMaximized);
    again.show();
    again.showNormal();
    // x comes from FormLeft (12) and y from FormTop (11), then width 613 and height 599.
    QTRY_COMPARE(again.geometry(), QRect(12, 11, 613, 599));
}

void TestMainWindow::recordCountCaption()
{
    StationFolder folder;
    Tdsrc ds(folder.folder());
    QVERIFY(ds.open());
    Station wStation(ds);
    TPunchkeep w(wStation);
    QCOMPARE(w.logs->title(), QStringLiteral("no record"));
    SwipeRow row;
    row.time = QDateTime::currentDateTime();
    row.cardNo = 9;
    // Rows reach the grid the way a swipe stores them.
    for (int i = 0; i < 15; ++i)
        QVERIFY(w.recordList().appendRow(row));
    w.UpdateRecordCount();
    // Fifteen appended rows give "15 record(s)" once the count is updated.
    QCOMPARE(w.logs->title(), QStringLiteral("15 record(s)"));
}

void TestMainWindow::formatReportsLockedFileAndReconnects()
{
    StationFolder folder;
    Tdsrc ds(folder.folder());
    QVERIFY(ds.open());
    Station wStation(ds);
    TPunchkeep w(wStation);
    SwipeRow row;
    row.time = QDateTime::currentDateTime();
    row.cardNo = 9;
    // One attendance row, one staff row and one photo, so the test can see what the format clears
    // and what the lock keeps.
    QVERIFY(RecorderTable(ds.att()).append(row));
    StaffRow staff;
    staff.cardNo = 9;
    staff.name = QStringLiteral("Nine");
    QVERIFY(StaffTable(ds.src()).save(staff));
    QFile jpg(folder.path(QStringLiteral("photos/251208-140509-9.jpg")));
    QVERIFY(jpg.open(QIODevice::WriteOnly));
    jpg.close();

    // A separate SQLite connection holding an exclusive lock on attend.mdb, so the format cannot
    // change attendance.
    sqlite3 *holder = nullptr;
    sqlite3_open(QFile::encodeName(folder.path(QStringLiteral("attend.mdb"))).constData(), &holder);
    QCOMPARE(sqlite3_exec(holder, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);

    ModalAnswerer answerer(QMessageBox::Yes);
    // The first box asks to erase and gets Yes; the second reports the locked database.
    w.adeleteExecute();
    // The lock is released before the checks, so the test's own reads of attend.mdb can go ahead.
    sqlite3_exec(holder, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(holder);

    QCOMPARE(answerer.texts().size(), 2);
    QVERIFY(answerer.texts().at(0).startsWith(QStringLiteral("This action will erase all attendance records.")));
    QCOMPARE(answerer.texts().at(1), QStringLiteral("Attendance database locked. It cannot be formatted."));
    QVERIFY(ds.isOpen());
    // Attendance keeps its row, while the staff row and the photo are gone.
    QCOMPARE(RecorderTable(ds.att()).count(), 1);
    QVERIFY(!StaffTable(ds.src()).findByCard(9));
    QVERIFY(!jpg.exists());
    QVERIFY(w.info->isVisibleTo(&w));
    // The row left behind is the current line, so the grid's commands work at once.
    QCOMPARE(w.currentRecord(), 0);
    QVERIFY(w.info->currentIndex().isValid());
    QVERIFY(w.info->selectionModel()->isRowSelected(w.info->currentIndex().row()));
}

void TestMainWindow::hiddenStartNeedsANotificationArea()
{
    StationFolder folder;
    Tdsrc ds(folder.folder());
    QVERIFY(ds.open());
    WriteBoolSetting(QStringLiteral("HideOnStartup"), true);
    Station wStation(ds);
    TPunchkeep w(wStation);
    QVERIFY(w.HideIt->isChecked());
    // The window is shown at start-up only when there is no notification area.
    QCOMPARE(w.shownAtStartup(), !QSystemTrayIcon::isSystemTrayAvailable());
    // Triggering unchecks the action and saves false; the default true passed to the read proves
    // the write.
    w.HideIt->trigger();
    QCOMPARE(ReadBoolSetting(QStringLiteral("HideOnStartup"), true), false);

    // Hiding to a notification area that is not there would lose the window.
    QCOMPARE(w.xhide->isEnabled(), QSystemTrayIcon::isSystemTrayAvailable());
    // Without a notification area, hiding leaves the window visible and not minimized.
    if (!QSystemTrayIcon::isSystemTrayAvailable()) {
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        w.xhideClick();
        QVERIFY(w.isVisible());
        QVERIFY(!w.isMinimized());
    }
}

void TestMainWindow::terminationSignalClosesLikeExit()
{
    StationFolder folder;
    const QString station = QString::fromLocal8Bit(qgetenv("PUNCHKEEP_BIN_DIR")) + QStringLiteral("/punchkeep");
    // Run from inside the folder with no arguments, the program is expected to set that folder up:
    // sysdat.mdb and photos appear there.
    QVERIFY(QFile::copy(station, folder.path(QStringLiteral("punchkeep"))));
    QFile::setPermissions(folder.path(QStringLiteral("punchkeep")), QFile::ReadOwner | QFile::ExeOwner);
    QTemporaryDir runtime;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // A private runtime folder for the child, apart from the user's own.
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
    QProcess proc;
    proc.setProcessEnvironment(env);
    proc.start(folder.path(QStringLiteral("punchkeep")));
    QVERIFY(proc.waitForStarted());
    // First start: both files come from the blank copies.
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(folder.path(QStringLiteral("sysdat.mdb")))
                                 && QDir(folder.path(QStringLiteral("photos"))).exists(), 20000);
    // A short pause after the files appear, before the signal is sent.
    QTest::qWait(300);
    ::kill(pid_t(proc.processId()), SIGTERM);
    QVERIFY(proc.waitForFinished(20000));
    QCOMPARE(proc.exitStatus(), QProcess::NormalExit);
    QCOMPARE(proc.exitCode(), 0);
    // sync rereads what the child process wrote to the settings storage.
    QSettings after = store();
    after.sync();
    // The first-run values the program saved on closing, as strings: width "640", InfoWidhtLock
    // "100", and HideOnStartup "0".
    QCOMPARE(after.value(QStringLiteral("FormWidth")).toString(), QStringLiteral("640"));
    QCOMPARE(after.value(QStringLiteral("InfoWidhtLock")).toString(), QStringLiteral("100"));
    QCOMPARE(after.value(QStringLiteral("HideOnStartup")).toString(), QStringLiteral("0"));
}

PUNCHKEEP_TEST_MAIN(TestMainWindow, QApplication)
#include "tst_mainwindow.moc"
