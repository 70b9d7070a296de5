/*
 * Drives CentralCards against a throw-away PostgreSQL server, started fresh for each test by
 * CardServer. Each test checks both the replies and the rows left in the cards, rights and
 * station_cursor tables. Helpers build a CentralCardChange for one station and read single numbers
 * back. Tests compare row versions before and after a call to show which rows a change touched.
 * Queries come back as text, with columns joined by '|' and booleans as t or f. CentralProbe is
 * checked the same way for the server version, the schema version and the clock offset.
 */
#include "centralcards.h"
#include "cardserver.h"
#include "centralprobe.h"
#include "testmain.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTest>

namespace {

// Ports are numbered from 1 here and stored from index 0, so {{3, true}} sets rights[2]. Ports
// that are not listed keep whatever a default PortRights holds.
PortRights rightsOf(std::initializer_list<std::pair<int, bool>> ports)
{
    PortRights rights;
    for (const auto &[port, allowed] : ports)
        rights[port - 1] = allowed;
    return rights;
}

// Builds a save for one card with rights at a single station. photoIfNew is always filled, so a
// new or revived card gets a photo while an existing card keeps its own.
CentralCardChange card(qint64 cardNo, const QString &name, const QString &station, PortRights rights)
{
    CentralCardChange change;
    change.cardNo = cardNo;
    change.name = name;
    change.photoIfNew = QByteArrayLiteral("BMblank");
    change.rights.insert(station, rights);
    return change;
}

// Used to compare version columns before and after a call.
qint64 number(CardServer &f, const QString &sql)
{
    return f.cluster().query(sql).toLongLong();
}

} // namespace

class TestCentralCards : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void savesDeletesAndRevivesACard();
    void grantsAndRevokesAtAnotherStation();
    void offlineOnlyForALiveCard();
    void newCardNeedsAName();
    void refusesWithoutTheServer_data();
    void refusesWithoutTheServer();
    void probeReportsVersionsAndClock();

private:
    // Recreated by init and destroyed by cleanup, so each test starts on an empty server.
    std::unique_ptr<CardServer> m_f;
};

void TestCentralCards::initTestCase()
{
    // Skips every test when no PostgreSQL is installed, since CardServer cannot start a server
    // without it.
    if (!PgCluster::available())
        QSKIP("PostgreSQL is not installed");
}

void TestCentralCards::init()
{
    m_f = std::make_unique<CardServer>();
    QVERIFY2(m_f->start(), qPrintable(m_f->errorString()));
}

void TestCentralCards::cleanup()
{
    m_f.reset();
}

void TestCentralCards::savesDeletesAndRevivesACard()
{
    CentralCards cards(m_f->server());
    QVERIFY(cards.saveCard(card(5, QStringLiteral("Ann"), QStringLiteral("door-a"), rightsOf({{1, true}, {3, true}, {2, false}})))
                .ok());
    QCOMPARE(m_f->cluster().query(QStringLiteral("SELECT name, encode(photo, 'escape'), offline, deleted FROM cards")),
             QStringLiteral("Ann|BMblank|f|f"));
    // Port 2 is stored as a denied row rather than left out, and string_agg lists the rows in port
    // order.
    QCOMPARE(m_f->cluster().query(
                 QStringLiteral("SELECT string_agg(port || ':' || allowed, ',' ORDER BY port) FROM rights WHERE cardno = 5")),
             QStringLiteral("1:true,2:false,3:true"));
    const qint64 first = number(*m_f, QStringLiteral("SELECT version FROM cards"));
    const qint64 right1 = number(*m_f, QStringLiteral("SELECT version FROM rights WHERE port = 1"));

    // A new name takes a new version; rights that stay keep theirs, so stations fetch only what changed.
    QVERIFY(cards.saveCard(card(5, QStringLiteral("Ann Lee"), QStringLiteral("door-a"), rightsOf({{1, true}, {3, false}})))
                .ok());
    const qint64 renamed = number(*m_f, QStringLiteral("SELECT version FROM cards"));
    QVERIFY(renamed > first);
    // Port 1 stays allowed, so its version is unchanged. Port 3 flips to denied and gets a version
    // above the card's new one, so right rows are stamped after the card row in the same save.
    QCOMPARE(number(*m_f, QStringLiteral("SELECT version FROM rights WHERE port = 1")), right1);
    QVERIFY(number(*m_f, QStringLiteral("SELECT version FROM rights WHERE port = 3")) > renamed);
    // The photo stays when none is given.
    QCOMPARE(m_f->cluster().query(QStringLiteral("SELECT encode(photo, 'escape') FROM cards")), QStringLiteral("BMblank"));

    CentralCard read;
    // Reading at door-a returns the eight ports as an array. Port 2 was denied and port 3 is now
    // denied, so only index 0 is true.
    QVERIFY(cards.readCard(5, QStringLiteral("door-a"), &read).ok());
    QVERIFY(read.exists && !read.deleted);
    QCOMPARE(read.name, QStringLiteral("Ann Lee"));
    QCOMPARE(read.rights, (std::array<bool, 8>{true, false, false, false, false, false, false, false}));

    QVERIFY(cards.deleteCard(5).ok());
    QCOMPARE(m_f->cluster().query(QStringLiteral("SELECT deleted FROM cards")), QStringLiteral("t"));
    // Deleting keeps the card row as a tombstone and sets each right to denied. bool_or gives f
    // rather than an empty result, so the right rows are still there.
    QCOMPARE(m_f->cluster().query(QStringLiteral("SELECT bool_or(allowed) FROM rights")), QStringLiteral("f"));
    // The tombstone is a change too, and it gets a version above the rename.
    const qint64 tombstone = number(*m_f, QStringLiteral("SELECT version FROM cards"));
    QVERIFY(tombstone > renamed);

    // The tombstone comes back with the new values; its old photo is not the new card's.
    CentralCardChange back = card(5, QStringLiteral("Ben"), QStringLiteral("door-a"), rightsOf({{2, true}}));
    // Saving over a tombstone revives it: deleted goes back to f, the name is replaced and the
    // version moves on again.
    QVERIFY(cards.saveCard(back).ok());
    QCOMPARE(m_f->cluster().query(QStringLiteral("SELECT name, deleted, encode(photo, 'escape') FROM cards")),
             QStringLiteral("Ben|f|BMblank"));
    QVERIFY(number(*m_f, QStringLiteral("SELECT version FROM cards")) > tombstone);
    QVERIFY(cards.readCard(5, QStringLiteral("door-a"), &read).ok());
    // Only port 2 is set now. The earlier port 1 right was cleared by the delete and is not
    // restored.
    QCOMPARE(read.rights, (std::array<bool, 8>{false, true, false, false, false, false, false, false}));

    QVERIFY(cards.saveCard(card(6, QStringLiteral("Cy"), QStringLiteral("door-a"), rightsOf({{1, true}}))).ok());
    // deleteAllCards tombstones every card: none is live, yet the rows of both card 5 and card 6
    // remain.
    QVERIFY(cards.deleteAllCards().ok());
    QCOMPARE(m_f->cluster().query(QStringLiteral("SELECT count(*) FROM cards WHERE NOT deleted")), QStringLiteral("0"));
    QCOMPARE(m_f->cluster().query(QStringLiteral("SELECT count(*) FROM cards")), QStringLiteral("2"));
}

void TestCentralCards::grantsAndRevokesAtAnotherStation()
{
    CentralCards cards(m_f->server());
    QVERIFY(cards.saveCard(card(9, QStringLiteral("Dee"), QStringLiteral("door-a"), rightsOf({{1, true}}))).ok());
    // A cursor row alone makes gate a known station, although it holds no rights; the stations()
    // list below depends on it.
    QVERIFY(m_f->cluster().psql(QStringLiteral(
        "INSERT INTO station_cursor (station_id, epoch) VALUES ('gate', '00000000-0000-0000-0000-000000000001')")));

    // This change has only a card number and rights. Card 9 already exists, so no name is needed,
    // unlike the case in newCardNeedsAName.
    CentralCardChange grant;
    grant.cardNo = 9;
    grant.rights.insert(QStringLiteral("door-b"), rightsOf({{4, true}}));
    QVERIFY(cards.saveCard(grant).ok());
    CentralCard atB;
    QVERIFY(cards.readCard(9, QStringLiteral("door-b"), &atB).ok());
    // Port 4 lands at index 3.
    QVERIFY(atB.rights[3]);
    QCOMPARE(atB.name, QStringLiteral("Dee")); // a grant alone leaves the card as it was
    CentralCard atA;
    QVERIFY(cards.readCard(9, QStringLiteral("door-a"), &atA).ok());
    QCOMPARE(atA.rights, (std::array<bool, 8>{true, false, false, false, false, false, false, false}));

    // Reusing the same change with the right turned to denied revokes it at door-b only.
    grant.rights[QStringLiteral("door-b")] = rightsOf({{4, false}});
    QVERIFY(cards.saveCard(grant).ok());
    QVERIFY(cards.readCard(9, QStringLiteral("door-b"), &atB).ok());
    QVERIFY(!atB.rights[3]);

    QStringList stations;
    QVERIFY(cards.stations(QStringLiteral("door-b"), &stations).ok());
    // The station asked for comes first, then the stations known from rights and cursors.
    QCOMPARE(stations, (QStringList{QStringLiteral("door-b"), QStringLiteral("door-a"), QStringLiteral("gate")}));
    QVERIFY(cards.stations(QStringLiteral("new-pc"), &stations).ok());
    QCOMPARE(stations.first(), QStringLiteral("new-pc"));
    // A station the server has never seen is still put first, followed by the three known ones.
    QCOMPARE(stations.size(), 4);
}

void TestCentralCards::offlineOnlyForALiveCard()
{
    CentralCards cards(m_f->server());
    // setOffline on a card that was never saved is refused rather than creating it, and the
    // operator message names the card.
    const CentralReply unknown = cards.setOffline(12, true);
    QCOMPARE(unknown.outcome, CentralReply::Outcome::Refused);
    QVERIFY2(unknown.operatorMessage().contains(QStringLiteral("card 12 is not registered")),
             qPrintable(unknown.operatorMessage()));

    // Empty rights still create the card, which makes it live for setOffline.
    QVERIFY(cards.saveCard(card(12, QStringLiteral("Eve"), QStringLiteral("door-a"), {})).ok());
    const qint64 before = number(*m_f, QStringLiteral("SELECT version FROM cards"));
    QVERIFY(cards.setOffline(12, true).ok());
    QCOMPARE(m_f->cluster().query(QStringLiteral("SELECT offline FROM cards")), QStringLiteral("t"));
    const qint64 after = number(*m_f, QStringLiteral("SELECT version FROM cards"));
    QVERIFY(after > before);
    // Setting the same value again succeeds but leaves the version as it was, so a repeat does not
    // count as a change.
    QVERIFY(cards.setOffline(12, true).ok());
    QCOMPARE(number(*m_f, QStringLiteral("SELECT version FROM cards")), after);

    QVERIFY(cards.deleteCard(12).ok());
    // A tombstoned card counts as not registered again.
    QCOMPARE(cards.setOffline(12, false).outcome, CentralReply::Outcome::Refused);
}

void TestCentralCards::newCardNeedsAName()
{
    CentralCards cards(m_f->server());
    CentralCardChange nameless;
    nameless.cardNo = 3;
    nameless.rights.insert(QStringLiteral("door-a"), rightsOf({{1, true}}));
    // A card the server does not know needs a name, so this save is refused.
    const CentralReply reply = cards.saveCard(nameless);
    QCOMPARE(reply.outcome, CentralReply::Outcome::Refused);
    QVERIFY(reply.operatorMessage().endsWith(QStringLiteral("Nothing was changed.")));
    // The transaction took nothing, not even the right.
    QCOMPARE(m_f->cluster().query(QStringLiteral("SELECT count(*) FROM rights")), QStringLiteral("0"));
}

void TestCentralCards::refusesWithoutTheServer_data()
{
    QTest::addColumn<QString>("how");
    QTest::addColumn<int>("outcome");
    // Stop and freeze leave the server not answering, which reads as Unreachable. Dropping the
    // table leaves it answering with an error, which reads as Refused.
    QTest::newRow("stopped") << QStringLiteral("stop") << int(CentralReply::Outcome::Unreachable);
    QTest::newRow("frozen") << QStringLiteral("freeze") << int(CentralReply::Outcome::Unreachable);
    QTest::newRow("no schema") << QStringLiteral("drop") << int(CentralReply::Outcome::Refused);
}

void TestCentralCards::refusesWithoutTheServer()
{
    QFETCH(QString, how);
    QFETCH(int, outcome);
    constexpr int deadline = 3000;
    // The deadline in milliseconds bounds how long saveCard waits. Its 3000 shows up as 3 s in the
    // frozen case's reason.
    CentralCards cards(m_f->server(), deadline);
    // The first save must succeed so that the row holding Ann is there to check afterwards.
    QVERIFY(cards.saveCard(card(1, QStringLiteral("Ann"), QStringLiteral("door-a"), rightsOf({{1, true}}))).ok());

    // stop shuts the server down, freeze keeps it running but not answering, and drop removes the
    // cards table and whatever depends on it.
    if (how == QLatin1String("stop"))
        QVERIFY(m_f->cluster().stopServer());
    else if (how == QLatin1String("freeze"))
        m_f->cluster().freeze();
    else
        QVERIFY(m_f->cluster().psql(QStringLiteral("DROP TABLE cards CASCADE")));

    // Only the failing save is timed.
    QElapsedTimer clock;
    clock.start();
    const CentralReply reply =
        cards.saveCard(card(1, QStringLiteral("Changed"), QStringLiteral("door-a"), rightsOf({{1, false}})));
    const qint64 took = clock.elapsed();
    QCOMPARE(int(reply.outcome), outcome);
    QVERIFY2(reply.operatorMessage().endsWith(QStringLiteral(". Nothing was changed.")), qPrintable(reply.operatorMessage()));
    // A hung server holds the caller no longer than the deadline (and the time to give up).
    QVERIFY2(took < deadline + 2000, qPrintable(QString::number(took)));

    if (how == QLatin1String("stop")) {
        QVERIFY(reply.operatorMessage().startsWith(QStringLiteral("The central server cannot be reached: ")));
        // The server is started again so that the check below can read the table.
        QVERIFY(m_f->cluster().startServer());
    } else if (how == QLatin1String("freeze")) {
        QVERIFY(reply.reason.contains(QStringLiteral("no answer within 3 s")));
        // Thawing lets the frozen server answer again, including any statement the abandoned
        // attempt left waiting.
        m_f->cluster().thaw();
    }
    if (how != QLatin1String("drop")) {
        // Whatever the abandoned worker did, nothing arrived.
        QTRY_COMPARE_WITH_TIMEOUT(m_f->cluster().query(QStringLiteral("SELECT name FROM cards")), QStringLiteral("Ann"), 10000);
        // A later save on the same CentralCards succeeds, so a failed call leaves the object
        // usable.
        QVERIFY(cards.saveCard(card(1, QStringLiteral("Later"), QStringLiteral("door-a"), {})).ok());
    }
}

void TestCentralCards::probeReportsVersionsAndClock()
{
    CentralProbe probe;
    // The probe takes a deadline in milliseconds and succeeds on a server that answers.
    QVERIFY(ProbeCentralServer(m_f->server(), 5000, &probe).ok());
    // The test cluster runs PostgreSQL 15, so the version text starts with 15.
    QVERIFY2(probe.serverVersion.startsWith(QStringLiteral("15")), qPrintable(probe.serverVersion));
    QCOMPARE(probe.schemaVersion, std::optional<int>(CentralSchema::kCurrent));
    // The server runs on this machine, so its clock should be within 2 s of the test's clock.
    QVERIFY2(qAbs(probe.clockOffsetMs) < 2000, qPrintable(QString::number(probe.clockOffsetMs)));
    QVERIFY(probe.summary().startsWith(QStringLiteral("Connected: PostgreSQL 15")));
    QVERIFY(probe.summary().contains(QStringLiteral("schema version %1").arg(CentralSchema::kCurrent)));

    QVERIFY(m_f->cluster().psql(QStringLiteral("DROP TABLE punchkeep_schema")));
    // A missing schema table does not make the probe fail; it only leaves schemaVersion empty.
    QVERIFY(ProbeCentralServer(m_f->server(), 5000, &probe).ok());
    QVERIFY(!probe.schemaVersion);
    QVERIFY(probe.summary().contains(QStringLiteral("no Punchkeep schema yet")));

    // summary() is built from the fields on each call. Setting the offset directly therefore shows
    // the over-2 s warning, with the value given in seconds to three places.
    probe.clockOffsetMs = -2500;
    QVERIFY2(probe.summary().contains(QStringLiteral("-2.500 s (more than 2 s")), qPrintable(probe.summary()));
}

PUNCHKEEP_TEST_MAIN(TestCentralCards, QCoreApplication)
#include "tst_centralcards.moc"
