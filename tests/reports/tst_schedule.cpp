// Schedule rules over hand-made swipes: which session a swipe belongs to,
// lateness, early leave, absence, holidays, night sessions and the real
// elapsed time across daylight-saving changes.
#include "swipesource.h"
#include "workschedule.h"

#include <QTest>

#include <ctime>

namespace {

// "31 08:00-17:00, 127 22:00-06:00": weekday mask and hours of each session.
QList<WeeklySession> sessionsOf(const QString &text)
{
    // Each comma-separated part must be exactly a mask word and a "HH:mm-HH:mm" word; a missing
    // word makes QStringList::value return an empty string, so the time is invalid and the fixture
    // aborts rather than silently yielding a session at midnight.
    QList<WeeklySession> out;
    for (const QString &part : text.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        const QStringList words = part.trimmed().split(QLatin1Char(' '));
        const QStringList hours = words.value(1).split(QLatin1Char('-'));
        const QTime from = QTime::fromString(hours.value(0), QStringLiteral("HH:mm"));
        const QTime to = QTime::fromString(hours.value(1), QStringLiteral("HH:mm"));
        if (words.size() != 2 || !from.isValid() || !to.isValid())
            qFatal("bad session in fixture: %s", qPrintable(part));
        // The end may be earlier than the start, as in 22:00-06:00; the rows below expect such a
        // session to run past midnight into the next day.
        out.append({MsOfDay(from), MsOfDay(to), words.at(0).toInt()});
    }
    return out;
}

// "2024-01-01 08:07:00 IN".
QList<Swipe> swipesOf(const QStringList &texts)
{
    QList<Swipe> out;
    for (const QString &text : texts) {
        // The mode is the word after the last space and everything before it is the stamp, so the
        // stamp itself may contain spaces.
        const qsizetype blank = text.lastIndexOf(QLatin1Char(' '));
        Swipe s;
        if (!ParseSwipeTime(text.left(blank), s.stamp))
            qFatal("bad swipe in fixture: %s", qPrintable(text));
        const QString mode = text.mid(blank + 1);
        // Only IN and OUT get a mode of their own; any other word, such as CLOCK, becomes 0, which
        // the CLOCK row expects to pair in order like alternating IN and OUT.
        s.mode = mode == QLatin1String("IN") ? 1 : mode == QLatin1String("OUT") ? 2 : 0;
        out.append(s);
    }
    return out;
}

// Builds a QStringList from UTF-8 literals so the rows below can list swipes and expected lines
// briefly.
QStringList texts(std::initializer_list<const char *> items)
{
    QStringList out;
    for (const char *item : items)
        out << QString::fromUtf8(item);
    return out;
}

// Shows a swipe's clock time, with "+1" or "-1" when it falls after or before the line's own day,
// e.g. a 06:01 OUT on 01-02 for a 01-01 night line becomes "06:01:00+1"; any later day still shows
// "+1". A missing swipe shows "-".
QString timeText(const std::optional<Swipe> &swipe, QDate day)
{
    if (!swipe)
        return QStringLiteral("-");
    const qint64 days = day.daysTo(swipe->date());
    return swipe->time().toString(QStringLiteral("HH:mm:ss")) + (days > 0 ? QStringLiteral("+1") : days < 0 ? QStringLiteral("-1") : QString());
}

// "01-01 22:00-06:00 21:58:00 06:01:00+1 W08:03:00 L00:00:00 E00:00:00 O00:01:00 Present".
QString compact(const ShiftLine &line)
{
    // Lines without a session (unscheduled days) have an empty session text, shown as "-" so that
    // the fields stay space-separated and countable.
    QString session = SessionText(line);
    return QStringList{line.day.toString(QStringLiteral("MM-dd")), session.isEmpty() ? QStringLiteral("-") : session,
                       timeText(line.firstIn, line.day), timeText(line.lastOut, line.day),
                       QLatin1Char('W') + SpanText(line.workedMs), QLatin1Char('L') + SpanText(line.lateMs),
                       QLatin1Char('E') + SpanText(line.earlyMs), QLatin1Char('O') + SpanText(line.overtimeMs),
                       ShiftStatusText(line.status)}
        .join(QLatin1Char(' '));
}

} // namespace

// Data-driven Qt test: each row of shifts_data is run through compute and compared, line by line,
// with the compact text of the expected shift lines.
class TestSchedule : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Must run before any case, since every expected time depends on the process time zone.
    void initTestCase();
    void shifts_data();
    void shifts();
    void totals();
    void sessionsNotStartedAreLeftOut();
    void lines();

private:
    // Builds a WorkSchedule from fixture text and runs ComputeShifts with default rules over the
    // inclusive range first..last.
    QList<ShiftLine> compute(const QString &sessions, const QStringList &holidays, const QStringList &swipes,
                             QDate first, QDate last);
};

void TestSchedule::initTestCase()
{
    // Every time conversion of this process is in the zone of the DST cases.
    qputenv("TZ", "Europe/Berlin");
    // tzset makes the C library reread TZ; checking July noon at +7200 seconds (summer time)
    // confirms that the zone change has taken effect before the DST rows rely on it.
    tzset();
    QCOMPARE(QDateTime(QDate(2024, 7, 1), QTime(12, 0)).offsetFromUtc(), 7200);
}

QList<ShiftLine> TestSchedule::compute(const QString &sessions, const QStringList &holidays, const QStringList &swipes,
                                       QDate first, QDate last)
{
    WorkSchedule schedule;
    // An empty session text means no workgroup (id 0); the "no workgroup" row expects plain
    // calendar days marked Unscheduled in that case.
    schedule.groupId = sessions.isEmpty() ? 0 : 1;
    schedule.sessions = sessionsOf(sessions);
    for (const QString &day : holidays)
        schedule.holidays.insert(QDate::fromString(day, Qt::ISODate));
    LocalClock clock;
    return ComputeShifts(schedule, swipesOf(swipes), first, last, ScheduleRules{}, clock);
}

void TestSchedule::shifts_data()
{
    QTest::addColumn<QString>("sessions");
    QTest::addColumn<QStringList>("holidays");
    QTest::addColumn<QStringList>("swipes");
    QTest::addColumn<QDate>("first");
    QTest::addColumn<QDate>("last");
    QTest::addColumn<QStringList>("expected");

    // 2024-01-01 is a Monday.
    const QDate mon(2024, 1, 1), tue(2024, 1, 2), sun(2024, 1, 7);
    const QString day = QStringLiteral("31 08:00-17:00");
    const QString night = QStringLiteral("31 22:00-06:00");
    const QString twoSessions = QStringLiteral("31 08:00-12:00, 31 13:00-17:00");

    // Worked time runs from the actual first IN, so 07:55 to 17:00 is 9:05, while arriving early
    // adds no overtime.
    QTest::newRow("day shift on time")
        << day << QStringList() << texts({"2024-01-01 07:55:00 IN", "2024-01-01 17:00:00 OUT"}) << mon << mon
        << texts({"01-01 08:00-17:00 07:55:00 17:00:00 W09:05:00 L00:00:00 E00:00:00 O00:00:00 Present"});
    // 08:05:00 is still on time. Leaving at 17:20:30 gives 20:30 of overtime, counted only past
    // the session end.
    QTest::newRow("IN at the end of the grace is on time")
        << day << QStringList() << texts({"2024-01-01 08:05:00 IN", "2024-01-01 17:20:30 OUT"}) << mon << mon
        << texts({"01-01 08:00-17:00 08:05:00 17:20:30 W09:15:30 L00:00:00 E00:00:00 O00:20:30 Present"});
    // Once past the grace, lateness is measured from the session start (08:00), not from the grace
    // end: 08:05:01 gives 00:05:01.
    QTest::newRow("a second past the grace is late from the start")
        << day << QStringList() << texts({"2024-01-01 08:05:01 IN", "2024-01-01 17:00:00 OUT"}) << mon << mon
        << texts({"01-01 08:00-17:00 08:05:01 17:00:00 W08:54:59 L00:05:01 E00:00:00 O00:00:00 Present"});
    // The repeated IN leaves first IN at 07:50; leaving at 16:30 is 30 minutes early.
    QTest::newRow("left early, a double IN counts once")
        << day << QStringList()
        << texts({"2024-01-01 07:50:00 IN", "2024-01-01 07:51:00 IN", "2024-01-01 16:30:00 OUT"}) << mon << mon
        << texts({"01-01 08:00-17:00 07:50:00 16:30:00 W08:40:00 L00:00:00 E00:30:00 O00:00:00 Present"});
    // The range runs Friday 01-05 to Sunday 01-07, and only Friday yields a line, so weekend days
    // without swipes produce nothing.
    QTest::newRow("absent on a working day, nothing on the weekend")
        << day << QStringList() << QStringList() << QDate(2024, 1, 5) << sun
        << texts({"01-05 08:00-17:00 - - W00:00:00 L00:00:00 E00:00:00 O00:00:00 Absent"});
    QTest::newRow("holiday without swipes")
        << day << texts({"2024-01-01"}) << QStringList() << mon << mon
        << texts({"01-01 08:00-17:00 - - W00:00:00 L00:00:00 E00:00:00 O00:00:00 Holiday"});
    // On a holiday the session is not enforced: 09:00 is not late and the whole 3:00 counts as
    // overtime.
    QTest::newRow("work on a holiday is overtime, never late")
        << day << texts({"2024-01-01"}) << texts({"2024-01-01 09:00:00 IN", "2024-01-01 12:00:00 OUT"}) << mon << mon
        << texts({"01-01 08:00-17:00 09:00:00 12:00:00 W03:00:00 L00:00:00 E00:00:00 O03:00:00 Holiday"});
    QTest::newRow("CLOCK swipes pair like IN and OUT")
        << day << QStringList()
        << texts({"2024-01-01 08:00:00 CLOCK", "2024-01-01 12:00:00 CLOCK", "2024-01-01 13:00:00 CLOCK",
                       "2024-01-01 17:00:00 CLOCK"})
        << mon << mon
        << texts({"01-01 08:00-17:00 08:00:00 17:00:00 W08:00:00 L00:00:00 E00:00:00 O00:00:00 Present"});

    // The OUT on 01-02 still belongs to the 01-01 night line: 21:58 to 06:01 is 8:03, of which the
    // 1 minute past 06:00 is overtime.
    QTest::newRow("night shift, OUT after midnight")
        << night << QStringList() << texts({"2024-01-01 21:58:00 IN", "2024-01-02 06:01:00 OUT"}) << mon << mon
        << texts({"01-01 22:00-06:00 21:58:00 06:01:00+1 W08:03:00 L00:00:00 E00:00:00 O00:01:00 Present"});
    QTest::newRow("night shift without OUT")
        << night << QStringList() << texts({"2024-01-01 22:10:00 IN"}) << mon << mon
        << texts({"01-01 22:00-06:00 22:10:00 - W00:00:00 L00:10:00 E00:00:00 O00:00:00 No OUT"});
    // An IN two hours before the start and an OUT four hours after the end still attach to the
    // session; 20:00 to 10:00 is 14:00 worked and 04:00 overtime.
    QTest::newRow("night shift, swipes just inside both margins")
        << night << QStringList() << texts({"2024-01-01 20:00:00 IN", "2024-01-02 10:00:00 OUT"}) << mon << mon
        << texts({"01-01 22:00-06:00 20:00:00 10:00:00+1 W14:00:00 L00:00:00 E00:00:00 O04:00:00 Present"});
    // One second beyond either margin detaches the swipe: each becomes an Unscheduled line on its
    // own calendar day, listed before that day's Absent session line.
    QTest::newRow("night shift, swipes just outside both margins are unscheduled on their own days")
        << night << QStringList() << texts({"2024-01-01 19:59:59 IN", "2024-01-02 10:00:01 OUT"}) << mon << tue
        << texts({"01-01 - 19:59:59 - W00:00:00 L00:00:00 E00:00:00 O00:00:00 Unscheduled",
                       "01-01 22:00-06:00 - - W00:00:00 L00:00:00 E00:00:00 O00:00:00 Absent",
                       "01-02 - - 10:00:01 W00:00:00 L00:00:00 E00:00:00 O00:00:00 Unscheduled",
                       "01-02 22:00-06:00 - - W00:00:00 L00:00:00 E00:00:00 O00:00:00 Absent"});
    // A 05:30 OUT on the first day would belong to the night that started the day before; that
    // session lies outside the range, so the swipe is dropped and the range's own night is Absent.
    QTest::newRow("the night before the range is not the range's")
        << QStringLiteral("127 22:00-06:00") << QStringList() << texts({"2024-01-01 05:30:00 OUT"}) << mon << mon
        << texts({"01-01 22:00-06:00 - - W00:00:00 L00:00:00 E00:00:00 O00:00:00 Absent"});

    QTest::newRow("two sessions with a lunch swipe between")
        << twoSessions << QStringList()
        << texts({"2024-01-01 07:58:00 IN", "2024-01-01 12:01:00 OUT", "2024-01-01 12:58:00 IN",
                       "2024-01-01 17:03:00 OUT"})
        << mon << mon
        << texts({"01-01 08:00-12:00 07:58:00 12:01:00 W04:03:00 L00:00:00 E00:00:00 O00:01:00 Present",
                       "01-01 13:00-17:00 12:58:00 17:03:00 W04:05:00 L00:00:00 E00:00:00 O00:03:00 Present"});
    // Swipes between two sessions split at the midpoint of the gap (12:30): 12:29:59 still closes
    // the morning session with 29:59 overtime, and 12:30:00 opens the afternoon one.
    QTest::newRow("two sessions part at the midpoint of the lunch break")
        << twoSessions << QStringList()
        << texts({"2024-01-01 08:00:00 IN", "2024-01-01 12:29:59 OUT", "2024-01-01 12:30:00 IN",
                       "2024-01-01 17:00:00 OUT"})
        << mon << mon
        << texts({"01-01 08:00-12:00 08:00:00 12:29:59 W04:29:59 L00:00:00 E00:00:00 O00:29:59 Present",
                       "01-01 13:00-17:00 12:30:00 17:00:00 W04:30:00 L00:00:00 E00:00:00 O00:00:00 Present"});
    // Overlapping sessions merge into one spanning the earliest start to the latest end, here
    // 08:00-14:00.
    QTest::newRow("overlapping sessions of a weekday are one")
        << QStringLiteral("1 08:00-12:00, 1 10:00-14:00") << QStringList()
        << texts({"2024-01-01 08:00:00 IN", "2024-01-01 14:00:00 OUT"}) << mon << mon
        << texts({"01-01 08:00-14:00 08:00:00 14:00:00 W06:00:00 L00:00:00 E00:00:00 O00:00:00 Present"});

    // With no workgroup the 22:00 IN and 06:00 OUT fall on different calendar days and do not
    // pair, so no work is counted for them.
    QTest::newRow("no workgroup: calendar days as today")
        << QString() << QStringList()
        << texts({"2024-01-01 22:00:00 IN", "2024-01-02 06:00:00 OUT", "2024-01-02 09:00:00 IN",
                       "2024-01-02 12:00:00 OUT"})
        << mon << tue
        << texts({"01-01 - 22:00:00 - W00:00:00 L00:00:00 E00:00:00 O00:00:00 Unscheduled",
                       "01-02 - 09:00:00 12:00:00 W03:00:00 L00:00:00 E00:00:00 O00:00:00 Unscheduled"});

    // Europe/Berlin: summer time starts on 31 March 2024 and ends on 27 October 2024.
    QTest::newRow("night shift across the spring change is seven hours")
        << QStringLiteral("32 22:00-06:00") << QStringList()
        << texts({"2024-03-30 22:00:00 IN", "2024-03-31 06:00:00 OUT"}) << QDate(2024, 3, 30) << QDate(2024, 3, 30)
        << texts({"03-30 22:00-06:00 22:00:00 06:00:00+1 W07:00:00 L00:00:00 E00:00:00 O00:00:00 Present"});
    // Clocks go back an hour on this night: 22:30 to 05:00 is 6:30 on the wall but 7:30 of real
    // time, 30 minutes late and one hour before 06:00.
    QTest::newRow("night shift across the autumn change is nine hours")
        << QStringLiteral("32 22:00-06:00") << QStringList()
        << texts({"2024-10-26 22:30:00 IN", "2024-10-27 05:00:00 OUT"}) << QDate(2024, 10, 26) << QDate(2024, 10, 26)
        << texts({"10-26 22:00-06:00 22:30:00 05:00:00+1 W07:30:00 L00:30:00 E01:00:00 O00:00:00 Present"});

    // Thursday's 16:00 OUT is an hour early; Saturday is not a working day in this mask, so its
    // two hours appear as Unscheduled rather than as overtime.
    QTest::newRow("a week with a holiday")
        << day << texts({"2024-01-03"})
        << texts({"2024-01-01 08:00:00 IN", "2024-01-01 17:00:00 OUT", "2024-01-02 08:10:00 IN",
                       "2024-01-02 17:00:00 OUT", "2024-01-04 08:00:00 IN", "2024-01-04 16:00:00 OUT",
                       "2024-01-06 10:00:00 IN", "2024-01-06 12:00:00 OUT"})
        << mon << sun
        << texts({"01-01 08:00-17:00 08:00:00 17:00:00 W09:00:00 L00:00:00 E00:00:00 O00:00:00 Present",
                       "01-02 08:00-17:00 08:10:00 17:00:00 W08:50:00 L00:10:00 E00:00:00 O00:00:00 Present",
                       "01-03 08:00-17:00 - - W00:00:00 L00:00:00 E00:00:00 O00:00:00 Holiday",
                       "01-04 08:00-17:00 08:00:00 16:00:00 W08:00:00 L00:00:00 E01:00:00 O00:00:00 Present",
                       "01-05 08:00-17:00 - - W00:00:00 L00:00:00 E00:00:00 O00:00:00 Absent",
                       "01-06 - 10:00:00 12:00:00 W02:00:00 L00:00:00 E00:00:00 O00:00:00 Unscheduled"});
}

void TestSchedule::shifts()
{
    QFETCH(QString, sessions);
    QFETCH(QStringList, holidays);
    QFETCH(QStringList, swipes);
    QFETCH(QDate, first);
    QFETCH(QDate, last);
    QFETCH(QStringList, expected);
    // Comparing whole string lists makes a failure show every line, including missing or extra
    // ones.
    QStringList got;
    for (const ShiftLine &line : compute(sessions, holidays, swipes, first, last))
        got << compact(line);
    QCOMPARE(got, expected);
}

// Sums a week with one lateness per Monday and Tuesday (10 and 20 minutes), one early leave, one
// IN without OUT, one holiday, one absence and a Saturday off-schedule.
void TestSchedule::totals()
{
    ScheduleTotals totals;
    for (const ShiftLine &line :
         compute(QStringLiteral("31 08:00-17:00"), {QStringLiteral("2024-01-03")},
                 {QStringLiteral("2024-01-01 08:10:00 IN"), QStringLiteral("2024-01-01 17:00:00 OUT"),
                  QStringLiteral("2024-01-02 08:20:00 IN"), QStringLiteral("2024-01-02 16:00:00 OUT"),
                  QStringLiteral("2024-01-04 08:00:00 IN"), QStringLiteral("2024-01-06 10:00:00 IN"),
                  QStringLiteral("2024-01-06 12:00:00 OUT")},
                 QDate(2024, 1, 1), QDate(2024, 1, 7)))
        totals.add(line);
    // Sessions counts the five weekday lines; the Saturday line counts only as an unscheduled day.
    QCOMPARE(ScheduleCountsLine(totals),
             QStringLiteral(" Sessions=5 Present=2 No OUT=1 Absent=1 Holiday=1 Unscheduled days=1"));
    // Worked adds 8:50 (Mon), 7:40 (Tue) and 2:00 (Sat) to 18:30; the Thursday IN without OUT adds
    // nothing. Late and Early show the count with the summed time.
    QCOMPARE(ScheduleTimesLine(totals),
             QStringLiteral(" Worked=18:30:00 Late=2(00:30:00) Early=1(01:00:00) Overtime=00:00:00"));
}

void TestSchedule::sessionsNotStartedAreLeftOut()
{
    WorkSchedule schedule;
    schedule.groupId = 1;
    schedule.sessions = sessionsOf(QStringLiteral("127 08:00-17:00, 127 22:00-06:00"));
    ScheduleRules rules;
    // The present is the cut-off: sessions starting after it are left out of the result, even
    // within the requested range.
    rules.present = QDateTime(QDate(2024, 1, 2), QTime(8, 0));
    LocalClock clock;
    QStringList got;
    for (const ShiftLine &line : ComputeShifts(schedule, swipesOf(texts({"2024-01-02 07:58:00 IN"})), QDate(2024, 1, 1),
                                               QDate(2024, 1, 7), rules, clock))
        got << compact(line);
    // A session that starts at the present is under way; later ones are not missed yet.
    QCOMPARE(got, texts({"01-01 08:00-17:00 - - W00:00:00 L00:00:00 E00:00:00 O00:00:00 Absent",
                         "01-01 22:00-06:00 - - W00:00:00 L00:00:00 E00:00:00 O00:00:00 Absent",
                         "01-02 08:00-17:00 07:58:00 - W00:00:00 L00:00:00 E00:00:00 O00:00:00 No OUT"}));
}

void TestSchedule::lines()
{
    // 21:58:10 to 06:01:00 next day is 8:02:50 worked, with the 1 minute after 06:00 as overtime.
    const QList<ShiftLine> shifts = compute(QStringLiteral("1 22:00-06:00"), {},
                                            {QStringLiteral("2024-01-01 21:58:10 IN"), QStringLiteral("2024-01-02 06:01:00 OUT")},
                                            QDate(2024, 1, 1), QDate(2024, 1, 1));
    QCOMPARE(shifts.size(), 1);
    // Column headers are fixed text and must line up with the widths of the detail line below.
    QCOMPARE(ScheduleColumnsLine(),
             QStringLiteral("  DATE              SESSION      FIRST IN    LAST OUT    WORKED    LATE      EARLY     OVERTIME  STATUS"));
    // The detail line spells the date out using the English names passed in and keeps the "+1"
    // marker for the next-day OUT.
    QCOMPARE(ScheduleDetailLine(shifts.first(), DateTimeNames::english()),
             QStringLiteral("  Jan 01, 2024 Mon  22:00-06:00  21:58:10    06:01:00+1  08:02:50  00:00:00  00:00:00  00:01:00  Present"));
    // An empty group name yields the "no workgroup" suffix after the bracketed id and name.
    QCOMPARE(SchedulePersonLine(7, QStringLiteral("Ann Lee"), QString()), QStringLiteral(" [7] Ann Lee - no workgroup"));
}

// Builds a main that needs no GUI application, since only QtCore types are used.
QTEST_GUILESS_MAIN(TestSchedule)
#include "tst_schedule.moc"
