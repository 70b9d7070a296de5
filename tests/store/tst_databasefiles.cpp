#include "apbtable.h"
#include "databaseformat.h"
#include "mailqueue.h"
#include "readertable.h"
#include "recordertable.h"
#include "stafftable.h"
#include "stationfolder.h"
#include "tdsrc.h"

#include <QProcess>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QTest>

#include <sqlite3.h>

namespace {

QByteArray fileBytes(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

// True while another process holds the write lock of a database file.
bool writeLockTaken(const QString &path)
{
    sqlite3 *probe = nullptr;
    sqlite3_open(QFile::encodeName(path).constData(), &probe);
    const int rc = sqlite3_exec(probe, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
    if (rc == SQLITE_OK)
        sqlite3_exec(probe, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(probe);
    return rc == SQLITE_BUSY;
}

SwipeRow swipe(int card, const QDateTime &time)
{
    SwipeRow r;
    r.time = time;
    r.site = 255;
    r.maker = 12;
    r.cardNo = card;
    r.mode = 1;
    r.reader = 2;
    return r;
}

// Fills a program folder's databases with a record, a staff row and changed reader rows.
void fillStation(Tdsrc &ds)
{
    QVERIFY(RecorderTable(ds.att()).append(swipe(777, QDateTime::currentDateTime())));
    StaffRow staff;
    staff.cardNo = 777;
    staff.name = QStringLiteral("Ann");
    QVERIFY(StaffTable(ds.src()).save(staff));
    ReaderRow reader = ReaderTable(ds.src()).all().value(2);
    reader.desc = QStringLiteral("Gate");
    reader.enabled = true;
    QVERIFY(ReaderTable(ds.src()).save(reader));
}

} // namespace

class TestDatabaseFiles : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void blankCopiesHoldEightDisabledReaders();
    void firstStartCreatesFilesFromBlankCopies();
    void notADatabaseIsRefusedAndLeftAlone_data();
    void notADatabaseIsRefusedAndLeftAlone();
    void oneRowPerCard();
    void unsetTextsStoreAsEmptyTexts();
    void swipeRowsKeepMillisecondsAndEmptySite();
    void formatRestoresBothFilesAndDeletesSnapshots();
    void formatLeavesFileHeldByAnotherConnection();
    void formatLeavesFileHeldByAnotherProcess();
};

void TestDatabaseFiles::blankCopiesHoldEightDisabledReaders()
{
    StationFolder folder;
    QVERIFY(folder.isValid());
    Tdsrc ds(folder.folder());
    QVERIFY(ds.open());
    const QList<ReaderRow> rows = ReaderTable(ds.src()).all();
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
        QCOMPARE(r.devicePath(), QStringLiteral("/dev/ttyS%1").arg(i));
    }
    QCOMPARE(RecorderTable(ds.att()).count(), 0);
}

void TestDatabaseFiles::firstStartCreatesFilesFromBlankCopies()
{
    StationFolder folder;
    QVERIFY(!QFile::exists(folder.path(QStringLiteral("attend.mdb"))));
    Tdsrc ds(folder.folder());
    QVERIFY2(ds.open(), qPrintable(ds.open().errorString()));
    QVERIFY(QFile::exists(folder.path(QStringLiteral("attend.mdb"))));
    QVERIFY(QFile::exists(folder.path(QStringLiteral("sysdat.mdb"))));
    // Every posted change must survive a power cut when the call returns.
    for (QSqlDatabase db : {ds.att(), ds.src()}) {
        QSqlQuery q(db);
        QVERIFY(q.exec(QStringLiteral("PRAGMA journal_mode")) && q.next());
        QCOMPARE(q.value(0).toString(), QStringLiteral("wal"));
        QVERIFY(q.exec(QStringLiteral("PRAGMA synchronous")) && q.next());
        QCOMPARE(q.value(0).toInt(), 2);
    }
}

void TestDatabaseFiles::notADatabaseIsRefusedAndLeftAlone_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QByteArray>("contents");
    QTest::newRow("attendance garbage") << "attend.mdb" << QByteArray("Standard Jet DB\0garbage that is no database", 44);
    QTest::newRow("system text file") << "sysdat.mdb" << QByteArray(4096, 'x');
}

void TestDatabaseFiles::notADatabaseIsRefusedAndLeftAlone()
{
    QFETCH(QString, file);
    QFETCH(QByteArray, contents);
    StationFolder folder;
    writeFile(folder.path(file), contents);
    Tdsrc ds(folder.folder());
    const Status st = ds.open();
    QVERIFY(!st);
    QVERIFY2(st.errorString().contains(file), qPrintable(st.errorString()));
    QVERIFY(!ds.isOpen());
    QCOMPARE(fileBytes(folder.path(file)), contents);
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
    QVERIFY(staff.save(row));
    QCOMPARE(staff.names().size(), 1);
    QCOMPARE(staff.findByCard(42)->name, QStringLiteral("Second"));
    QVERIFY(staff.findByCard(42)->mayPass(4));
    // The schema itself refuses a second row for a card, whoever writes it.
    QSqlQuery q(ds.src());
    QVERIFY(!q.exec(QStringLiteral("INSERT INTO staffs (CARDNO, NAME) VALUES (42, 'Dup')")));
    QVERIFY(!q.exec(QStringLiteral("INSERT INTO staffs (CARDNO, NAME) VALUES (43, 'A name longer than twenty-eight')")));

    ApbTable apb(ds.src());
    QVERIFY(apb.setState(42, 1));
    QVERIFY(apb.setState(42, 2));
    QCOMPARE(apb.state(42), std::optional<int>(2));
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
    QVERIFY2(ReaderTable(ds.src()).save(reader), qPrintable(ReaderTable(ds.src()).errorString()));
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
    QVERIFY(recorder.append(swipe(5, t)));
    SwipeRow bypass;
    bypass.time = t.addSecs(1);
    bypass.reader = 3;
    QVERIFY(recorder.append(bypass));
    const auto newest = recorder.newest();
    QVERIFY(newest);
    QCOMPARE(newest->cardNo, 0);
    QVERIFY(!newest->site.has_value());
    const auto first = recorder.bySeq(newest->seq - 1);
    QVERIFY(first);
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
    QVERIFY(!QFile::exists(folder.path(QStringLiteral("photos/251208-140509-777.jpg"))));
    QVERIFY(QFile::exists(folder.path(QStringLiteral("photos/notes.txt"))));

    Tdsrc ds(folder.folder());
    QVERIFY(ds.open());
    QCOMPARE(RecorderTable(ds.att()).count(), 0);
    QVERIFY(!StaffTable(ds.src()).findByCard(777));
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
    QCOMPARE(sqlite3_exec(holder, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);

    const FormatOutcome out = FormatDatabases(folder.folder());
    QVERIFY(!out.attendanceFormatted);
    QVERIFY(!out.attendanceError.isEmpty());
    QVERIFY(out.systemFormatted);
    sqlite3_exec(holder, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(holder);

    Tdsrc ds(folder.folder());
    QVERIFY(ds.open());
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
    holder.write("BEGIN IMMEDIATE;\nINSERT INTO emails (TITLE) VALUES ('held');\n");
    QTRY_VERIFY_WITH_TIMEOUT(writeLockTaken(folder.path(QStringLiteral("sysdat.mdb"))), 10000);

    const FormatOutcome out = FormatDatabases(folder.folder());
    QVERIFY(out.attendanceFormatted);
    QVERIFY(!out.systemFormatted);

    holder.write("COMMIT;\n.quit\n");
    QVERIFY(holder.waitForFinished(10000));
    Tdsrc ds(folder.folder());
    QVERIFY(ds.open());
    QCOMPARE(RecorderTable(ds.att()).count(), 0);
    QCOMPARE(StaffTable(ds.src()).findByCard(777)->name, QStringLiteral("Ann"));
    QCOMPARE(ReaderTable(ds.src()).all().value(2).desc, QStringLiteral("Gate"));
}

QTEST_GUILESS_MAIN(TestDatabaseFiles)
#include "tst_databasefiles.moc"
