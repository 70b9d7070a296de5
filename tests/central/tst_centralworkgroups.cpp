// Workgroups shared through the central server: the schema step that adds
// them, the editor's writes (central first, then this station's file with the
// same ids), its refusals, and the follower that mirrors them into a station.

#include "cardchanges.h"
#include "cardserver.h"
#include "centralapplied.h"
#include "centralworkgroups.h"
#include "rightsfollower.h"
#include "localstation.h"
#include "modalanswerer.h"
#include "tmember.h"
#include "tworkgrp.h"
#include "testmain.h"
#include "workgroupchanges.h"

#include <QApplication>
#include <QComboBox>
#include <QInputDialog>
#include <QListWidget>
#include <QPushButton>
#include <QSqlError>
#include <QSqlQuery>
#include <QSignalSpy>
#include <QTest>

namespace {

// The one deadline given to every card editor and workgroup editor made in these tests.
constexpr int Deadline = 2000;

// This station's rows as "id|group|from|to|description|day|cardno", by id, like centralTimes().
QString localTimes(LocalStation &station)
{
    // The local row id comes first and the group second, matching centralTimes' id and
    // workgroup_id. NULL times show as '-', as they do centrally.
    return QueryLines(station.sysdat(), QStringLiteral("SELECT rowid, id, coalesce(timefrom, '-'), coalesce(timeto, '-'), "
                                                  "descx, day, cardno FROM timetbl ORDER BY rowid"));
}
QString localGroups(LocalStation &station)
{
    return QueryLines(station.sysdat(), QStringLiteral("SELECT id, descx FROM idtbl ORDER BY id"));
}
QString localMembers(LocalStation &station)
{
    // Members are read from the TIMEGRP column of staffs, where 0 stands for no workgroup, as the
    // expectations below show.
    return QueryLines(station.sysdat(), QStringLiteral("SELECT CARDNO, TIMEGRP FROM staffs ORDER BY CARDNO"));
}

// The same views of the site's live rows.
QString centralTimes(PgCluster &c)
{
    // Tombstoned rows are left out, so these lines compare with this station's rows, where removed
    // rows are gone.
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

// A card edit with only the number and the name set. Every other field keeps the default of
// CardEdit.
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
    void unreachableServerLeavesBothUntouched_data();
    void unreachableServerLeavesBothUntouched();
    void changeTheSiteRefusesLeavesThisStation_data();
    void changeTheSiteRefusesLeavesThisStation();
    void withoutAServerOnlyThisStation();
    void dialogsWriteThroughTheServerOfTheSettings();
    void firstStationBringsItsWorkgroupsTheNextTakesTheSites();
    void stationThatKeptItsOwnBringsThemAfterTheUpgrade();
    void followerMirrorsCentralChanges();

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
    // That test builds its own empty server, so no card server is started for it.
    if (QByteArray(QTest::currentTestFunction()) == "versionOneUpgradesInPlace")
        return;
    m_f = std::make_unique<CardServer>();
    QVERIFY2(m_f->start(), qPrintable(m_f->errorString()));
}

void TestCentralWorkgroups::cleanup()
{
    // Saving an empty connection info clears the central settings that
    // dialogsWriteThroughTheServerOfTheSettings saves. This happens before the station and the
    // server are released.
    CentralConnInfo none;
    none.save();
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
    // UpgradeOnly reports Upgraded from 1, and the stored version becomes 2.
    const Status st = CentralSchema::ensure(server.db(), CentralSchema::Mode::UpgradeOnly, &outcome, &from);
    QVERIFY2(st, qPrintable(st.errorString()));
    QCOMPARE(outcome, CentralSchema::Outcome::Upgraded);
    QCOMPARE(from, 1);
    QCOMPARE(CentralSchema::version(server.db()), 2);
    QCOMPARE(c.query(QStringLiteral("SELECT site FROM punchkeep_schema")), site);
    // The existing card keeps its name, gains timegrp 0, and keeps the version it had before. So
    // the upgrade hands no new version to the card.
    QCOMPARE(c.query(QStringLiteral("SELECT name, timegrp, version FROM cards")),
             QStringLiteral("Ann|0|%1").arg(before));
    // Stations that applied up to the old version know they kept their workgroups alone.
    QVERIFY(c.query(QStringLiteral("SELECT workgroups_from FROM punchkeep_schema")).toLongLong() > before);

    // The new tables take versions, tombstones and notices like the cards.
    QVERIFY(c.psql(QStringLiteral("INSERT INTO workgroups (name) VALUES ('Day'); "
                                  "INSERT INTO workgroup_times (workgroup_id, timefrom, day) "
                                  "SELECT id, '1899-12-30 08:00:00.000', 31 FROM workgroups; "
                                  "UPDATE cards SET timegrp = (SELECT id FROM workgroups)")));
    // Taken after the workgroup, its time and the assignment exist, so the rows the delete touches
    // can be told apart.
    const qint64 beforeDelete = c.query(QStringLiteral("SELECT version FROM change_counter")).toLongLong();
    QVERIFY(c.psql(QStringLiteral("DELETE FROM workgroups")));
    // Deleting the workgroup tombstones it and its time, and resets the card's timegrp to 0. Each
    // of these takes a version after beforeDelete.
    QCOMPARE(c.query(QStringLiteral("SELECT deleted, version > %1 FROM workgroups").arg(beforeDelete)),
             QStringLiteral("t|t"));
    QCOMPARE(c.query(QStringLiteral("SELECT deleted, version > %1 FROM workgroup_times").arg(beforeDelete)),
             QStringLiteral("t|t"));
    QCOMPARE(c.query(QStringLiteral("SELECT timegrp, version > %1 FROM cards").arg(beforeDelete)), QStringLiteral("0|t"));
    QVERIFY(c.psql(QStringLiteral("DELETE FROM workgroup_times")));
    // Deleting a time that is already a tombstone still leaves its row: the count stays 1.
    QCOMPARE(c.query(QStringLiteral("SELECT count(*) FROM workgroup_times")), QStringLiteral("1"));

    // A deleted card leaves its workgroup, so registered again it starts in none.
    QVERIFY(c.psql(QStringLiteral("UPDATE cards SET timegrp = 9; DELETE FROM cards")));
    // Deleting the card resets timegrp to 0 even after it was set to 9, so a card registered again
    // starts in no workgroup.
    QCOMPARE(c.query(QStringLiteral("SELECT deleted, timegrp FROM cards")), QStringLiteral("t|0"));
}

void TestCentralWorkgroups::editorWritesCentralThenLocalWithEqualIds()
{
    PgCluster &c = m_f->cluster();
    // Cards 21 and 22 must exist both centrally and locally before they can be assigned to
    // workgroups.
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
    // The name is stored trimmed as Day. Its id is the next value of workgroup_ids after 500, so
    // 501, and Night then gets 502.
    QCOMPARE(store.add(QStringLiteral(" Day "), &day), WorkgroupRefusal::None);
    QCOMPARE(day, 501);
    qint64 night = 0;
    QCOMPARE(store.add(QStringLiteral("Night"), &night), WorkgroupRefusal::None);
    QCOMPARE(store.rename(night, QStringLiteral("Late")), WorkgroupRefusal::None);
    // Late is already taken by the rename, so adding it again is refused as Duplicate.
    QCOMPARE(store.add(QStringLiteral("Late")), WorkgroupRefusal::Duplicate);
    same();

    // A session is passed with rowId 0, and the store gives it its id from the same sequence.
    // Morning gets 503 and Afternoon 504, then the holidays get 505 for Day and 506 for Night.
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

    // The change keeps row 503 and replaces its times, its description and its day value with 63.
    QCOMPARE(store.modifySession({sessions.at(0).rowId, day, QTime(7, 30), QTime(12, 0), QStringLiteral("Early"), 63}),
             WorkgroupRefusal::None);
    const QList<Holiday> holidays = store.holidays(day);
    QCOMPARE(store.modifyHoliday(holidays.at(0).rowId, QStringLiteral(" May Day ")), WorkgroupRefusal::None);
    // Card 22 is first assigned to Day and then moved to Night, which leaves members 21|501 and
    // 22|502.
    QCOMPARE(store.assign({21, 22}, day), WorkgroupRefusal::None);
    QCOMPARE(store.assign({22}, night), WorkgroupRefusal::None);
    same();
    QCOMPARE(localMembers(*m_station), QStringLiteral("21|501\n22|502"));

    // Removes Afternoon, 504, and Day's holiday, 505.
    QCOMPARE(store.removeSession(sessions.at(1).rowId), WorkgroupRefusal::None);
    QCOMPARE(store.removeHoliday(holidays.at(0).rowId), WorkgroupRefusal::None);
    // A holiday's row is no session: removing it as one leaves it everywhere.
    QCOMPARE(store.removeSession(store.holidays(night).at(0).rowId), WorkgroupRefusal::None);
    same();
    // Only Early (503) and Night's Christmas (506) remain. The holiday keeps its date in timefrom,
    // has no timeto, and has day 0.
    QCOMPARE(localTimes(*m_station), QStringLiteral("503|501|1899-12-30 07:30:00.000|1899-12-30 12:00:00.000|Early|63|0\n"
                                                "506|502|2026-12-25 00:00:00.000|-|Christmas|0|0"));

    // A removed workgroup takes its rows along and frees its members, here and centrally.
    QCOMPARE(store.remove(night), WorkgroupRefusal::None);
    same();
    QCOMPARE(localGroups(*m_station), QStringLiteral("501|Day"));
    QCOMPARE(localMembers(*m_station), QStringLiteral("21|501\n22|0"));
    // Centrally, the removed rows stay as tombstones: 504 and 505 from the single removals, and
    // 506 along with Night.
    QCOMPARE(c.query(QStringLiteral("SELECT string_agg(id::text, ',' ORDER BY id) FROM workgroup_times WHERE deleted")),
             QStringLiteral("504,505,506"));
}


// A site with one card in a workgroup that has a session and a holiday,
// written through this station's editor; returns the workgroup's id.
qint64 SmallSite(WorkgroupChanges &changes, LocalStation &station, const CentralConnInfo &server)
{
    // Returns 0 on the first failure, which every caller checks with day > 0.
    CardChanges cards(station.sysdat(), server, QStringLiteral("door-a"), Deadline);
    for (int n : {21, 22})
        if (cards.applyEdit(card(n, QStringLiteral("Card %1").arg(n))).outcome != CardChangeResult::Outcome::Done)
            return 0;
    WorkgroupStore &store = changes.store();
    qint64 day = 0;
    if (store.add(QStringLiteral("Day"), &day) != WorkgroupRefusal::None
        || store.addSession({0, day, QTime(8, 0), QTime(17, 0), QStringLiteral("Work"), 31}) != WorkgroupRefusal::None
        || store.addHoliday(day, QDate(2026, 5, 1), QStringLiteral("May Day")) != WorkgroupRefusal::None
        || store.assign({21}, day) != WorkgroupRefusal::None)
        return 0;
    return day;
}

// Every change the editor and the member dialog can make, on the small site.
WorkgroupRefusal Change(WorkgroupStore &store, const QString &change, qint64 day)
{
    // value(0) yields a default entry when the list is empty. This lets every change be built
    // before one is chosen, including after the session or holiday is gone.
    const WorkSession session = store.sessions(day).value(0);
    const Holiday holiday = store.holidays(day).value(0);
    if (change == QLatin1String("add"))
        return store.add(QStringLiteral("Night"));
    if (change == QLatin1String("rename"))
        return store.rename(day, QStringLiteral("Early"));
    if (change == QLatin1String("remove"))
        return store.remove(day);
    if (change == QLatin1String("add session"))
        return store.addSession({0, day, QTime(18, 0), QTime(20, 0), QStringLiteral("Late"), 1});
    if (change == QLatin1String("modify session"))
        return store.modifySession({session.rowId, day, QTime(7, 0), QTime(16, 0), QStringLiteral("Work"), 31});
    if (change == QLatin1String("remove session"))
        return store.removeSession(session.rowId);
    if (change == QLatin1String("add holiday"))
        return store.addHoliday(day, QDate(2026, 12, 25), QStringLiteral("Christmas"));
    if (change == QLatin1String("modify holiday"))
        return store.modifyHoliday(holiday.rowId, QStringLiteral("Labour Day"));
    if (change == QLatin1String("remove holiday"))
        return store.removeHoliday(holiday.rowId);
    if (change == QLatin1String("assign"))
        return store.assign({22}, day);
    // Any other name, here unassign, moves card 21 to group 0.
    return store.assign({21}, 0);
}

// Eleven names, each matched by Change, with unassign reaching its final branch.
const char *const AllChanges[] = {"add",         "rename",         "remove",         "add session",
                                  "modify session", "remove session", "add holiday", "modify holiday",
                                  "remove holiday", "assign",      "unassign"};

void TestCentralWorkgroups::unreachableServerLeavesBothUntouched_data()
{
    QTest::addColumn<QString>("how");
    QTest::addColumn<QString>("change");
    // Every change is tried with the server stopped and with it frozen, 22 rows in all.
    for (const char *how : {"stopped", "frozen"})
        for (const char *change : AllChanges)
            QTest::addRow("%s %s", how, change) << QString::fromLatin1(how) << QString::fromLatin1(change);
}

void TestCentralWorkgroups::unreachableServerLeavesBothUntouched()
{
    QFETCH(QString, how);
    QFETCH(QString, change);
    PgCluster &c = m_f->cluster();
    WorkgroupChanges changes(m_station->sysdat(), m_f->server(), Deadline);
    const qint64 day = SmallSite(changes, *m_station, m_f->server());
    QVERIFY(day > 0);
    const QString local = localGroups(*m_station) + localTimes(*m_station) + localMembers(*m_station);
    const QString central = centralGroups(c) + centralTimes(c) + centralMembers(c);

    // The outage is undone right after the change, before any central snapshot below is read, so
    // the comparison runs against a live server.
    if (how == QLatin1String("stopped"))
        QVERIFY(c.stopServer(QStringLiteral("immediate")));
    else
        c.freeze();
    const WorkgroupRefusal refusal = Change(changes.store(), change, day);
    if (how == QLatin1String("frozen"))
        c.thaw();
    else
        QVERIFY(c.startServer());

    // Both outages must yield Elsewhere, a message that starts with the unreachable text and ends
    // saying nothing was changed, and both sides equal to their snapshots.
    QCOMPARE(refusal, WorkgroupRefusal::Elsewhere);
    const QString message = changes.store().errorString();
    QVERIFY2(message.startsWith(QStringLiteral("The central server cannot be reached: ")), qPrintable(message));
    QVERIFY2(message.endsWith(QStringLiteral(". Nothing was changed.")), qPrintable(message));
    QCOMPARE(localGroups(*m_station) + localTimes(*m_station) + localMembers(*m_station), local);
    QCOMPARE(centralGroups(c) + centralTimes(c) + centralMembers(c), central);
}

void TestCentralWorkgroups::changeTheSiteRefusesLeavesThisStation_data()
{
    QTest::addColumn<QString>("change");
    QTest::addColumn<QString>("meanwhile"); // at another station, not followed here yet
    QTest::addColumn<QString>("reason");
    // Deleting every workgroup centrally also tombstones their times and frees their cards, as
    // versionOneUpgradesInPlace shows. So each of the four changes using it meets a missing row.
    const QString gone = QStringLiteral("DELETE FROM workgroups");
    QTest::newRow("rename a removed workgroup") << QStringLiteral("rename") << gone << QStringLiteral("is not there");
    QTest::newRow("session of a removed workgroup") << QStringLiteral("add session") << gone << QStringLiteral("is not there");
    QTest::newRow("holiday of a removed workgroup") << QStringLiteral("add holiday") << gone << QStringLiteral("is not there");
    QTest::newRow("member of a removed workgroup") << QStringLiteral("assign") << gone << QStringLiteral("is not there");
    // day > 0 removes the session but leaves the holiday, whose day is 0.
    QTest::newRow("modify a removed session") << QStringLiteral("modify session")
                                              << QStringLiteral("DELETE FROM workgroup_times WHERE day > 0")
                                              << QStringLiteral("is not there");
    QTest::newRow("a name taken meanwhile") << QStringLiteral("add")
                                            << QStringLiteral("INSERT INTO workgroups (name) VALUES ('Night')")
                                            << QStringLiteral("a workgroup named Night is there already");
    QTest::newRow("a card removed meanwhile") << QStringLiteral("assign") << QStringLiteral("DELETE FROM cards WHERE cardno = 22")
                                              << QStringLiteral("card 22 is not registered there");
}

void TestCentralWorkgroups::changeTheSiteRefusesLeavesThisStation()
{
    QFETCH(QString, change);
    QFETCH(QString, meanwhile);
    QFETCH(QString, reason);
    WorkgroupChanges changes(m_station->sysdat(), m_f->server(), Deadline);
    const qint64 day = SmallSite(changes, *m_station, m_f->server());
    QVERIFY(day > 0);
    const QString local = localGroups(*m_station) + localTimes(*m_station) + localMembers(*m_station);
    // The other station's change goes straight to the cluster, so this station's copy is behind
    // when Change runs.
    QVERIFY(m_f->cluster().psql(meanwhile));

    QCOMPARE(Change(changes.store(), change, day), WorkgroupRefusal::Elsewhere);
    const QString message = changes.store().errorString();
    QVERIFY2(message.startsWith(QStringLiteral("The central server refused the change: ")) && message.contains(reason)
                 && message.endsWith(QStringLiteral(". Nothing was changed.")),
             qPrintable(message));
    // Only this station's side is compared, because the central side was changed on purpose.
    QCOMPARE(localGroups(*m_station) + localTimes(*m_station) + localMembers(*m_station), local);
}

void TestCentralWorkgroups::withoutAServerOnlyThisStation()
{
    // Without connection info the editor works on this station's file alone.
    WorkgroupChanges changes(m_station->sysdat(), std::nullopt);
    QVERIFY(!changes.isCentral());
    WorkgroupStore &store = changes.store();
    qint64 day = 0;
    QCOMPARE(store.add(QStringLiteral("Day"), &day), WorkgroupRefusal::None);
    QCOMPARE(store.addSession({0, day, QTime(8, 0), QTime(17, 0), QStringLiteral("Work"), 31}), WorkgroupRefusal::None);
    QCOMPARE(store.addHoliday(day, QDate(2026, 5, 1), QStringLiteral("May Day")), WorkgroupRefusal::None);
    // The id comes from this station's own counter, since no server is involved.
    QCOMPARE(localGroups(*m_station), QStringLiteral("%1|Day").arg(day));
    // The session and the holiday make two lines, so there is one newline between them.
    QCOMPARE(localTimes(*m_station).count(QLatin1Char('\n')), 1);
    // The central cluster stays empty, so nothing was written there.
    QCOMPARE(m_f->cluster().query(QStringLiteral("SELECT count(*) FROM workgroups")), QStringLiteral("0"));
}

void TestCentralWorkgroups::dialogsWriteThroughTheServerOfTheSettings()
{
    PgCluster &c = m_f->cluster();
    // The dialogs take their server from the saved settings, so the settings are saved first, and
    // cleanup clears them.
    m_f->server().save();
    WorkgroupChanges changes(m_station->sysdat(), m_f->server(), Deadline);
    const qint64 day = SmallSite(changes, *m_station, m_f->server());
    QVERIFY(day > 0);
    ModalAnswerer boxes;
    const auto typeName = [](const QString &name) {
        // Set up before the click, so the input dialog the add button opens gets the name and is
        // accepted.
        WhenModal<QInputDialog>([name](QInputDialog *input) {
            input->setTextValue(name);
            input->accept();
        });
    };

    TWorkgrp editor(m_station->data());
    typeName(QStringLiteral("Night"));
    editor.bgaddClick();
    // Success shows no message box, and the new name is the current entry in the list. Both sides
    // then agree.
    QCOMPARE(boxes.texts(), QStringList());
    QCOMPARE(editor.cblist->currentText(), QStringLiteral("Night"));
    QCOMPARE(centralGroups(c), localGroups(*m_station));

    QVERIFY(c.stopServer(QStringLiteral("immediate")));
    typeName(QStringLiteral("Late"));
    editor.bgaddClick();
    // With the server down, one message box reports it, and the list still holds only Day and
    // Night.
    QCOMPARE(boxes.texts().size(), 1);
    QVERIFY2(boxes.texts().at(0).startsWith(QStringLiteral("The central server cannot be reached: ")),
             qPrintable(boxes.texts().at(0)));
    QCOMPARE(editor.cblist->count(), 2);

    // The member dialog refuses alike and shows the members as they are.
    TMember members(m_station->data());
    members.cblist->setCurrentIndex(members.cblist->findText(QStringLiteral("Night")));
    // Moving a card into Night is refused in the same way. The member list stays empty and this
    // station's members are unchanged.
    members.ballin->click();
    QCOMPARE(boxes.texts().size(), 2);
    QVERIFY2(boxes.texts().at(1).endsWith(QStringLiteral(". Nothing was changed.")), qPrintable(boxes.texts().at(1)));
    QCOMPARE(members.lbmember->count(), 0);
    QCOMPARE(localMembers(*m_station), QStringLiteral("21|%1\n22|0").arg(day));
}

namespace {

// A follower for a station, run on the test's thread until it has applied the site's state.
class Following
{
public:
    // The spy is built after the follower it watches, since members are made in declaration order.
    // The follower is started only once both exist.
    Following(const CentralConnInfo &server, const QString &stationId, const QString &systemPath)
        : m_follower(server, stationId, systemPath)
        , m_applied(&m_follower, &RightsFollower::applied)
    {
        m_follower.start();
    }
    ~Following() { m_follower.stop(); }
    // Counts a signal that was already caught, and otherwise waits up to 10 seconds for one.
    bool waitApplied() { return !m_applied.isEmpty() || m_applied.wait(10000); }

private:
    RightsFollower m_follower;
    QSignalSpy m_applied;
};

// Workgroups made without a server: station A's and station B's, with colliding ids.
void OwnWorkgroups(LocalStation &station, const QString &name, int cardNo)
{
    // A store on the station's file alone, with no server, so ids come from the station's own
    // counter.
    WorkgroupStore store(station.sysdat());
    qint64 id = 0;
    QCOMPARE(store.add(name, &id), WorkgroupRefusal::None);
    QCOMPARE(store.addSession({0, id, QTime(8, 0), QTime(17, 0), name + QStringLiteral(" work"), 31}),
             WorkgroupRefusal::None);
    QCOMPARE(store.addHoliday(id, QDate(2026, 5, 1), name + QStringLiteral(" holiday")), WorkgroupRefusal::None);
    // The card is written into the station's file first, so it can be assigned.
    station.put(cardNo, QStringLiteral("Card %1").arg(cardNo));
    QCOMPARE(store.assign({cardNo}, id), WorkgroupRefusal::None);
}

} // namespace

void TestCentralWorkgroups::firstStationBringsItsWorkgroupsTheNextTakesTheSites()
{
    PgCluster &c = m_f->cluster();
    OwnWorkgroups(*m_station, QStringLiteral("Day"), 21);
    LocalStation other;
    QVERIFY(other.isOpen());
    OwnWorkgroups(other, QStringLiteral("Other"), 22);
    // Both stations start their ids at 1, so their workgroups collide on the same id.
    QCOMPARE(localGroups(other), QStringLiteral("1|Other"));
    const QString brought = localGroups(*m_station) + localTimes(*m_station);

    {
        // Kept in its own scope, so the follower stops before the checks below.
        Following a(m_f->server(), QStringLiteral("door-a"), m_station->systemPath());
        QVERIFY(a.waitApplied());
    }
    // The site had none: this station's go up under their ids, with its card's workgroup.
    QCOMPARE(centralGroups(c) + centralTimes(c), brought);
    QCOMPARE(localGroups(*m_station) + localTimes(*m_station), brought);
    // Card 21 reaches the site in workgroup 1.
    QCOMPARE(centralMembers(c), QStringLiteral("21|1"));

    {
        Following b(m_f->server(), QStringLiteral("door-b"), other.systemPath());
        QVERIFY(b.waitApplied());
    }
    // The site had some: they replace the other station's own; its card goes up in none.
    QCOMPARE(localGroups(other) + localTimes(other), brought);
    // Station B's own Other and its times are replaced by the site's rows. Its card 22 goes up
    // with timegrp 0, and card 21 comes down in workgroup 1.
    QCOMPARE(localMembers(other), QStringLiteral("21|1\n22|0"));
    QCOMPARE(centralMembers(c), QStringLiteral("21|1\n22|0"));

    // New ids continue past the ones brought.
    CentralWorkgroups central(m_f->server(), Deadline);
    qint64 id = 0;
    QVERIFY(central.addWorkgroup(QStringLiteral("Night"), &id).ok());
    // The new id must lie above every time id below it, so the sequence has moved past the ids the
    // station brought.
    QVERIFY2(id > c.query(QStringLiteral("SELECT max(id) FROM workgroup_times WHERE id < %1").arg(id)).toLongLong(),
             qPrintable(QString::number(id)));
}

void TestCentralWorkgroups::stationThatKeptItsOwnBringsThemAfterTheUpgrade()
{
    // A station that followed the site before it shared workgroups: its mark
    // is below the version the upgrade left, its workgroups are its own.
    PgCluster &c = m_f->cluster();
    // With the counter and workgroups_from both at 5 and the station's applied mark at 4, the
    // station counts as one that kept its own workgroups.
    QVERIFY(c.psql(QStringLiteral("UPDATE change_counter SET version = 5; UPDATE punchkeep_schema SET workgroups_from = 5; "
                                  "INSERT INTO cards (cardno, name) VALUES (21, 'Card 21')")));
    OwnWorkgroups(*m_station, QStringLiteral("Day"), 21);
    // Records the site, the station id and the applied version 4 in the station's file.
    QVERIFY(CentralApplied::write(m_station->sysdat(),
                                  {c.query(QStringLiteral("SELECT site FROM punchkeep_schema")), QStringLiteral("door-a"), 4}));
    // The local workgroups and times, read before following, are what must appear centrally.
    const QString own = localGroups(*m_station) + localTimes(*m_station);

    Following a(m_f->server(), QStringLiteral("door-a"), m_station->systemPath());
    QVERIFY(a.waitApplied());
    QCOMPARE(centralGroups(c) + centralTimes(c), own);
    // The station's card assignment goes up too, and both sides end with 21 in workgroup 1.
    QCOMPARE(centralMembers(c), QStringLiteral("21|1"));
    QCOMPARE(localMembers(*m_station), QStringLiteral("21|1"));
}

void TestCentralWorkgroups::followerMirrorsCentralChanges()
{
    PgCluster &c = m_f->cluster();
    QVERIFY(c.psql(QStringLiteral("INSERT INTO cards (cardno, name) VALUES (21, 'Card 21'), (22, 'Card 22')")));
    Following a(m_f->server(), QStringLiteral("door-a"), m_station->systemPath());
    QVERIFY(a.waitApplied());
    // Returns a bool so QTRY_VERIFY_WITH_TIMEOUT can poll it until the follower catches up.
    const auto same = [&] {
        return localGroups(*m_station) == centralGroups(c) && localTimes(*m_station) == centralTimes(c)
               && localMembers(*m_station) == centralMembers(c);
    };

    // Made at another station: the notice brings them within a poll at the latest.
    CentralWorkgroups central(m_f->server(), Deadline);
    qint64 day = 0;
    qint64 work = 0;
    qint64 holiday = 0;
    QVERIFY(central.addWorkgroup(QStringLiteral("Day"), &day).ok());
    // A session is given its times as text on a fixed date part, as the local lines show. The
    // holiday that follows carries a real date and no end.
    QVERIFY(central.addTime({0, day, QStringLiteral("1899-12-30 08:00:00.000"), QStringLiteral("1899-12-30 17:00:00.000"),
                             QStringLiteral("Work"), 31, 0},
                            &work)
                .ok());
    QVERIFY(central.addTime({0, day, QStringLiteral("2026-05-01 00:00:00.000"), QVariant(), QStringLiteral("May Day"), 0, 0},
                            &holiday)
                .ok());
    QVERIFY(central.assign({21, 22}, day).ok());
    QTRY_VERIFY_WITH_TIMEOUT(same(), 10000);
    // The session and the holiday make two local lines.
    QCOMPARE(localTimes(*m_station).count(QLatin1Char('\n')), 1);
    QCOMPARE(localMembers(*m_station), QStringLiteral("21|%1\n22|%1").arg(day));
    // The editor reads them as its own rows.
    WorkgroupStore store(m_station->sysdat());
    // Central ids arrive unchanged, so the local row ids equal the ones the central editor
    // returned.
    QCOMPARE(store.sessions(day).value(0).rowId, work);
    QCOMPARE(store.sessions(day).value(0).from, QTime(8, 0));
    QCOMPARE(store.holidays(day).value(0).rowId, holiday);
    QCOMPARE(store.holidays(day).value(0).date, QDate(2026, 5, 1));

    QVERIFY(central.renameWorkgroup(day, QStringLiteral("Early")).ok());
    QVERIFY(central.updateTime({work, day, QStringLiteral("1899-12-30 07:00:00.000"),
                                QStringLiteral("1899-12-30 16:00:00.000"), QStringLiteral("Work"), 31, 0})
                .ok());
    QVERIFY(central.removeTime(holiday).ok());
    // Assigning card 22 to group 0 frees it, while 21 stays in Day.
    QVERIFY(central.assign({22}, 0).ok());
    QTRY_VERIFY_WITH_TIMEOUT(same(), 10000);
    QCOMPARE(store.sessions(day).value(0).from, QTime(7, 0));
    QVERIFY(store.holidays(day).isEmpty());

    QVERIFY(central.removeWorkgroup(day).ok());
    QTRY_VERIFY_WITH_TIMEOUT(same(), 10000);
    // Removing the workgroup clears it and its times here and sets both members to 0.
    QCOMPARE(localGroups(*m_station) + localTimes(*m_station), QString());
    QCOMPARE(localMembers(*m_station), QStringLiteral("21|0\n22|0"));
}

PUNCHKEEP_TEST_MAIN(TestCentralWorkgroups, QApplication)
#include "tst_centralworkgroups.moc"
