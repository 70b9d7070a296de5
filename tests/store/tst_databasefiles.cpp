/*
 * Qt tests for the station's two SQLite files, attend.mdb and sysdat.mdb, as Tdsrc opens them,
 * FormatDatabases resets them and older schema versions are upgraded. The helpers in the anonymous
 * namespace use the raw sqlite3 API beside the station's own connections, so a test can damage,
 * lock, downgrade or read a file without going through the station. Most tests build their own
 * StationFolder, open a Tdsrc on it, and then check rows, the kept record count against count(*),
 * file permission bits, or that a refused file is left byte for byte as it was. The two tests that
 * need the sqlite3 command skip when it is not installed.
 */
#include "apbtable.h"
#include "centralapplied.h"
#include "centraloutbox.h"
#include "databaseformat.h"
#include "doorswipe.h"
#include "mailqueue.h"
#include "privatefiles.h"
#include "readertable.h"
#include "recorderase.h"
#include "recordertable.h"
#include "schemaversion.h"
#include "stafftable.h"
#include "stationfolder.h"
#include "tdsrc.h"

#include <QProcess>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QTest>

#include <sqlite3.h>

#include <sys/stat.h>

namespace {

QByteArray fileBytes(const QString &path)
{
    // An unreadable or missing file gives an empty array, so comparing against the empty contents
    // of a zero-byte file cannot tell the two apart.
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void writeFile(const QString &path, const QByteArray &bytes)
{
    // Truncate makes the new bytes replace a longer earlier file completely rather than overwrite
    // only its start.
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

// True while another process holds the write lock of a database file.
bool writeLockTaken(const QString &path)
{
    // No busy timeout is set on this probe, so BEGIN IMMEDIATE fails at once with SQLITE_BUSY
    // while another connection holds the reserved or exclusive lock, rather than waiting for it.
    sqlite3 *probe = nullptr;
    sqlite3_open(QFile::encodeName(path).constData(), &probe);
    const int rc = sqlite3_exec(probe, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
    // The probe took the lock itself, so it rolls back at once to release it before closing.
    if (rc == SQLITE_OK)
        sqlite3_exec(probe, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(probe);
    return rc == SQLITE_BUSY;
}

// A file as the first version of the station wrote it: the schema script alone.
void writeVersion1(const QString &path, const char *script)
{
    // The schema scripts are read from the source tree named by the environment variable, so the
    // test fails with the file name when that variable is unset or points elsewhere.
    QFile f(QString::fromLocal8Bit(qgetenv("PUNCHKEEP_SOURCE_DIR")) + QStringLiteral("/store/schema/")
            + QLatin1String(script));
    QVERIFY2(f.open(QIODevice::ReadOnly), qPrintable(f.fileName()));
    sqlite3 *db = nullptr;
    QCOMPARE(sqlite3_open(QFile::encodeName(path).constData(), &db), SQLITE_OK);
    // sqlite3_exec runs every statement of the script in order, so the file gets exactly the
    // tables, triggers and version the script sets.
    QCOMPARE(sqlite3_exec(db, f.readAll().constData(), nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);
}

// Runs statements on a file outside the station; true when all passed.
bool execOn(const QString &path, const char *sql)
{
    sqlite3 *db = nullptr;
    sqlite3_open(QFile::encodeName(path).constData(), &db);
    // sqlite3_exec stops at the first failing statement; the ones before it stay applied, because
    // no transaction wraps them here.
    const bool ok = sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
    sqlite3_close(db);
    return ok;
}

int userVersion(QSqlDatabase db)
{
    QSqlQuery q(db);
    // An exec that fails, or one that returns no row, yields -1, which no valid schema version
    // equals.
    return q.exec(QStringLiteral("PRAGMA user_version")) && q.next() ? q.value(0).toInt() : -1;
}

// The count the station keeps beside the table, and the true count.
std::pair<qint64, qint64> counts(QSqlDatabase att)
{
    QSqlQuery q(att);
    // The first value comes from the station's kept counter and the second from a real count(*);
    // -1 for the second marks a failed query, so the pair cannot match a sound counter.
    const bool ok = q.exec(QStringLiteral("SELECT count(*) FROM recorder")) && q.next();
    return {RecorderTable(att).count(), ok ? q.value(0).toLongLong() : -1};
}

// Every column of every row, in SEQ order.
QStringList recorderRows(QSqlDatabase att)
{
    QStringList rows;
    QSqlQuery q(att);
    // quote(SITE) turns NULL into the text NULL and 255 into 255, so a lost NULL site shows up as
    // a changed row rather than as an empty cell.
    q.exec(QStringLiteral("SELECT SEQ, SYSTIME, quote(SITE), MAKER, CARDNO, MODE, READER, LOCK FROM recorder ORDER BY SEQ"));
    while (q.next()) {
        QStringList cells;
        // The 8 matches the eight selected columns; each row becomes one string of cells joined by
        // '|', so whole rows compare in one QCOMPARE.
        for (int i = 0; i < 8; ++i)
            cells << q.value(i).toString();
        rows << cells.join(QLatin1Char('|'));
    }
    return rows;
}

// The bytes of an SQLite file that belongs to some other program.
QByteArray foreignDatabase()
{
    // The temporary folder is deleted when the function returns, so the bytes must be read into
    // memory before then.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("other.db"));
    execOn(path, "CREATE TABLE notes (id INTEGER PRIMARY KEY, text TEXT); INSERT INTO notes (text) VALUES ('mine');");
    return fileBytes(path);
}

// Fills a program folder's databases with a record, a staff row and changed reader rows.
void fillStation(Tdsrc &ds)
{
    // Exactly one record, for card 777, so a later count of 1 means this row survived and 0 means
    // it was erased.
    QVERIFY(RecorderTable(ds.att()).append(doorSwipe(777, QDateTime::currentDateTime())));
    StaffRow staff;
    staff.cardNo = 777;
    staff.name = QStringLiteral("Ann");
    QVERIFY(StaffTable(ds.src()).save(staff));
    // value(2) is the third row of the blank copy, the reader on port 3, whose description starts
    // as COM3; value() yields a default row if there are fewer than three.
    ReaderRow reader = ReaderTable(ds.src()).all().value(2);
    reader.desc = QStringLiteral("Gate");
    reader.enabled = true;
    QVERIFY(ReaderTable(ds.src()).save(reader));
}

// Permission bits of a file, -1 when it does not exist.
int modeOf(const QString &path)
{
    struct stat st;
    // Masking with 07777 keeps the permission, setuid, setgid and sticky bits and drops the file
    // type, so a regular file with mode 0100600 gives 0600.
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? int(st.st_mode & 07777) : -1;
}

// Runs the process with a umask that lets everyone read what it creates, as a
// desktop session's often does, and puts the old one back after.
class LooseUmask
{
public:
    // umask returns the previous mask, which is kept so the destructor can restore it; with 0002 a
    // plain create gives 0664 for files and 0775 for folders, so any 0600 the tests then see must
    // come from the station itself.
    LooseUmask() : m_old(::umask(0002)) {}
    ~LooseUmask() { ::umask(m_old); }

private:
    mode_t m_old;
};

// Names of the triggers present in the file.
QStringList recorderTriggers(QSqlDatabase att)
{
    QStringList names;
    QSqlQuery q(att);
    // ORDER BY name fixes the order of the list, so it compares equal to a sorted literal list of
    // names.
    q.exec(QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'trigger' ORDER BY name"));
    while (q.next())
        names << q.value(0).toString();
    return names;
}

// Fills attend.mdb with `rows` swipes and closes it.
void fillRecords(const QString &folder, int rows)
{
    Tdsrc ds(folder);
    QVERIFY(ds.open());
    RecorderTable recorder(ds.att());
    // Swipes are one second apart on the same morning and use cards 100, 101 and so on; with rows
    // = 3 they are cards 100 to 102 at 9:00:00, 9:00:01 and 9:00:02.
    const QDateTime start(QDate(2025, 12, 8), QTime(9, 0));
    for (int i = 0; i < rows; ++i)
        QVERIFY(recorder.append(doorSwipe(100 + i, start.addSecs(i))));
}

} // namespace

// Every slot is one test; each one with a _data partner runs once per row that partner adds, and
// QTEST_GUILESS_MAIN runs them all without a GUI.
class TestDatabaseFiles : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void blankCopiesHoldEightDisabledReaders();
    void firstStartCreatesFilesFromBlankCopies();
    void notADatabaseIsRefusedAndLeftAlone_data();
    void notADatabaseIsRefusedAndLeftAlone();
    void versionOneFilesAreUpgradedInPlace();
    void versionTwoFilesAreUpgradedInPlace();
    void newerVersionIsRefusedAndLeftAlone_data();
    void newerVersionIsRefusedAndLeftAlone();
    void recordCountFollowsEveryChange();
    void oneRowPerCard();
    void unsetTextsStoreAsEmptyTexts();
    void swipeRowsKeepMillisecondsAndEmptySite();
    void formatRestoresBothFilesAndDeletesSnapshots();
    void formatLeavesFileHeldByAnotherConnection();
    void formatLeavesFileHeldByAnotherProcess();
    void databaseFilesArePrivate_data();
    void databaseFilesArePrivate();
    void privateFolderTightensItsFiles_data();
    void privateFolderTightensItsFiles();
    void dumpCopiedFileOpens_data();
    void dumpCopiedFileOpens();
    void brokenRecordCounterIsMendedAtOpen_data();
    void brokenRecordCounterIsMendedAtOpen();
    void longStoredNamesAreReadCut();
};

void TestDatabaseFiles::blankCopiesHoldEightDisabledReaders()
{
    StationFolder folder;
    QVERIFY(folder.isValid());
    Tdsrc ds(folder.folder());
    QVERIFY(ds.open());
    const QList<ReaderRow> rows = ReaderTable(ds.src()).all();
    // The blank copy must hold exactly eight readers, in port order, so rows[i] is the reader on
    // port i + 1.
    QCOMPARE(rows.size(), 8);
    for (int i = 0; i < 8; ++i) {
        const ReaderRow &r = rows[i];
        QCOMPARE(r.port, i + 1);
        QCOMPARE(r.enabled, false);
        QCOMPARE(r.desc, QStringLiteral("COM%1").arg(i + 1));
        QCOMPARE(r.mode, 0);
        QCOMPARE(r.model, 0);
        QCOMPARE(r.lockTime, 1);
        QCOMPARE(r.motion, -1);
        QCOMPARE(r.outPort, 0);
        QCOMPARE(r.device, QString());
        // With no device text set, the path is derived from the port, one lower: port 1 gives
        // /dev/ttyS0 and port 8 gives /dev/ttyS7.
        QCOMPARE(r.devicePath(), QStringLiteral("/dev/ttyS%1").arg(i));
    }
    QCOMPARE(RecorderTable(ds.att()).count(), 0);
}

void TestDatabaseFiles::firstStartCreatesFilesFromBlankCopies()
{
    StationFolder folder;
    QVERIFY(!QFile::exists(folder.path(QStringLiteral("attend.mdb"))));
    Tdsrc ds(folder.folder());
    // open() is called a second time only to build the failure message, and only when the first
    // call failed.
    QVERIFY2(ds.open(), qPrintable(ds.open().errorString()));
    QVERIFY(QFile::exists(folder.path(QStringLiteral("attend.mdb"))));
    QVERIFY(QFile::exists(folder.path(QStringLiteral("sysdat.mdb"))));
    // Every posted change must survive a power cut when the call returns.
    for (QSqlDatabase db : {ds.att(), ds.src()}) {
        QSqlQuery q(db);
        QVERIFY(q.exec(QStringLiteral("PRAGMA journal_mode")) && q.next());
        QCOMPARE(q.value(0).toString(), QStringLiteral("wal"));
        QVERIFY(q.exec(QStringLiteral("PRAGMA synchronous")) && q.next());
        // synchronous 2 is FULL, the level at which SQLite syncs the WAL at each commit.
        QCOMPARE(q.value(0).toInt(), 2);
    }
}

void TestDatabaseFiles::notADatabaseIsRefusedAndLeftAlone_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QByteArray>("contents");
    // The explicit length keeps the embedded NUL and everything after it, which a plain C string
    // would cut off.
    QTest::newRow("attendance garbage") << "attend.mdb" << QByteArray("Standard Jet DB\0garbage that is no database", 44);
    QTest::newRow("system text file") << "sysdat.mdb" << QByteArray(4096, 'x');
    // A real SQLite file of another program must not even be switched to WAL.
    QTest::newRow("attendance, foreign SQLite file") << "attend.mdb" << foreignDatabase();
    // SQLite accepts a zero-byte file as an empty database, so the station must refuse it by its
    // missing tables and must not create them.
    QTest::newRow("attendance, zero bytes") << "attend.mdb" << QByteArray();
    QTest::newRow("system, zero bytes") << "sysdat.mdb" << QByteArray();
}

void TestDatabaseFiles::notADatabaseIsRefusedAndLeftAlone()
{
    QFETCH(QString, file);
    QFETCH(QByteArray, contents);
    StationFolder folder;
    // Only the file named in the row is written; the other one is made from its blank copy, so the
    // refusal must come from this file alone.
    writeFile(folder.path(file), contents);
    Tdsrc ds(folder.folder());
    const Status st = ds.open();
    QVERIFY(!st);
    QVERIFY2(st.errorString().contains(file), qPrintable(st.errorString()));
    // The missing table named is one the file's kind must hold, not one of the other file's.
    if (st.errorString().startsWith(QStringLiteral("Table ")) || st.errorString().contains(QStringLiteral(": Table "))) {
        const QString wanted = file == QStringLiteral("attend.mdb") ? QStringLiteral("Table 'recorder' is missing")
                                                                     : QStringLiteral("Table 'staffs' is missing");
        QVERIFY2(st.errorString().contains(wanted), qPrintable(st.errorString()));
    }
    QVERIFY(!ds.isOpen());
    // The refused file must still hold exactly the bytes written, so the failed open must not have
    // written a header, a table or a journal mode into it.
    QCOMPARE(fileBytes(folder.path(file)), contents);
}

void TestDatabaseFiles::versionOneFilesAreUpgradedInPlace()
{
    StationFolder folder;
    const QString att = folder.path(QStringLiteral("attend.mdb"));
    writeVersion1(att, "attend.sql");
    writeVersion1(folder.path(QStringLiteral("sysdat.mdb")), "sysdat.sql");
    // Three rows are inserted and the one with SEQ 2 is deleted, leaving SEQ 1 and 3; the kept SEQ
    // gap and the NULL site of the third row must both survive the upgrade.
    QVERIFY(execOn(att, "INSERT INTO recorder (SYSTIME, SITE, MAKER, CARDNO, MODE, READER, LOCK) VALUES "
                        "('2024-02-29 08:59:12.345', 255, 12, 777, 1, 2, 2),"
                        "('2024-02-29 17:01:00.000', 255, 12, 777, 2, 3, 0),"
                        "('2024-03-01 09:00:00.000', NULL, 0, 0, 0, 4, 0);"
                        "DELETE FROM recorder WHERE SEQ = 2;"));
    QStringList before;
    {
        // Read-only, as the report tool opens it: nothing is upgraded then.
        QVERIFY(OpenStationDatabase(QStringLiteral("v1-peek"), att, DatabaseFile::Kind::Attendance, true));
        QSqlDatabase peek = QSqlDatabase::database(QStringLiteral("v1-peek"));
        before = recorderRows(peek);
        QCOMPARE(RecorderTable(peek).count(), 2);
        QCOMPARE(userVersion(peek), 1);
        peek.close();
    }
    // Removing the named connection only after its QSqlDatabase handle has left scope avoids Qt's
    // warning about a connection still in use.
    QSqlDatabase::removeDatabase(QStringLiteral("v1-peek"));
    QCOMPARE(before.size(), 2);

    Tdsrc ds(folder.folder());
    const Status st = ds.open();
    QVERIFY2(st, qPrintable(st.errorString()));
    QCOMPARE(userVersion(ds.att()), SchemaVersion::kCurrent);
    QCOMPARE(userVersion(ds.src()), SchemaVersion::kCurrent);
    QCOMPARE(recorderRows(ds.att()), before);
    // Version 1 has no record counter, so the upgrade must set it from the rows present: 2 and 2,
    // not 3 as the SEQ values might suggest.
    QCOMPARE(counts(ds.att()), std::pair(qint64(2), qint64(2)));
    // The upgraded file counts from then on like a new one.
    QVERIFY(RecorderTable(ds.att()).append(doorSwipe(5, QDateTime::currentDateTime())));
    QCOMPARE(counts(ds.att()), std::pair(qint64(3), qint64(3)));
    QCOMPARE(ReaderTable(ds.src()).all().size(), 8);
    QSqlQuery q(ds.att());
    QVERIFY(q.exec(QStringLiteral("PRAGMA integrity_check")) && q.next());
    QCOMPARE(q.value(0).toString(), QStringLiteral("ok"));
}

// A file of version 2 has the record counter but neither the outbox nor the
// central marks; it is upgraded in place, rows and count kept, not forwarding.
void TestDatabaseFiles::versionTwoFilesAreUpgradedInPlace()
{
    StationFolder folder;
    fillRecords(folder.folder(), 3);
    const QString att = folder.path(QStringLiteral("attend.mdb"));
    const QString sys = folder.path(QStringLiteral("sysdat.mdb"));
    // Dropping the outbox triggers and tables and setting user_version to 2 turns a current file
    // back into the version 2 layout, while the record counter stays as it was.
    QVERIFY(execOn(att, "DROP TRIGGER recorder_outbox_insert; DROP TRIGGER recorder_outbox_update;"
                        "DROP TRIGGER recorder_outbox_delete; DROP TABLE outbox; DROP TABLE central_link;"
                        "DELETE FROM recorder WHERE SEQ = 2; PRAGMA user_version = 2;"));
    QVERIFY(execOn(sys, "DROP TABLE central_applied; PRAGMA user_version = 2;"));
    QStringList before;
    {
        QVERIFY(OpenStationDatabase(QStringLiteral("v2-peek"), att, DatabaseFile::Kind::Attendance, true));
        QSqlDatabase db = QSqlDatabase::database(QStringLiteral("v2-peek"));
        before = recorderRows(db);
        QCOMPARE(userVersion(db), 2);
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("v2-peek"));
    QCOMPARE(before.size(), 2);

    Tdsrc ds(folder.folder());
    const Status st = ds.open();
    QVERIFY2(st, qPrintable(st.errorString()));
    // The literal 3 is compared here rather than kCurrent, so the test pins the step from version
    // 2 to 3.
    QCOMPARE(userVersion(ds.att()), 3);
    QCOMPARE(userVersion(ds.src()), 3);
    QCOMPARE(recorderRows(ds.att()), before);
    QCOMPARE(counts(ds.att()), std::pair(qint64(2), qint64(2)));
    CentralOutbox outbox(ds.att());
    // An upgraded file must not start forwarding on its own; it waits with an empty outbox but
    // already has an epoch.
    QVERIFY(!outbox.forwarding());
    QCOMPARE(outbox.waiting(), 0);
    QVERIFY(!outbox.epoch().isEmpty());
    QCOMPARE(CentralApplied::read(ds.src()), CentralAppliedMark());
    // Turned on, the history of before the upgrade goes up too.
    QVERIFY(outbox.setForwarding(true));
    QVERIFY(RecorderTable(ds.att()).append(doorSwipe(5, QDateTime::currentDateTime())));
    // Turning forwarding on queues the history too: the 2 rows kept from before the upgrade plus
    // the one new swipe make 3 waiting.
    QCOMPARE(outbox.waiting(), 3);
    QCOMPARE(counts(ds.att()), std::pair(qint64(3), qint64(3)));
}

void TestDatabaseFiles::newerVersionIsRefusedAndLeftAlone_data()
{
    QTest::addColumn<QString>("file");
    QTest::newRow("attendance") << "attend.mdb";
    QTest::newRow("system") << "sysdat.mdb";
}

void TestDatabaseFiles::newerVersionIsRefusedAndLeftAlone()
{
    QFETCH(QString, file);
    StationFolder folder;
    {
        Tdsrc ds(folder.folder());
        QVERIFY(ds.open());
        fillStation(ds);
    }
    const QString path = folder.path(file);
    // journal_mode=DELETE folds the WAL back into the main file, so the bytes read next are the
    // whole database, and the version is set one beyond what the station knows.
    const QByteArray pragma = QStringLiteral("PRAGMA journal_mode=DELETE; PRAGMA user_version=%1;")
                                  .arg(SchemaVersion::kCurrent + 1)
                                  .toUtf8();
    QVERIFY(execOn(path, pragma.constData()));
    const QByteArray bytes = fileBytes(path);

    Tdsrc ds(folder.folder());
    const Status st = ds.open();
    QVERIFY(!st);
    QVERIFY2(st.errorString().contains(file) && st.errorString().contains(QStringLiteral("newer version")),
             qPrintable(st.errorString()));
    QVERIFY(!ds.isOpen());
    // The unchanged bytes and the missing -wal file together show that the refused open wrote
    // nothing and did not switch the file to WAL.
    QCOMPARE(fileBytes(path), bytes);
    QVERIFY(!QFile::exists(path + QStringLiteral("-wal")));
}

void TestDatabaseFiles::recordCountFollowsEveryChange()
{
    StationFolder folder;
    Tdsrc ds(folder.folder());
    QVERIFY(ds.open());
    QCOMPARE(counts(ds.att()), std::pair(qint64(0), qint64(0)));
    RecorderTable recorder(ds.att());
    const QDateTime monday(QDate(2025, 12, 8), QTime(9, 0));
    std::optional<qint64> seq;
    for (int day = 0; day < 3; ++day) {
        for (int i = 0; i < 4; ++i)
            QVERIFY(seq = recorder.append(doorSwipe(100 + i, monday.addDays(day).addSecs(i))));
    }
    QCOMPARE(counts(ds.att()), std::pair(qint64(12), qint64(12)));

    QVERIFY(recorder.remove(*seq));
    QCOMPARE(counts(ds.att()), std::pair(qint64(11), qint64(11)));

    // An erase that is rolled back leaves the count where it was.
    QVERIFY(ds.att().transaction());
    QSqlQuery q(ds.att());
    QVERIFY(q.exec(QStringLiteral("DELETE FROM recorder")));
    // Inside the open transaction the kept counter already reads 0, so it is updated in the same
    // transaction as the delete and rolls back with it.
    QCOMPARE(RecorderTable(ds.att()).count(), 0);
    QVERIFY(ds.att().rollback());
    QCOMPARE(counts(ds.att()), std::pair(qint64(11), qint64(11)));

    // Erases run in one transaction: before a day, then everything.
    const EraseOutcome older = EraseAttendanceRecords(ds.att(), ds.photosFolder(), monday.date().addDays(1));
    QVERIFY(older.ok);
    QCOMPARE(older.rowsErased, 4);
    QCOMPARE(counts(ds.att()), std::pair(qint64(7), qint64(7)));
    // A bulk erase settles the count itself; single deletes count again after it.
    QVERIFY(recorder.remove(recorder.newest()->seq));
    // 7 minus the removed newest row leaves 6, both in the counter and in count(*).
    QCOMPARE(counts(ds.att()), std::pair(qint64(6), qint64(6)));
    const EraseOutcome all = EraseAttendanceRecords(ds.att(), ds.photosFolder());
    QVERIFY(all.ok);
    QCOMPARE(counts(ds.att()), std::pair(qint64(0), qint64(0)));

    QVERIFY(recorder.append(doorSwipe(7, monday)));
    ds.close();
    QVERIFY(ds.open());
    // Closing and reopening must neither reset nor recount wrongly: the single swipe added after
    // the full erase is still counted as 1.
    QCOMPARE(counts(ds.att()), std::pair(qint64(1), qint64(1)));
}

void TestDatabaseFiles::oneRowPerCard()
{
    StationFolder folder;
    Tdsrc ds(folder.folder());
    QVERIFY(ds.open());
    StaffTable staff(ds.src());
    StaffRow row;
    row.cardNo = 42;
    row.name = QStringLiteral("First");
    QVERIFY(staff.save(row));
    row.name = QStringLiteral("Second");
    row.rights[3] = true;
    // Saving again with the same card replaces the first row rather than adding a second, so
    // names() holds one entry and the name is the later one.
    QVERIFY(staff.save(row));
    QCOMPARE(staff.names().size(), 1);
    QCOMPARE(staff.findByCard(42)->name, QStringLiteral("Second"));
    // rights[3] is the flag that mayPass(4) reads, so the right at index 3 governs reader 4.
    QVERIFY(staff.findByCard(42)->mayPass(4));
    // The schema itself refuses a second row for a card, whoever writes it.
    QSqlQuery q(ds.src());
    QVERIFY(!q.exec(QStringLiteral("INSERT INTO staffs (CARDNO, NAME) VALUES (42, 'Dup')")));
    // The schema refuses a name of this length, so the rule holds for direct SQL as well as for
    // StaffTable.
    QVERIFY(!q.exec(QStringLiteral("INSERT INTO staffs (CARDNO, NAME) VALUES (43, 'A name longer than twenty-eight')")));

    ApbTable apb(ds.src());
    QVERIFY(apb.setState(42, 1));
    QVERIFY(apb.setState(42, 2));
    QCOMPARE(apb.state(42), std::optional<int>(2));
    // The apb table also keeps one row per card: two setState calls leave state 2, and a direct
    // second insert is refused.
    QVERIFY(!q.exec(QStringLiteral("INSERT INTO apb (CARDNO, STATE) VALUES (42, 0)")));
}

void TestDatabaseFiles::unsetTextsStoreAsEmptyTexts()
{
    StationFolder folder;
    Tdsrc ds(folder.folder());
    QVERIFY(ds.open());
    // Rows built in code leave texts unset; the NOT NULL columns must still take them.
    ReaderRow reader;
    reader.port = 5;
    // A ReaderRow with only a port set must save into the NOT NULL columns; the table's error text
    // is printed when it does not.
    QVERIFY2(ReaderTable(ds.src()).save(reader), qPrintable(ReaderTable(ds.src()).errorString()));
    // Port 5 is the fifth reader, so value(4), and its unset device reads back as an empty string.
    QCOMPARE(ReaderTable(ds.src()).all().value(4).device, QString());
    StaffRow staff;
    staff.cardNo = 12;
    QVERIFY(StaffTable(ds.src()).save(staff));
    QVERIFY(MailQueue(ds.src()).append(QString(), QString(), QString()));
}

void TestDatabaseFiles::swipeRowsKeepMillisecondsAndEmptySite()
{
    StationFolder folder;
    Tdsrc ds(folder.folder());
    QVERIFY(ds.open());
    RecorderTable recorder(ds.att());
    const QDateTime t(QDate(2025, 12, 8), QTime(14, 5, 9, 987));
    // doorSwipe gives the first row site 255 and a time with 987 ms; the bypass row added after it
    // sets only a time and a reader, so its card stays 0 and its site unset.
    QVERIFY(recorder.append(doorSwipe(5, t)));
    SwipeRow bypass;
    bypass.time = t.addSecs(1);
    bypass.reader = 3;
    QVERIFY(recorder.append(bypass));
    const auto newest = recorder.newest();
    QVERIFY(newest);
    QCOMPARE(newest->cardNo, 0);
    QVERIFY(!newest->site.has_value());
    // newest->seq - 1 finds the first swipe because the two appends got consecutive SEQ values in
    // this fresh file.
    const auto first = recorder.bySeq(newest->seq - 1);
    QVERIFY(first);
    // The exact QDateTime match shows that the stored time keeps milliseconds.
    QCOMPARE(first->time, t);
    QCOMPARE(first->site, std::optional<int>(255));
}

void TestDatabaseFiles::formatRestoresBothFilesAndDeletesSnapshots()
{
    StationFolder folder;
    {
        Tdsrc ds(folder.folder());
        QVERIFY(ds.open());
        fillStation(ds);
    }
    QDir().mkpath(folder.path(QStringLiteral("photos")));
    writeFile(folder.path(QStringLiteral("photos/251208-140509-777.jpg")), "jpeg");
    writeFile(folder.path(QStringLiteral("photos/notes.txt")), "keep");

    const FormatOutcome out = FormatDatabases(folder.folder());
    QVERIFY(out.attendanceFormatted);
    QVERIFY(out.systemFormatted);
    // Format removes the snapshot named like a swipe photo but keeps other files in the photos
    // folder.
    QVERIFY(!QFile::exists(folder.path(QStringLiteral("photos/251208-140509-777.jpg"))));
    QVERIFY(QFile::exists(folder.path(QStringLiteral("photos/notes.txt"))));

    Tdsrc ds(folder.folder());
    QVERIFY(ds.open());
    QCOMPARE(RecorderTable(ds.att()).count(), 0);
    QVERIFY(!StaffTable(ds.src()).findByCard(777));
    // The third reader shows COM3 again, the blank copy's text, not the Gate written by
    // fillStation.
    QCOMPARE(ReaderTable(ds.src()).all().value(2).desc, QStringLiteral("COM3"));
}

void TestDatabaseFiles::formatLeavesFileHeldByAnotherConnection()
{
    StationFolder folder;
    {
        Tdsrc ds(folder.folder());
        QVERIFY(ds.open());
        fillStation(ds);
    }
    sqlite3 *holder = nullptr;
    QCOMPARE(sqlite3_open(QFile::encodeName(folder.path(QStringLiteral("attend.mdb"))).constData(), &holder), SQLITE_OK);
    // BEGIN EXCLUSIVE holds attend.mdb against every other connection, readers included, until the
    // rollback below.
    QCOMPARE(sqlite3_exec(holder, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);

    const FormatOutcome out = FormatDatabases(folder.folder());
    // Format must report an error for the held file and still format sysdat.mdb; one file's
    // failure does not stop the other.
    QVERIFY(!out.attendanceFormatted);
    QVERIFY(!out.attendanceError.isEmpty());
    QVERIFY(out.systemFormatted);
    sqlite3_exec(holder, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(holder);

    Tdsrc ds(folder.folder());
    QVERIFY(ds.open());
    // The held file keeps fillStation's one record and passes integrity_check, so the failed
    // format left it unharmed, while the staff row in the system file is gone.
    QCOMPARE(RecorderTable(ds.att()).count(), 1);
    QSqlQuery q(ds.att());
    QVERIFY(q.exec(QStringLiteral("PRAGMA integrity_check")) && q.next());
    QCOMPARE(q.value(0).toString(), QStringLiteral("ok"));
    QVERIFY(!StaffTable(ds.src()).findByCard(777));
}

void TestDatabaseFiles::formatLeavesFileHeldByAnotherProcess()
{
    const QString cli = QStandardPaths::findExecutable(QStringLiteral("sqlite3"));
    if (cli.isEmpty())
        QSKIP("the sqlite3 command is not installed");
    StationFolder folder;
    {
        Tdsrc ds(folder.folder());
        QVERIFY(ds.open());
        fillStation(ds);
    }
    QProcess holder;
    holder.start(cli, {folder.path(QStringLiteral("sysdat.mdb"))});
    QVERIFY(holder.waitForStarted());
    // BEGIN IMMEDIATE plus an insert makes the sqlite3 process take and keep the write lock on
    // sysdat.mdb until COMMIT.
    holder.write("BEGIN IMMEDIATE;\nINSERT INTO emails (TITLE) VALUES ('held');\n");
    // The process reads its input on its own schedule, so the test polls for up to 10 seconds
    // until the lock is actually held before formatting.
    QTRY_VERIFY_WITH_TIMEOUT(writeLockTaken(folder.path(QStringLiteral("sysdat.mdb"))), 10000);

    const FormatOutcome out = FormatDatabases(folder.folder());
    QVERIFY(out.attendanceFormatted);
    QVERIFY(!out.systemFormatted);

    // COMMIT keeps the held insert; .quit lets the process end so waitForFinished returns.
    holder.write("COMMIT;\n.quit\n");
    QVERIFY(holder.waitForFinished(10000));
    Tdsrc ds(folder.folder());
    QVERIFY(ds.open());
    QCOMPARE(RecorderTable(ds.att()).count(), 0);
    // The system file was not formatted, so the staff row for card 777 and the Gate reader text
    // written by fillStation are still there.
    QCOMPARE(StaffTable(ds.src()).findByCard(777)->name, QStringLiteral("Ann"));
    QCOMPARE(ReaderTable(ds.src()).all().value(2).desc, QStringLiteral("Gate"));
}

void TestDatabaseFiles::databaseFilesArePrivate_data()
{
    // 0 in the column means the folder starts empty; other values are the octal modes given to
    // leftover files before the open.
    QTest::addColumn<int>("earlierMode"); // of files an older build left, 0 for a first start
    QTest::newRow("first start") << 0;
    QTest::newRow("files an older build left group-writable") << 0664;
    QTest::newRow("files readable by everyone") << 0644;
}

void TestDatabaseFiles::databaseFilesArePrivate()
{
    QFETCH(int, earlierMode);
    const LooseUmask umask;
    StationFolder folder;
    const QStringList files{QStringLiteral("attend.mdb"), QStringLiteral("sysdat.mdb")};
    if (earlierMode) {
        {
            Tdsrc ds(folder.folder());
            QVERIFY(ds.open());
            fillStation(ds);
        }
        // Left over as a crash leaves them, beside files of the older build's mode.
        for (const QString &file : files) {
            // An empty -shm file stands in for what a crash leaves beside the database, so the
            // open must also tighten a -shm it did not create.
            writeFile(folder.path(file + QStringLiteral("-shm")), QByteArray());
            for (const QString &suffix : {QString(), QStringLiteral("-shm")})
                QVERIFY(::chmod(QFile::encodeName(folder.path(file + suffix)).constData(), mode_t(earlierMode)) == 0);
        }
    }
    Tdsrc ds(folder.folder());
    QVERIFY(ds.open());
    fillStation(ds);
    for (const QString &file : files) {
        // modeOf gives -1 for a missing file, so this loop also requires the -wal and -shm files
        // of both databases to exist after fillStation.
        for (const QString &suffix : {QString(), QStringLiteral("-wal"), QStringLiteral("-shm")})
            QCOMPARE(QStringLiteral("%1 %2").arg(file + suffix).arg(modeOf(folder.path(file + suffix)), 0, 8),
                     QStringLiteral("%1 600").arg(file + suffix));
    }
    // The blank copies hold nobody's data and stay as installed.
    QVERIFY(modeOf(folder.path(QStringLiteral("attend-b.mdb"))) & 0044);
}

void TestDatabaseFiles::privateFolderTightensItsFiles_data()
{
    QTest::addColumn<bool>("exists");
    QTest::newRow("made at start-up") << false;
    QTest::newRow("left open by an older build") << true;
}

void TestDatabaseFiles::privateFolderTightensItsFiles()
{
    QFETCH(bool, exists);
    const LooseUmask umask;
    QTemporaryDir dir;
    const QString photos = dir.filePath(QStringLiteral("photos"));
    const QString snapshot = photos + QStringLiteral("/251208-140509-777.jpg");
    if (exists) {
        QVERIFY(QDir().mkpath(photos));
        // 0775 and 0644 are what the loose umask would give, so EnsureFolder must tighten a folder
        // and file that already exist, not only ones it creates.
        QVERIFY(::chmod(QFile::encodeName(photos).constData(), 0775) == 0);
        writeFile(snapshot, "jpeg");
        QVERIFY(::chmod(QFile::encodeName(snapshot).constData(), 0644) == 0);
    }
    QVERIFY(PrivateFiles::EnsureFolder(photos));
    QCOMPARE(modeOf(photos), 0700);
    if (exists) {
        QCOMPARE(modeOf(snapshot), 0600);
        // Tightening the mode must not change the snapshot's contents.
        QCOMPARE(fileBytes(snapshot), QByteArray("jpeg"));
    }
    // EnsureFolder must report failure when the folder cannot be made, as under /proc.
    QVERIFY(!PrivateFiles::EnsureFolder(QStringLiteral("/proc/punchkeep-photos")));
}

void TestDatabaseFiles::dumpCopiedFileOpens_data()
{
    QTest::addColumn<QString>("file");
    QTest::newRow("attendance") << "attend.mdb";
    QTest::newRow("system") << "sysdat.mdb";
}

void TestDatabaseFiles::dumpCopiedFileOpens()
{
    QFETCH(QString, file);
    if (QStandardPaths::findExecutable(QStringLiteral("sqlite3")).isEmpty())
        QSKIP("the sqlite3 command is not installed");
    StationFolder folder;
    QString epoch;
    // A mark with non-empty site, gate and number 12 differs from the default mark, so reading it
    // back proves the copy kept it.
    const CentralAppliedMark mark{QStringLiteral("site"), QStringLiteral("gate"), 12};
    {
        Tdsrc ds(folder.folder());
        QVERIFY(ds.open());
        fillStation(ds);
        CentralOutbox outbox(ds.att());
        QVERIFY(outbox.setForwarding(true));
        epoch = outbox.epoch();
        QVERIFY(RecorderTable(ds.att()).append(doorSwipe(778, QDateTime::currentDateTime())));
        QVERIFY(CentralApplied::write(ds.src(), mark));
    }
    // The copy holds the counter, the outbox and their triggers but no schema version.
    const QString path = folder.path(file);
    const QString copy = folder.path(QStringLiteral("copy.db"));
    QProcess dump;
    // sh receives path and copy as $0 and $1, so the paths reach both sqlite3 commands without
    // being quoted into the script text.
    dump.start(QStringLiteral("sh"), {QStringLiteral("-c"), QStringLiteral("sqlite3 \"$0\" .dump | sqlite3 \"$1\""), path, copy});
    QVERIFY(dump.waitForFinished(30000));
    QCOMPARE(dump.exitCode(), 0);
    QVERIFY(QFile::exists(copy));
    for (const QString &suffix : {QString(), QStringLiteral("-wal"), QStringLiteral("-shm")})
        QFile::remove(path + suffix);
    QVERIFY(QFile::rename(copy, path));

    Tdsrc ds(folder.folder());
    const Status st = ds.open();
    QVERIFY2(st, qPrintable(st.errorString()));
    QCOMPARE(userVersion(ds.att()), SchemaVersion::kCurrent);
    QCOMPARE(userVersion(ds.src()), SchemaVersion::kCurrent);
    // The two rows are fillStation's swipe for card 777 and the one for 778, so the counter comes
    // through the copy as 2.
    QCOMPARE(counts(ds.att()), std::pair(qint64(2), qint64(2)));
    QVERIFY(RecorderTable(ds.att()).append(doorSwipe(5, QDateTime::currentDateTime())));
    QCOMPARE(counts(ds.att()), std::pair(qint64(3), qint64(3)));
    QCOMPARE(StaffTable(ds.src()).findByCard(777)->name, QStringLiteral("Ann"));
    // The copy is the same history: its epoch, what waits, and one note per change.
    CentralOutbox outbox(ds.att());
    QCOMPARE(outbox.epoch(), epoch);
    QVERIFY(outbox.forwarding());
    // Three wait: the two rows written before the copy and the swipe appended after reopening.
    QCOMPARE(outbox.waiting(), 3);
    QCOMPARE(CentralApplied::read(ds.src()), mark);
}

void TestDatabaseFiles::brokenRecordCounterIsMendedAtOpen_data()
{
    QTest::addColumn<QByteArray>("damage");
    QTest::addColumn<bool>("mended");
    QTest::newRow("sound counter") << QByteArray() << false;
    // Rebuilding a table drops its triggers with it.
    QTest::newRow("table rebuilt by another tool")
        << QByteArray("CREATE TABLE copy AS SELECT * FROM recorder; DROP TABLE recorder;"
                      "CREATE TABLE recorder (SEQ INTEGER PRIMARY KEY AUTOINCREMENT, SYSTIME TEXT NOT NULL, SITE INTEGER,"
                      " MAKER INTEGER NOT NULL DEFAULT 0, CARDNO INTEGER NOT NULL DEFAULT 0, MODE INTEGER NOT NULL DEFAULT 0,"
                      " READER INTEGER NOT NULL DEFAULT 0, LOCK INTEGER NOT NULL DEFAULT 0);"
                      "INSERT INTO recorder SELECT * FROM copy; DROP TABLE copy; UPDATE recorder_count SET RECORDS = 0;")
        << true;
    // With the insert trigger gone, two more rows on the next day enter without being counted,
    // giving 22 real rows against a count of 20.
    QTest::newRow("insert trigger dropped, rows added")
        << QByteArray("DROP TRIGGER recorder_count_insert;"
                      "INSERT INTO recorder (SYSTIME) VALUES ('2025-12-09 08:00:00.000'), ('2025-12-09 08:00:01.000');")
        << true;
    QTest::newRow("delete trigger doing something else")
        << QByteArray("DROP TRIGGER recorder_count_delete;"
                      "CREATE TRIGGER recorder_count_delete AFTER DELETE ON recorder BEGIN SELECT 1; END;")
        << true;
    // A negative count is wrong whatever the rows, so it must be recounted.
    QTest::newRow("negative count") << QByteArray("UPDATE recorder_count SET RECORDS = -21;") << true;
    QTest::newRow("count row gone") << QByteArray("DELETE FROM recorder_count;") << true;
    // The counter table is dropped while the triggers that update it stay behind.
    QTest::newRow("counter table gone, triggers left")
        << QByteArray("PRAGMA legacy_alter_table = ON; DROP TABLE recorder_count;") << true;
}

void TestDatabaseFiles::brokenRecordCounterIsMendedAtOpen()
{
    QFETCH(QByteArray, damage);
    QFETCH(bool, mended);
    StationFolder folder;
    fillRecords(folder.folder(), 20);
    const QString att = folder.path(QStringLiteral("attend.mdb"));
    QVERIFY(execOn(att, damage.constData()));

    const QRegularExpression logLine(QStringLiteral("attend.mdb: the record count was not kept .*; recounted \\d+ record"));
    // The warning must appear exactly when the damage needed mending; for the sound counter any
    // such warning fails the test.
    if (mended)
        QTest::ignoreMessage(QtWarningMsg, logLine);
    else
        QTest::failOnWarning(logLine);
    // Rebuilding the table takes the outbox's triggers with it too.
    if (QString::fromLatin1(QTest::currentDataTag()) == QLatin1String("table rebuilt by another tool"))
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("attend.mdb: the central outbox was not kept")));
    Tdsrc ds(folder.folder());
    const Status st = ds.open();
    QVERIFY2(st, qPrintable(st.errorString()));
    // The second value of counts is the real count(*), the reference the mended counter must
    // equal.
    const qint64 rows = counts(ds.att()).second;
    QVERIFY(rows >= 20);
    QCOMPARE(counts(ds.att()), std::pair(rows, rows));
    // After mending, all five triggers exist again, counter and outbox both, whichever of them the
    // damage removed.
    QCOMPARE(recorderTriggers(ds.att()),
             (QStringList{QStringLiteral("recorder_count_delete"), QStringLiteral("recorder_count_insert"),
                          QStringLiteral("recorder_outbox_delete"), QStringLiteral("recorder_outbox_insert"),
                          QStringLiteral("recorder_outbox_update")}));
    // The newest row is the newest swipe, and the count follows every change again.
    QCOMPARE(RecorderTable(ds.att()).newest()->time.date(), QDate(2025, 12, rows > 20 ? 9 : 8));
    RecorderTable recorder(ds.att());
    QVERIFY(recorder.remove(recorder.newest()->seq));
    QCOMPARE(counts(ds.att()), std::pair(rows - 1, rows - 1));
    const EraseOutcome all = EraseAttendanceRecords(ds.att(), ds.photosFolder());
    QVERIFY(all.ok);
    QCOMPARE(counts(ds.att()), std::pair(qint64(0), qint64(0)));
    QVERIFY(recorder.append(doorSwipe(7, QDateTime::currentDateTime())));
    // After a single delete, a full erase and one append, the counter still matches, so the mended
    // triggers work as new ones do.
    QCOMPARE(counts(ds.att()), std::pair(qint64(1), qint64(1)));
}

void TestDatabaseFiles::longStoredNamesAreReadCut()
{
    StationFolder folder;
    Tdsrc ds(folder.folder());
    QVERIFY(ds.open());
    // Another tool's file need not refuse a long name as the station's schema does.
    const QString longName = QStringLiteral("Ann Lee ") + QString(1 << 20, QLatin1Char('x'));
    {
        QSqlQuery q(ds.src());
        // ignore_check_constraints lets this insert pass the length check the schema applies; it
        // is turned off again right after.
        QVERIFY(q.exec(QStringLiteral("PRAGMA ignore_check_constraints = ON")));
        QVERIFY(q.prepare(QStringLiteral("INSERT INTO staffs (CARDNO, NAME, OFFLINE) VALUES (?, ?, 1)")));
        q.addBindValue(777);
        q.addBindValue(longName);
        QVERIFY(q.exec());
        QVERIFY(q.exec(QStringLiteral("PRAGMA ignore_check_constraints = OFF")));
    }
    // Every read path must cut the stored name to StaffNameLength: the card lookup, names(), and
    // offlineNames(true), which includes this row since it was stored with OFFLINE 1.
    const QString shown = longName.left(StaffNameLength);
    StaffTable staffs(ds.src());
    QCOMPARE(staffs.findByCard(777)->name, shown);
    QCOMPARE(staffs.names().value(0).second, shown);
    QCOMPARE(staffs.offlineNames(true).value(0).second, shown);
}

QTEST_GUILESS_MAIN(TestDatabaseFiles)
#include "tst_databasefiles.moc"
