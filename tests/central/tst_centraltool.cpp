// punchkeep-central run as a process against throw-away clusters: what it
// says, and its exit codes.
#include "centralfixture.h"
#include "testmain.h"

#include <QCoreApplication>
#include <QProcess>
#include <QRegularExpression>
#include <QTest>

namespace {

// Runs the central tool with the given arguments and returns its exit code together with its
// standard output and error text.
ToolOutcome runCentral(const QStringList &arguments)
{
    return RunTool(QStringLiteral("punchkeep-central"), arguments);
}

// A lowercase UUID pattern, used to pick the site id out of init's message.
const QRegularExpression kUuid(QStringLiteral("[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}"));

} // namespace

class TestCentralTool : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void usageErrors_data();
    void usageErrors();
    void unreachableServerFails();
    void initUpgradeAndCurrent();
    void newerSchemaRefused();
    void statusShowsEachStationsEpochs();
};

void TestCentralTool::init()
{
    if (!PgCluster::available())
        QSKIP("PostgreSQL 15 is not installed");
}

// Each row pairs arguments that are wrong before any connection is made with a text the error
// output must contain.
void TestCentralTool::usageErrors_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("message");

    QTest::newRow("no command") << QStringList{} << QStringLiteral("Usage: punchkeep-central COMMAND");
    QTest::newRow("unknown command") << QStringList{QStringLiteral("drop"), QStringLiteral("host=/tmp")}
                                     << QStringLiteral("no command 'drop'");
    QTest::newRow("no connection string") << QStringList{QStringLiteral("init")}
                                          << QStringLiteral("init takes one argument, the connection string");
    QTest::newRow("two connection strings")
        << QStringList{QStringLiteral("status"), QStringLiteral("host=/tmp"), QStringLiteral("host=/tmp")}
        << QStringLiteral("status takes one argument");
    QTest::newRow("no connection string but a word")
        << QStringList{QStringLiteral("upgrade"), QStringLiteral("nonsense")} << QStringLiteral("'nonsense' is no connection string");
}

void TestCentralTool::usageErrors()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, message);
    const ToolOutcome o = runCentral(arguments);
    // Usage errors exit with 2 and write nothing to standard output.
    QCOMPARE(o.exitCode, 2);
    QVERIFY2(o.err.contains(message), qPrintable(o.err));
    QVERIFY(o.out.isEmpty());
}

void TestCentralTool::unreachableServerFails()
{
    // An empty temporary folder used as the host has no server socket. status must exit with 1 and
    // name the folder in its message.
    QTemporaryDir empty;
    const ToolOutcome o = runCentral({QStringLiteral("status"), QStringLiteral("host=%1 dbname=punchkeep").arg(empty.path())});
    QCOMPARE(o.exitCode, 1);
    QVERIFY2(o.err.contains(QLatin1String("cannot connect to ") + empty.path()), qPrintable(o.err));
}

void TestCentralTool::initUpgradeAndCurrent()
{
    PgCluster c;
    QVERIFY2(c.start(), qPrintable(c.errorString()));

    // upgrade on a cluster with no schema is refused with exit 1, before init has made anything.
    ToolOutcome o = runCentral({QStringLiteral("upgrade"), c.connInfo()});
    QCOMPARE(o.exitCode, 1);
    QVERIFY2(o.err.contains(QLatin1String("no central schema")), qPrintable(o.err));

    o = runCentral({QStringLiteral("init"), c.connInfo()});
    QCOMPARE(o.exitCode, 0);
    // init reports creation with the current version, then the site id, which kUuid picks out.
    QVERIFY2(o.out.startsWith(QStringLiteral("Created the central schema, version %1, site ").arg(CentralSchema::kCurrent)),
             qPrintable(o.out));
    const QString site = kUuid.match(o.out).captured();
    QVERIFY(!site.isEmpty());
    // The printed site must be the one stored in the version row.
    QCOMPARE(c.query(QStringLiteral("SELECT site FROM punchkeep_schema")), site);

    // On a current schema, init and upgrade both succeed and print the same current line with the
    // same site.
    for (const QString &command : {QStringLiteral("init"), QStringLiteral("upgrade")}) {
        o = runCentral({command, c.connInfo()});
        QCOMPARE(o.exitCode, 0);
        QCOMPARE(o.out, QStringLiteral("The central schema is current, version %1, site %2.\n").arg(CentralSchema::kCurrent).arg(site));
    }

    // With no station cursors, status prints the schema line and then one line saying nothing was
    // sent.
    o = runCentral({QStringLiteral("status"), c.connInfo()});
    QCOMPARE(o.exitCode, 0);
    QCOMPARE(o.out, QStringLiteral("Schema version %1, site %2\nNo station has sent anything yet.\n")
                         .arg(CentralSchema::kCurrent)
                         .arg(site));
}

void TestCentralTool::newerSchemaRefused()
{
    PgCluster c;
    QVERIFY2(c.start(), qPrintable(c.errorString()));
    QCOMPARE(runCentral({QStringLiteral("init"), c.connInfo()}).exitCode, 0);
    // Every command, status included, exits with 1 on a newer version and names both versions.
    // None of them writes the version back.
    QVERIFY(c.psql(QStringLiteral("UPDATE punchkeep_schema SET version = 99")));
    for (const QString &command : {QStringLiteral("init"), QStringLiteral("upgrade"), QStringLiteral("status")}) {
        const ToolOutcome o = runCentral({command, c.connInfo()});
        QCOMPARE(o.exitCode, 1);
        QVERIFY2(o.err.contains(QLatin1String("version 99")) && o.err.contains(QStringLiteral("up to %1").arg(CentralSchema::kCurrent)), qPrintable(o.err));
    }
    QCOMPARE(c.query(QStringLiteral("SELECT version FROM punchkeep_schema")), QStringLiteral("99"));
}

void TestCentralTool::statusShowsEachStationsEpochs()
{
    PgCluster c;
    QVERIFY2(c.start(), qPrintable(c.errorString()));
    QCOMPARE(runCentral({QStringLiteral("init"), c.connInfo()}).exitCode, 0);
    // Station A was formatted once: its old epoch and its new one. B connected but sent nothing.
    QVERIFY2(c.psql(QStringLiteral(
                 "INSERT INTO station_cursor (station_id, epoch, forwarded, complete_until, last_sync, clock_offset_ms) VALUES "
                 "('A', '00000000-0000-0000-0000-00000000000a', 3, '2026-12-01 17:00:00', '2026-12-01 17:00:05+00', 40),"
                 "('A', '00000000-0000-0000-0000-0000000000a2', 1, '2026-12-13 10:00:00.250', '2026-12-13 10:00:01+00', -1500),"
                 "('B', '00000000-0000-0000-0000-00000000000b', 0, NULL, NULL, NULL);"
                 "INSERT INTO recorder (station_id, epoch, seq, systime, cardno, deleted) VALUES "
                 "('A', '00000000-0000-0000-0000-00000000000a', 1, '2026-12-01 09:00:00', 7, false),"
                 "('A', '00000000-0000-0000-0000-00000000000a', 2, '2026-12-01 12:00:00', 7, true),"
                 "('A', '00000000-0000-0000-0000-00000000000a', 3, '2026-12-01 13:00:00', 7, false),"
                 "('A', '00000000-0000-0000-0000-0000000000a2', 1, '2026-12-13 09:00:00', 8, false)")),
             qPrintable(c.errorString()));
    // status exits with 0 here because the schema is current.
    const ToolOutcome o = runCentral({QStringLiteral("status"), c.connInfo()});
    QCOMPARE(o.exitCode, 0);
    // The first line holds the schema and site and is skipped, and the final empty element comes
    // from the newline after the last line.
    const QStringList lines = o.out.split(QLatin1Char('\n'));
    // Each cursor gets its own line. Erased rows are left out of the count but stated, so three
    // rows with one erased read "2 row(s) (1 erased)". The mark is shown to the second and the
    // last sync without its zone. A cursor with NULLs reads "nothing complete yet, never
    // synchronised".
    QCOMPARE(lines.mid(1),
             (QStringList{QStringLiteral("Station A, epoch 00000000-0000-0000-0000-00000000000a: 2 row(s) (1 erased), "
                                         "complete up to 2026-12-01 17:00:00, last sync 2026-12-01 17:00:05, clock offset 40 ms"),
                          QStringLiteral("Station A, epoch 00000000-0000-0000-0000-0000000000a2: 1 row(s), "
                                         "complete up to 2026-12-13 10:00:00, last sync 2026-12-13 10:00:01, clock offset -1500 ms"),
                          QStringLiteral("Station B, epoch 00000000-0000-0000-0000-00000000000b: 0 row(s), "
                                         "nothing complete yet, never synchronised"),
                          QString()}));
}

PUNCHKEEP_TEST_MAIN(TestCentralTool, QCoreApplication)

#include "tst_centraltool.moc"
