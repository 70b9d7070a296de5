/*
 * Checks the central outbox kept in the attendance file. While forwarding is on, each insert,
 * update and delete of a recorder row leaves an entry. next() reads these entries in id order,
 * waiting() counts them, and discardUpTo() drops those already taken. Tests open a throw-away
 * folder through StationFolder and Tdsrc, write rows through RecorderTable or SwipeStore, and read
 * the outbox back as op:seq texts, with 1, 2 and 3 for insert, update and delete. Further cases
 * cover the per-file epoch, erasing that keeps rows still waiting, mending at open after damage,
 * and the applied mark inside a caller's transaction.
 */
#include "centralapplied.h"
#include "centraloutbox.h"
#include "doorswipe.h"
#include "databaseformat.h"
#include "generatedframes.h"
#include "recorderase.h"
#include "recordertable.h"
#include "snapshotname.h"
#include "station.h"
#include "stationfolder.h"
#include "swipestore.h"
#include "tdsrc.h"
#include "timetext.h"

#include <QRegularExpression>
#include <QSqlError>
#include <QSqlQuery>
#include <QTest>
#include <QUuid>

#include <sqlite3.h>

namespace {

// The outbox as "op:seq" texts, oldest first.
QStringList ops(QSqlDatabase att)
{
    // Reads everything after id 0, up to a million entries, so every entry these tests make comes
    // back in one page.
    QStringList out;
    for (const OutboxEntry &e : CentralOutbox(att).next(0, 1000000))
        out << QString::number(e.op) + QLatin1Char(':') + QString::number(e.seq);
    return out;
}

QString op(int op, qint64 seq)
{
    // Builds the same op:seq text as ops(), for use in the expected lists.
    return QString::number(op) + QLatin1Char(':') + QString::number(seq);
}

// Runs statements on a file from outside the station; true when all passed.
bool execOn(const QString &path, const char *sql)
{
    // Opens its own raw sqlite3 handle outside any Qt connection and waits up to 5 s on a lock. It
    // runs every statement in sql through one sqlite3_exec, which stops at the first statement
    // that fails.
    sqlite3 *db = nullptr;
    sqlite3_open(QFile::encodeName(path).constData(), &db);
    sqlite3_busy_timeout(db, 5000);
    const bool ok = sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
    sqlite3_close(db);
    return ok;
}

// A second connection to the attendance file, as the forwarder has on its thread.
class SecondConnection
{
public:
    // Each instance registers under a fresh UUID as its connection name, so it lives beside the
    // station's own connections. The busy timeout defaults to 0: a write that meets a lock fails
    // at once instead of waiting, which is how readsLeaveNoSnapshotBehind notices a snapshot left
    // open.
    explicit SecondConnection(const QString &path, int busyMs = 0)
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_name);
        db.setDatabaseName(path);
        db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=") + QString::number(busyMs));
        db.open();
    }
    // Closes the connection and unregisters it by name; copying is deleted, so the name is removed
    // only once.
    ~SecondConnection()
    {
        QSqlDatabase::database(m_name, false).close();
        QSqlDatabase::removeDatabase(m_name);
    }
    SecondConnection(const SecondConnection &) = delete;
    SecondConnection &operator=(const SecondConnection &) = delete;
    // Looks the connection up by name without opening it again.
    QSqlDatabase db() const { return QSqlDatabase::database(m_name, false); }

private:
    QString m_name = QUuid::createUuid().toString();
};

// A throw-away program folder with its files open, forwarding or not.
struct OpenFolder
{
    // Members are built in declaration order: folder, then ds, then ok, and the initializer list
    // relies on that order. ok is true only when the files opened and forwarding was set to the
    // given value. Forwarding defaults to on.
    explicit OpenFolder(bool forwarding = true)
        : ds(folder.folder())
        , ok(ds.open() && CentralOutbox(ds.att()).setForwarding(forwarding))
    {
    }
    StationFolder folder;
    Tdsrc ds;
    bool ok;
};

bool isUuid(const QString &text)
{
    // QUuid::fromString also accepts the braced form, so the second condition requires the epoch
    // to be written without braces.
    return !QUuid::fromString(text).isNull() && !text.startsWith(QLatin1Char('{'));
}

} // namespace

class TestCentralOutbox : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void changesAreNotedOnlyWhileForwarding_data();
    void changesAreNotedOnlyWhileForwarding();
    void turningOnQueuesTheEarlierHistoryInOrder();
    void entriesCarryTheRowAsItIsNow();
    void readsLeaveNoSnapshotBehind_data();
    void readsLeaveNoSnapshotBehind();
    void epochIsMadeOnceAndRenewedByAFormat();
    void formatKeepsForwardingWithANewHistory();
    void eraseKeepsRowsNotYetForwarded_data();
    void eraseKeepsRowsNotYetForwarded();
    void eraseKeepsTheSnapshotsOfKeptRows();
    void doorWritesOneNotePerChange();
    void lostOutboxIsMendedAtOpen_data();
    void lostOutboxIsMendedAtOpen();
    void appliedMarkFollowsTheCallersTransaction();
};

void TestCentralOutbox::changesAreNotedOnlyWhileForwarding_data()
{
    QTest::addColumn<bool>("forwarding");
    QTest::addColumn<QStringList>("expected");
    QTest::newRow("off: the station as without a server") << false << QStringList();
    // Rows 1 and 2 are stored, 1 gets its grant, 2 is deleted.
    QTest::newRow("on") << true << QStringList{op(1, 1), op(1, 2), op(2, 1), op(3, 2)};
}

void TestCentralOutbox::changesAreNotedOnlyWhileForwarding()
{
    QFETCH(bool, forwarding);
    QFETCH(QStringList, expected);
    StationFolder folder;
    Tdsrc ds(folder.folder());
    QVERIFY(ds.open());
    CentralOutbox outbox(ds.att());
    // A new folder starts with forwarding off.
    QVERIFY(!outbox.forwarding());
    QVERIFY2(outbox.setForwarding(forwarding), qPrintable(outbox.errorString()));
    QCOMPARE(outbox.forwarding(), forwarding);
    RecorderTable recorder(ds.att());
    const QDateTime t(QDate(2026, 3, 2), QTime(8, 0));
    QCOMPARE(recorder.append(doorSwipe(7, t)), 1);
    QCOMPARE(recorder.append(doorSwipe(8, t.addSecs(1))), 2);
    QVERIFY(recorder.setLock(1, 3));
    QVERIFY(recorder.remove(2));
    QCOMPARE(ops(ds.att()), expected);
    QCOMPARE(outbox.waiting(), expected.size());
    // With two rows stored and one deleted, one row is left either way, so forwarding changes only
    // the outbox.
    QCOMPARE(recorder.count(), 1);
}

void TestCentralOutbox::turningOnQueuesTheEarlierHistoryInOrder()
{
    StationFolder folder;
    Tdsrc ds(folder.folder());
    QVERIFY(ds.open());
    RecorderTable recorder(ds.att());
    const QDateTime t(QDate(2026, 3, 2), QTime(8, 0));
    // Times out of SEQ order: the history goes up in the order it was stored.
    for (int i = 0; i < 4; ++i)
        QVERIFY(recorder.append(doorSwipe(10 + i, t.addSecs(-60 * i))));
    // Row 2 is deleted before forwarding is turned on, so it leaves no entry; the queued history
    // holds only rows 1, 3 and 4, in seq order.
    QVERIFY(recorder.remove(2));
    CentralOutbox outbox(ds.att());
    QVERIFY(outbox.setForwarding(true));
    QCOMPARE(ops(ds.att()), (QStringList{op(1, 1), op(1, 3), op(1, 4)}));
    // Once on, on again adds nothing.
    QVERIFY(outbox.setForwarding(true));
    QCOMPARE(outbox.waiting(), 3);
    // Seq 5, noted as soon as it is stored.
    QCOMPARE(recorder.append(doorSwipe(20, t)), 5);
    QCOMPARE(ops(ds.att()).last(), op(1, 5));

    // Off forgets what waits; on again queues the whole history once, after
    // every id handed out before, so a forwarder's cursor never sees one again.
    const qint64 last = outbox.lastId();
    QVERIFY(outbox.setForwarding(false));
    QCOMPARE(outbox.waiting(), 0);
    QCOMPARE(outbox.lastId(), 0);
    // Seq 6 goes in while forwarding is off and is not noted. Turning forwarding on then queues
    // rows 1, 3, 4, 5 and 6, all with ids above last.
    QVERIFY(recorder.append(doorSwipe(21, t)));
    QCOMPARE(outbox.waiting(), 0);
    QVERIFY(outbox.setForwarding(true));
    QCOMPARE(ops(ds.att()), (QStringList{op(1, 1), op(1, 3), op(1, 4), op(1, 5), op(1, 6)}));
    QVERIFY(outbox.next(0, 1).value(0).id > last);
}

void TestCentralOutbox::entriesCarryTheRowAsItIsNow()
{
    OpenFolder site(true);
    QVERIFY(site.ok);
    Tdsrc &ds = site.ds;
    CentralOutbox outbox(ds.att());
    RecorderTable recorder(ds.att());
    const QDateTime t(QDate(2026, 3, 2), QTime(8, 0, 1, 250));
    SwipeRow bypass = doorSwipe(0, t.addSecs(5));
    // A row with no site, stored as row 2.
    bypass.site.reset();
    QCOMPARE(recorder.append(doorSwipe(7, t)), 1);
    QCOMPARE(recorder.append(bypass), 2);
    QVERIFY(recorder.setLock(1, 4));
    QVERIFY(recorder.remove(2));

    const QList<OutboxEntry> all = outbox.next(0, 100);
    QCOMPARE(all.size(), 4);
    // The insert of row 1 already carries the grant set after it: the server gets the row as it is.
    QCOMPARE(all[0].op, int(CentralOutbox::Insert));
    QVERIFY(all[0].row);
    QCOMPARE(all[0].row->seq, 1);
    QCOMPARE(all[0].row->time, t);
    QCOMPARE(all[0].row->site, 255);
    QCOMPARE(all[0].row->cardNo, 7);
    QCOMPARE(all[0].row->lock, 4);
    // Row 2 is gone: its insert and its delete carry no row.
    QCOMPARE(all[1].seq, 2);
    QVERIFY(!all[1].row);
    QCOMPARE(all[2].op, int(CentralOutbox::Update));
    QCOMPARE(all[2].row->lock, 4);
    QCOMPARE(all[3].op, int(CentralOutbox::Delete));
    QCOMPARE(all[3].seq, 2);
    QVERIFY(!all[3].row);

    // Paging by id, then the server has taken the first two.
    const QList<OutboxEntry> page = outbox.next(all[0].id, 2);
    QCOMPARE(page.size(), 2);
    QCOMPARE(page[0].id, all[1].id);
    QCOMPARE(page[1].id, all[2].id);
    QVERIFY(outbox.next(all[3].id, 10).isEmpty());
    QVERIFY(outbox.errorString().isEmpty());
    QVERIFY(outbox.discardUpTo(all[1].id));
    QCOMPARE(outbox.waiting(), 2);
    QCOMPARE(outbox.lastId(), all[3].id);
    QCOMPARE(outbox.next(0, 10).value(0).id, all[2].id);
    QVERIFY(outbox.discardUpTo(all[3].id));
    QCOMPARE(outbox.waiting(), 0);
    QCOMPARE(outbox.lastId(), 0);
    QVERIFY(outbox.next(0, 10).isEmpty());

    // A failure is told apart from an empty outbox.
    QVERIFY(QSqlQuery(ds.att()).exec(QStringLiteral("ALTER TABLE outbox RENAME TO outbox_gone")));
    QVERIFY(outbox.next(0, 10).isEmpty());
    QVERIFY(!outbox.errorString().isEmpty());
    QCOMPARE(outbox.waiting(), -1);
    QVERIFY(!outbox.discardUpTo(1));
}

void TestCentralOutbox::readsLeaveNoSnapshotBehind_data()
{
    QTest::addColumn<int>("read");
    QTest::newRow("next, a page of several") << 0;
    QTest::newRow("waiting") << 1;
    QTest::newRow("lastId") << 2;
    QTest::newRow("forwarding") << 3;
    QTest::newRow("epoch") << 4;
}

// The forwarder reads on its own connection while the door writes; a read
// left open would hold an old snapshot and its next write would fail at once.
void TestCentralOutbox::readsLeaveNoSnapshotBehind()
{
    // Five swipes give five entries, and each row does one read on the forwarder's connection,
    // which has no busy timeout. The door's sixth swipe makes six entries; discarding up to id 2
    // then leaves four.
    QFETCH(int, read);
    OpenFolder site;
    QVERIFY(site.ok);
    Tdsrc &ds = site.ds;
    const StationFolder &folder = site.folder;
    RecorderTable door(ds.att());
    const QDateTime t(QDate(2026, 3, 2), QTime(8, 0));
    for (int i = 0; i < 5; ++i)
        QVERIFY(door.append(doorSwipe(7, t.addSecs(i))));

    SecondConnection forwarder(folder.path(QStringLiteral("attend.mdb")));
    CentralOutbox outbox(forwarder.db());
    // An epoch read comes first in every row, so case 4 reads the epoch a second time.
    QVERIFY(!outbox.epoch().isEmpty());
    switch (read) {
    case 0: QCOMPARE(outbox.next(0, 2).size(), 2); break;
    case 1: QCOMPARE(outbox.waiting(), 5); break;
    case 2: QVERIFY(outbox.lastId() > 0); break;
    case 3: QVERIFY(outbox.forwarding()); break;
    case 4: QVERIFY(!outbox.epoch().isEmpty()); break;
    }
    // After the read, the door writes on its connection, then the forwarder's connection writes
    // twice; each failure prints the connection's error text.
    QVERIFY2(door.append(doorSwipe(8, t.addSecs(10))), qPrintable(door.errorString()));
    QVERIFY2(outbox.discardUpTo(2), qPrintable(outbox.errorString()));
    QCOMPARE(outbox.waiting(), 4);
    QVERIFY2(outbox.setForwarding(false), qPrintable(outbox.errorString()));
}

void TestCentralOutbox::epochIsMadeOnceAndRenewedByAFormat()
{
    StationFolder folder;
    {
        // The blank copy has none, so no two files made from it share one.
        SecondConnection blank(folder.path(QStringLiteral("attend-b.mdb")));
        QSqlQuery q(blank.db());
        // Row 1 of central_link holds EPOCH and FORWARDING; in the blank copy the epoch is NULL
        // and forwarding is 0.
        QVERIFY(q.exec(QStringLiteral("SELECT EPOCH IS NULL, FORWARDING FROM central_link WHERE ID = 1")) && q.next());
        QCOMPARE(q.value(0).toInt(), 1);
        QCOMPARE(q.value(1).toInt(), 0);
    }
    QString first;
    {
        Tdsrc ds(folder.folder());
        QVERIFY(ds.open());
        // Opening the folder's own file gives it an epoch. The same epoch is read through a second
        // connection and through a second outbox object.
        first = CentralOutbox(ds.att()).epoch();
        QVERIFY2(isUuid(first), qPrintable(first));
        SecondConnection other(folder.path(QStringLiteral("attend.mdb")));
        QCOMPARE(CentralOutbox(other.db()).epoch(), first);
        QCOMPARE(CentralOutbox(ds.att()).epoch(), first);
    }
    QString second;
    {
        Tdsrc ds(folder.folder());
        QVERIFY(ds.open());
        QCOMPARE(CentralOutbox(ds.att()).epoch(), first);
        // Closed before the format, then opened again to read the renewed epoch.
        ds.close();
        const FormatOutcome formatted = FormatDatabases(folder.folder());
        QVERIFY2(formatted.attendanceFormatted, qPrintable(formatted.attendanceError));
        QVERIFY(ds.open());
        second = CentralOutbox(ds.att()).epoch();
    }
    QVERIFY(isUuid(second));
    QVERIFY(second != first);
    // Another folder made from the same blank copy starts its own history.
    StationFolder other;
    Tdsrc ds(other.folder());
    QVERIFY(ds.open());
    const QString third = CentralOutbox(ds.att()).epoch();
    QVERIFY(isUuid(third));
    QVERIFY(third != first && third != second);
}

void TestCentralOutbox::formatKeepsForwardingWithANewHistory()
{
    StationFolder folder;
    Tdsrc ds(folder.folder());
    QVERIFY(ds.open());
    Station station(ds, std::make_unique<GeneratedDeviceCatalog>());
    RecorderTable(ds.att()).append(doorSwipe(7, QDateTime::currentDateTime()));
    QVERIFY(CentralOutbox(ds.att()).setForwarding(true));
    const QString before = CentralOutbox(ds.att()).epoch();
    QCOMPARE(CentralOutbox(ds.att()).waiting(), 1);

    // ignoreMessage both keeps this info line out of the output and fails the test if the line is
    // never logged.
    QTest::ignoreMessage(QtInfoMsg, QRegularExpression(QStringLiteral("^attend.mdb begins a new history, epoch ")));
    const FormatOutcome formatted = station.formatDatabases();
    QVERIFY(formatted.attendanceFormatted);
    {
        CentralOutbox outbox(ds.att());
        QVERIFY(outbox.forwarding());
        QVERIFY(isUuid(outbox.epoch()));
        QVERIFY(outbox.epoch() != before);
        // The entry that waited before the format is gone, while forwarding stays on under a new
        // epoch.
        QCOMPARE(outbox.waiting(), 0);
        SwipeStore door(ds);
        SwipeRow row = doorSwipe(8, QDateTime::currentDateTime());
        QCOMPARE(door.append(row), SwipeStore::Outcome::Stored);
        QCOMPARE(ops(ds.att()), QStringList{op(1, row.seq)});
        // A station that did not forward stays as it was.
        QVERIFY(outbox.setForwarding(false));
    }
    // Formatted with forwarding off, the station keeps forwarding off.
    station.formatDatabases();
    QVERIFY(!CentralOutbox(ds.att()).forwarding());
}

void TestCentralOutbox::eraseKeepsRowsNotYetForwarded_data()
{
    QTest::addColumn<bool>("forwarding");
    QTest::addColumn<int>("taken");      // outbox entries the server has taken (of inserts 1..4)
    QTest::addColumn<bool>("lockLater"); // row 1 gets its grant after the server took it
    QTest::addColumn<bool>("beforeDay"); // only the days before the newest row's day
    QTest::addColumn<QList<qint64>>("erased");
    QTest::addColumn<QString>("text");

    QTest::newRow("not forwarding: all go") << false << 0 << false << false << QList<qint64>{1, 2, 3, 4} << QString();
    QTest::newRow("nothing forwarded yet: all kept")
        << true << 0 << false << false << QList<qint64>{}
        << QStringLiteral("4 records not yet on the central server were kept");
    // Rows 1 to 3 are dated 3, 2 and 1 days before day, and row 4 falls on it. Taking two entries
    // means rows 1 and 2 are on the server, while rows 3 and 4 wait and are kept.
    QTest::newRow("two of four forwarded")
        << true << 2 << false << false << QList<qint64>{1, 2}
        << QStringLiteral("2 records not yet on the central server were kept");
    QTest::newRow("all forwarded") << true << 4 << false << false << QList<qint64>{1, 2, 3, 4} << QString();
    // All four inserts are taken, then row 1's grant adds an update entry, so row 1 waits again
    // and is the only row kept.
    QTest::newRow("a grant still waiting")
        << true << 4 << true << false << QList<qint64>{2, 3, 4}
        << QStringLiteral("1 record not yet on the central server was kept");
    // Rows 1 to 3 are of earlier days; row 3 waits.
    QTest::newRow("before a day, one waiting")
        << true << 2 << false << true << QList<qint64>{1, 2}
        << QStringLiteral("1 record not yet on the central server was kept");
}

void TestCentralOutbox::eraseKeepsRowsNotYetForwarded()
{
    QFETCH(bool, forwarding);
    QFETCH(int, taken);
    QFETCH(bool, lockLater);
    QFETCH(bool, beforeDay);
    QFETCH(QList<qint64>, erased);
    QFETCH(QString, text);
    OpenFolder site(forwarding);
    QVERIFY(site.ok);
    Tdsrc &ds = site.ds;
    CentralOutbox outbox(ds.att());
    RecorderTable recorder(ds.att());
    const QDate day(2026, 3, 2);
    for (int i = 0; i < 4; ++i)
        QVERIFY(recorder.append(doorSwipe(7, QDateTime(day.addDays(i < 3 ? i - 3 : 0), QTime(8, 0)))));
    if (taken > 0)
        QVERIFY(outbox.discardUpTo(outbox.next(0, 100).value(taken - 1).id));
    if (lockLater)
        QVERIFY(recorder.setLock(1, 2));
    const QStringList waitingBefore = ops(ds.att());

    const EraseOutcome out = EraseAttendanceRecords(ds.att(), ds.photosFolder(),
                                                    beforeDay ? std::optional<QDate>(day) : std::nullopt);
    QVERIFY2(out.ok, qPrintable(out.errorString));
    QCOMPARE(out.rowsErased, erased.size());
    QCOMPARE(ErasedKeptText(out), text);
    const qint64 inScope = beforeDay ? 3 : 4;
    // rowsKept counts rows in scope that were not erased, and is 0 when not forwarding. Example,
    // before a day: 3 rows in scope, 2 erased, 1 kept.
    QCOMPARE(out.rowsKept, forwarding ? inScope - erased.size() : 0);
    for (qint64 seq : erased)
        QVERIFY(!recorder.bySeq(seq));
    QCOMPARE(recorder.count(), 4 - erased.size());
    // The deletions go up after what waited, as tombstones.
    QStringList expected = waitingBefore;
    if (forwarding) {
        for (qint64 seq : erased)
            expected << op(CentralOutbox::Delete, seq);
    }
    // Entries that were waiting stay in place; each erased row adds a delete entry after them, and
    // there are none when not forwarding.
    QCOMPARE(ops(ds.att()), expected);
    // The delete trigger is back: a single delete is noted again.
    const qint64 remaining = recorder.newest() ? recorder.newest()->seq : 0;
    if (remaining && forwarding) {
        QVERIFY(recorder.remove(remaining));
        QCOMPARE(ops(ds.att()).last(), op(CentralOutbox::Delete, remaining));
    }
}

void TestCentralOutbox::eraseKeepsTheSnapshotsOfKeptRows()
{
    OpenFolder site(true);
    QVERIFY(site.ok);
    Tdsrc &ds = site.ds;
    QVERIFY(QDir().mkpath(ds.photosFolder()));
    CentralOutbox outbox(ds.att());
    RecorderTable recorder(ds.att());
    const QDateTime t(QDate(2026, 3, 2), QTime(8, 0, 0));
    // Rows 1 and 2 share a second and so a file; row 2 and row 4 wait.
    const QList<std::pair<int, QDateTime>> rows{{7, t}, {7, t.addMSecs(400)}, {8, t.addSecs(60)}, {9, t.addSecs(120)}};
    QStringList files;
    for (const auto &[card, time] : rows) {
        QVERIFY(recorder.append(doorSwipe(card, time)));
        files << SnapshotFileName(ds.photosFolder(), card, time);
        QFile f(files.last());
        QVERIFY(f.open(QIODevice::WriteOnly));
    }
    const QList<OutboxEntry> entries = outbox.next(0, 10);
    // Discarding up to the third entry marks inserts 1 to 3 as taken. The hand-written update
    // entry for row 2 then makes row 2 wait again, beside row 4, so rows 1 and 3 are erased.
    QVERIFY(outbox.discardUpTo(entries[2].id));
    QVERIFY(QSqlQuery(ds.att()).exec(QStringLiteral("INSERT INTO outbox (OP, SEQ) VALUES (2, 2)")));

    const EraseOutcome out = EraseAttendanceRecords(ds.att(), ds.photosFolder());
    QVERIFY(out.ok);
    QCOMPARE(out.rowsErased, 2);
    QCOMPARE(out.rowsKept, 2);
    // files[0] and files[1] are the same name. Of the erased rows, only row 3 has a file no kept
    // row uses, so exactly one file is deleted.
    QCOMPARE(out.filesDeleted, 1);
    QVERIFY(QFile::exists(files[0])); // row 2 still needs it
    QVERIFY(!QFile::exists(files[2]));
    QVERIFY(QFile::exists(files[3]));
}

void TestCentralOutbox::doorWritesOneNotePerChange()
{
    OpenFolder site;
    QVERIFY(site.ok);
    Tdsrc &ds = site.ds;
    const StationFolder &folder = site.folder;
    SwipeStore door(ds);
    const QDateTime t = QDateTime::currentDateTime();
    SwipeRow granted = doorSwipe(7, t);
    const SwipeStore::Outcome first = door.append(granted);
    QCOMPARE(first, SwipeStore::Outcome::Stored);
    // setLock takes the outcome that append returned, so it acts on the row as stored.
    QVERIFY(door.setLock(granted, 2, first));
    SwipeRow denied = doorSwipe(8, t.addMSecs(10));
    QCOMPARE(door.append(denied), SwipeStore::Outcome::Stored);
    // The SEQ the door got back is the row's, not the note's.
    QCOMPARE(denied.seq, granted.seq + 1);
    QCOMPARE(ops(ds.att()), (QStringList{op(1, granted.seq), op(2, granted.seq), op(1, denied.seq)}));

    // Swipes that waited in memory while another program held the file are
    // noted once each, in order, when they are written.
    const QString path = folder.path(QStringLiteral("attend.mdb"));
    sqlite3 *holder = nullptr;
    sqlite3_open(QFile::encodeName(path).constData(), &holder);
    // BEGIN IMMEDIATE takes the file's write lock from a separate raw handle, so the door cannot
    // store its next swipes.
    QCOMPARE(sqlite3_exec(holder, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
    SwipeRow waited1 = doorSwipe(9, t.addSecs(1));
    SwipeRow waited2 = doorSwipe(10, t.addSecs(2));
    QTest::ignoreMessage(QtCriticalMsg, QRegularExpression(QStringLiteral("not stored, kept until the file takes it")));
    QCOMPARE(door.append(waited1), SwipeStore::Outcome::Queued);
    // The grant on a queued swipe is applied before the swipe is written. The five entries below
    // hold no separate update for card 9, only an insert that carries lock 3.
    QVERIFY(door.setLock(waited1, 3, SwipeStore::Outcome::Queued));
    QCOMPARE(door.append(waited2), SwipeStore::Outcome::Queued);
    // The rollback releases the lock, and the door then writes its queue; pending() reaching 0
    // within 10 s shows that it has.
    sqlite3_exec(holder, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(holder);
    QTRY_COMPARE_WITH_TIMEOUT(door.pending(), 0, 10000);
    const QList<OutboxEntry> entries = CentralOutbox(ds.att()).next(0, 100);
    QCOMPARE(entries.size(), 5);
    QCOMPARE(entries[3].op, int(CentralOutbox::Insert));
    QCOMPARE(entries[3].row->cardNo, 9);
    QCOMPARE(entries[3].row->lock, 3);
    QCOMPARE(entries[4].row->cardNo, 10);
    QCOMPARE(entries[4].seq, entries[3].seq + 1);
}

void TestCentralOutbox::lostOutboxIsMendedAtOpen_data()
{
    QTest::addColumn<QByteArray>("damage");
    QTest::addColumn<bool>("forwarding");
    QTest::addColumn<int>("waiting"); // after the open, of 5 rows, 3 of them already taken
    // The setup leaves 3 rows with every entry taken. Here the insert and update triggers are gone
    // and two rows are added by raw SQL, so opening with forwarding on must queue all 5 rows
    // again.
    QTest::newRow("triggers dropped, rows added meanwhile")
        << QByteArray("DROP TRIGGER recorder_outbox_insert; DROP TRIGGER recorder_outbox_update;"
                      "INSERT INTO recorder (SYSTIME) VALUES ('2026-03-02 09:00:00.000'), ('2026-03-02 09:00:01.000');")
        << true << 5;
    // With forwarding off, the outbox must stay empty after mending.
    QTest::newRow("triggers dropped while not forwarding")
        << QByteArray("UPDATE central_link SET FORWARDING = 0; DELETE FROM outbox;"
                      "DROP TRIGGER recorder_outbox_delete;")
        << false << 0;
    // Left like that, every swipe would fail on the missing table.
    QTest::newRow("link table gone, triggers left")
        << QByteArray("PRAGMA legacy_alter_table = ON; DROP TABLE central_link;") << false << 0;
    // A trigger with the right name but a different body must be replaced; the 3 existing rows are
    // queued again.
    QTest::newRow("trigger doing something else")
        << QByteArray("DROP TRIGGER recorder_outbox_insert;"
                      "CREATE TRIGGER recorder_outbox_insert AFTER INSERT ON recorder BEGIN SELECT 1; END;")
        << true << 3;
}

void TestCentralOutbox::lostOutboxIsMendedAtOpen()
{
    QFETCH(QByteArray, damage);
    QFETCH(bool, forwarding);
    QFETCH(int, waiting);
    StationFolder folder;
    {
        Tdsrc ds(folder.folder());
        QVERIFY(ds.open());
        CentralOutbox outbox(ds.att());
        QVERIFY(outbox.setForwarding(true));
        RecorderTable recorder(ds.att());
        for (int i = 0; i < 3; ++i)
            QVERIFY(recorder.append(doorSwipe(7, QDateTime(QDate(2026, 3, 2), QTime(8, i)))));
        // Every entry is discarded, so any entry seen after the open comes from the mending.
        QVERIFY(outbox.discardUpTo(outbox.lastId()));
    }
    // The damage is done through a raw handle while the station's files are closed.
    QVERIFY(execOn(folder.path(QStringLiteral("attend.mdb")), damage.constData()));

    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("attend.mdb: the central outbox was not kept")));
    Tdsrc ds(folder.folder());
    const Status st = ds.open();
    QVERIFY2(st, qPrintable(st.errorString()));
    CentralOutbox outbox(ds.att());
    QCOMPARE(outbox.forwarding(), forwarding);
    QCOMPARE(outbox.waiting(), waiting);
    RecorderTable recorder(ds.att());
    const qint64 before = outbox.waiting();
    // A new swipe must be stored, and noted only when forwarding is on, which shows the triggers
    // work again.
    const std::optional<qint64> seq = recorder.append(doorSwipe(8, QDateTime::currentDateTime()));
    QVERIFY2(seq, qPrintable(recorder.errorString()));
    QCOMPARE(outbox.waiting(), before + (forwarding ? 1 : 0));
    if (forwarding)
        QCOMPARE(ops(ds.att()).last(), op(1, *seq));
}

void TestCentralOutbox::appliedMarkFollowsTheCallersTransaction()
{
    StationFolder folder;
    Tdsrc ds(folder.folder());
    QVERIFY(ds.open());
    const CentralAppliedMark mark{QStringLiteral("north"), QStringLiteral("gate-2"), 4711};
    {
        QSqlDatabase src = ds.src();
        // A new file reads back as a default-built mark.
        QCOMPARE(CentralApplied::read(src), CentralAppliedMark());
        QVERIFY(src.transaction());
        QVERIFY(CentralApplied::write(src, mark));
        QCOMPARE(CentralApplied::read(src), mark);
        // The rollback also undoes the mark, so write() works inside the caller's transaction and
        // does not commit on its own.
        QVERIFY(src.rollback());
        QCOMPARE(CentralApplied::read(src), CentralAppliedMark());
        // Written outside a transaction, the mark lasts through a close and an open.
        QVERIFY(CentralApplied::write(src, mark));
    }
    ds.close();
    QVERIFY(ds.open());
    QCOMPARE(CentralApplied::read(ds.src()), mark);
    // A row removed by hand is made again.
    QVERIFY(QSqlQuery(ds.src()).exec(QStringLiteral("DELETE FROM central_applied")));
    QString error;
    // With the row gone, read() fails and fills error; write() then puts the row back.
    QVERIFY(!CentralApplied::read(ds.src(), &error));
    QVERIFY(!error.isEmpty());
    QVERIFY(CentralApplied::write(ds.src(), mark));
    QCOMPARE(CentralApplied::read(ds.src()), mark);
}

QTEST_GUILESS_MAIN(TestCentralOutbox)
#include "tst_centraloutbox.moc"
