/*
 * Runs end-to-end tests in which one or two station processes, each wrapped by SiteStation,
 * forward swipes to a fresh PgCluster and follow card rights from it; every test builds its own
 * cluster. Each test starts the cluster and then the stations, and waits for log lines before
 * acting. It then drives swipes through the simulated reader and checks both the door's answers
 * and what the server holds. converged() is the shared yardstick: a station counts as caught up
 * only when its outbox is empty and the server's rows for its current epoch equal its local rows.
 * Stations are stopped explicitly so their exit code is checked.
 */
#include "pgcluster.h"
#include "testmain.h"
#include "twostations.h"

#include <QCoreApplication>

// Two stations of one site, each its own process, against one throw-away
// PostgreSQL cluster: what the server goes through never reaches the doors,
// and every station's history arrives whole, once.
class TestTwoStations : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init();
    void historyArrivesOnceThroughOutages_data();
    void historyArrivesOnceThroughOutages();
    void rightGrantedOrRevokedCentrallyReachesTheDoor();
    void workgroupMadeCentrallyReachesTheOtherStationsReports();
    void formattedStationStartsANewEpoch();
    void offlineBacklogDrainsInOrder();
    void fileFromAnOlderCopyOverwritesNothing();

private:
    // Waits until the server holds exactly the station's rows.
    static bool converged(PgCluster &cluster, SiteStation &station, int ms = 60000);
};

namespace {

// Immediate and Fast stop the server with pg_ctl's modes of the same name. Terminate ends the
// client sessions while the server keeps running. Freeze halts every server process with SIGSTOP
// for about five seconds.
enum class Outage { Immediate, Fast, Terminate, Freeze };

} // namespace

// Registers Outage with the meta-type system so QTest::addColumn and QFETCH can carry it as a data
// column.
Q_DECLARE_METATYPE(Outage)

void TestTwoStations::init()
{
    // Runs before every test function, so each one is skipped rather than failed where initdb is
    // not at PgCluster's fixed path.
    if (!PgCluster::available())
        QSKIP("PostgreSQL server binaries are not installed");
}

bool TestTwoStations::converged(PgCluster &cluster, SiteStation &station, int ms)
{
    QElapsedTimer clock;
    clock.start();
    for (;;) {
        const QString epoch = station.epoch();
        // All three must hold at once. An empty epoch means none could be read from the station's
        // central_link, so there is nothing to compare yet. outboxWaiting() gives -1 when it
        // cannot read, which also keeps the loop waiting. The full row lists are compared, not
        // their counts, so altered or doubled rows fail too.
        if (!epoch.isEmpty() && station.outboxWaiting() == 0 && centralRows(cluster, station.id(), epoch) == station.localRows())
            return true;
        if (clock.elapsed() > ms)
            return false;
        // qWait keeps the event loop running between polls; with the default 60000 ms that is
        // about 300 tries before giving up.
        QTest::qWait(200);
    }
}

void TestTwoStations::historyArrivesOnceThroughOutages_data()
{
    QTest::addColumn<Outage>("outage");
    QTest::newRow("server killed (immediate stop)") << Outage::Immediate;
    QTest::newRow("server stopped fast") << Outage::Fast;
    QTest::newRow("sessions terminated") << Outage::Terminate;
    QTest::newRow("server frozen for 5 s") << Outage::Freeze;
}

void TestTwoStations::historyArrivesOnceThroughOutages()
{
    QFETCH(Outage, outage);
    PgCluster cluster;
    QVERIFY2(cluster.start(), qPrintable(cluster.errorString()));
    SiteStation a(QStringLiteral("north"), cluster);
    SiteStation b(QStringLiteral("south"), cluster);
    QVERIFY(a.start());
    QVERIFY(b.start());
    QVERIFY(a.waitForLog(QStringLiteral("central server connected"), 30000));
    QVERIFY(b.waitForLog(QStringLiteral("central server connected"), 30000));

    // Longest door answer in ms over both stations; only the Freeze case resets and checks it.
    qint64 slowest = 0;
    // Alternates stations, so each card number goes to both north and south. swipes(0, 40) sends
    // cards 1000..1039 to each, 80 swipes in all. Returns false at the first swipe that gets no
    // answer within its 10 s default.
    auto swipes = [&](int first, int count) {
        for (int i = 0; i < count; ++i) {
            for (SiteStation *s : {&a, &b}) {
                const qint64 took = s->swipe(1000 + first + i);
                if (took < 0)
                    return false;
                slowest = qMax(slowest, took);
            }
        }
        return true;
    };
    // History the server should already hold before the outage hits.
    QVERIFY(swipes(0, 40));
    switch (outage) {
    case Outage::Immediate:
    case Outage::Fast:
        // immediate ends the server without a clean shutdown; fast ends sessions and shuts down
        // cleanly.
        QVERIFY(cluster.stopServer(outage == Outage::Immediate ? QStringLiteral("immediate") : QStringLiteral("fast")));
        // Cards 1040..1079 are swiped with no server at all, so they can only queue in each
        // station's outbox.
        QVERIFY(swipes(40, 40));
        // The operator learns why nothing goes up, and how much waits.
        QVERIFY(a.waitForLog(QStringLiteral("central server not reachable: "), 20000));
        QVERIFY2(cluster.startServer(), qPrintable(cluster.errorString()));
        break;
    case Outage::Terminate:
        // The server stays up, so each station must notice its dropped session and reconnect on
        // its own.
        QVERIFY(cluster.terminateClients());
        QVERIFY(swipes(40, 40));
        break;
    case Outage::Freeze: {
        cluster.freeze();
        QElapsedTimer frozen;
        frozen.start();
        // Reset so slowest reflects only answers given while the server hangs.
        slowest = 0;
        int n = 40;
        bool reloaded = false;
        // One round per pass until five seconds are up, so the card numbers run on from 1040 for
        // as many rounds as fit.
        while (frozen.elapsed() < 5000) {
            QVERIFY(swipes(n, 1));
            ++n;
            // Settings read again meanwhile: the link starts anew without waiting for the silent server.
            if (!reloaded && frozen.elapsed() > 1000) {
                ::kill(pid_t(a.process().processId()), SIGHUP);
                // Set once, so north gets a single SIGHUP a little after the first second of the
                // freeze.
                reloaded = true;
            }
        }
        // Thawed before the checks of this case, so the remaining swipes and convergence run
        // against a live server.
        cluster.thaw();
        QVERIFY(reloaded && a.waitForLog(QStringLiteral("settings read again"), 10000));
        // Doors answered as ever while the server hung: the bound only says
        // nothing waited for the server (its watchdog cuts calls at 5 s).
        QVERIFY2(slowest < 1500, qPrintable(QStringLiteral("slowest answer while frozen: %1 ms").arg(slowest)));
        break;
    }
    }
    // Cards 1200..1219 come after every outage kind: fresh history that must go up once the link
    // is back.
    QVERIFY(swipes(200, 20));
    QVERIFY2(converged(cluster, a), qPrintable(a.log()));
    QVERIFY2(converged(cluster, b), qPrintable(b.log()));
    // Nothing twice, nothing of one station under the other's name.
    QCOMPARE(cluster.query(QStringLiteral("SELECT count(*) FROM recorder")).toInt(),
             a.localRows().size() + b.localRows().size());
    // stop() sends SIGTERM and needs exit code 0, so a station that crashed during the outage
    // fails here.
    QVERIFY(a.stop());
    QVERIFY(b.stop());
}

void TestTwoStations::rightGrantedOrRevokedCentrallyReachesTheDoor()
{
    PgCluster cluster;
    QVERIFY2(cluster.start(), qPrintable(cluster.errorString()));
    SiteStation a(QStringLiteral("north"), cluster);
    SiteStation b(QStringLiteral("south"), cluster);
    QVERIFY(a.start());
    QVERIFY(b.start());
    // Both lines must appear before the grant, so the change is made while south is already
    // following.
    QVERIFY(b.waitForLog(QStringLiteral("following cards and rights"), 30000));
    QVERIFY(b.waitForLog(QStringLiteral("central server connected"), 30000));

    // Granted at the site for station south, port 1, as the card editor of any station writes it.
    QVERIFY(cluster.psql(QStringLiteral("BEGIN; INSERT INTO cards (cardno, name) VALUES (777, 'Ann %1 Lee'); "
                                        "INSERT INTO rights (cardno, station_id, port, allowed) VALUES (777, 'south', 1, true); "
                                        "COMMIT")));
    // localRight() reads COM1 of staffs: 1 allowed, 0 denied, -1 no row for the card, -2 file not
    // opened.
    QTRY_COMPARE_WITH_TIMEOUT(b.localRight(777), 1, 2000);
    QVERIFY(b.swipe(777) >= 0);
    // A grant's answer only starts with "~Y", so just the prefix is checked, while denials are
    // compared whole.
    QVERIFY2(b.lastAnswer().startsWith("~Y"), b.lastAnswer().constData());
    // The other station got the card but no right of its own.
    QTRY_COMPARE_WITH_TIMEOUT(a.localRight(777), 0, 2000);
    QVERIFY(a.swipe(777) >= 0);
    QCOMPARE(a.lastAnswer(), QByteArray("~N"));

    QVERIFY(cluster.psql(QStringLiteral("UPDATE rights SET allowed = false WHERE cardno = 777 AND station_id = 'south'")));
    QTRY_COMPARE_WITH_TIMEOUT(b.localRight(777), 0, 2000);
    QVERIFY(b.swipe(777) >= 0);
    QCOMPARE(b.lastAnswer(), QByteArray("~N"));

    // A change made while the follower's session is gone: notices are lost,
    // the poll after its reconnect brings it.
    QVERIFY(cluster.terminateClients());
    QVERIFY(cluster.psql(QStringLiteral("UPDATE rights SET allowed = true WHERE cardno = 777 AND station_id = 'south'")));
    // The wider 10 s bound leaves room for south's reconnect and the poll that follows it.
    QTRY_COMPARE_WITH_TIMEOUT(b.localRight(777), 1, 10000);

    // A card deleted at the site is unknown at every door.
    QVERIFY(cluster.psql(QStringLiteral("DELETE FROM cards WHERE cardno = 777")));
    // -1 on both stations means the card's staffs row is gone everywhere, not just turned off.
    QTRY_COMPARE_WITH_TIMEOUT(b.localRight(777), -1, 2000);
    QTRY_COMPARE_WITH_TIMEOUT(a.localRight(777), -1, 2000);
    QVERIFY(b.swipe(777) >= 0);
    // "~-" is the door's answer for a card it does not know.
    QCOMPARE(b.lastAnswer(), QByteArray("~-"));
    QVERIFY(a.stop());
    QVERIFY(b.stop());
}

void TestTwoStations::workgroupMadeCentrallyReachesTheOtherStationsReports()
{
    PgCluster cluster;
    QVERIFY2(cluster.start(), qPrintable(cluster.errorString()));
    SiteStation b(QStringLiteral("south"), cluster);
    QVERIFY(b.start());
    QVERIFY(b.waitForLog(QStringLiteral("central server connected"), 30000));

    // As another station's workgroup editor and member dialog write them; the
    // session spans the day, so the report lists it whenever this runs.
    QVERIFY(cluster.psql(QStringLiteral(
        "WITH g AS (INSERT INTO workgroups (name) VALUES ('Allday') RETURNING id), "
        "t AS (INSERT INTO workgroup_times (workgroup_id, timefrom, timeto, descx, day) "
        "SELECT id, '1899-12-30 00:00:00.000', '1899-12-30 23:59:00.000', 'Whole day', 127 FROM g), "
        "c AS (INSERT INTO cards (cardno, name, timegrp) SELECT 777, 'Ann', id FROM g) "
        "INSERT INTO rights (cardno, station_id, port, allowed) VALUES (777, 'south', 1, true)")));
    // Read back because the server assigns the ids; with one group and one session each query
    // returns a single id.
    const QString group = cluster.query(QStringLiteral("SELECT id FROM workgroups"));
    const QString session = cluster.query(QStringLiteral("SELECT id FROM workgroup_times"));
    // Polled because the group reaches south asynchronously; staffs.TIMEGRP of card 777 must carry
    // the server's id.
    QTRY_COMPARE_WITH_TIMEOUT(b.systemRows(QStringLiteral("SELECT TIMEGRP FROM staffs WHERE CARDNO = 777")), group, 5000);
    // idtbl and timetbl in sysdat.mdb must mirror workgroups and workgroup_times, with ids and
    // fields joined by '|'.
    QCOMPARE(b.systemRows(QStringLiteral("SELECT id, descx FROM idtbl")), group + QStringLiteral("|Allday"));
    QCOMPARE(b.systemRows(QStringLiteral("SELECT rowid, id, descx, day FROM timetbl")),
             session + QLatin1Char('|') + group + QStringLiteral("|Whole day|127"));
    QTRY_COMPARE_WITH_TIMEOUT(b.localRight(777), 1, 5000);
    QVERIFY(b.swipe(777) >= 0);

    // The same ISO date is used for both --from and --to, so the report covers just today.
    const QString today = QDate::currentDate().toString(Qt::ISODate);
    QProcess report;
    report.start(QString::fromLocal8Bit(qgetenv("PUNCHKEEP_BIN_DIR")) + QStringLiteral("/punchkeep-report"),
                 {QStringLiteral("--folder"), b.folder(), QStringLiteral("--kind"), QStringLiteral("schedule"),
                  QStringLiteral("--from"), today, QStringLiteral("--to"), today, QStringLiteral("--workgroup"),
                  QStringLiteral("Allday")});
    QVERIFY(report.waitForFinished(60000));
    const QString out = QString::fromUtf8(report.readAllStandardOutput());
    // stderr is read only on failure, to show why the report exited non-zero.
    QVERIFY2(report.exitCode() == 0, qPrintable(QString::fromUtf8(report.readAllStandardError())));
    // The member line and the session's span must both appear; 00:00-23:59 comes from the times
    // inserted above.
    QVERIFY2(out.contains(QStringLiteral("[777] Ann - Allday")) && out.contains(QStringLiteral("00:00-23:59")),
             qPrintable(out));
    QVERIFY(b.stop());
}

void TestTwoStations::formattedStationStartsANewEpoch()
{
    PgCluster cluster;
    QVERIFY2(cluster.start(), qPrintable(cluster.errorString()));
    SiteStation a(QStringLiteral("north"), cluster);
    QVERIFY(a.start());
    for (int i = 0; i < 5; ++i)
        QVERIFY(a.swipe(500 + i) >= 0);
    QVERIFY(converged(cluster, a));
    // The first epoch, kept to check afterwards that its rows survive on the server.
    const QString before = a.epoch();
    QVERIFY(a.stop());

    // A format puts the blank copy in place: the SEQs start again under a new epoch.
    QVERIFY(QFile::remove(a.folder() + QStringLiteral("/attend.mdb")));
    // Results not checked, since these companion files need not exist when the station has
    // stopped.
    QFile::remove(a.folder() + QStringLiteral("/attend.mdb-wal"));
    QFile::remove(a.folder() + QStringLiteral("/attend.mdb-shm"));
    QVERIFY(a.start());
    for (int i = 0; i < 5; ++i)
        QVERIFY(a.swipe(600 + i) >= 0);
    QVERIFY(converged(cluster, a));
    QVERIFY(a.epoch() != before);
    // The old epoch keeps its 5 rows and the new one adds 5, so north totals 10 and nothing was
    // replaced.
    QCOMPARE(centralRows(cluster, QStringLiteral("north"), before).size(), 5);
    QCOMPARE(cluster.query(QStringLiteral("SELECT count(*) FROM recorder WHERE station_id = 'north'")).toInt(), 10);
    QVERIFY(a.stop());
}

void TestTwoStations::offlineBacklogDrainsInOrder()
{
    PgCluster cluster;
    QVERIFY2(cluster.start(), qPrintable(cluster.errorString()));
    SiteStation a(QStringLiteral("north"), cluster);
    QVERIFY(a.start());
    QVERIFY(a.waitForLog(QStringLiteral("central server connected"), 30000));
    // Stopped before the direct inserts, so every row written below can only wait in the outbox.
    QVERIFY(cluster.stopServer(QStringLiteral("fast")));

    // Ten thousand swipes stored while the server is away, as the door stores them.
    {
        Tdsrc ds(a.folder());
        QVERIFY(ds.open());
        QSqlQuery q(ds.att());
        // BEGIN IMMEDIATE takes the write lock up front, and a single transaction covers all 10000
        // inserts.
        QVERIFY(q.exec(QStringLiteral("BEGIN IMMEDIATE")));
        QVERIFY(q.prepare(QStringLiteral("INSERT INTO recorder (SYSTIME, SITE, MAKER, CARDNO, MODE, READER, LOCK) "
                                         "VALUES (?, 255, 0, ?, 1, 1, 0)")));
        // Rows are 2000 ms apart from 20000 s ago: row 9999 lands 19998 s later, just before now.
        const QDateTime start = QDateTime::currentDateTime().addSecs(-20000);
        for (int i = 0; i < 10000; ++i) {
            q.addBindValue(start.addMSecs(qint64(i) * 2000).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz")));
            // Cards cycle through 2000..2299.
            q.addBindValue(2000 + i % 300);
            QVERIFY(q.exec());
        }
        QVERIFY(QSqlQuery(ds.att()).exec(QStringLiteral("COMMIT")));
    }
    // At least 10000 rows must be waiting before the server returns, so all of them go up as one
    // backlog.
    QVERIFY(a.outboxWaiting() >= 10000);
    QVERIFY2(cluster.startServer(), qPrintable(cluster.errorString()));
    // The door answers while the backlog drains.
    qint64 slowest = 0;
    // Swiped right after the restart, while the backlog is still draining.
    for (int i = 0; i < 20; ++i) {
        const qint64 took = a.swipe(9000 + i);
        QVERIFY(took >= 0);
        slowest = qMax(slowest, took);
    }
    QVERIFY2(slowest < 1500, qPrintable(QStringLiteral("slowest answer while draining: %1 ms").arg(slowest)));
    // Twice converged()'s default bound, for the 10000-row backlog.
    QVERIFY2(converged(cluster, a, 120000), qPrintable(a.log()));
    QVERIFY(a.stop());
}

void TestTwoStations::fileFromAnOlderCopyOverwritesNothing()
{
    PgCluster cluster;
    QVERIFY2(cluster.start(), qPrintable(cluster.errorString()));
    SiteStation a(QStringLiteral("north"), cluster);
    QVERIFY(a.start());
    for (int i = 0; i < 5; ++i)
        QVERIFY(a.swipe(700 + i) >= 0);
    QVERIFY(converged(cluster, a));
    QVERIFY(a.stop());
    const QString file = a.folder() + QStringLiteral("/attend.mdb");
    const QString copy = a.folder() + QStringLiteral("/attend.copy");
    // The copy holds 5 rows whose SEQs the server already has.
    QVERIFY(QFile::copy(file, copy));
    const QString epoch = a.epoch();

    QVERIFY(a.start());
    for (int i = 0; i < 5; ++i)
        QVERIFY(a.swipe(800 + i) >= 0);
    QVERIFY(converged(cluster, a));
    QVERIFY(a.stop());
    const QStringList onServer = centralRows(cluster, QStringLiteral("north"), epoch);
    // Both runs went up under the same epoch: 5 + 5 rows.
    QCOMPARE(onServer.size(), 10);

    // The older copy is put back; its next SEQs are ones the server holds already.
    QVERIFY(QFile::remove(file));
    QVERIFY(QFile::copy(copy, file));
    QVERIFY(a.start());
    // These three swipes get SEQs the server already holds under the old epoch.
    for (int i = 0; i < 3; ++i)
        QVERIFY(a.swipe(900 + i) >= 0);
    QVERIFY(a.waitForLog(QStringLiteral("is older than its history on the server"), 30000));
    QTRY_COMPARE_WITH_TIMEOUT(a.outboxWaiting(), 0, 30000);
    QVERIFY(a.epoch() != epoch);
    // Nothing the server had was overwritten; the new swipes went up under the new epoch.
    QCOMPARE(centralRows(cluster, QStringLiteral("north"), epoch), onServer);
    const QStringList renewed = centralRows(cluster, QStringLiteral("north"), a.epoch());
    // The restored file holds the 5 old rows plus 3 new ones; mid(5) leaves the 3 new ones, which
    // must be all that went up under the new epoch.
    QCOMPARE(renewed, a.localRows().mid(5));
    QVERIFY(a.stop());
}

PUNCHKEEP_TEST_MAIN(TestTwoStations, QCoreApplication)

#include "tst_twostations.moc"
