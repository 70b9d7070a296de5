/*
 * Exercises WorkgroupStore, together with the text helpers that show weekday masks, session times
 * and holiday dates. init gives each test function and data row its own OpenStation and keeps a
 * pointer to its data, which each test hands to a WorkgroupStore. Sessions and holidays of a
 * workgroup both go to timetbl, and members are assigned through staffs, so some checks read those
 * tables with plain SQL next to the store's own listings. Refusals returned by the store are
 * compared directly against the expected WorkgroupRefusal.
 */
#include "patternformat.h"
#include "openstation.h"
#include "tdsrc.h"
#include "workgroupstore.h"

#include <QSqlQuery>
#include <QTest>

// Lets WorkgroupRefusal serve as a QTest data column and be read with QFETCH.
Q_DECLARE_METATYPE(WorkgroupRefusal)

namespace {

// Returns the first column of the first result row as an int, or -1 when the query yields no row;
// a failed query gives -1 too, since the result of exec is not checked.
int CountRows(QSqlDatabase db, const QString &sql)
{
    QSqlQuery q(db);
    q.exec(sql);
    return q.next() ? q.value(0).toInt() : -1;
}

// Fills a WorkSession from its parts; days is the weekday bit mask that WeekdayMaskText shows.
WorkSession Session(qint64 group, QTime from, QTime to, const QString &description, int days)
{
    WorkSession s;
    s.groupId = group;
    s.from = from;
    s.to = to;
    s.description = description;
    s.days = days;
    return s;
}

} // namespace

class TestWorkgroups : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void showsWeekdayMasks_data();
    void showsWeekdayMasks();
    void showsTimesAndDates_data();
    void showsTimesAndDates();
    void addsAndRenamesWorkgroups_data();
    void addsAndRenamesWorkgroups();
    void storesSessions();
    void refusesSessions_data();
    void refusesSessions();
    void checksModifiedSessionTimesAgainstOthers();
    void keepsHolidayDatesPerWorkgroup();
    void modifiesHolidayDescription();
    void deleteCascadesToSessionsAndHolidays();
    void assignsMembersThroughTimegrp();

private:
    qint64 addGroup(const QString &name);

    std::unique_ptr<OpenStation> m_station;
    Tdsrc *m_data = nullptr;
};

void TestWorkgroups::init()
{
    m_station = std::make_unique<OpenStation>();
    // If the station did not open, the failure reports the station's error text and the row does
    // not run.
    QVERIFY2(m_station->isOpen(), qPrintable(m_station->errorString()));
    m_data = &m_station->data();
}

void TestWorkgroups::cleanup()
{
    // The pointer refers into the station, so it is cleared before the station is destroyed.
    m_data = nullptr;
    m_station.reset();
}

qint64 TestWorkgroups::addGroup(const QString &name)
{
    // The refusal is not checked; id stays 0 if add does not set it.
    qint64 id = 0;
    WorkgroupStore(m_data->src()).add(name, &id);
    return id;
}

void TestWorkgroups::showsWeekdayMasks_data()
{
    QTest::addColumn<int>("days");
    QTest::addColumn<QString>("text");
    // Bit 0 is Monday up to bit 6 for Sunday: 31 sets bits 0 to 4, 96 is 32 + 64 for Saturday and
    // Sunday, 4 is bit 2 alone, and 127 sets all seven; each name is followed by a space.
    QTest::newRow("Monday to Friday") << 31 << QStringLiteral("MON TUE WED THU FRI ");
    QTest::newRow("weekend") << 96 << QStringLiteral("SAT SUN ");
    QTest::newRow("Wednesday") << 4 << QStringLiteral("WED ");
    QTest::newRow("every day") << 127 << QStringLiteral("MON TUE WED THU FRI SAT SUN ");
}

void TestWorkgroups::showsWeekdayMasks()
{
    QFETCH(int, days);
    QFETCH(QString, text);
    QCOMPARE(WeekdayMaskText(days), text);
}

void TestWorkgroups::showsTimesAndDates_data()
{
    QTest::addColumn<QTime>("time");
    QTest::addColumn<QString>("text");
    // Times use a 12-hour clock with AM or PM written first: noon shows as PM 12:00 and midnight
    // as AM 12:00, never 00:00.
    QTest::newRow("morning") << QTime(8, 0) << QStringLiteral("AM 08:00");
    QTest::newRow("noon") << QTime(12, 0) << QStringLiteral("PM 12:00");
    QTest::newRow("evening") << QTime(17, 30) << QStringLiteral("PM 05:30");
    QTest::newRow("midnight") << QTime(0, 0) << QStringLiteral("AM 12:00");
}

void TestWorkgroups::showsTimesAndDates()
{
    QFETCH(QTime, time);
    QFETCH(QString, text);
    const DateTimeNames english = DateTimeNames::english();
    QCOMPARE(SessionTimeText(time, english), text);
    // The holiday date check does not depend on the row and is repeated for each one.
    QCOMPARE(HolidayDateText(QDate(2006, 5, 1), english), QStringLiteral("May 1, 2006 Monday"));
}

void TestWorkgroups::addsAndRenamesWorkgroups_data()
{
    QTest::addColumn<QString>("newName");
    QTest::addColumn<WorkgroupRefusal>("refusal");
    QTest::addColumn<QStringList>("names");
    // The store holds Office and Day when rename runs, so each expected list is what remains after
    // the rename succeeds or is refused; Day comes first in every row.
    QTest::newRow("fresh name, trimmed") << QStringLiteral("  Night  ") << WorkgroupRefusal::None
                                         << QStringList{QStringLiteral("Day"), QStringLiteral("Night")};
    // Renaming a workgroup to its own current name also counts as a duplicate.
    QTest::newRow("its own name") << QStringLiteral("Office") << WorkgroupRefusal::Duplicate
                                  << QStringList{QStringLiteral("Day"), QStringLiteral("Office")};
    // Names are trimmed before being compared, so " Day" clashes with Day.
    QTest::newRow("another's name") << QStringLiteral(" Day") << WorkgroupRefusal::Duplicate
                                    << QStringList{QStringLiteral("Day"), QStringLiteral("Office")};
    QTest::newRow("blank") << QStringLiteral("   ") << WorkgroupRefusal::InvalidInput
                           << QStringList{QStringLiteral("Day"), QStringLiteral("Office")};
}

void TestWorkgroups::addsAndRenamesWorkgroups()
{
    QFETCH(QString, newName);
    QFETCH(WorkgroupRefusal, refusal);
    QFETCH(QStringList, names);
    WorkgroupStore store(m_data->src());
    qint64 office = 0;
    QCOMPARE(store.add(QStringLiteral("Office"), &office), WorkgroupRefusal::None);
    // " Day " is stored trimmed, as the expected Day in every row proves; passing no id pointer is
    // allowed.
    QCOMPARE(store.add(QStringLiteral(" Day "), nullptr), WorkgroupRefusal::None);
    // Adding follows the same rules as renaming.
    QCOMPARE(store.add(QStringLiteral("Office")), WorkgroupRefusal::Duplicate);
    // A null string is refused the same way as a blank name.
    QCOMPARE(store.add(QString()), WorkgroupRefusal::InvalidInput);

    QCOMPARE(store.rename(office, newName), refusal);
    QStringList stored;
    for (const Workgroup &group : store.workgroups())
        stored << group.name;
    QCOMPARE(stored, names);
}

void TestWorkgroups::storesSessions()
{
    const qint64 group = addGroup(QStringLiteral("Office"));
    WorkgroupStore store(m_data->src());
    // Added out of time order and with a padded description, so both the listing order and the
    // trimming are checked.
    QCOMPARE(store.addSession(Session(group, QTime(13, 0), QTime(17, 30), QStringLiteral(" Afternoon "), 31)),
             WorkgroupRefusal::None);
    QCOMPARE(store.addSession(Session(group, QTime(8, 0), QTime(12, 0), QStringLiteral("Morning"), 31)),
             WorkgroupRefusal::None);
    // The same hours twice are accepted when adding.
    QCOMPARE(store.addSession(Session(group, QTime(8, 0), QTime(12, 0), QStringLiteral("Weekend"), 96)),
             WorkgroupRefusal::None);

    // The expected order is Morning, then Weekend, which also starts at 08:00 and was added after
    // it, then Afternoon at 13:00.
    const QList<WorkSession> sessions = store.sessions(group);
    QCOMPARE(sessions.size(), 3);
    QCOMPARE(sessions[0].description, QStringLiteral("Morning"));
    QCOMPARE(sessions[1].days, 96);
    // The padded " Afternoon " reads back trimmed.
    QCOMPARE(sessions[2].description, QStringLiteral("Afternoon"));
    QCOMPARE(sessions[2].from, QTime(13, 0));
    QCOMPARE(sessions[2].to, QTime(17, 30));
    // Times of day sit on the zero day, which other readers of the table expect.
    QSqlQuery q(m_data->src());
    // Reads timetbl directly: a session row has cardno 0 and holds its start time as text with a
    // fixed date part.
    QVERIFY(q.exec(QStringLiteral("SELECT timefrom, cardno FROM timetbl WHERE descx = 'Afternoon'")) && q.next());
    QCOMPARE(q.value(0).toString(), QStringLiteral("1899-12-30 13:00:00.000"));
    QCOMPARE(q.value(1).toInt(), 0);
    // Sessions are no holidays.
    QVERIFY(store.holidays(group).isEmpty());
}

void TestWorkgroups::refusesSessions_data()
{
    QTest::addColumn<QString>("description");
    QTest::addColumn<int>("days");
    // A zero mask, a description that is blank once trimmed, and 128, the first value past the
    // seven weekday bits, are each refused.
    QTest::newRow("no weekday") << QStringLiteral("Morning") << 0;
    QTest::newRow("blank description") << QStringLiteral("  ") << 31;
    QTest::newRow("mask out of range") << QStringLiteral("Morning") << 128;
}

void TestWorkgroups::refusesSessions()
{
    QFETCH(QString, description);
    QFETCH(int, days);
    const qint64 group = addGroup(QStringLiteral("Office"));
    WorkgroupStore store(m_data->src());
    QCOMPARE(store.addSession(Session(group, QTime(8, 0), QTime(12, 0), description, days)),
             WorkgroupRefusal::InvalidInput);
    // A refused session leaves no row behind.
    QVERIFY(store.sessions(group).isEmpty());
}

void TestWorkgroups::checksModifiedSessionTimesAgainstOthers()
{
    const qint64 group = addGroup(QStringLiteral("Office"));
    const qint64 other = addGroup(QStringLiteral("Other"));
    WorkgroupStore store(m_data->src());
    store.addSession(Session(group, QTime(8, 0), QTime(12, 0), QStringLiteral("Morning"), 31));
    store.addSession(Session(group, QTime(13, 0), QTime(17, 0), QStringLiteral("Afternoon"), 31));
    store.addSession(Session(other, QTime(14, 0), QTime(18, 0), QStringLiteral("Late"), 31));
    // Index 1 is the 13:00 Afternoon session, the later of the group's two.
    WorkSession afternoon = store.sessions(group).at(1);

    // Keeping its own hours while changing the rest is allowed.
    afternoon.description = QStringLiteral("Afternoon shift");
    afternoon.days = 96;
    QCOMPARE(store.modifySession(afternoon), WorkgroupRefusal::None);
    // Starting when another session of the workgroup starts is not; ending too.
    WorkSession clash = afternoon;
    clash.from = QTime(8, 0);
    // 08:00 is Morning's start, so the change is refused.
    QCOMPARE(store.modifySession(clash), WorkgroupRefusal::InvalidInput);
    clash = afternoon;
    clash.to = QTime(12, 0);
    // 12:00 is Morning's end, which is refused the same way.
    QCOMPARE(store.modifySession(clash), WorkgroupRefusal::InvalidInput);
    // Another workgroup's sessions do not count.
    WorkSession moved = afternoon;
    moved.from = QTime(14, 0);
    moved.to = QTime(18, 0);
    // 14:00 to 18:00 equals the other workgroup's Late session exactly and is still accepted.
    QCOMPARE(store.modifySession(moved), WorkgroupRefusal::None);

    // The modified session stays at index 1 because 14:00 still comes after Morning's 08:00.
    const WorkSession stored = store.sessions(group).at(1);
    QCOMPARE(stored.description, QStringLiteral("Afternoon shift"));
    QCOMPARE(stored.days, 96);
    QCOMPARE(stored.from, QTime(14, 0));
    QCOMPARE(store.sessions(group).at(0).from, QTime(8, 0));
}

void TestWorkgroups::keepsHolidayDatesPerWorkgroup()
{
    const qint64 office = addGroup(QStringLiteral("Office"));
    const qint64 night = addGroup(QStringLiteral("Night"));
    WorkgroupStore store(m_data->src());
    const QDate mayDay(2006, 5, 1);
    QCOMPARE(store.addHoliday(office, mayDay, QStringLiteral(" Labour day")), WorkgroupRefusal::None);
    // The same date twice in one workgroup is a duplicate, whatever the description.
    QCOMPARE(store.addHoliday(office, mayDay, QString()), WorkgroupRefusal::Duplicate);
    // The same date in another workgroup is a separate holiday.
    QCOMPARE(store.addHoliday(night, mayDay, QString()), WorkgroupRefusal::None);
    QCOMPARE(store.addHoliday(office, QDate(2006, 1, 1), QString()), WorkgroupRefusal::None);

    const QList<Holiday> holidays = store.holidays(office);
    QCOMPARE(holidays.size(), 2);
    // Holidays come back in date order, January before May, not in the order they were added.
    QCOMPARE(holidays[0].date, QDate(2006, 1, 1));
    QCOMPARE(holidays[0].description, QString());
    QCOMPARE(holidays[1].date, mayDay);
    QCOMPARE(holidays[1].description, QStringLiteral(" Labour day")); // stored as typed
    QCOMPARE(store.holidays(night).size(), 1);
    // Holidays are no sessions.
    QVERIFY(store.sessions(office).isEmpty());
}

void TestWorkgroups::modifiesHolidayDescription()
{
    const qint64 office = addGroup(QStringLiteral("Office"));
    WorkgroupStore store(m_data->src());
    store.addHoliday(office, QDate(2006, 5, 1), QStringLiteral("Labour day"));
    const qint64 row = store.holidays(office).at(0).rowId;
    // modifyHoliday trims, unlike addHoliday: a blank description is refused and " May Day " is
    // stored as May Day.
    QCOMPARE(store.modifyHoliday(row, QStringLiteral("  ")), WorkgroupRefusal::InvalidInput);
    QCOMPARE(store.modifyHoliday(row, QStringLiteral(" May Day ")), WorkgroupRefusal::None);
    QCOMPARE(store.holidays(office).at(0).description, QStringLiteral("May Day"));
    // Only the description changes; the date stays as it was.
    QCOMPARE(store.holidays(office).at(0).date, QDate(2006, 5, 1));
    // rowId identifies the holiday row for both modifying and removing.
    QCOMPARE(store.removeHoliday(row), WorkgroupRefusal::None);
    QVERIFY(store.holidays(office).isEmpty());
}

void TestWorkgroups::deleteCascadesToSessionsAndHolidays()
{
    const qint64 office = addGroup(QStringLiteral("Office"));
    const qint64 night = addGroup(QStringLiteral("Night"));
    WorkgroupStore store(m_data->src());
    // Both groups get a session and a holiday, so removing one shows whether only that group's
    // rows go.
    for (qint64 group : {office, night}) {
        store.addSession(Session(group, QTime(8, 0), QTime(12, 0), QStringLiteral("Morning"), 31));
        store.addHoliday(group, QDate(2006, 5, 1), QString());
    }
    QCOMPARE(store.remove(office), WorkgroupRefusal::None);
    QCOMPARE(store.workgroups().size(), 1);
    QCOMPARE(store.workgroups().at(0).name, QStringLiteral("Night"));
    // The id column of timetbl holds the workgroup id for both kinds of row, so counting on it
    // covers sessions and holidays at once.
    QCOMPARE(CountRows(m_data->src(), QStringLiteral("SELECT COUNT(*) FROM timetbl WHERE id = %1").arg(office)), 0);
    QCOMPARE(store.sessions(night).size(), 1);
    QCOMPARE(store.holidays(night).size(), 1);

    QCOMPARE(store.remove(night), WorkgroupRefusal::None);
    QVERIFY(store.workgroups().isEmpty());
    // Removing the last workgroup leaves timetbl empty.
    QCOMPARE(CountRows(m_data->src(), QStringLiteral("SELECT COUNT(*) FROM timetbl")), 0);
}

void TestWorkgroups::assignsMembersThroughTimegrp()
{
    QSqlQuery q(m_data->src());
    // Members are rows of staffs keyed by CARDNO; the store records their workgroup in TIMEGRP.
    QVERIFY(q.exec(QStringLiteral("INSERT INTO staffs (CARDNO, NAME) VALUES (1, 'Ann'), (2, 'Ben'), (3, 'Cy')")));
    const qint64 day = addGroup(QStringLiteral("Day"));
    const qint64 night = addGroup(QStringLiteral("Night"));
    WorkgroupStore store(m_data->src());
    QCOMPARE(store.assign({1, 2}, day), WorkgroupRefusal::None);
    // Card 2 moves from Day to Night, so a later assignment replaces an earlier one.
    QCOMPARE(store.assign({2, 3}, night), WorkgroupRefusal::None);
    // Lists each card holder's group id in the order cardHolders returns them, which for these
    // rows is cards 1, 2 and 3.
    const auto groups = [&store] {
        QList<qint64> out;
        for (const WorkgroupMember &m : store.cardHolders())
            out << m.groupId;
        return out;
    };
    QCOMPARE(groups(), (QList<qint64>{day, night, night}));

    // Deleting a workgroup leaves its members in none rather than in a
    // workgroup that no longer exists.
    QCOMPARE(store.remove(night), WorkgroupRefusal::None);
    // Cards 2 and 3 now show group id 0.
    QCOMPARE(groups(), (QList<qint64>{day, 0, 0}));

    // A failing write changes nobody.
    QVERIFY(q.exec(QStringLiteral("CREATE TRIGGER refuse BEFORE UPDATE OF TIMEGRP ON staffs WHEN NEW.CARDNO = 3 "
                                  "BEGIN SELECT RAISE(ABORT, 'refused'); END")));
    QCOMPARE(store.assign({2, 3}, day), WorkgroupRefusal::UpdateFailure);
    // The error string carries the database's message, which includes the RAISE text.
    QVERIFY(store.errorString().contains(QStringLiteral("refused")));
    // Card 2 is still 0 although only card 3's update was refused, so the test expects assign to
    // apply all of its updates or none.
    QCOMPARE(groups(), (QList<qint64>{day, 0, 0}));
}

QTEST_GUILESS_MAIN(TestWorkgroups)
#include "tst_workgroups.moc"
