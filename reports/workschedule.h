#pragma once

#include "patternformat.h"
#include "reportscope.h"
#include "swipe.h"

#include <QDate>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>

#include <optional>

// A weekly session of a workgroup as the schedule uses it. An end at or
// before the start is on the next day: a night session.
struct WeeklySession
{
    int startMs = 0; // time of day
    int endMs = 0;
    int days = 0; // bit 0 Monday ... bit 6 Sunday
};

// A person's schedule: the sessions and holidays of their workgroup. A person
// in no workgroup has an empty one, and every swipe of theirs is unscheduled.
struct WorkSchedule
{
    qint64 groupId = 0;
    QString name;
    QList<WeeklySession> sessions;
    QSet<QDate> holidays;
};

enum class ShiftStatus { Present, Absent, Holiday, NoOut, Unscheduled };

// "Present", "Absent", "Holiday", "No OUT", "Unscheduled".
QString ShiftStatusText(ShiftStatus status);

// One line of the schedule report: a scheduled session that starts on `day`,
// or the swipes of a calendar day that fell in no session's window.
struct ShiftLine
{
    QDate day;
    bool scheduled = false;
    int sessionStartMs = 0; // time of day, for a scheduled session
    int sessionEndMs = 0;
    std::optional<Swipe> firstIn;  // first IN or CLOCK
    std::optional<Swipe> lastOut;  // last OUT or CLOCK after the first IN
    qint64 workedMs = 0;           // elapsed time of the pairs
    qint64 lateMs = 0;
    qint64 earlyMs = 0;
    qint64 overtimeMs = 0;
    ShiftStatus status = ShiftStatus::Present;
    qint64 order = 0; // session start, or the day's first swipe: the lines' order
};

// What a person's lines add up to.
struct ScheduleTotals
{
    int sessions = 0; // scheduled lines, holidays included
    int present = 0;
    int noOut = 0;
    int absent = 0;
    int holidays = 0;
    int unscheduledDays = 0;
    int lateSessions = 0;
    int earlySessions = 0;
    qint64 workedMs = 0;
    qint64 lateMs = 0;
    qint64 earlyMs = 0;
    qint64 overtimeMs = 0;

    void add(const ShiftLine &line);
};

// Real elapsed time between two wall-clock stamps in the station's time zone,
// so a night across a daylight-saving change is an hour shorter or longer.
// Offsets are looked up once per day; only the days of a change convert each
// time on its own.
class LocalClock
{
public:
    // Milliseconds since the epoch (UTC) of a wall-clock stamp.
    qint64 utcMs(qint64 stamp);
    qint64 elapsed(qint64 fromStamp, qint64 toStamp) { return utcMs(toStamp) - utcMs(fromStamp); }

private:
    struct DayOffsets
    {
        int atStart = 0; // seconds east of UTC at 00:00
        int atEnd = 0;   // and at 23:59:59
    };
    QHash<qint64, DayOffsets> m_days;
};

// The schedule lines of one person over the days first..last: every session
// that starts on one of those days, no later than the rules' present (the
// swipes of its window, judged against it), and every calendar day of the
// range with swipes outside all windows.
// `swipes` in time order, read from the day before `first` to the day after
// `last`, so that windows reaching over the range's ends are whole.
QList<ShiftLine> ComputeShifts(const WorkSchedule &schedule, const QList<Swipe> &swipes, QDate first, QDate last,
                               const ScheduleRules &rules, LocalClock &clock);

// Texts of the schedule printout, one line per band.
// " [card] NAME - Day shift" or " [card] NAME - no workgroup".
QString SchedulePersonLine(qint64 cardNo, const QString &name, const QString &workgroup);
// The column heads above a person's lines.
QString ScheduleColumnsLine();
// "  Mon 2004-01-05  22:00-06:00  21:58:10    06:01:00+1  08:02:50  00:00:00  ... Present".
QString ScheduleDetailLine(const ShiftLine &line, const DateTimeNames &names = DateTimeNames::system());
// Counts: " Sessions=5 Present=3 No OUT=0 Absent=1 Holiday=1 Unscheduled days=1".
QString ScheduleCountsLine(const ScheduleTotals &totals);
// Times: " Worked=40:02:00 Late=1(00:07:00) Early=0(00:00:00) Overtime=00:30:00".
QString ScheduleTimesLine(const ScheduleTotals &totals);
// "22:00-06:00" of a scheduled line, empty for an unscheduled one.
QString SessionText(const ShiftLine &line);
// "HH:MM:SS" of a span; the hours may pass 24.
QString SpanText(qint64 spanMs);
