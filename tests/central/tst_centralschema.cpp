// The central schema made, kept and refused on a real PostgreSQL cluster, and
// the versions its triggers give to cards and rights.
#include "centralfixture.h"
#include "centralschema.h"
#include "testmain.h"

#include <QCoreApplication>
#include <QProcess>
#include <QSqlError>
#include <QSqlQuery>
#include <QTest>
#include <QUuid>

#include <thread>

namespace {

// What a refused ensure() must leave as it was: the tables, the version row
// and the counter.
QString catalogue(PgCluster &c)
{
    // Joins the public relations as name:kind and the public functions by name, each sorted, with
    // a '|' between them. A database with no public objects compares equal to "|", which
    // upgradeOnlyRefusesAnEmptyDatabase relies on.
    return c.query(QStringLiteral(
               "SELECT string_agg(relname || ':' || relkind, ',' ORDER BY relname) FROM pg_class "
               "WHERE relnamespace = 'public'::regnamespace"))
        + QLatin1Char('|')
        + c.query(QStringLiteral("SELECT string_agg(proname, ',' ORDER BY proname) FROM pg_proc "
                                 "WHERE pronamespace = 'public'::regnamespace"));
}

// Reads a single value through the cluster's query, for checks that compare one result.
QString one(PgCluster &c, const QString &sql)
{
    return c.query(sql);
}

} // namespace

class TestCentralSchema : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void createdThenLeftAlone();
    void upgradeOnlyRefusesAnEmptyDatabase();
    void newerSchemaRefusedUntouched();
    void foreignObjectsRefusedUntouched_data();
    void foreignObjectsRefusedUntouched();
    void concurrentEnsureCreatesOnce();
    void versionsFollowCommitOrder();
    void deletedCardLeavesTombstoneAndRevokes();
    void deletedRightIsRevoked();
};

void TestCentralSchema::init()
{
    if (!PgCluster::available())
        QSKIP("PostgreSQL 15 is not installed");
}

void TestCentralSchema::createdThenLeftAlone()
{
    CentralServer server(QStringLiteral("schema"));
    QVERIFY2(server.start(CentralServer::Schema::Empty), qPrintable(server.errorString()));
    PgCluster &c = server.cluster();

    // from receives the version found before ensure ran. It starts at -1, so the later compare
    // with 0 proves that ensure wrote it.
    CentralSchema::Outcome outcome{};
    int from = -1;
    Status st = CentralSchema::ensure(server.db(), CentralSchema::Mode::CreateOrUpgrade, &outcome, &from);
    QVERIFY2(st, qPrintable(st.errorString()));
    QCOMPARE(outcome, CentralSchema::Outcome::Created);
    QCOMPARE(from, 0);
    // After creation the stored version is kCurrent and the site is a valid UUID. The counter
    // starts at 0.
    QCOMPARE(CentralSchema::version(server.db()), CentralSchema::kCurrent);
    const QString site = CentralSchema::site(server.db());
    QVERIFY2(!QUuid::fromString(site).isNull(), qPrintable(site));
    QCOMPARE(one(c, QStringLiteral("SELECT version FROM change_counter")), QStringLiteral("0"));

    // A card added between the two calls must survive the second ensure, and so must the catalogue
    // snapshot taken just after it.
    c.psql(QStringLiteral("INSERT INTO cards (cardno, name) VALUES (7, 'Ann')"));
    const QString before = catalogue(c);
    // A second call on a current schema reports Current with from equal to kCurrent. It keeps the
    // site and every table and function unchanged.
    st = CentralSchema::ensure(server.db(), CentralSchema::Mode::CreateOrUpgrade, &outcome, &from);
    QVERIFY2(st, qPrintable(st.errorString()));
    QCOMPARE(outcome, CentralSchema::Outcome::Current);
    QCOMPARE(from, CentralSchema::kCurrent);
    QCOMPARE(CentralSchema::site(server.db()), site);
    QCOMPARE(catalogue(c), before);
    QCOMPARE(one(c, QStringLiteral("SELECT name FROM cards WHERE cardno = 7")), QStringLiteral("Ann"));
    // Nothing is left open: the connection takes a fresh transaction.
    QVERIFY(server.db().transaction());
    QVERIFY(server.db().rollback());
}

void TestCentralSchema::upgradeOnlyRefusesAnEmptyDatabase()
{
    CentralServer server(QStringLiteral("upgrade-only"));
    QVERIFY2(server.start(CentralServer::Schema::Empty), qPrintable(server.errorString()));
    PgCluster &c = server.cluster();
    // UpgradeOnly never creates anything. On an empty database it fails with "no central schema",
    // and the catalogue stays "|".
    const Status st = CentralSchema::ensure(server.db(), CentralSchema::Mode::UpgradeOnly);
    QVERIFY(!st);
    QVERIFY2(st.errorString().contains(QLatin1String("no central schema")), qPrintable(st.errorString()));
    QCOMPARE(catalogue(c), QStringLiteral("|"));
}

void TestCentralSchema::newerSchemaRefusedUntouched()
{
    CentralServer server(QStringLiteral("newer"));
    QVERIFY2(server.start(CentralServer::Schema::Made), qPrintable(server.errorString()));
    PgCluster &c = server.cluster();
    // A newer program may have dropped a table of today's.
    QVERIFY2(c.psql(QStringLiteral("UPDATE punchkeep_schema SET version = 99; DROP TABLE rights; "
                                   "INSERT INTO cards (cardno) VALUES (5)")),
             qPrintable(c.errorString()));
    // The snapshot of catalogue, version with site, and counter is taken after the tampering, so
    // the refusals below must leave all three unchanged.
    const QString before = catalogue(c) + one(c, QStringLiteral("SELECT version || site::text FROM punchkeep_schema"))
        + one(c, QStringLiteral("SELECT version FROM change_counter"));

    // Both modes must refuse a newer schema. The message names both the version found and the
    // highest version this build handles.
    for (const CentralSchema::Mode mode : {CentralSchema::Mode::CreateOrUpgrade, CentralSchema::Mode::UpgradeOnly}) {
        const Status st = CentralSchema::ensure(server.db(), mode);
        QVERIFY(!st);
        QVERIFY2(st.errorString().contains(QLatin1String("version 99"))
                     && st.errorString().contains(QStringLiteral("up to %1").arg(CentralSchema::kCurrent)),
                 qPrintable(st.errorString()));
    }
    QCOMPARE(catalogue(c) + one(c, QStringLiteral("SELECT version || site::text FROM punchkeep_schema"))
                 + one(c, QStringLiteral("SELECT version FROM change_counter")),
             before);
    // version() still reads 99, so reading the version works on a schema that ensure refuses.
    QCOMPARE(CentralSchema::version(server.db()), 99);
}

void TestCentralSchema::foreignObjectsRefusedUntouched_data()
{
    // Each row gives a setup that puts something unexpected where the schema's objects belong, and
    // the text the refusal must contain.
    QTest::addColumn<QString>("setup");
    QTest::addColumn<QString>("named");

    QTest::newRow("another program's recorder table")
        << QStringLiteral("CREATE TABLE recorder (id int, what text)") << QStringLiteral("recorder (a table)");
    QTest::newRow("a view named cards")
        << QStringLiteral("CREATE VIEW cards AS SELECT 1 AS cardno") << QStringLiteral("cards (a view)");
    QTest::newRow("a foreign table named recorder")
        << QStringLiteral("CREATE EXTENSION postgres_fdw; CREATE SERVER elsewhere FOREIGN DATA WRAPPER postgres_fdw; "
                          "CREATE FOREIGN TABLE recorder (seq bigint) SERVER elsewhere")
        << QStringLiteral("recorder (a foreign table)");
    QTest::newRow("a view in the version's place")
        << QStringLiteral("CREATE VIEW punchkeep_schema AS SELECT 1 AS id, 1 AS version")
        << QStringLiteral("punchkeep_schema is a view");
    // A version table and row exist but the other tables do not, so the refusal reports the schema
    // as damaged and names station_cursor as missing.
    QTest::newRow("a version table without the rest")
        << QStringLiteral("CREATE TABLE punchkeep_schema (id int, version int, site uuid); "
                          "INSERT INTO punchkeep_schema VALUES (1, 1, gen_random_uuid())")
        << QStringLiteral("damaged: station_cursor is missing");
    // A version table with no row is refused differently from an empty database: ensure does not
    // create over it.
    QTest::newRow("a version table with no row")
        << QStringLiteral("CREATE TABLE punchkeep_schema (id int, version int, site uuid)")
        << QStringLiteral("no version row");
}

void TestCentralSchema::foreignObjectsRefusedUntouched()
{
    QFETCH(QString, setup);
    QFETCH(QString, named);
    CentralServer server(QStringLiteral("foreign"));
    QVERIFY2(server.start(CentralServer::Schema::Empty), qPrintable(server.errorString()));
    PgCluster &c = server.cluster();
    QVERIFY2(c.psql(setup), qPrintable(c.errorString()));
    const QString before = catalogue(c);
    // ensure runs with its default arguments. Every setup must be refused, and the catalogue must
    // be left exactly as before.
    const Status st = CentralSchema::ensure(server.db());
    QVERIFY(!st);
    QVERIFY2(st.errorString().contains(named), qPrintable(st.errorString()));
    QCOMPARE(catalogue(c), before);
}

// Two threads each open their own connection and call ensure on the same empty cluster. One must
// create the schema and the other must find it current, with one version row in the end.
void TestCentralSchema::concurrentEnsureCreatesOnce()
{
    PgCluster c;
    QVERIFY2(c.start(), qPrintable(c.errorString()));
    struct Run
    {
        // Starts as a failure, so a thread that never assigns its status shows up as failed.
        Status status = Status::failure(QStringLiteral("not run"));
        CentralSchema::Outcome outcome{};
    };
    Run runs[2];
    {
        std::thread threads[2];
        for (int i = 0; i < 2; ++i)
            threads[i] = std::thread([&c, &run = runs[i], i] {
                CentralConnection conn(c, QStringLiteral("concurrent-%1").arg(i));
                if (!conn.isOpen()) {
                    run.status = Status::failure(conn.errorString());
                    return;
                }
                run.status = CentralSchema::ensure(conn.db(), CentralSchema::Mode::CreateOrUpgrade, &run.outcome);
            });
        // Both threads are joined before any check, so the runs are read only after they are
        // written.
        for (std::thread &t : threads)
            t.join();
    }
    for (const Run &run : runs)
        QVERIFY2(run.status, qPrintable(run.status.errorString()));
    // Compared as a set, the two outcomes must be exactly Created and Current, in either order.
    QCOMPARE(QSet<CentralSchema::Outcome>({runs[0].outcome, runs[1].outcome}),
             QSet<CentralSchema::Outcome>({CentralSchema::Outcome::Created, CentralSchema::Outcome::Current}));
    QCOMPARE(one(c, QStringLiteral("SELECT count(*) FROM punchkeep_schema")), QStringLiteral("1"));
}

void TestCentralSchema::versionsFollowCommitOrder()
{
    CentralServer server(QStringLiteral("first"));
    QVERIFY2(server.start(CentralServer::Schema::Made), qPrintable(server.errorString()));
    PgCluster &c = server.cluster();

    QSqlDatabase db = server.db();
    // The first writer holds its transaction open after inserting card 1.
    QVERIFY(db.transaction());
    QSqlQuery q(db);
    QVERIFY2(q.exec(QStringLiteral("INSERT INTO cards (cardno, name) VALUES (1, 'first')")), qPrintable(q.lastError().text()));

    // A second writer starts while the first is open: it must wait for it, or
    // it would commit a version below one committed after it.
    QProcess second;
    second.start(QStringLiteral("psql"), {QStringLiteral("-X"), QStringLiteral("-q"), QStringLiteral("-v"),
                                          QStringLiteral("ON_ERROR_STOP=1"), QStringLiteral("-h"), c.socketDir(),
                                          QStringLiteral("-U"), QStringLiteral("postgres"), QStringLiteral("-d"),
                                          QStringLiteral("punchkeep"), QStringLiteral("-c"),
                                          QStringLiteral("INSERT INTO cards (cardno, name) VALUES (2, 'second')")});
    QVERIFY(second.waitForStarted());
    // Polls for up to 20 seconds until one backend running the second INSERT is waiting on a lock.
    // This proves the second writer is blocked behind the first before the first moves on.
    QTRY_VERIFY_WITH_TIMEOUT(one(c, QStringLiteral("SELECT count(*) FROM pg_stat_activity WHERE wait_event_type = 'Lock' "
                                                   "AND query LIKE 'INSERT INTO cards%'"))
                                 == QLatin1String("1"),
                             20000);
    // The first writer updates its row again while the second waits, then commits, which lets the
    // second one go on.
    QVERIFY(q.exec(QStringLiteral("UPDATE cards SET name = 'first, renamed' WHERE cardno = 1")));
    QVERIFY(db.commit());
    QVERIFY(second.waitForFinished(30000));
    QCOMPARE(second.exitCode(), 0);

    // Ordering by version gives card 1 before card 2. The second insert committed later and got
    // the higher version, even though it began before the first writer's update.
    QCOMPARE(one(c, QStringLiteral("SELECT string_agg(cardno::text, ',' ORDER BY version) FROM cards")),
             QStringLiteral("1,2"));
    // The counter ends equal to the highest version handed out.
    QCOMPARE(one(c, QStringLiteral("SELECT max(version) FROM cards")),
             one(c, QStringLiteral("SELECT version FROM change_counter")));
}

void TestCentralSchema::deletedCardLeavesTombstoneAndRevokes()
{
    CentralServer server(QStringLiteral("tombstone"));
    QVERIFY2(server.start(CentralServer::Schema::Made), qPrintable(server.errorString()));
    PgCluster &c = server.cluster();
    // Card 1 gets three rights, one of them already denied. Card 2 gets one right that the delete
    // must not touch.
    QVERIFY2(c.psql(QStringLiteral(
                 "INSERT INTO cards (cardno, name, photo) VALUES (1, 'Ann', '\\xffd8'), (2, 'Bob', NULL);"
                 "INSERT INTO rights (cardno, station_id, port, allowed) VALUES "
                 "(1, 'A', 1, true), (1, 'B', 3, true), (1, 'B', 4, false), (2, 'A', 1, true)")),
             qPrintable(c.errorString()));
    const qint64 before = one(c, QStringLiteral("SELECT version FROM change_counter")).toLongLong();
    // Snapshot, before the delete, of card 2's rights and every right that was already denied.
    const QString untouched = one(c, QStringLiteral("SELECT string_agg(cardno || station_id || port || allowed || version, ',') "
                                                    "FROM rights WHERE cardno = 2 OR NOT allowed"));

    QVERIFY2(c.psql(QStringLiteral("DELETE FROM cards WHERE cardno = 1")), qPrintable(c.errorString()));
    // Deleting card 1 keeps its row as a tombstone: deleted is set, the name is kept and the
    // version is raised.
    QCOMPARE(one(c, QStringLiteral("SELECT deleted || ',' || name || ',' || (version > %1) FROM cards WHERE cardno = 1").arg(before)),
             QStringLiteral("true,Ann,true"));
    // Card 1's allowed rights turn false with new versions. B4 was already false and keeps its old
    // version, so only a real change takes a version.
    QCOMPARE(one(c, QStringLiteral("SELECT string_agg(station_id || port || ':' || allowed || ':' || (version > %1), ',' "
                                   "ORDER BY station_id, port) FROM rights WHERE cardno = 1")
                        .arg(before)),
             QStringLiteral("A1:false:true,B3:false:true,B4:false:false"));
    // Card 2's rights and the denied right with its old version match the snapshot taken before
    // the delete.
    QCOMPARE(one(c, QStringLiteral("SELECT string_agg(cardno || station_id || port || allowed || version, ',') "
                                   "FROM rights WHERE cardno = 2 OR (NOT allowed AND version <= %1)")
                        .arg(before)),
             untouched);
    QCOMPARE(one(c, QStringLiteral("SELECT deleted FROM cards WHERE cardno = 2")), QStringLiteral("f"));
    // Deleting a tombstone again changes nothing.
    const QString counter = one(c, QStringLiteral("SELECT version FROM change_counter"));
    QVERIFY(c.psql(QStringLiteral("DELETE FROM cards WHERE cardno = 1")));
    // An unchanged counter shows that deleting a tombstone again hands out no version.
    QCOMPARE(one(c, QStringLiteral("SELECT version FROM change_counter")), counter);
}

void TestCentralSchema::deletedRightIsRevoked()
{
    CentralServer server(QStringLiteral("revoke"));
    QVERIFY2(server.start(CentralServer::Schema::Made), qPrintable(server.errorString()));
    PgCluster &c = server.cluster();
    // Two allowed rights for one card, so the sibling on port 2 can be checked for being left
    // alone.
    QVERIFY(c.psql(QStringLiteral("INSERT INTO cards (cardno) VALUES (1);"
                                  "INSERT INTO rights (cardno, station_id, port, allowed) VALUES (1, 'A', 1, true), (1, 'A', 2, true)")));
    // The sibling's version is read before the delete so it can be compared afterwards.
    const QString other = one(c, QStringLiteral("SELECT version FROM rights WHERE port = 2"));
    const qint64 before = one(c, QStringLiteral("SELECT version FROM change_counter")).toLongLong();
    // The right on port 1 is deleted, but the trigger keeps the row, now allowed false with a
    // version past before.
    QVERIFY2(c.psql(QStringLiteral("DELETE FROM rights WHERE cardno = 1 AND station_id = 'A' AND port = 1")),
             qPrintable(c.errorString()));
    QCOMPARE(one(c, QStringLiteral("SELECT allowed || ',' || (version > %1) FROM rights WHERE port = 1").arg(before)),
             QStringLiteral("false,true"));
    // The sibling on port 2 keeps allowed true and its version is exactly as before.
    QCOMPARE(one(c, QStringLiteral("SELECT allowed || ',' || version FROM rights WHERE port = 2")),
             QStringLiteral("true,") + other);
}

PUNCHKEEP_TEST_MAIN(TestCentralSchema, QCoreApplication)

#include "tst_centralschema.moc"
