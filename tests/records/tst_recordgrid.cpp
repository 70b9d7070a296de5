/*
 * Drives the record grid of the attendance window through keys, dialogs, deletes and stored
 * swipes. After each step it checks which list row is current, what the photo and snapshot panes
 * show, and which rows and snapshot files remain. Each test fills a GridSite's tables through
 * RecorderTable and StaffTable before it builds the window, so the window loads rows that are
 * already stored. Modal questions are answered by ModalAnswerer, or by a QTimer that polls
 * QApplication::activeModalWidget while the modal loop runs. The long-list tests use kLongList
 * rows, so the RecordWindowModel offset must move, and they map window lines to list rows through
 * toRecord and toWindow.
 */
#include "centraloutbox.h"
#include "hasnorecords.h"
#include "jpegfixture.h"
#include "modalanswerer.h"
#include "recordertable.h"
#include "recordlistmodel.h"
#include "recordwindowmodel.h"
#include "recordgridscroller.h"
#include "snapshotname.h"
#include "stafftable.h"
#include "stationfolder.h"
#include "tdsrc.h"
#include "station.h"
#include "tpunchkeep.h"
#include "tclock.h"
#include "tdelprg.h"
#include "trecdel.h"
#include "testmain.h"

#include <QBuffer>
#include <QDateEdit>
#include <QGroupBox>
#include <QLabel>
#include <QProgressBar>
#include <QRadioButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QSettings>
#include <QTableView>
#include <QTest>

namespace {

// Encodes a 12 by 16 image filled with one colour as BMP bytes in memory, for use as a staff photo
// that decodes.
QByteArray bitmapOf(QColor colour)
{
    QImage img(12, 16, QImage::Format_RGB32);
    img.fill(colour);
    QByteArray bmp;
    QBuffer buf(&bmp);
    buf.open(QIODevice::WriteOnly);
    img.save(&buf, "BMP");
    return bmp;
}

// Writes bytes to a path and replaces any file already there. A QVERIFY inside a helper records
// the failure and returns from the helper only, not from the calling test.
void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

// A station whose table holds, oldest first, one row per entry of `cards` one
// hour apart ending now, each with a snapshot file unless told otherwise.
struct GridSite
{
    // Declared before ds because ds is built from its path and members are built in declaration
    // order.
    StationFolder folder;
    Tdsrc ds{folder.folder()};
    // Empty until station() is first called; tests that build their own Station on the stack leave
    // it empty.
    std::unique_ptr<Station> running;
    // Every time stored by addRow and addRows, in the order stored, so a test can rebuild a row's
    // snapshot name by index.
    QList<QDateTime> times;

    // Clears the whole user-scope settings store the application reads, so settings left by an
    // earlier test cannot reach this test's window.
    GridSite()
    {
        QSettings(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("Kelvoran"), QStringLiteral("Punchkeep"))
            .clear();
    }
    // Short-circuits: the tables open only if the folder is valid, and the photos folder is made
    // only once the source has opened. Returns true only when all three succeed.
    bool open() { return folder.isValid() && ds.open().ok() && QDir().mkpath(ds.photosFolder()); }
    // The running station a window shows; made once, it outlives the windows of a test.
    Station &station()
    {
        if (!running)
            running = std::make_unique<Station>(ds);
        return *running;
    }
    // Stores one swipe with the same site, mode and reader each time. A snapshot file is written
    // only when snapshot is not a null QByteArray, so passing QByteArray() stores a row with no
    // snapshot.
    void addRow(int card, const QDateTime &t, const QByteArray &snapshot)
    {
        SwipeRow r;
        r.time = t;
        r.site = 255;
        r.cardNo = card;
        r.mode = 1;
        r.reader = 1;
        // If the append fails, the failure is recorded and the helper returns, so neither the
        // snapshot nor the times entry is added.
        QVERIFY(RecorderTable(ds.att()).append(r));
        if (!snapshot.isNull())
            writeFile(snapshotOf(card, t), snapshot);
        times << t;
    }
    // Saves a staff row for the card; an empty photo array still registers the name.
    void addStaff(int card, const QString &name, const QByteArray &photo)
    {
        StaffRow s;
        s.cardNo = card;
        s.name = name;
        s.photo = photo;
        QVERIFY(StaffTable(ds.src()).save(s));
    }
    // Tests use this both to write snapshots and to check that a file survives or is gone, so both
    // sides build the same path from folder, card and time.
    QString snapshotOf(int card, const QDateTime &t) const { return SnapshotFileName(ds.photosFolder(), card, t); }
    // n rows one second apart from `first`, card 1000 + i on row i, in one transaction.
    void addRows(int n, const QDateTime &first)
    {
        // Opens a transaction on the attendance connection so all n appends are committed together
        // by the commit after the loop.
        QVERIFY(ds.att().transaction());
        RecorderTable table(ds.att());
        for (int i = 0; i < n; ++i) {
            SwipeRow r;
            // Rows are one second apart, so list row i holds card 1000 + i in time order, which
            // the window tests rely on. For example, row 5 is first + 5 s with card 1005.
            r.time = first.addSecs(i);
            r.site = 255;
            r.cardNo = 1000 + i;
            r.mode = 1;
            r.reader = 1;
            QVERIFY(table.append(r));
            times << r.time;
        }
        QVERIFY(ds.att().commit());
    }
};

// Three windows' worth of rows: the grid must move its window to reach them all.
constexpr int kLongList = 3 * RecordWindowModel::kRows;

} // namespace

// QTest runs each private slot as a test case; a slot with a _data twin runs once for each row
// that twin adds.
class TestRecordGrid : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void panesFollowTheCurrentRow_data();
    void panesFollowTheCurrentRow();
    void deletingTheLastLineMovesToTheNewLastLine();
    void deleteOnEmptyTableSaysSo();
    void swipeDuringTheQuestionIsNotTheOneDeleted();
    void progressWindow();
    void eraseBeforeTodayThroughTheDialog();
    void eraseNamesTheRecordsKeptForTheCentralServer();
    void eraseDialogScope();
    void hasNoRecords();
    void clockIsOnTheFaceUntilClose();
    void windowFollowsListChanges_data();
    void windowFollowsListChanges();
    void keysMoveTheCurrentLineOverTheWholeList_data();
    void keysMoveTheCurrentLineOverTheWholeList();
    void pageKeysWalkTheWholeList();
    void scrollBarAndWheelMoveTheView();
    void swipeBecomesTheCurrentLine_data();
    void swipeBecomesTheCurrentLine();
    void deleteInTheWindowMovesToTheFollowingLine();
    void scrollerOutlivesItsGrid();

private:
    // isHidden reads only the widget's own hidden flag, not whether its window is on screen, so
    // these checks also work for windows that are never shown.
    static bool photoShown(TPunchkeep &w) { return !w.xphoto->isHidden(); }
    static bool snapshotShown(TPunchkeep &w) { return !w.gbcap->isHidden(); }
    // A station over kLongList rows, shown, on its newest line; row 0's card is
    // registered with a photo and has a snapshot.
    static std::unique_ptr<TPunchkeep> longStation(GridSite &st);
    // Takes a list row, not a window line.
    static bool lineInView(TPunchkeep &w, int record);
    // The grid's current line shows the list row the station holds as current.
    static void checkCurrentLine(TPunchkeep &w, int record);
};

// keyUps is the number of Up presses from the newest row. photo, snapshot and name are what that
// row must show afterwards.
void TestRecordGrid::panesFollowTheCurrentRow_data()
{
    QTest::addColumn<int>("keyUps");
    QTest::addColumn<bool>("photo");
    QTest::addColumn<bool>("snapshot");
    QTest::addColumn<QString>("name");
    // Rows, oldest first: registered with photo and snapshot; unregistered
    // without snapshot; registered with a damaged photo and a damaged snapshot;
    // registered without photo, with snapshot (the newest, current at start).
    QTest::newRow("newest at start") << 0 << true << true << QStringLiteral("Dee");
    QTest::newRow("damaged photo and snapshot") << 1 << false << false << QStringLiteral("Cy");
    QTest::newRow("unregistered, no snapshot") << 2 << false << false << QStringLiteral("[30]");
    QTest::newRow("photo and snapshot") << 3 << true << true << QStringLiteral("Ann");
    // Four presses from row 3 stop at row 0, so the expected values are the same as for three
    // presses.
    QTest::newRow("past the first row stays") << 4 << true << true << QStringLiteral("Ann");
}

void TestRecordGrid::panesFollowTheCurrentRow()
{
    QFETCH(int, keyUps);
    QFETCH(bool, photo);
    QFETCH(bool, snapshot);
    QFETCH(QString, name);
    GridSite st;
    QVERIFY(st.open());
    const QByteArray jpeg = EncodeTestJpeg(TestPicture(32, 24));
    const QDateTime now = QDateTime::currentDateTime();
    st.addStaff(10, QStringLiteral("Ann"), bitmapOf(Qt::red));
    // These bytes only begin like a bitmap header and cannot decode, so card 20 shows no photo.
    st.addStaff(20, QStringLiteral("Cy"), QByteArray("BM not really a bitmap"));
    st.addStaff(40, QStringLiteral("Dee"), QByteArray());
    st.addRow(10, now.addSecs(-3 * 3600), jpeg);
    st.addRow(30, now.addSecs(-2 * 3600), QByteArray());
    // Only the first third of the JPEG is stored, so this row's snapshot is damaged and the
    // snapshot pane stays hidden.
    st.addRow(20, now.addSecs(-3600), jpeg.left(jpeg.size() / 3));
    st.addRow(40, now, jpeg);
    // Declared before the window so it is destroyed after it.
    Station wStation(st.ds);
    TPunchkeep w(wStation);
    QCOMPARE(w.info->model()->rowCount(), 4);
    for (int i = 0; i < keyUps; ++i)
        QTest::keyClick(w.info, Qt::Key_Up);
    // Expected current row, clamped at 0. For example, four presses give max(0, 3 - 4) = 0.
    const int row = std::max(0, 3 - keyUps);
    QCOMPARE(w.info->currentIndex().row(), row);
    QCOMPARE(w.info->model()->index(row, RecordListModel::CardInformation).data().toString(), name);
    QCOMPARE(photoShown(w), photo);
    QCOMPARE(snapshotShown(w), snapshot);
    // When the snapshot pane is expected, its label must also hold a loaded image.
    if (snapshot)
        QVERIFY(!w.imgcapture->pixmap().isNull());
}

void TestRecordGrid::deletingTheLastLineMovesToTheNewLastLine()
{
    GridSite st;
    QVERIFY(st.open());
    const QByteArray jpeg = EncodeTestJpeg(TestPicture(32, 24));
    const QDateTime now = QDateTime::currentDateTime();
    st.addStaff(10, QStringLiteral("Ann"), bitmapOf(Qt::blue));
    st.addRow(10, now.addSecs(-60), jpeg);
    st.addRow(55, now, jpeg);
    Station wStation(st.ds);
    TPunchkeep w(wStation);
    // The window starts on the newest row, index 1 of 2, whose card has no staff row.
    QCOMPARE(w.info->currentIndex().row(), 1);
    QVERIFY(!photoShown(w)); // card 55 has no staff row
    {
        // Cancel keeps everything.
        ModalAnswerer answers(QMessageBox::Cancel);
        // The Cancel answerer lives only inside this block, so it is gone before the Ok answerer
        // below is made.
        w.N5Click();
        QCOMPARE(answers.texts(), QStringList{QStringLiteral("Are you sure to delete this record.")});
    }
    QCOMPARE(w.recordList().rowCount(), 2);
    QCOMPARE(w.logs->title(), QStringLiteral("2 record(s)"));
    // From here on every question is answered Ok, including the second delete below.
    ModalAnswerer answers(QMessageBox::Ok);
    w.N5Click();
    QCOMPARE(w.recordList().rowCount(), 1);
    QCOMPARE(w.logs->title(), QStringLiteral("1 record(s)"));
    QCOMPARE(RecorderTable(st.ds.att()).count(), 1);
    // Deleting a row also deletes its snapshot file and leaves the other row's file in place.
    QVERIFY(!QFile::exists(st.snapshotOf(55, now)));
    QVERIFY(QFile::exists(st.snapshotOf(10, now.addSecs(-60))));
    // After the last line is removed, the new last line, row 0, becomes current and its card shows
    // a photo.
    QCOMPARE(w.info->currentIndex().row(), 0);
    QVERIFY(photoShown(w));
    QVERIFY(snapshotShown(w));
    // Deleting the only line leaves an empty grid and cleared panes.
    w.N5Click();
    QCOMPARE(w.recordList().rowCount(), 0);
    QCOMPARE(w.logs->title(), QStringLiteral("no record"));
    QVERIFY(!photoShown(w));
    QVERIFY(!snapshotShown(w));
    QVERIFY(!QFile::exists(st.snapshotOf(10, now.addSecs(-60))));
}

void TestRecordGrid::deleteOnEmptyTableSaysSo()
{
    GridSite st;
    QVERIFY(st.open());
    Station wStation(st.ds);
    TPunchkeep w(wStation);
    // Default answerer: here only the text of the box it answers matters.
    ModalAnswerer answers;
    w.N5Click();
    QCOMPARE(answers.texts(), QStringList{QStringLiteral("No record to delete.")});
    QCOMPARE(w.logs->title(), QStringLiteral("no record"));
    // Up on an empty grid must leave both panes hidden.
    QTest::keyClick(w.info, Qt::Key_Up);
    QVERIFY(!photoShown(w));
    QVERIFY(!snapshotShown(w));
}

void TestRecordGrid::swipeDuringTheQuestionIsNotTheOneDeleted()
{
    GridSite st;
    QVERIFY(st.open());
    const QDateTime now = QDateTime::currentDateTime();
    // No snapshots are written; only the order of the rows is checked.
    st.addRow(11, now.addSecs(-120), QByteArray());
    st.addRow(12, now.addSecs(-60), QByteArray());
    Station wStation(st.ds);
    TPunchkeep w(wStation);
    // The current line moves to the older row, card 11, which the delete will ask about.
    QTest::keyClick(w.info, Qt::Key_Up);
    QCOMPARE(w.info->currentIndex().row(), 0);
    // While the question is open a swipe is stored, one that sorts first (the
    // PC clock went back) so that the line asked about moves down.
    SwipeRow late;
    late.time = now.addSecs(-3600);
    late.cardNo = 13;
    QTimer answer;
    answer.setInterval(10);
    // Polls every 10 ms while N5Click waits in the question's modal loop. late.seq stays 0 until
    // the swipe is stored, so the swipe is stored and reported only once before Ok is clicked.
    connect(&answer, &QTimer::timeout, this, [&] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!box || late.seq != 0)
            return;
        // Stored in the table first, then passed to recordStored. value_or(-1) turns a failed
        // append into a seq that fails the check after the delete.
        late.seq = RecorderTable(st.ds.att()).append(late).value_or(-1);
        w.recordStored(late);
        box->button(QMessageBox::Ok)->click();
    });
    answer.start();
    w.N5Click();
    QVERIFY(late.seq > 0);
    // The late row at 0 pushed card 11 down to row 1; card 11 is still the one deleted, so cards
    // 13 and 12 remain.
    QCOMPARE(w.recordList().rowCount(), 2);
    QCOMPARE(w.recordList().recordAt(0)->cardNo, 13);
    QCOMPARE(w.recordList().recordAt(1)->cardNo, 12);
}

void TestRecordGrid::progressWindow()
{
    Tdelprg progress;
    // Visible as soon as it is built, with no call to show.
    QVERIFY(progress.isVisible());
    QCOMPARE(progress.windowTitle(), QStringLiteral("Progress"));
    QCOMPARE(progress.size(), QSize(418, 22));
    progress.setRange(0, 3);
    progress.setPosition(2);
    progress.stepIt();
    // A second step at the end keeps the position at 3 instead of going to 4.
    progress.stepIt(); // stays at the end
    QCOMPARE(progress.position(), 3);
    QCOMPARE(progress.bar()->maximum(), 3);
}

void TestRecordGrid::eraseBeforeTodayThroughTheDialog()
{
    GridSite st;
    QVERIFY(st.open());
    const QByteArray jpeg = EncodeTestJpeg(TestPicture(32, 24));
    const QDate today = QDate::currentDate();
    st.addStaff(10, QStringLiteral("Ann"), bitmapOf(Qt::green));
    st.addRow(77, QDateTime(today.addDays(-3), QTime(9, 0)), jpeg);
    // This row is at the last second before today and the next row is one second after midnight,
    // so erasing before today must take this row and keep the next.
    st.addRow(78, QDateTime(today.addDays(-1), QTime(23, 59, 59)), jpeg);
    st.addRow(10, QDateTime(today, QTime(0, 0, 1)), jpeg);
    st.addRow(79, QDateTime(today, QTime(0, 0, 2)), jpeg);
    Station wStation(st.ds);
    TPunchkeep w(wStation);
    QCOMPARE(w.logs->title(), QStringLiteral("4 record(s)"));

    // The dialog starts on today with "All" checked; choosing the date (today) checks "Before the date".
    bool dialogSeen = false;
    QTimer pick;
    pick.setInterval(20);
    // Runs while xdeleteClick holds the erase dialog open; dialogSeen proves the dialog appeared
    // before the confirmation question.
    connect(&pick, &QTimer::timeout, this, [&] {
        auto *dialog = qobject_cast<TRecDel *>(QApplication::activeModalWidget());
        if (!dialog)
            return;
        dialogSeen = true;
        QVERIFY(dialog->rball->isChecked());
        QCOMPARE(dialog->dpfrom->date(), today);
        // Setting yesterday and then today makes a real date change, because setting the date the
        // editor already shows emits no change. That change is what checks the dated scope.
        dialog->dpfrom->setDate(today.addDays(-1));
        dialog->dpfrom->setDate(today);
        dialog->accept();
    });
    pick.start();
    // Answers Yes to the confirmation that follows the dialog.
    ModalAnswerer answers(QMessageBox::Yes);
    w.xdeleteClick();
    QVERIFY(dialogSeen);
    QCOMPARE(answers.texts(), QStringList{QStringLiteral("This action will erase the attendance records. Are you sure?")});
    QCOMPARE(w.logs->title(), QStringLiteral("2 record(s)"));
    QCOMPARE(w.recordList().rowCount(), 2);
    // Card 10 was today's first row; it is now row 0 and current, with its staff photo and
    // snapshot.
    QCOMPARE(w.recordList().recordAt(0)->cardNo, 10);
    QCOMPARE(w.info->currentIndex().row(), 0);
    QVERIFY(photoShown(w));
    QVERIFY(snapshotShown(w));
    QVERIFY(!w.info->isHidden());
    // Here st.times holds the storing order, which is also time order, so indices 0 and 1 are the
    // two erased rows.
    QVERIFY(!QFile::exists(st.snapshotOf(77, st.times[0])));
    QVERIFY(!QFile::exists(st.snapshotOf(78, st.times[1])));
    QVERIFY(QFile::exists(st.snapshotOf(10, st.times[2])));
    QVERIFY(QFile::exists(st.snapshotOf(79, st.times[3])));
}

void TestRecordGrid::eraseNamesTheRecordsKeptForTheCentralServer()
{
    GridSite st;
    QVERIFY(st.open());
    const QDate today = QDate::currentDate();
    // The window is built before forwarding is switched on.
    TPunchkeep w(st.station());
    // Turned on after the start: a station without a server set up turns it off there.
    CentralOutbox outbox(st.ds.att());
    QVERIFY(outbox.setForwarding(true));
    // Three rows from yesterday, one minute apart, all inside the erase.
    for (int i = 0; i < 3; ++i)
        st.addRow(70 + i, QDateTime(today.addDays(-1), QTime(9, i)), QByteArray());
    // The server has the first row only.
    QVERIFY(outbox.discardUpTo(outbox.next(0, 1).value(0).id));

    QTimer accept;
    accept.setInterval(20);
    // Accepts the dialog with its starting choice, All.
    connect(&accept, &QTimer::timeout, this, [] {
        if (auto *dialog = qobject_cast<TRecDel *>(QApplication::activeModalWidget()))
            dialog->accept();
    });
    accept.start();
    ModalAnswerer answers(QMessageBox::Yes);
    w.xdeleteClick();
    // Only the first row is erased. The two rows not yet sent stay and are counted in the second
    // message, and card 71 becomes row 0.
    QCOMPARE(answers.texts(), (QStringList{QStringLiteral("This action will erase the attendance records. Are you sure?"),
                                           QStringLiteral("2 records not yet on the central server were kept.")}));
    QCOMPARE(w.logs->title(), QStringLiteral("2 record(s)"));
    QCOMPARE(w.recordList().recordAt(0)->cardNo, 71);
}

void TestRecordGrid::eraseDialogScope()
{
    TRecDel dialog;
    QCOMPARE(dialog.windowTitle(), QStringLiteral("Erase Attendance Records"));
    // nullopt while All is checked.
    QCOMPARE(dialog.eraseBefore(), std::nullopt);
    const QDate day(2025, 3, 4);
    // Changing the date alone moves the radio buttons to the dated scope.
    dialog.dpfrom->setDate(day);
    QVERIFY(dialog.rbdate->isChecked());
    QVERIFY(!dialog.rball->isChecked());
    QCOMPARE(dialog.eraseBefore(), std::optional<QDate>(day));
    dialog.rball->setChecked(true);
    // Back on All, the result is nullopt again even though the picker keeps its date.
    QCOMPARE(dialog.eraseBefore(), std::nullopt);
    // A click on the picker alone also picks the dated scope.
    QTest::mouseClick(dialog.dpfrom, Qt::LeftButton);
    QVERIFY(dialog.rbdate->isChecked());
}

void TestRecordGrid::hasNoRecords()
{
    GridSite st;
    QVERIFY(st.open());
    RecordListModel model;
    // The model and the table overloads of HasNoRecords are checked against the same table.
    QVERIFY(model.open(st.ds.att(), st.ds.src()));
    {
        ModalAnswerer answers;
        // With a null parent, each overload shows one message and returns true.
        QVERIFY(HasNoRecords(model, nullptr));
        QVERIFY(HasNoRecords(st.ds.att(), nullptr));
        QCOMPARE(answers.texts(), (QStringList{QStringLiteral("No record."), QStringLiteral("No record.")}));
    }
    SwipeRow r;
    r.time = QDateTime::currentDateTime();
    // The table overload below sees this row too, so appendRow on the model also writes the table.
    QVERIFY(model.appendRow(r));
    ModalAnswerer answers;
    QVERIFY(!HasNoRecords(model, nullptr));
    QVERIFY(!HasNoRecords(st.ds.att(), nullptr));
    QVERIFY(answers.texts().isEmpty());
}

void TestRecordGrid::clockIsOnTheFaceUntilClose()
{
    GridSite st;
    QVERIFY(st.open());
    // Made on the heap so the window can be closed while the object still exists.
    auto w = std::make_unique<TPunchkeep>(st.station());
    QVERIFY(w->m_clock);
    QPointer<TClock> clock = w->m_clock;
    w->close();
    // QPointer becomes null when the clock is deleted, so closing the window must delete the
    // clock.
    QVERIFY(clock.isNull());
    // The paint box outlives the clock by a little; painting it must not reach the clock.
    w->clk->resize(120, 120);
    // grab paints the box off screen; the test passes if this paint completes.
    w->clk->grab();
}

void TestRecordGrid::windowFollowsListChanges_data()
{
    QTest::addColumn<int>("offset");
    QTest::addColumn<QString>("change");
    QTest::addColumn<int>("at");    // list row stored at, or first row removed
    QTest::addColumn<int>("count"); // rows removed
    QTest::addColumn<int>("expectedOffset");
    QTest::addColumn<int>("topCard"); // card on the window's first line afterwards
    QTest::addColumn<int>("newLine"); // window line of the stored swipe, -1 outside
    // W is one window. The list starts at offset W, so the lines show rows W to 2W - 1 and the top
    // line holds card 1000 + W.
    constexpr int W = RecordWindowModel::kRows;
    // A store at row 0 moves every row down one, so the offset follows to W + 1 and keeps card
    // 1000 + W on top.
    QTest::newRow("stored before the window") << W << "store" << 0 << 0 << W + 1 << 1000 + W << -1;
    QTest::newRow("stored inside the window") << W << "store" << W + 11 << 0 << W << 1000 + W << 11;
    QTest::newRow("stored after the window") << W << "store" << kLongList << 0 << W << 1000 + W << -1;
    QTest::newRow("removed before the window") << W << "remove" << 0 << 10 << W - 10 << 1000 + W << -1;
    // Removing rows W - 5 to W + 4 takes the window's first five rows. The offset drops to W - 5,
    // where card 1000 + W + 5 now sits.
    QTest::newRow("removed across the window's start") << W << "remove" << W - 5 << 10 << W - 5 << 1000 + W + 5 << -1;
    QTest::newRow("removed inside the window") << W << "remove" << W + 3 << 1 << W << 1000 + W << -1;
    // With the window on the last 2W to 3W - 1, removing the final 10 rows leaves 3W - 10 rows.
    // The offset falls to 2W - 10 to keep a full window, and the top card is 1000 + 2W - 10.
    QTest::newRow("removed at the end of a window on the end")
        << 2 * W << "remove" << kLongList - 10 << 10 << 2 * W - 10 << 1000 + 2 * W - 10 << -1;
    // Removing from row 0 leaves W/2 rows, fewer than a window, so the offset goes to 0 and the
    // top card is the first survivor, 1000 + 3W - W/2.
    QTest::newRow("fewer rows left than a window") << W << "remove" << 0 << kLongList - W / 2 << 0
                                                   << 1000 + kLongList - W / 2 << -1;
}

void TestRecordGrid::windowFollowsListChanges()
{
    QFETCH(int, offset);
    QFETCH(QString, change);
    QFETCH(int, at);
    QFETCH(int, count);
    QFETCH(int, expectedOffset);
    QFETCH(int, topCard);
    QFETCH(int, newLine);
    GridSite st;
    QVERIFY(st.open());
    const QDateTime base = QDateTime::currentDateTime().addDays(-1);
    st.addRows(kLongList, base);
    RecordListModel list;
    QVERIFY(list.open(st.ds.att(), st.ds.src()));
    RecordWindowModel window(&list);
    window.setOffset(offset);
    QCOMPARE(window.offset(), offset);
    QSignalSpy moved(&window, &RecordWindowModel::offsetChanged);
    if (change == QLatin1String("store")) {
        SwipeRow r;
        // Half a second before row at, so the swipe sorts just ahead of it and lands at row at.
        // With at = kLongList it is later than the last row and lands at the end.
        r.time = base.addMSecs(qint64(at) * 1000 - 500);
        r.cardNo = 9;
        QCOMPARE(list.appendRow(r), std::optional<int>(at));
    } else {
        QVERIFY(list.removeRows(at, count));
    }
    QCOMPARE(window.offset(), expectedOffset);
    // offsetChanged must fire exactly when the offset moved.
    QCOMPARE(moved.isEmpty(), expectedOffset == offset);
    // At most kRows lines, fewer when the list is shorter.
    QCOMPARE(window.rowCount(), std::min(RecordWindowModel::kRows, list.rowCount()));
    const auto cardOn = [&](int line) {
        return window.index(line, RecordListModel::CardInformation).data().toString();
    };
    QCOMPARE(cardOn(0), list.cardText(topCard));
    if (newLine >= 0)
        QCOMPARE(cardOn(newLine), list.cardText(9));
    // Every line shows the list row it maps to.
    for (int line = 0; line < window.rowCount(); ++line) {
        QCOMPARE(window.toRecord(line), window.offset() + line);
        QCOMPARE(window.index(line, RecordListModel::DateTime).data(),
                 list.index(window.offset() + line, RecordListModel::DateTime).data());
    }
}

std::unique_ptr<TPunchkeep> TestRecordGrid::longStation(GridSite &st)
{
    if (!st.open())
        return nullptr;
    const QDateTime base = QDateTime::currentDateTime().addDays(-1);
    st.addStaff(1000, QStringLiteral("First"), bitmapOf(Qt::red));
    // Only row 0, card 1000 at base, gets a snapshot.
    writeFile(st.snapshotOf(1000, base), EncodeTestJpeg(TestPicture(32, 24)));
    st.addRows(kLongList, base);
    // Built on st's Station; in the tests st is declared before the window, so the window is
    // destroyed first.
    auto w = std::make_unique<TPunchkeep>(st.station());
    w->show();
    // Returns nullptr on any failure, so the caller's QVERIFY(w) ends the test.
    if (!QTest::qWaitForWindowExposed(w.get()))
        return nullptr;
    // Runs queued events so the grid's layout and scroll state settle before the test measures
    // them.
    QCoreApplication::processEvents();
    return w;
}

// Maps the list row to a window line, which is negative when the row is outside the current
// window. The line's first cell must then lie wholly inside the viewport, so a partly shown line
// counts as out of view.
bool TestRecordGrid::lineInView(TPunchkeep &w, int record)
{
    const int line = w.m_recordWindow->toWindow(record);
    if (line < 0)
        return false;
    const QRect rect = w.info->visualRect(w.m_recordWindow->index(line, 0));
    return w.info->viewport()->rect().contains(rect);
}

void TestRecordGrid::checkCurrentLine(TPunchkeep &w, int record)
{
    QCOMPARE(w.currentRecord(), record);
    QVERIFY(lineInView(w, record));
    const QModelIndex current = w.info->currentIndex();
    QVERIFY(current.isValid());
    QCOMPARE(current.siblingAtColumn(RecordListModel::DateTime).data(),
             w.recordList().index(record, RecordListModel::DateTime).data());
    // Exactly one row is selected, and it is the current one, in column 0.
    QCOMPARE(w.info->selectionModel()->selectedRows(), QModelIndexList{current.siblingAtColumn(0)});
    // The scroll bar spans the whole list, not the window: its maximum is the list length less the
    // rows that fit in view.
    QCOMPARE(w.infoScroll->maximum(), kLongList - w.m_gridScroller->visibleRows());
}

void TestRecordGrid::keysMoveTheCurrentLineOverTheWholeList_data()
{
    QTest::addColumn<QList<QKeyCombination>>("keys");
    QTest::addColumn<int>("record");
    QTest::addColumn<bool>("panes"); // photo and snapshot: only row 0 has them
    const auto key = [](Qt::Key k, Qt::KeyboardModifiers m = Qt::NoModifier) { return QKeyCombination(m, k); };
    // With no keys, the current line is the newest row, kLongList - 1.
    QTest::newRow("start: the newest line") << QList<QKeyCombination>{} << kLongList - 1 << false;
    QTest::newRow("Home") << QList{key(Qt::Key_Home)} << 0 << true;
    QTest::newRow("Ctrl+Home") << QList{key(Qt::Key_Home, Qt::ControlModifier)} << 0 << true;
    QTest::newRow("Home, End") << QList{key(Qt::Key_Home), key(Qt::Key_End)} << kLongList - 1 << false;
    QTest::newRow("Home, Ctrl+End") << QList{key(Qt::Key_Home), key(Qt::Key_End, Qt::ControlModifier)}
                                    << kLongList - 1 << false;
    // Two Ups from the newest row give kLongList - 3.
    QTest::newRow("Up at the end") << QList{key(Qt::Key_Up), key(Qt::Key_Up)} << kLongList - 3 << false;
    // Down on the last row stays there.
    QTest::newRow("Down past the end") << QList{key(Qt::Key_Down)} << kLongList - 1 << false;
    QTest::newRow("Home, Down") << QList{key(Qt::Key_Home), key(Qt::Key_Down)} << 1 << false;
    QTest::newRow("Home, Down, Up") << QList{key(Qt::Key_Home), key(Qt::Key_Down), key(Qt::Key_Up)} << 0 << true;
    // Up on row 0 stays on row 0.
    QTest::newRow("Up at the start") << QList{key(Qt::Key_Home), key(Qt::Key_Up)} << 0 << true;
}

void TestRecordGrid::keysMoveTheCurrentLineOverTheWholeList()
{
    QFETCH(QList<QKeyCombination>, keys);
    QFETCH(int, record);
    QFETCH(bool, panes);
    GridSite st;
    const std::unique_ptr<TPunchkeep> w = longStation(st);
    QVERIFY(w);
    for (const QKeyCombination k : keys) {
        // Processing events after each key lets the work queued by that key finish before the next
        // key arrives.
        QTest::keyClick(w->info, k.key(), k.keyboardModifiers());
        QCoreApplication::processEvents();
    }
    checkCurrentLine(*w, record);
    QCOMPARE(photoShown(*w), panes);
    QCOMPARE(snapshotShown(*w), panes);
}

void TestRecordGrid::pageKeysWalkTheWholeList()
{
    GridSite st;
    const std::unique_ptr<TPunchkeep> w = longStation(st);
    QVERIFY(w);
    // page is the number of lines that fit in view; one page key may move at most page + 1 rows.
    const int page = w->m_gridScroller->visibleRows();
    QTest::keyClick(w->info, Qt::Key_Home);
    int offsets = 0; // window moves seen on the way
    QSignalSpy moved(w->m_recordWindow, &RecordWindowModel::offsetChanged);
    for (const Qt::Key key : {Qt::Key_PageDown, Qt::Key_PageUp}) {
        const int goal = key == Qt::Key_PageDown ? kLongList - 1 : 0;
        // Walks down to the last row and then back to row 0. The step bound stops a key that no
        // longer moves the line from looping forever.
        for (int step = 0; w->currentRecord() != goal; ++step) {
            QVERIFY2(step < kLongList, "the page keys stopped short of the list's end");
            const int before = w->currentRecord();
            QTest::keyClick(w->info, key);
            QCoreApplication::processEvents();
            const int moved = std::abs(w->currentRecord() - before);
            QVERIFY2(moved >= 1 && moved <= page + 1, qPrintable(QString::number(moved)));
            checkCurrentLine(*w, w->currentRecord());
            // After every page step, the bar's value is the scroller's top record.
            QCOMPARE(w->infoScroll->value(), w->m_gridScroller->topRecord());
        }
        // moved.size() counts offsetChanged over both walks so far, so the final value covers the
        // trip out and back.
        offsets = int(moved.size());
    }
    QVERIFY(offsets >= 4); // out to the end and back, two windows each way at least
}

void TestRecordGrid::scrollBarAndWheelMoveTheView()
{
    GridSite st;
    const std::unique_ptr<TPunchkeep> w = longStation(st);
    QVERIFY(w);
    QScrollBar *bar = w->infoScroll;
    QVERIFY(bar->isVisibleTo(w.get()));
    // Shown on the newest line, the bar starts at its maximum, and its value is the top record in
    // view.
    QCOMPARE(bar->value(), bar->maximum());
    QCOMPARE(w->m_gridScroller->topRecord(), bar->value());

    // Dragged to the middle: the view shows the middle; the current line stays the newest.
    const int middle = kLongList / 2;
    bar->setValue(middle);
    QCoreApplication::processEvents();
    QCOMPARE(w->m_gridScroller->topRecord(), middle);
    QCOMPARE(w->info->model()->index(w->info->rowAt(0), RecordListModel::DateTime).data(),
             w->recordList().index(middle, RecordListModel::DateTime).data());
    QCOMPARE(w->currentRecord(), kLongList - 1);
    // Moving the bar moves the view only; the current line stays the newest and is now out of
    // view.
    QVERIFY(!lineInView(*w, kLongList - 1));
    QVERIFY(!photoShown(*w));

    // The wheel scrolls three lines a notch, up or down.
    const QPoint at = w->info->viewport()->rect().center();
    // A notch of -120 scrolls down and 120 scrolls up. For example, with three lines a notch, -120
    // raises the top record by 3.
    for (const int notch : {-120, 120}) {
        const int top = w->m_gridScroller->topRecord();
        QWheelEvent wheel(at, w->info->viewport()->mapToGlobal(at), QPoint(), QPoint(0, notch), Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(w->info->viewport(), &wheel);
        QCoreApplication::processEvents();
        QCOMPARE(w->m_gridScroller->topRecord(), top - notch / 120 * QApplication::wheelScrollLines());
        QCOMPARE(bar->value(), w->m_gridScroller->topRecord());
    }

    // A key goes on from the current line, wherever the view was.
    QTest::keyClick(w->info, Qt::Key_Up);
    QCoreApplication::processEvents();
    checkCurrentLine(*w, kLongList - 2);

    // To the very top: the oldest line is the first one in view.
    bar->setValue(0);
    QCoreApplication::processEvents();
    // Reaching row 0 pulls the window's offset back to 0.
    QCOMPARE(w->m_recordWindow->offset(), 0);
    QVERIFY(lineInView(*w, 0));
    QCOMPARE(w->info->rowAt(0), 0);
}

void TestRecordGrid::swipeBecomesTheCurrentLine_data()
{
    // Scroll bar value, the top record in view, before any swipe arrives.
    QTest::addColumn<int>("scrolledTo");
    QTest::newRow("view on the end") << kLongList - 1;
    QTest::newRow("view on the start") << 0;
    QTest::newRow("view in the middle") << kLongList / 2;
}

void TestRecordGrid::swipeBecomesTheCurrentLine()
{
    QFETCH(int, scrolledTo);
    GridSite st;
    const std::unique_ptr<TPunchkeep> w = longStation(st);
    QVERIFY(w);
    w->infoScroll->setValue(scrolledTo);
    QCoreApplication::processEvents();
    for (int n = 1; n <= 3; ++n) {
        SwipeRow r;
        // Times in the future, so each swipe sorts after every stored row and becomes the last
        // list row.
        r.time = QDateTime::currentDateTime().addSecs(n);
        r.cardNo = 1000; // row 0's holder: the panes show its photo
        r.seq = RecorderTable(st.ds.att()).append(r).value_or(-1);
        QVERIFY(r.seq > 0);
        // The row is already in the table; the window is only told that it was stored.
        w->recordStored(r);
        QCoreApplication::processEvents();
        QCOMPARE(w->recordList().rowCount(), kLongList + n);
        QCOMPARE(w->currentRecord(), kLongList + n - 1);
        QVERIFY(lineInView(*w, w->currentRecord()));
        QCOMPARE(w->info->currentIndex().siblingAtColumn(RecordListModel::CardInformation).data().toString(),
                 QStringLiteral("First"));
        // Wherever the view was, the new row is current and in view, and the bar is at its end.
        QCOMPARE(w->infoScroll->value(), w->infoScroll->maximum());
        QVERIFY(photoShown(*w));
    }
}

void TestRecordGrid::deleteInTheWindowMovesToTheFollowingLine()
{
    GridSite st;
    const std::unique_ptr<TPunchkeep> w = longStation(st);
    QVERIFY(w);
    const int row = kLongList / 2;
    // Registers the card on the row after the one to delete; refreshNames lets the open list see
    // the new name.
    st.addStaff(1000 + row + 1, QStringLiteral("Next"), bitmapOf(Qt::green));
    w->recordList().refreshNames();
    w->selectRecord(row);
    QCOMPARE(w->currentRecord(), row);
    // Card 1000 + row has no staff row, so no photo shows before the delete.
    QVERIFY(!photoShown(*w));
    ModalAnswerer answers(QMessageBox::Ok);
    w->N5Click();
    QCOMPARE(w->recordList().rowCount(), kLongList - 1);
    QCOMPARE(RecorderTable(st.ds.att()).count(), kLongList - 1);
    // The following row slides into index row and becomes current, showing the new name and photo.
    QCOMPARE(w->currentRecord(), row);
    QVERIFY(lineInView(*w, row));
    QCOMPARE(w->info->currentIndex().siblingAtColumn(RecordListModel::CardInformation).data().toString(),
             QStringLiteral("Next"));
    // The row before the deleted one is untouched.
    QCOMPARE(w->recordList().recordAt(row - 1)->cardNo, 1000 + row - 1);
    QVERIFY(photoShown(*w));
}

// QApplication is passed as the application class because the tests create widgets.
PUNCHKEEP_TEST_MAIN(TestRecordGrid, QApplication)
#include "tst_recordgrid.moc"

// The main window owns the scroller and deletes it after the grid: the grid's
// teardown and later list changes must not reach into the dead grid (the
// sanitized build turns either into a failure).
void TestRecordGrid::scrollerOutlivesItsGrid()
{
    GridSite st;
    QVERIFY(st.open());
    st.addRows(3, QDateTime::currentDateTime().addSecs(-60));
    RecordListModel records;
    QVERIFY(records.open(st.ds.att(), st.ds.src()).ok());
    RecordWindowModel window(&records);
    QWidget owner;
    auto *grid = new QTableView(&owner);
    grid->setModel(&window);
    auto *bar = new QScrollBar(&owner);
    // The scroller lives on the stack while grid is a child of owner, so deleting grid by hand
    // below leaves the scroller alive after its grid.
    RecordGridScroller scroller(grid, bar, &window, &owner);
    scroller.setCurrentRecord(2);
    owner.show();
    QCoreApplication::processEvents();

    // The grid goes first, and the events processed afterwards must not reach it through the
    // scroller.
    delete grid;
    QCoreApplication::processEvents();
    SwipeRow row;
    row.time = QDateTime::currentDateTime();
    row.site = 255;
    row.cardNo = 42;
    row.mode = 1;
    row.reader = 1;
    // An append and then a remove make the list emit changes while the grid is gone. The count
    // goes from three to four and back to three.
    QVERIFY(records.appendRow(row));
    QVERIFY(records.removeRows(0, 1));
    QCOMPARE(records.rowCount(), 3);
}
