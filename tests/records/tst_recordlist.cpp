/*
 * Qt Test cases for swipe records. They cover the snapshot file name scheme and its parser, the
 * text RecordListModel shows in each column, and the row order the model keeps over tables of
 * thousands of rows. They also check the memory the model holds while swipes keep arriving, and
 * what EraseAttendanceRecords deletes from the table and the pictures. Each database test builds a
 * Station, which owns a fresh program folder and an opened Tdsrc. It fills the recorder table
 * through the model, RecorderTable or raw SQL, then checks the model's rows against
 * seqsInTimeOrder, a direct query ordered by SYSTIME and then SEQ.
 */
#include "jpegfixture.h"
#include "recorderase.h"
#include "recordertable.h"
#include "recordlistmodel.h"
#include "snapshotname.h"
#include "stafftable.h"
#include "stationfolder.h"
#include "tdsrc.h"
#include "timetext.h"

#include <QFile>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QSqlQuery>
#include <QTest>

#include <memory>

namespace {

// Builds a SwipeRow for the given card and time with site 255. In the grid tests mode 1 shows IN,
// 2 shows OUT and 0 shows CLOCK, so the default is an IN swipe on reader 1 with lock 0.
SwipeRow swipe(int card, const QDateTime &time, int mode = 1, int reader = 1, int lock = 0)
{
    SwipeRow r;
    r.time = time;
    // The site is optional: tests that want a bypass row call reset() on it after this helper.
    r.site = 255;
    r.cardNo = card;
    r.mode = mode;
    r.reader = reader;
    r.lock = lock;
    return r;
}

void writeFile(const QString &path, const QByteArray &bytes)
{
    // A failed open makes QVERIFY return from this helper only; the calling test goes on but is
    // already marked failed.
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

// Card and stored time of every row in grid order, straight from the table.
QList<qint64> seqsInTimeOrder(QSqlDatabase db)
{
    QList<qint64> out;
    // SEQ breaks ties in SYSTIME, so bulk rows that share one instant still have a fixed expected
    // order; entry i is what model.recordAt(i) must return.
    QSqlQuery q(QStringLiteral("SELECT SEQ FROM recorder ORDER BY SYSTIME, SEQ"), db);
    while (q.next())
        out << q.value(0).toLongLong();
    return out;
}

// A program folder with open databases and a photos folder.
struct Station
{
    // Owns the program folder; its isValid() is part of open().
    StationFolder folder;
    // Created in the constructor from the folder path; every database the tests touch is reached
    // through it, via att() or src().
    std::unique_ptr<Tdsrc> ds;

    Station()
    {
        ds = std::make_unique<Tdsrc>(folder.folder());
        // Creates the photos subfolder of the program folder up front, since the erase tests write
        // snapshot files without creating folders themselves.
        QDir(folder.folder()).mkpath(QStringLiteral("photos"));
    }
    // Short-circuits, so an invalid folder fails without opening the databases; otherwise ok() on
    // the result of ds->open() decides.
    bool open() { return folder.isValid() && ds->open().ok(); }
    // Inserts rows with raw SQL, bypassing the model, so tests call it before they open the model.
    // Row i gets time start + i*secondsApart and card 1000 + i % 97; for example, i = 200 gives
    // card 1006. A secondsApart of 0 gives every row the same time.
    void addBulk(int rows, const QDateTime &start, int secondsApart)
    {
        QSqlDatabase db = ds->att();
        // One transaction for the whole batch turns thousands of inserts into a single commit.
        db.transaction();
        QSqlQuery q(db);
        q.prepare(QStringLiteral("INSERT INTO recorder (SYSTIME, SITE, MAKER, CARDNO, MODE, READER, LOCK) "
                                 "VALUES (?, 255, 0, ?, 1, 1, 0)"));
        for (int i = 0; i < rows; ++i) {
            // The index is widened to qint64 before the multiply; ToDbTime gives the form the
            // SYSTIME column stores.
            q.addBindValue(ToDbTime(start.addSecs(qint64(i) * secondsApart)));
            q.addBindValue(1000 + i % 97);
            q.exec();
        }
        db.commit();
    }
    // Full path of the picture a swipe of this card at this time would have, the same name
    // EraseAttendanceRecords looks for; the milliseconds of t play no part in it.
    QString snapshot(int card, const QDateTime &t) const { return SnapshotFileName(ds->photosFolder(), card, t); }
};

} // namespace

// Qt Test runs the private slots in declaration order; each slot ending in _data fills the rows
// that its namesake is run once for.
class TestRecordList : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void snapshotNames_data();
    void snapshotNames();
    void foreignNamesAreNoSnapshots_data();
    void foreignNamesAreNoSnapshots();
    void gridTexts_data();
    void gridTexts();
    void nameAppearsAfterRegistration();
    void rowsInTimeOrderFromAnyJump();
    void appendAndRemoveKeepTheOrder();
    void swipeAfterTheClockWentBackSortsIn();
    void memoryStaysBoundedOverManySwipes();
    void eraseBeforeTodayKeepsTodaysRowsAndSnapshots();
    void eraseAllRemovesOnlyTheErasedRowsSnapshots();
    void eraseOfEmptyTableSucceeds();
};

// Names take the form yyMMdd-HHmmss-card.jpg on a 24-hour clock, with milliseconds dropped and the
// card unpadded: 2025-12-08 14:05:09.350 with card 777 becomes 251208-140509-777.jpg.
void TestRecordList::snapshotNames_data()
{
    QTest::addColumn<int>("card");
    QTest::addColumn<QDateTime>("time");
    QTest::addColumn<QString>("name");
    QTest::newRow("afternoon, 24-hour clock") << 777 << QDateTime(QDate(2025, 12, 8), QTime(14, 5, 9, 350))
                                              << QStringLiteral("251208-140509-777.jpg");
    QTest::newRow("bypass shot before noon") << 0 << QDateTime(QDate(2026, 1, 2), QTime(0, 0, 1))
                                             << QStringLiteral("260102-000001-0.jpg");
    // The card part takes as many digits as the number has, here eight.
    QTest::newRow("largest card number") << 16777215 << QDateTime(QDate(2031, 7, 30), QTime(23, 59, 59, 999))
                                         << QStringLiteral("310730-235959-16777215.jpg");
}

void TestRecordList::snapshotNames()
{
    QFETCH(int, card);
    QFETCH(QDateTime, time);
    QFETCH(QString, name);
    // The folder may end in a slash or not; both give exactly one separator before the name.
    QCOMPARE(SnapshotFileName(QStringLiteral("/opt/pk/photos"), card, time), QStringLiteral("/opt/pk/photos/") + name);
    QCOMPARE(SnapshotFileName(QStringLiteral("/opt/pk/photos/"), card, time), QStringLiteral("/opt/pk/photos/") + name);
    // The erase reads the card and the second back from the name.
    const std::optional<SnapshotNameParts> parts = ParseSnapshotBaseName(name);
    // The parser works on the base name alone, without any folder.
    QVERIFY(parts);
    QCOMPARE(parts->cardNo, qint64(card));
    // The stamp comes back as text to the second, so two times within the same second share one
    // stamp.
    QCOMPARE(parts->stamp, time.toString(QStringLiteral("yyMMdd-HHmmss")));
}

void TestRecordList::foreignNamesAreNoSnapshots_data()
{
    // Each row is a name SnapshotFileName never makes: a foreign name, an upper-case extension, a
    // padded card, a five-digit date or text after the card. The parser must reject them all, so
    // the erase leaves such files alone.
    QTest::addColumn<QString>("name");
    QTest::newRow("holiday picture") << QStringLiteral("holiday.jpg");
    QTest::newRow("upper-case extension") << QStringLiteral("251208-140509-777.JPG");
    QTest::newRow("card with leading zero") << QStringLiteral("251208-140509-0777.jpg");
    QTest::newRow("short stamp") << QStringLiteral("25128-140509-777.jpg");
    QTest::newRow("copy suffix") << QStringLiteral("251208-140509-777 (1).jpg");
}

void TestRecordList::foreignNamesAreNoSnapshots()
{
    QFETCH(QString, name);
    QVERIFY(!ParseSnapshotBaseName(name));
}

// Each row is one stored swipe with the texts of the model's columns from left to right: time,
// name or bracketed card, mode, reader and the lock column. In gridTexts port 1 is labelled Front
// and port 2 Back Gate, and card 4242 is registered as Ann Lee and 5151 as Ben Long.
void TestRecordList::gridTexts_data()
{
    QTest::addColumn<SwipeRow>("row");
    QTest::addColumn<QStringList>("texts");
    // Monday 8 December 2025 at 14:05:09, shown with month name, weekday and a 12-hour clock
    // marked AM or PM.
    const QDateTime t(QDate(2025, 12, 8), QTime(14, 5, 9));
    SwipeRow bypass = swipe(0, t, 2, 3, 0);
    // The site is emptied for a bypass; reader 3 has no label, so the reader column falls back to
    // COM3.
    bypass.site.reset();
    // Lock 2 shows the label of port 2, and reader 1 shows Front.
    QTest::newRow("registered, granted through port 2")
        << swipe(4242, t, 1, 1, 2)
        << QStringList{QStringLiteral("Dec 8, 2025 Mon - PM 02:05:09"), QStringLiteral("Ann Lee"), QStringLiteral("IN"),
                       QStringLiteral("Front"), QStringLiteral("Back Gate")};
    // Twelve hours earlier is 02:05:09 on the same day, shown as AM; lock 0 shows DENIED.
    QTest::newRow("registered, refused")
        << swipe(4242, t.addSecs(-12 * 3600), 2, 2, 0)
        << QStringList{QStringLiteral("Dec 8, 2025 Mon - AM 02:05:09"), QStringLiteral("Ann Lee"),
                       QStringLiteral("OUT"), QStringLiteral("Back Gate"), QStringLiteral("DENIED")};
    // A card with no staff row shows as its number in brackets; mode 0 is CLOCK.
    QTest::newRow("unregistered card")
        << swipe(777, t, 0, 1, 0)
        << QStringList{QStringLiteral("Dec 8, 2025 Mon - PM 02:05:09"), QStringLiteral("[777]"),
                       QStringLiteral("CLOCK"), QStringLiteral("Front"), QStringLiteral("DENIED")};
    QTest::newRow("bypass") << bypass
                            << QStringList{QStringLiteral("Dec 8, 2025 Mon - PM 02:05:09"), QStringLiteral("[0]"),
                                           QStringLiteral("OUT"), QStringLiteral("COM3"), QStringLiteral("DENIED")};
    // Another tool's file holds a megabyte of name: the grid shows what the column may hold.
    QTest::newRow("name stored far past its room")
        << swipe(5151, t, 1, 1, 0)
        << QStringList{QStringLiteral("Dec 8, 2025 Mon - PM 02:05:09"), QStringLiteral("Ben Long ") + QString(19, QLatin1Char('z')),
                       QStringLiteral("IN"), QStringLiteral("Front"), QStringLiteral("DENIED")};
    // Codes outside the known ranges: mode 7 shows N/A, while reader 9 and lock 12 show ERROR;
    // card 5 has no staff row.
    QTest::newRow("damaged codes") << swipe(5, t, 7, 9, 12)
                                   << QStringList{QStringLiteral("Dec 8, 2025 Mon - PM 02:05:09"), QStringLiteral("[5]"),
                                                  QStringLiteral("N/A"), QStringLiteral("ERROR"), QStringLiteral("ERROR")};
}

void TestRecordList::gridTexts()
{
    QFETCH(SwipeRow, row);
    QFETCH(QStringList, texts);
    // Each data row runs in a fresh Station, so the table starts empty.
    Station st;
    QVERIFY(st.open());
    StaffRow ann;
    ann.cardNo = 4242;
    ann.name = QStringLiteral("Ann Lee");
    // Card 4242 gets its name through the normal save path.
    QVERIFY(StaffTable(st.ds->src()).save(ann));
    QSqlQuery q(st.ds->src());
    // Check constraints are off only for the next insert, so a name longer than the table accepts
    // can be stored, as a file from another tool could hold.
    QVERIFY(q.exec(QStringLiteral("PRAGMA ignore_check_constraints = ON")));
    // hex() of 600000 zero bytes is 1,200,000 zero characters, each turned into z; the expected
    // cell is 'Ben Long ' plus 19 z, 28 characters in all.
    QVERIFY(q.exec(QStringLiteral("INSERT INTO staffs (CARDNO, NAME) VALUES (5151, 'Ben Long ' || replace(hex(zeroblob(600000)), '0', 'z'))")));
    QVERIFY(q.exec(QStringLiteral("PRAGMA ignore_check_constraints = OFF")));
    PortLabels labels;
    labels.setDescription(1, QStringLiteral("Front"));
    labels.setDescription(2, QStringLiteral("Back Gate"));
    RecordListModel model;
    model.setPortLabels(&labels);
    // The model reads swipes through att() and names through src(); no swipe exists yet.
    QVERIFY(model.open(st.ds->att(), st.ds->src()));
    QCOMPARE(model.rowCount(), 0);
    // appendRow stores the row and returns its new row index, here 0.
    QVERIFY(model.appendRow(row));
    QCOMPARE(model.rowCount(), 1);
    QStringList shown;
    // Reads the display text of every column of row 0, in column order.
    for (int c = 0; c < RecordListModel::ColumnCount; ++c)
        shown << model.index(0, c).data().toString();
    QCOMPARE(shown, texts);
    // What is shown is what was stored.
    model.close();
    // After close() and a new open(), row 0 comes from the table and not from the appended copy.
    QVERIFY(model.open(st.ds->att(), st.ds->src()));
    QCOMPARE(model.index(0, RecordListModel::CardInformation).data().toString(), texts.at(1));
    // A row saved without a site reads back without one, and a row with site 255 keeps it.
    QCOMPARE(model.recordAt(0)->site.has_value(), row.site.has_value());
}

void TestRecordList::nameAppearsAfterRegistration()
{
    Station st;
    QVERIFY(st.open());
    RecordListModel model;
    QVERIFY(model.open(st.ds->att(), st.ds->src()));
    // Card 777 has no staff row yet, so the cell shows the bracketed number.
    SwipeRow r = swipe(777, QDateTime::currentDateTime());
    QVERIFY(model.appendRow(r));
    // The same index is read again after the name changes, so the row must stay where it is.
    const QModelIndex cell = model.index(0, RecordListModel::CardInformation);
    QCOMPARE(cell.data().toString(), QStringLiteral("[777]"));
    StaffRow staff;
    staff.cardNo = 777;
    staff.name = QStringLiteral("Omar Haddad");
    QVERIFY(StaffTable(st.ds->src()).save(staff));
    // Counts dataChanged emissions from here on; refreshNames must emit exactly one.
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    model.refreshNames();
    QCOMPARE(changed.count(), 1);
    QCOMPARE(cell.data().toString(), QStringLiteral("Omar Haddad"));
}

// Rows share times in pairs so that SEQ has to break the ties; the jumps hit
// both ends, the middle and pages far from anything read before.
void TestRecordList::rowsInTimeOrderFromAnyJump()
{
    Station st;
    QVERIFY(st.open());
    const QDateTime start(QDate(2024, 3, 1), QTime(8, 0));
    // Only SEQ can order these rows among themselves.
    st.addBulk(6000, start, 0);               // 6000 rows of one instant
    // Their times run from two hours before start up to 1201 seconds before it. These later-stored
    // rows have the larger SEQs but fill rows 0 to 5999, and the first batch moves to rows 6000 to
    // 11999.
    st.addBulk(6000, start.addSecs(-7200), 1); // older rows stored later
    // Read straight from the table before the model opens, as the reference order.
    const QList<qint64> expected = seqsInTimeOrder(st.ds->att());
    RecordListModel model;
    QVERIFY(model.open(st.ds->att(), st.ds->src()));
    QCOMPARE(model.rowCount(), 12000);
    // Fails with the row number when the model gives nothing for a row inside the range.
    auto check = [&](int row) {
        const std::optional<SwipeRow> r = model.recordAt(row);
        QVERIFY2(r, qPrintable(QStringLiteral("row %1").arg(row)));
        QCOMPARE(r->seq, expected.at(row));
    };
    // A fixed seed repeats the same random rows on every run.
    QRandomGenerator rng(7);
    // Covers both ends, the seam between the two batches at 5999 and 6000, and neighbouring pairs
    // such as 127 and 128 near each end.
    for (int row : {11999, 0, 6000, 5999, 3000, 9100, 127, 128, 11872, 11871})
        check(row);
    for (int i = 0; i < 300; ++i)
        check(int(rng.bounded(12000)));
    // Once the idle walk has laid its keys, jumps read from them.
    QTest::qWait(200);
    // The same number of random jumps, now after the event loop has run for 200 ms.
    for (int i = 0; i < 300; ++i)
        check(int(rng.bounded(12000)));
    // A row past the end and a negative row both give an empty optional rather than a record.
    QVERIFY(!model.recordAt(12000));
    QVERIFY(!model.recordAt(-1));
}

void TestRecordList::appendAndRemoveKeepTheOrder()
{
    Station st;
    QVERIFY(st.open());
    const QDateTime start(QDate(2024, 3, 1), QTime(8, 0));
    // 9000 rows three seconds apart, so every row has its own time and SEQ order equals time
    // order.
    st.addBulk(9000, start, 3);
    RecordListModel model;
    QVERIFY(model.open(st.ds->att(), st.ds->src()));
    // Lets the event loop run before any reads.
    QTest::qWait(100);
    // Read pages around the places that change, so stale pages would show.
    for (int row : {0, 4500, 8999, 2000, 7000})
        QVERIFY(model.recordAt(row));
    // The 9000 rows become 8999 after removing row 4500, 8996 after rows 0 to 2, and 8995 after
    // the last row.
    QVERIFY(model.removeRows(4500, 1));
    QVERIFY(model.removeRows(0, 3));
    QVERIFY(model.removeRow(model.rowCount() - 1));
    SwipeRow r = swipe(5, start.addDays(2));
    // Two days after start is later than the newest bulk row (start plus 26997 seconds), so the
    // new row lands at the end, index 8995.
    QCOMPARE(model.appendRow(r), std::optional<int>(8995));
    QCOMPARE(model.rowCount(), 8996);
    const QList<qint64> expected = seqsInTimeOrder(st.ds->att());
    // The removals reached the table, which also holds 8996 rows.
    QCOMPARE(expected.size(), 8996);
    QRandomGenerator rng(11);
    for (int i = 0; i < 400; ++i) {
        // The first ten checks read rows 4490 to 4499, around the place where row 4500 was removed
        // and the rest shifted up; the others are random with seed 11.
        const int row = i < 10 ? 4490 + i : int(rng.bounded(8996));
        QCOMPARE(model.recordAt(row)->seq, expected.at(row));
    }
    // appendRow also writes the new row's SEQ back into r, and that row is the last one.
    QCOMPARE(model.recordAt(8995)->seq, r.seq);
}

void TestRecordList::swipeAfterTheClockWentBackSortsIn()
{
    Station st;
    QVERIFY(st.open());
    const QDateTime start(QDate(2024, 3, 1), QTime(8, 0));
    // Row k holds time start + 60k seconds, for k from 0 to 499.
    st.addBulk(500, start, 60);
    RecordListModel model;
    QVERIFY(model.open(st.ds->att(), st.ds->src()));
    // Reads the last row before the insert, so a page read earlier would show if it went stale.
    QVERIFY(model.recordAt(499));
    // 100 minutes 30 seconds after start lies between row 100 (6000 s) and row 101 (6060 s). The
    // new row therefore sorts in at 101, although its SEQ is the largest.
    SwipeRow early = swipe(9, start.addSecs(60 * 100 + 30));
    QCOMPARE(model.appendRow(early), std::optional<int>(101));
    QCOMPARE(model.recordAt(101)->seq, early.seq);
    // The former last row moved down one place to 500 and still holds start plus 499 minutes.
    QCOMPARE(model.recordAt(500)->time, start.addSecs(60 * 499));
}

// A station runs for months: what the list holds for the grid must level off
// after warm-up, not grow with every swipe shown at the end.
void TestRecordList::memoryStaysBoundedOverManySwipes()
{
    Station st;
    QVERIFY(st.open());
    const QDateTime start(QDate(2024, 3, 1), QTime(8, 0));
    // 3000 rows 15 seconds apart, stored before the model opens.
    st.addBulk(3000, start, 15);
    RecordListModel model;
    QVERIFY(model.open(st.ds->att(), st.ds->src()));
    // One day after start is past every bulk row, so each new swipe sorts to the end.
    QDateTime t = start.addDays(1);
    // As the grid does after each swipe: the new last line and those above it in view.
    const auto swipes = [&](int n) {
        QSqlDatabase db = st.ds->att();
        db.transaction(); // one commit, not thousands of synced ones
        for (int i = 0; i < n; ++i) {
            t = t.addSecs(3);
            // Cards cycle through 70 numbers, modes through 0, 1 and 2, and readers through 1 to
            // 8; lock keeps the helper's 0.
            SwipeRow r = swipe(1000 + i % 70, t, i % 3, 1 + i % 8);
            const std::optional<int> at = model.appendRow(r);
            // Each append must land on the new last row.
            QVERIFY(at && *at == model.rowCount() - 1);
            // Reads the six bottom rows, as a grid scrolled to the end shows them.
            for (int row = model.rowCount() - 6; row < model.rowCount(); ++row)
                QVERIFY(model.recordAt(row));
            QCOMPARE(model.recordAt(*at)->seq, r.seq);
        }
        QVERIFY(db.commit());
    };
    // The first 2600 swipes are the warm-up; the counts taken after them are the ceiling for the
    // next 2600.
    swipes(2600);
    const qsizetype rowsWarm = model.heldRows();
    const qsizetype keysWarm = model.knownKeys();
    swipes(2600);
    QVERIFY2(model.heldRows() <= rowsWarm, qPrintable(QStringLiteral("%1 rows held, %2 after warm-up")
                                                          .arg(model.heldRows()).arg(rowsWarm)));
    // At most one more key on the idle walk's grid of every 4096th row.
    QVERIFY2(model.knownKeys() <= keysWarm + 1, qPrintable(QStringLiteral("%1 keys known, %2 after warm-up")
                                                               .arg(model.knownKeys()).arg(keysWarm)));
    // Jumps still land on the right rows with the keys that are left.
    const QList<qint64> expected = seqsInTimeOrder(st.ds->att());
    // 3000 bulk rows plus 5200 swipes make 8200 rows. Row 2999 is the last bulk row, 3000 the
    // first swipe, 5599 the last warm-up swipe and 8199 the newest.
    for (int row : {0, 1500, 2999, 3000, 4000, 5599, 8199})
        QCOMPARE(model.recordAt(row)->seq, expected.at(row));
}

void TestRecordList::eraseBeforeTodayKeepsTodaysRowsAndSnapshots()
{
    Station st;
    QVERIFY(st.open());
    // The dates follow the real clock, so a cut-off at today's start splits the rows the same way
    // on any day.
    const QDate today = QDate::currentDate();
    const QDateTime lastNight(today.addDays(-1), QTime(23, 59, 59, 999));
    const QDateTime midnight(today, QTime(0, 0));
    const QDateTime morning(today, QTime(8, 15, 2));
    RecorderTable table(st.ds->att());
    // One small 16 by 12 JPEG body is reused for every snapshot file.
    const QByteArray jpeg = EncodeTestJpeg(TestPicture(16, 12));
    // Cards 10 and 11 fall before today, the latter in the last millisecond of yesterday; card 12
    // at exactly midnight and card 13 in the morning fall inside today.
    for (const auto &[card, t] : {std::pair{10, lastNight.addDays(-30)}, std::pair{11, lastNight}, std::pair{12, midnight},
                                  std::pair{13, morning}}) {
        QVERIFY(table.append(swipe(card, t)));
        writeFile(st.snapshot(card, t), jpeg);
    }
    // Rows before the given date are erased with their snapshots: cards 10 and 11 go and the
    // midnight row stays, so a row at the cut-off itself is kept.
    const EraseOutcome out = EraseAttendanceRecords(st.ds->att(), st.ds->photosFolder(), today);
    QVERIFY2(out.ok, qPrintable(out.errorString));
    QCOMPARE(out.rowsErased, 2);
    QCOMPARE(out.filesDeleted, 2);
    // The table's own count agrees with the outcome.
    QCOMPARE(table.count(), 2);
    QVERIFY(!QFile::exists(st.snapshot(10, lastNight.addDays(-30))));
    QVERIFY(!QFile::exists(st.snapshot(11, lastNight)));
    QVERIFY(QFile::exists(st.snapshot(12, midnight)));
    QVERIFY(QFile::exists(st.snapshot(13, morning)));
    // A date before the first record erases nothing.
    const EraseOutcome none = EraseAttendanceRecords(st.ds->att(), st.ds->photosFolder(), today.addYears(-1));
    // The second erase still reports success, although it finds nothing to do.
    QVERIFY(none.ok);
    QCOMPARE(none.rowsErased, 0);
    QCOMPARE(table.count(), 2);
}

void TestRecordList::eraseAllRemovesOnlyTheErasedRowsSnapshots()
{
    Station st;
    QVERIFY(st.open());
    const QDateTime t(QDate(2025, 5, 6), QTime(9, 0, 0));
    RecorderTable table(st.ds->att());
    const QByteArray jpeg = EncodeTestJpeg(TestPicture(16, 12));
    QVERIFY(table.append(swipe(21, t)));
    QVERIFY(table.append(swipe(21, t.addMSecs(400)))); // same second, one shared file
    // Card 0 without a site, giving a second picture to delete.
    SwipeRow bypass = swipe(0, t.addSecs(5));
    bypass.site.reset();
    QVERIFY(table.append(bypass));
    // Only one file for the two card-21 rows and one for the bypass row.
    writeFile(st.snapshot(21, t), jpeg);
    writeFile(st.snapshot(0, t.addSecs(5)), jpeg);
    // Pictures no erased row names: another card, another second, a foreign file.
    const QStringList others = {st.snapshot(22, t), st.snapshot(21, t.addSecs(1)),
                                st.ds->photosFolder() + QStringLiteral("/holiday.jpg")};
    // Each of these must survive the erase.
    for (const QString &path : others)
        writeFile(path, jpeg);
    // Without a date, every row is erased.
    const EraseOutcome out = EraseAttendanceRecords(st.ds->att(), st.ds->photosFolder());
    QVERIFY2(out.ok, qPrintable(out.errorString));
    // Three rows but two files, because the shared name counts once.
    QCOMPARE(out.rowsErased, 3);
    QCOMPARE(out.filesDeleted, 2);
    QCOMPARE(table.count(), 0);
    QVERIFY(!QFile::exists(st.snapshot(21, t)));
    QVERIFY(!QFile::exists(st.snapshot(0, t.addSecs(5))));
    // Only pictures whose card and second match an erased row are deleted; a different card, a
    // later second or a name the parser rejects stays.
    for (const QString &path : others)
        QVERIFY2(QFile::exists(path), qPrintable(path));
}

void TestRecordList::eraseOfEmptyTableSucceeds()
{
    Station st;
    QVERIFY(st.open());
    // An empty table still gives ok and zero rows.
    const EraseOutcome out = EraseAttendanceRecords(st.ds->att(), st.ds->photosFolder());
    QVERIFY(out.ok);
    QCOMPARE(out.rowsErased, 0);
}

// Runs the tests under a QCoreApplication, with no GUI.
QTEST_GUILESS_MAIN(TestRecordList)
#include "tst_recordlist.moc"
