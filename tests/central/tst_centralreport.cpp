// Reports read from the central history of two stations, compared with the
// same reports of local program folders holding the same rows.
#include "centralfixture.h"
#include "centralhistory.h"
#include "recordertable.h"
#include "stationfolder.h"
#include "tdsrc.h"
#include "testmain.h"
#include "timetext.h"

#include <QCoreApplication>
#include <QProcess>
#include <QRegularExpression>
#include <QSqlError>
#include <QSqlQuery>
#include <QTest>

#include <algorithm>
#include <memory>

namespace {

// One swipe as the tests hold it. It is written to the central recorder table and, unless erased,
// to a local folder.
struct CentralSwipe
{
    const char *station;
    int epoch; // last digit of the epoch's uuid
    qint64 seq;
    // Time text with milliseconds. Its fixed layout makes text order equal to time order, which
    // the sort in localFolder relies on.
    const char *time;
    int card;
    int mode;
    bool erased; // a tombstone: erased at its station
};

// Puts one digit into the last place of the uuid, so epoch must be from 0 to 9; the table uses 1,
// 2 and 3, and the cursors also use 9.
QString epochUuid(int epoch)
{
    return QStringLiteral("00000000-0000-0000-0000-00000000000%1").arg(epoch);
}

// Station A was formatted: its epoch 2 starts its numbers again at 1. Card 104
// was deleted centrally; its swipes stay in the history but name nobody.
const CentralSwipe kSwipes[] = {
    {"A", 1, 1, "2026-12-07 08:58:10.120", 101, 1, false},
    {"A", 1, 2, "2026-12-07 12:02:00.000", 101, 2, false},
    {"B", 3, 1, "2026-12-07 13:00:00.000", 101, 1, false},
    {"B", 3, 2, "2026-12-07 17:31:15.999", 101, 2, false},
    {"A", 1, 3, "2026-12-07 09:10:00.000", 102, 1, false},
    {"A", 1, 4, "2026-12-07 09:11:00.000", 102, 1, true},
    {"B", 3, 3, "2026-12-07 18:00:00.000", 102, 2, false},
    {"A", 2, 1, "2026-12-08 08:30:00.000", 101, 1, false},
    {"B", 3, 4, "2026-12-08 08:30:00.000", 103, 1, false},
    {"A", 2, 2, "2026-12-08 16:45:00.500", 101, 2, false},
    {"B", 3, 5, "2026-12-08 17:00:00.000", 103, 0, false},
    {"B", 3, 6, "2026-12-08 17:05:00.000", 103, 2, true},
    {"A", 2, 3, "2026-12-09 09:00:00.000", 104, 1, false},
    {"B", 3, 7, "2026-12-09 09:01:00.000", 102, 1, false},
    {"A", 2, 4, "2026-12-09 23:59:59.999", 102, 2, false},
};

// Longer than the local staff table holds. The local folder gets its first 28 characters, and the
// central copy is expected to cut it the same way.
const QString kLongName = QStringLiteral("Carolina Fitzgerald-Whitmore of Kent");

ToolOutcome runReport(const QStringList &arguments)
{
    return RunTool(QStringLiteral("punchkeep-report"), arguments);
}

// Runs one statement and, on failure, leaves its error text in *error. Callers stop at the first
// failure.
bool exec(QSqlDatabase db, const QString &sql, QString *error)
{
    QSqlQuery q(db);
    if (q.exec(sql))
        return true;
    *error = q.lastError().text();
    return false;
}

// A program folder holding the cards and the given stations' kept swipes, in
// the order the central history sorts them.
std::unique_ptr<StationFolder> localFolder(const QStringList &stations, QString *error)
{
    // StationFolder gives a fresh program folder, and Tdsrc opens its files so that staff and
    // recorder rows can be written.
    auto folder = std::make_unique<StationFolder>();
    Tdsrc files(folder->folder());
    const Status st = files.open();
    if (!st) {
        *error = st.errorString();
        return nullptr;
    }
    // The long name is stored already cut to 28 characters, the way the central copy writes it.
    if (!exec(files.src(),
              QStringLiteral("INSERT INTO staffs (CARDNO, NAME) VALUES (101, 'Alice Smith'), (102, 'Bob Jones'), (103, '%1')")
                  .arg(kLongName.left(28)),
              error))
        return nullptr;
    // Erased swipes are tombstones and never reach a station folder.
    QList<CentralSwipe> rows;
    for (const CentralSwipe &s : kSwipes)
        if (!s.erased && stations.contains(QLatin1String(s.station)))
            rows << s;
    // Sorted by time text, then station, epoch and seq. For example, A/2/1 and B/3/4 share 08:30
    // on 12-08, so A's swipe comes first. stable_sort keeps table order wherever all four keys
    // match.
    std::stable_sort(rows.begin(), rows.end(), [](const CentralSwipe &a, const CentralSwipe &b) {
        return std::tuple(QByteArray(a.time), QByteArray(a.station), a.epoch, a.seq)
            < std::tuple(QByteArray(b.time), QByteArray(b.station), b.epoch, b.seq);
    });
    // Appending in sorted order gives the local rows the same order the central history reports.
    RecorderTable recorder(files.att());
    for (const CentralSwipe &s : rows) {
        SwipeRow row;
        row.time = FromDbTime(QString::fromLatin1(s.time));
        // Site 255 and reader 1 match the values fillCentral writes for every swipe.
        row.site = 255;
        row.cardNo = s.card;
        row.mode = s.mode;
        row.reader = 1;
        if (!recorder.append(row)) {
            *error = recorder.errorString();
            return nullptr;
        }
    }
    return folder;
}

// The same history on the server: the cards (one deleted), the swipes and the cursors.
bool fillCentral(QSqlDatabase db, QString *error)
{
    // Card 104 is inserted and then deleted, so the server holds its swipes but no live card for
    // them. Station A has two epoch cursors. C has a cursor with nothing forwarded and no complete
    // time, which reports as nothing received yet.
    if (!exec(db,
              QStringLiteral("INSERT INTO cards (cardno, name, photo) VALUES (101, 'Alice Smith', '\\xffd8ffe0'), "
                             "(102, 'Bob Jones', NULL), (103, '%1', NULL), (104, 'Dave Gone', NULL);"
                             "DELETE FROM cards WHERE cardno = 104;"
                             "INSERT INTO station_cursor (station_id, epoch, forwarded, complete_until) VALUES "
                             "('A', '%2', 4, '2026-12-07 18:00:00'), ('A', '%3', 4, '2026-12-13 10:00:00.750'), "
                             "('B', '%4', 7, '2026-12-12 23:00:00'), ('C', '%5', 0, NULL)")
                  .arg(kLongName, epochUuid(1), epochUuid(2), epochUuid(3), epochUuid(9)),
              error))
        return false;
    QSqlQuery q(db);
    // The casts keep the epoch a uuid and the time to milliseconds. Erased rows go in too, marked
    // deleted.
    q.prepare(QStringLiteral("INSERT INTO recorder (station_id, epoch, seq, systime, site, maker, cardno, mode, reader, lock, deleted) "
                             "VALUES (:station, CAST(:epoch AS uuid), :seq, CAST(:time AS timestamp(3)), 255, 0, :card, :mode, 1, 0, :erased)"));
    // One prepared statement is rebound for each swipe, so every swipe, erased or not, reaches the
    // server.
    for (const CentralSwipe &s : kSwipes) {
        q.bindValue(QStringLiteral(":station"), QString::fromLatin1(s.station));
        q.bindValue(QStringLiteral(":epoch"), epochUuid(s.epoch));
        q.bindValue(QStringLiteral(":seq"), s.seq);
        q.bindValue(QStringLiteral(":time"), QString::fromLatin1(s.time));
        q.bindValue(QStringLiteral(":card"), s.card);
        q.bindValue(QStringLiteral(":mode"), s.mode);
        q.bindValue(QStringLiteral(":erased"), s.erased);
        if (!q.exec()) {
            *error = q.lastError().text();
            return false;
        }
    }
    return true;
}

// Covers every swipe in the table, from 12-07 to 12-09.
const QStringList kRange{QStringLiteral("--from"), QStringLiteral("2026-12-01"), QStringLiteral("--to"), QStringLiteral("2026-12-13")};

} // namespace

class TestCentralReport : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void reportsEqualLocalOnes_data();
    void reportsEqualLocalOnes();
    void copyHoldsWhatTheStationsWrote();
    void refusals_data();
    void refusals();
    void unreachableServer();
    void serverWithoutHistory_data();
    void serverWithoutHistory();

private:
    // Local folders built once and only read afterwards: one holding stations A and B merged, one
    // holding A alone.
    std::unique_ptr<StationFolder> m_union;
    std::unique_ptr<StationFolder> m_stationA;
};

void TestCentralReport::initTestCase()
{
    QString error;
    // Built in initTestCase, before the per-test skip, since the local folders need no server.
    m_union = localFolder({QStringLiteral("A"), QStringLiteral("B")}, &error);
    QVERIFY2(m_union, qPrintable(error));
    m_stationA = localFolder({QStringLiteral("A")}, &error);
    QVERIFY2(m_stationA, qPrintable(error));
}

void TestCentralReport::init()
{
    // Each test needs a central server, so each test is skipped when PostgreSQL is missing.
    if (!PgCluster::available())
        QSKIP("PostgreSQL 15 is not installed");
}

void TestCentralReport::reportsEqualLocalOnes_data()
{
    QTest::addColumn<QStringList>("arguments");
    // Adds --kind and the common date range to one word.
    const auto kind = [](const char *word) { return QStringList{QStringLiteral("--kind"), QString::fromLatin1(word)} + kRange; };
    QTest::newRow("time logs detail") << kRange;
    QTest::newRow("first in, last out detail") << QStringList{QStringLiteral("--records"), QStringLiteral("inout")} + kRange;
    QTest::newRow("attendance") << kind("attendance");
    QTest::newRow("two-session attendance") << kind("attendance2");
    QTest::newRow("first in, last out workbook") << kind("filo") + QStringList{QStringLiteral("--xlsx"), QStringLiteral("FILE")};
    QTest::newRow("attendance table export") << QStringList{QStringLiteral("--export-text"), QStringLiteral("FILE")};
    QTest::newRow("time logs") << kind("timelogs");
    QTest::newRow("total hours") << kind("totalhours");
    QTest::newRow("one person by card") << QStringList{QStringLiteral("--person"), QStringLiteral("103")} + kRange;
    // This row gives its own --date and no range.
    QTest::newRow("who was in") << QStringList{QStringLiteral("--kind"), QStringLiteral("who"), QStringLiteral("--date"),
                                               QStringLiteral("2026-12-08")};
}

void TestCentralReport::reportsEqualLocalOnes()
{
    QFETCH(QStringList, arguments);
    CentralServer server(QStringLiteral("report"));
    // A fresh server for each row, with the schema made and the swipes, cards and cursors filled
    // in.
    QVERIFY2(server.start(CentralServer::Schema::Made), qPrintable(server.errorString()));
    QString error;
    QVERIFY2(fillCentral(server.db(), &error), qPrintable(error));
    const QString conninfo = server.cluster().connInfo();

    // Each case pairs central options with the local folder holding the same stations, and with
    // the exact stderr the central run must print. Without --stations, every station with a cursor
    // is listed, C included.
    const QList<std::tuple<QStringList, StationFolder *, QString>> cases{
        {{}, m_union.get(),
         QStringLiteral("Station A: complete up to 2026-12-13 10:00:00\nStation B: complete up to 2026-12-12 23:00:00\n"
                        "Station C: nothing received yet\n")},
        {{QStringLiteral("--stations"), QStringLiteral("A")}, m_stationA.get(),
         QStringLiteral("Station A: complete up to 2026-12-13 10:00:00\n")},
    };
    // A report written to a file is compared by the file's bytes.
    QTemporaryDir files;
    const auto withFile = [&arguments](const QString &path) {
        QStringList a = arguments;
        // The anchored pattern swaps only an argument that is exactly FILE.
        a.replaceInStrings(QRegularExpression(QStringLiteral("^FILE$")), path);
        return a;
    };
    const auto written = [](const QString &path) {
        QFile f(path);
        // A missing or unreadable file reads as empty bytes.
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    };
    for (const auto &[stations, folder, completeness] : cases) {
        // Both cases use the same two paths, and each run rewrites its file.
        const QString localFile = files.filePath(QStringLiteral("local"));
        const QString centralFile = files.filePath(QStringLiteral("central"));
        const ToolOutcome local = runReport(QStringList{QStringLiteral("--folder"), folder->folder()} + withFile(localFile));
        QVERIFY2(local.exitCode == 0, qPrintable(local.err));
        // Guards against both sides passing by producing nothing.
        QVERIFY(!local.out.isEmpty() || !written(localFile).isEmpty());
        const ToolOutcome central = runReport(QStringList{QStringLiteral("--central"), conninfo} + stations + withFile(centralFile));
        QVERIFY2(central.exitCode == 0, qPrintable(central.err));
        // Stdout must match exactly. Stderr is compared only for the central run, which reports
        // station completeness there.
        QCOMPARE(central.out, local.out);
        // Station A shows the time from its epoch 2 cursor, with the milliseconds dropped.
        QCOMPARE(central.err, completeness);
        QCOMPARE(written(centralFile), written(localFile));
    }
}

void TestCentralReport::copyHoldsWhatTheStationsWrote()
{
    CentralServer server(QStringLiteral("copy"));
    QVERIFY2(server.start(CentralServer::Schema::Made), qPrintable(server.errorString()));
    QString error;
    QVERIFY2(fillCentral(server.db(), &error), qPrintable(error));

    QTemporaryDir target;
    // Stations are asked for in the order B, Z, A. The completeness lines come back in that order,
    // Z included, though the server has no cursor for it.
    CentralHistory history(server.db(), {QStringLiteral("B"), QStringLiteral("Z"), QStringLiteral("A")});
    const std::optional<CentralHistoryCopy> copy =
        history.copyInto(qEnvironmentVariable("PUNCHKEEP_BIN_DIR"), target.path());
    QVERIFY2(copy, qPrintable(history.errorString()));
    // 13 swipes are the 15 in the table less the two erased ones, card 104's swipe included. The 3
    // cards leave out the deleted card 104.
    QCOMPARE(copy->swipes, qint64(13));
    QCOMPARE(copy->cards, qint64(3));
    QStringList said;
    for (const StationCompleteness &s : copy->stations)
        said << s.describe();
    QCOMPARE(said, (QStringList{QStringLiteral("Station B: complete up to 2026-12-12 23:00:00"),
                                QStringLiteral("Station Z: not known to the server"),
                                QStringLiteral("Station A: complete up to 2026-12-13 10:00:00")}));

    // The files read like a station's: its time text, the name cut to the
    // table's width, the photo kept.
    Tdsrc files(target.path());
    QVERIFY(files.open());
    QSqlQuery q(files.att());
    // Card 101's swipes span both stations and both of A's epochs. Ordered by SEQ they come out in
    // time order, so the copy numbers the swipes by time.
    QVERIFY(q.exec(QStringLiteral("SELECT group_concat(SYSTIME || '/' || CARDNO || '/' || MODE, ' ') FROM "
                                  "(SELECT * FROM recorder WHERE CARDNO = 101 ORDER BY SEQ)")));
    QVERIFY(q.next());
    QCOMPARE(q.value(0).toString(),
             QStringLiteral("2026-12-07 08:58:10.120/101/1 2026-12-07 12:02:00.000/101/2 2026-12-07 13:00:00.000/101/1 "
                            "2026-12-07 17:31:15.999/101/2 2026-12-08 08:30:00.000/101/1 2026-12-08 16:45:00.500/101/2"));
    q.finish();
    QSqlQuery s(files.src());
    QVERIFY(s.exec(QStringLiteral("SELECT CARDNO, NAME, hex(PHOTO) FROM staffs ORDER BY CARDNO")));
    QStringList staff;
    while (s.next())
        staff << s.value(0).toString() + QLatin1Char('/') + s.value(1).toString() + QLatin1Char('/') + s.value(2).toString();
    // The photo bytes come through as stored, and a NULL photo reads as empty hex.
    QCOMPARE(staff, (QStringList{QStringLiteral("101/Alice Smith/FFD8FFE0"), QStringLiteral("102/Bob Jones/"),
                                 QStringLiteral("103/") + kLongName.left(28) + QLatin1Char('/')}));
    s.finish();
    files.close();

    // A folder with files of its own is never written into.
    CentralHistory again(server.db(), {});
    QVERIFY(!again.copyInto(qEnvironmentVariable("PUNCHKEEP_BIN_DIR"), target.path()));
    // The refusal names the file that is already there.
    QVERIFY2(again.errorString().contains(QLatin1String("holds attend.mdb already")), qPrintable(again.errorString()));
}

void TestCentralReport::refusals_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("message");

    // Each row runs against a filled server and expects the given exit code with nothing on
    // stdout.
    QTest::newRow("a station the server does not know")
        << QStringList{QStringLiteral("--stations"), QStringLiteral("A,Q")} << 2
        << QStringLiteral("--stations: the server knows no station Q");
    QTest::newRow("central and a folder") << QStringList{QStringLiteral("--folder"), QStringLiteral("/tmp")} << 2
                                          << QStringLiteral("--central and --folder cannot be combined");
    // A list that splits into no names is refused.
    QTest::newRow("no station named") << QStringList{QStringLiteral("--stations"), QStringLiteral(",")} << 2
                                      << QStringLiteral("--stations: no station named");
}

void TestCentralReport::refusals()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, exitCode);
    QFETCH(QString, message);
    CentralServer server(QStringLiteral("refusals"));
    QVERIFY2(server.start(CentralServer::Schema::Made), qPrintable(server.errorString()));
    QString error;
    QVERIFY2(fillCentral(server.db(), &error), qPrintable(error));
    // --central comes first, then the row's options, then the date range.
    const ToolOutcome o = runReport(QStringList{QStringLiteral("--central"), server.cluster().connInfo()} + arguments + kRange);
    QCOMPARE(o.exitCode, exitCode);
    QVERIFY2(o.err.contains(message), qPrintable(o.err));
    QVERIFY(o.out.isEmpty());
}

void TestCentralReport::unreachableServer()
{
    QTemporaryDir nowhere;
    // An empty directory used as the socket host has no server, so the tool exits 1 with a message
    // naming the host.
    ToolOutcome o = runReport(QStringList{QStringLiteral("--central"), QStringLiteral("host=%1 dbname=punchkeep").arg(nowhere.path())} + kRange);
    QCOMPARE(o.exitCode, 1);
    QVERIFY2(o.err.startsWith(QLatin1String("punchkeep-report: cannot connect to ") + nowhere.path()), qPrintable(o.err));
    QVERIFY(o.out.isEmpty());

    // Without --central, --stations is a usage error and exits 2.
    o = runReport(QStringList{QStringLiteral("--stations"), QStringLiteral("A")} + kRange);
    QCOMPARE(o.exitCode, 2);
    QVERIFY2(o.err.contains(QLatin1String("--stations applies to --central only")), qPrintable(o.err));
}

void TestCentralReport::serverWithoutHistory_data()
{
    QTest::addColumn<bool>("schema");
    QTest::addColumn<QString>("change");
    QTest::addColumn<QString>("message");

    // An empty database with no central tables at all.
    QTest::newRow("no central schema") << false << QString() << QStringLiteral("holds no central history that can be read");
    // One above kCurrent, so the tool meets a schema newer than it reads.
    const int newer = CentralSchema::kCurrent + 1;
    QTest::newRow("a newer central schema")
        << true << QStringLiteral("UPDATE punchkeep_schema SET version = %1").arg(newer)
        << QStringLiteral("version %1; this program reads versions up to %2").arg(newer).arg(CentralSchema::kCurrent);
}

void TestCentralReport::serverWithoutHistory()
{
    QFETCH(bool, schema);
    QFETCH(QString, change);
    QFETCH(QString, message);
    CentralServer server(QStringLiteral("without"));
    // Empty starts a server without the central tables. Made creates them, and the row's change
    // may then alter the schema version.
    QVERIFY2(server.start(schema ? CentralServer::Schema::Made : CentralServer::Schema::Empty), qPrintable(server.errorString()));
    if (!change.isEmpty())
        QVERIFY(server.cluster().psql(change));
    const ToolOutcome o = runReport(QStringList{QStringLiteral("--central"), server.cluster().connInfo()} + kRange);
    // Both cases exit 1, with the reason on stderr and nothing on stdout.
    QCOMPARE(o.exitCode, 1);
    QVERIFY2(o.err.contains(message), qPrintable(o.err));
    QVERIFY(o.out.isEmpty());
}

PUNCHKEEP_TEST_MAIN(TestCentralReport, QCoreApplication)

#include "tst_centralreport.moc"
