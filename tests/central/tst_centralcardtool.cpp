// punchkeep-central card run as a process: its checks of the options, and the
// card and rights it leaves on a throw-away central server.
#include "cardserver.h"
#include "testmain.h"

#include <QCoreApplication>
#include <QTest>

// Runs the punchkeep-central card command as a separate process. Each test judges it by exit code,
// stdout and stderr, and, where a server runs, by the rows it leaves.
class TestCentralCardTool : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void usageErrors_data();
    void usageErrors();
    void registersGrantsAndDeletes();
    void failuresExitOne();
};

void TestCentralCardTool::init()
{
    // The check runs per test, so the usage rows are skipped along with the server test.
    if (!PgCluster::available())
        QSKIP("PostgreSQL is not installed");
}

void TestCentralCardTool::usageErrors_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("message");
    // This socket path holds no server. The usage errors are expected before any connection is
    // tried, so the path is never reached.
    const QString conn = QStringLiteral("host=/nowhere");
    // Prepends the connection string and then card, so each row reads card CONNINFO followed by
    // its options.
    const auto row = [&](const char *name, QStringList options, const char *message) {
        options.prepend(conn);
        options.prepend(QStringLiteral("card"));
        QTest::newRow(name) << options << QString::fromUtf8(message);
    };
    row("no card", {QStringLiteral("--name"), QStringLiteral("Ann")}, "--card is missing");
    row("card zero", {QStringLiteral("--card"), QStringLiteral("0"), QStringLiteral("--name"), QStringLiteral("A")},
        "--card takes a card number from 1 to 16777215, not '0'");
    // Messages are matched with contains, so a row may give only part of one.
    row("card too large", {QStringLiteral("--card"), QStringLiteral("16777216"), QStringLiteral("--delete")},
        "not '16777216'");
    row("nothing to change", {QStringLiteral("--card"), QStringLiteral("5")}, "nothing to change");
    row("blank name", {QStringLiteral("--card"), QStringLiteral("5"), QStringLiteral("--name"), QStringLiteral("  ")},
        "--name takes a name that is not blank");
    row("port without station",
        {QStringLiteral("--card"), QStringLiteral("5"), QStringLiteral("--port"), QStringLiteral("1"), QStringLiteral("--allow")},
        "a right needs --station, --port and --allow or --deny together");
    // A right with --station and --port but neither --allow nor --deny gets the same message as
    // one missing --station.
    row("right without allow or deny",
        {QStringLiteral("--card"), QStringLiteral("5"), QStringLiteral("--station"), QStringLiteral("a"), QStringLiteral("--port"),
         QStringLiteral("1")},
        "a right needs --station");
    row("allow and deny",
        {QStringLiteral("--card"), QStringLiteral("5"), QStringLiteral("--allow"), QStringLiteral("--deny")},
        "--allow and --deny exclude each other");
    row("port 9",
        {QStringLiteral("--card"), QStringLiteral("5"), QStringLiteral("--station"), QStringLiteral("a"), QStringLiteral("--port"),
         QStringLiteral("9"), QStringLiteral("--allow")},
        "--port takes a port from 1 to 8, not '9'");
    row("station with a control character",
        {QStringLiteral("--card"), QStringLiteral("5"), QStringLiteral("--station"), QStringLiteral("a\tb"), QStringLiteral("--port"),
         QStringLiteral("1"), QStringLiteral("--allow")},
        "--station: the station id holds a control character");
    row("blank station",
        {QStringLiteral("--card"), QStringLiteral("5"), QStringLiteral("--station"), QStringLiteral(" "), QStringLiteral("--port"),
         QStringLiteral("1"), QStringLiteral("--deny")},
        "--station: the station id is empty");
    row("offline maybe", {QStringLiteral("--card"), QStringLiteral("5"), QStringLiteral("--offline"), QStringLiteral("maybe")},
        "--offline takes yes or no");
    row("delete and rename",
        {QStringLiteral("--card"), QStringLiteral("5"), QStringLiteral("--delete"), QStringLiteral("--name"), QStringLiteral("A")},
        "--delete takes no other change");
    row("value missing", {QStringLiteral("--card")}, "--card needs a value");
    row("unknown option", {QStringLiteral("--card"), QStringLiteral("5"), QStringLiteral("--colour"), QStringLiteral("red")},
        "no option --colour");
    // Built by hand so that the connection string is left out.
    QTest::newRow("no connection string") << QStringList{QStringLiteral("card"), QStringLiteral("--card"), QStringLiteral("5"),
                                                         QStringLiteral("--delete")}
                                          << QStringLiteral("card takes one connection string");
}

void TestCentralCardTool::usageErrors()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, message);
    // RunTool starts the named program with these arguments and returns its exit code and both
    // output streams.
    const ToolOutcome o = RunTool(QStringLiteral("punchkeep-central"), arguments);
    // Exit code 2 marks a usage error, as against 1 for a failure while running.
    QCOMPARE(o.exitCode, 2);
    QVERIFY2(o.err.contains(message), qPrintable(o.err));
    // Every usage error also prints the usage line on stderr and writes nothing to stdout.
    QVERIFY(o.err.contains(QStringLiteral("Usage: punchkeep-central card CONNINFO --card N")));
    QVERIFY(o.out.isEmpty());
}

void TestCentralCardTool::registersGrantsAndDeletes()
{
    // Only this test needs a server, so it starts its own instead of one per test.
    CardServer s;
    QVERIFY2(s.start(), qPrintable(s.errorString()));
    const QString conn = s.cluster().connInfo();
    const auto run = [&](QStringList options) {
        options.prepend(conn);
        options.prepend(QStringLiteral("card"));
        return RunTool(QStringLiteral("punchkeep-central"), options);
    };
    const auto query = [&](const char *sql) { return s.cluster().query(QString::fromUtf8(sql)); };

    // Registers card 700 with a name and one right at station gate.
    ToolOutcome o = run({QStringLiteral("--card"), QStringLiteral("700"), QStringLiteral("--name"), QStringLiteral("Ann Lee"),
                                QStringLiteral("--station"), QStringLiteral("gate"), QStringLiteral("--port"),
                                QStringLiteral("3"), QStringLiteral("--allow")});
    QCOMPARE(o.exitCode, 0);
    QCOMPARE(o.out, QStringLiteral("Card 700 saved.\n"));
    // No photo was given, yet the new card has a non-empty one.
    QCOMPARE(query("SELECT name, offline, deleted, length(photo) > 0 FROM cards"), QStringLiteral("Ann Lee|f|f|t"));
    QCOMPARE(query("SELECT station_id, port, allowed FROM rights"), QStringLiteral("gate|3|t"));

    // An offline change alone and a deny alone each succeed on the existing card without touching
    // its name.
    QCOMPARE(run({QStringLiteral("--card"), QStringLiteral("700"), QStringLiteral("--offline"), QStringLiteral("yes")}).exitCode, 0);
    QCOMPARE(run({QStringLiteral("--card"), QStringLiteral("700"), QStringLiteral("--station"), QStringLiteral("gate"),
                  QStringLiteral("--port"), QStringLiteral("3"), QStringLiteral("--deny")})
                 .exitCode,
             0);
    QCOMPARE(query("SELECT name, offline FROM cards"), QStringLiteral("Ann Lee|t"));
    // The same station and port are updated in place, so there is still one row.
    QCOMPARE(query("SELECT allowed FROM rights"), QStringLiteral("f"));

    o = run({QStringLiteral("--card"), QStringLiteral("700"), QStringLiteral("--delete")});
    QCOMPARE(o.exitCode, 0);
    QCOMPARE(o.out, QStringLiteral("Card 700 deleted.\n"));
    QCOMPARE(query("SELECT deleted FROM cards"), QStringLiteral("t"));

    // A deleted card comes back only with a name.
    o = run({QStringLiteral("--card"), QStringLiteral("700"), QStringLiteral("--offline"), QStringLiteral("no")});
    // Changing a tombstoned card without --name exits 1 and leaves the card deleted.
    QCOMPARE(o.exitCode, 1);
    QVERIFY2(o.err.contains(QStringLiteral("card 700 is not registered there; it needs a name. Nothing was changed.")),
             qPrintable(o.err));
    QCOMPARE(query("SELECT deleted FROM cards"), QStringLiteral("t"));
}

void TestCentralCardTool::failuresExitOne()
{
    // An empty directory used as the host's socket directory has no server, so connecting fails.
    QTemporaryDir empty;
    const ToolOutcome o = RunTool(QStringLiteral("punchkeep-central"), {QStringLiteral("card"), QStringLiteral("host=%1 dbname=punchkeep").arg(empty.path()),
                                                 QStringLiteral("--card"), QStringLiteral("5"), QStringLiteral("--delete")});
    // A failed connection exits 1, not 2, and writes nothing to stdout.
    QCOMPARE(o.exitCode, 1);
    QVERIFY2(o.err.contains(QStringLiteral("The central server cannot be reached: ")), qPrintable(o.err));
    QVERIFY(o.out.isEmpty());
}

PUNCHKEEP_TEST_MAIN(TestCentralCardTool, QCoreApplication)
#include "tst_centralcardtool.moc"
