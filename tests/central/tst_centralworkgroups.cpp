// Workgroups shared through the central server: the schema step that adds
// them, the editor's writes (central first, then this station's file with the
// same ids), its refusals, and the follower that mirrors them into a station.

#include "cardchanges.h"
#include "cardserver.h"
#include "centralworkgroups.h"
#include "rightsfollower.h"
#include "localstation.h"
#include "testmain.h"
#include "workgroupchanges.h"

#include <QCoreApplication>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTest>

namespace {

constexpr int Deadline = 2000;

// The rows of a local query, a line each, fields joined by '|'.
QString Lines(QSqlDatabase db, const QString &sql)
{
    QSqlQuery q(db);
    q.setForwardOnly(true);
    if (!q.exec(sql))
        return q.lastError().text();
    QStringList out;
    while (q.next()) {
        QStringList fields;
        for (int i = 0; i < q.record().count(); ++i)
            fields << q.value(i).toString();
        out << fields.join(QLatin1Char('|'));
    }
    return out.join(QLatin1Char('\n'));
}

// This station's rows as "id|group|from|to|description|day|cardno", by id, like centralTimes().
QString localTimes(LocalStation &station)
{
    return Lines(station.sysdat(), QStringLiteral("SELECT rowid, id, coalesce(timefrom, '-'), coalesce(timeto, '-'), "
                                                  "descx, day, cardno FROM timetbl ORDER BY rowid"));
}
QString localGroups(LocalStation &station)
{
    return Lines(station.sysdat(), QStringLiteral("SELECT id, descx FROM idtbl ORDER BY id"));
}
QString localMembers(LocalStation &station)
{
    return Lines(station.sysdat(), QStringLiteral("SELECT CARDNO, TIMEGRP FROM staffs ORDER BY CARDNO"));
}

// The same views of the site's live rows.
QString centralTimes(PgCluster &c)
{
    return c.query(QStringLiteral("SELECT id, workgroup_id, coalesce(timefrom, '-'), coalesce(timeto, '-'), descx, day, "
                                  "cardno FROM workgroup_times WHERE NOT deleted ORDER BY id"));
}
QString centralGroups(PgCluster &c)
{
    return c.query(QStringLiteral("SELECT id, name FROM workgroups WHERE NOT deleted ORDER BY id"));
}
QString centralMembers(PgCluster &c)
{
    return c.query(QStringLiteral("SELECT cardno, timegrp FROM cards WHERE NOT deleted ORDER BY cardno"));
}

CardEdit card(int cardNo, const QString &name)
{
    CardEdit e;
    e.cardNo = cardNo;
    e.name = name;
    return e;
}


} // namespace

class TestCentralWorkgroups : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void versionOneUpgradesInPlace();
    void editorWritesCentralThenLocalWithEqualIds();

private:
    std::unique_ptr<CardServer> m_f;
    std::unique_ptr<LocalStation> m_station;
};

void TestCentralWorkgroups::initTestCase()
{
    if (!PgCluster::available())
        QSKIP("PostgreSQL is not installed");
}

void TestCentralWorkgroups::init()
{
    m_station = std::make_unique<LocalStation>();
    QVERIFY(m_station->isOpen());
    if (QByteArray(QTest::currentTestFunction()) == "versionOneUpgradesInPlace")
        return;
    m_f = std::make_unique<CardServer>();
    QVERIFY2(m_f->start(), qPrintable(m_f->errorString()));
}

void TestCentralWorkgroups::cleanup()
{
    m_station.reset();
    m_f.reset();
}

void TestCentralWorkgroups::versionOneUpgradesInPlace()
{
    CentralServer server(QStringLiteral("upgrade"));
    QVERIFY2(server.start(CentralServer::Schema::Empty), qPrintable(server.errorString()));
    PgCluster &c = server.cluster();
    // A site of version 1 that a station has met: a card, its history cursor.
    QVERIFY2(c.psql(QString::fromUtf8(CentralSchema::script())), qPrintable(c.errorString()));
    QVERIFY(c.psql(QStringLiteral("INSERT INTO cards (cardno, name) VALUES (7, 'Ann'); "
                                  "INSERT INTO station_cursor (station_id, epoch) VALUES ('door-a', gen_random_uuid())")));
    const QString site = c.query(QStringLiteral("SELECT site FROM punchkeep_schema"));
    const qint64 before = c.query(QStringLiteral("SELECT version FROM change_counter")).toLongLong();

    CentralSchema::Outcome outcome{};
    int from = 0;
    const Status st = CentralSchema::ensure(server.db(), CentralSchema::Mode::UpgradeOnly, &outcome, &from);
    QVERIFY2(st, qPrintable(st.errorString()));
    QCOMPARE(outcome, CentralSchema::Outcome::Upgraded);
    QCOMPARE(from, 1);
    QCOMPARE(CentralSchema::version(server.db()), 2);
    QCOMPARE(c.query(QStringLiteral("SELECT site FROM punchkeep_schema")), site);
    QCOMPARE(c.query(QStringLiteral("SELECT name, timegrp, version FROM cards")),
             QStringLiteral("Ann|0|%1").arg(before));
    // Stations that applied up to the old version know they kept their workgroups alone.
    QVERIFY(c.query(QStringLiteral("SELECT workgroups_from FROM punchkeep_schema")).toLongLong() > before);

    // The new tables take versions, tombstones and notices like the cards.
    QVERIFY(c.psql(QStringLiteral("INSERT INTO workgroups (name) VALUES ('Day'); "
                                  "INSERT INTO workgroup_times (workgroup_id, timefrom, day) "
                                  "SELECT id, '1899-12-30 08:00:00.000', 31 FROM workgroups; "
                                  "UPDATE cards SET timegrp = (SELECT id FROM workgroups)")));
    const qint64 beforeDelete = c.query(QStringLiteral("SELECT version FROM change_counter")).toLongLong();
    QVERIFY(c.psql(QStringLiteral("DELETE FROM workgroups")));
    QCOMPARE(c.query(QStringLiteral("SELECT deleted, version > %1 FROM workgroups").arg(beforeDelete)),
             QStringLiteral("t|t"));
    QCOMPARE(c.query(QStringLiteral("SELECT deleted, version > %1 FROM workgroup_times").arg(beforeDelete)),
             QStringLiteral("t|t"));
    QCOMPARE(c.query(QStringLiteral("SELECT timegrp, version > %1 FROM cards").arg(beforeDelete)), QStringLiteral("0|t"));
    QVERIFY(c.psql(QStringLiteral("DELETE FROM workgroup_times")));
    QCOMPARE(c.query(QStringLiteral("SELECT count(*) FROM workgroup_times")), QStringLiteral("1"));
}

void TestCentralWorkgroups::editorWritesCentralThenLocalWithEqualIds()
{
    PgCluster &c = m_f->cluster();
    CardChanges cards(m_station->sysdat(), m_f->server(), QStringLiteral("door-a"), Deadline);
    for (int n : {21, 22})
        QCOMPARE(cards.applyEdit(card(n, QStringLiteral("Card %1").arg(n))).outcome, CardChangeResult::Outcome::Done);
    // Ids the server gives start past this station's own counter, so equal ids are no coincidence.
    QVERIFY(c.psql(QStringLiteral("SELECT setval('workgroup_ids', 500)")));

    WorkgroupChanges changes(m_station->sysdat(), m_f->server(), Deadline);
    QVERIFY(changes.isCentral());
    WorkgroupStore &store = changes.store();
    const auto same = [&] {
        QCOMPARE(localGroups(*m_station), centralGroups(c));
        QCOMPARE(localTimes(*m_station), centralTimes(c));
        QCOMPARE(localMembers(*m_station), centralMembers(c));
    };

    qint64 day = 0;
    QCOMPARE(store.add(QStringLiteral(" Day "), &day), WorkgroupRefusal::None);
    QCOMPARE(day, 501);
    qint64 night = 0;
    QCOMPARE(store.add(QStringLiteral("Night"), &night), WorkgroupRefusal::None);
    QCOMPARE(store.rename(night, QStringLiteral("Late")), WorkgroupRefusal::None);
    QCOMPARE(store.add(QStringLiteral("Late")), WorkgroupRefusal::Duplicate);
    same();

    QCOMPARE(store.addSession(WorkSession{0, day, QTime(8, 0), QTime(12, 0), QStringLiteral("Morning"), 31}),
             WorkgroupRefusal::None);
    QCOMPARE(store.addSession(WorkSession{0, day, QTime(13, 0), QTime(17, 0), QStringLiteral("Afternoon"), 31}),
             WorkgroupRefusal::None);
    QCOMPARE(store.addHoliday(day, QDate(2026, 5, 1), QStringLiteral("Labour Day")), WorkgroupRefusal::None);
    QCOMPARE(store.addHoliday(night, QDate(2026, 12, 25), QStringLiteral("Christmas")), WorkgroupRefusal::None);
    same();
    const QList<WorkSession> sessions = store.sessions(day);
    QCOMPARE(sessions.size(), 2);
    QVERIFY(sessions.at(0).rowId > 500);

    QCOMPARE(store.modifySession({sessions.at(0).rowId, day, QTime(7, 30), QTime(12, 0), QStringLiteral("Early"), 63}),
             WorkgroupRefusal::None);
    const QList<Holiday> holidays = store.holidays(day);
    QCOMPARE(store.modifyHoliday(holidays.at(0).rowId, QStringLiteral(" May Day ")), WorkgroupRefusal::None);
    QCOMPARE(store.assign({21, 22}, day), WorkgroupRefusal::None);
    QCOMPARE(store.assign({22}, night), WorkgroupRefusal::None);
    same();
    QCOMPARE(localMembers(*m_station), QStringLiteral("21|501\n22|502"));

    QCOMPARE(store.removeSession(sessions.at(1).rowId), WorkgroupRefusal::None);
    QCOMPARE(store.removeHoliday(holidays.at(0).rowId), WorkgroupRefusal::None);
    // A holiday's row is no session: removing it as one leaves it everywhere.
    QCOMPARE(store.removeSession(store.holidays(night).at(0).rowId), WorkgroupRefusal::None);
    same();
    QCOMPARE(localTimes(*m_station), QStringLiteral("503|501|1899-12-30 07:30:00.000|1899-12-30 12:00:00.000|Early|63|0\n"
                                                "506|502|2026-12-25 00:00:00.000|-|Christmas|0|0"));

    // A removed workgroup takes its rows along and frees its members, here and centrally.
    QCOMPARE(store.remove(night), WorkgroupRefusal::None);
    same();
    QCOMPARE(localGroups(*m_station), QStringLiteral("501|Day"));
    QCOMPARE(localMembers(*m_station), QStringLiteral("21|501\n22|0"));
    QCOMPARE(c.query(QStringLiteral("SELECT string_agg(id::text, ',' ORDER BY id) FROM workgroup_times WHERE deleted")),
             QStringLiteral("504,505,506"));
}


PUNCHKEEP_TEST_MAIN(TestCentralWorkgroups, QCoreApplication)
#include "tst_centralworkgroups.moc"
