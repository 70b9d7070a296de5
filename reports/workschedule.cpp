/*
 * Turns a person's weekly sessions and time-ordered swipes into report lines, and formats those
 * lines as fixed-width text. windowsOf lays out the sessions that start on the days around the
 * range, merges overlapping ones and widens each by the early and late margins. ComputeShifts
 * walks the swipes once and drops each into the window it falls in or into a per-day group of
 * unscheduled swipes. It then judges each window and each group into a ShiftLine, using LocalClock
 * for real elapsed time. The append helpers build the printed columns.
 */
#include "workschedule.h"


#include <QDateTime>

#include <algorithm>
#include <limits>

namespace {

// Julian day of the Unix epoch; utcMs subtracts it to count days since 1970.
const qint64 kEpochDay = QDate(1970, 1, 1).toJulianDay();

// One session on one day, with the window of swipes that belong to it.
struct ShiftWindow
{
    QDate day;
    // Time of day of the session's start and end, carried into the line for its SESSION column.
    int startMs = 0;
    int endMs = 0;
    qint64 start = 0; // wall-clock stamps
    qint64 end = 0;
    qint64 from = 0; // window, both ends included
    qint64 to = 0;
    bool holiday = false;
    // The swipes that fall in from..to, appended by ComputeShifts in time order.
    QList<Swipe> swipes;
};

// Modes 0 (CLOCK) and 1 (IN) can open a pair, and 0 and 2 (OUT) can close one, so a CLOCK does
// either.
bool isOpening(int mode)
{
    return mode == 0 || mode == 1;
}

bool isClosing(int mode)
{
    return mode == 0 || mode == 2;
}

// The sessions of days first-1 .. last+1 in start order, overlapping ones
// merged into the earlier, each with its window.
QList<ShiftWindow> windowsOf(const WorkSchedule &schedule, QDate first, QDate last, const ScheduleRules &rules)
{
    QList<ShiftWindow> shifts;
    // With no sessions no window is made, and every swipe is unscheduled.
    if (schedule.sessions.isEmpty())
        return shifts;
    // One day past the range, so a session of day last+1 can claim early swipes. The end is
    // clipped at the present date, so no day past it is laid out.
    QDate end = last.addDays(1);
    if (rules.present.isValid())
        end = qMin(end, rules.present.date());
    // Starts the day before first, so a night session of first-1 that runs into first takes its
    // swipes.
    for (QDate day = first.addDays(-1); day <= end; day = day.addDays(1)) {
        // dayOfWeek is 1 for Monday, so Monday tests bit 0 and Sunday tests bit 6.
        const int bit = 1 << (day.dayOfWeek() - 1);
        for (const WeeklySession &s : schedule.sessions) {
            if (!(s.days & bit))
                continue;
            ShiftWindow w;
            w.day = day;
            w.startMs = s.startMs;
            w.endMs = s.endMs;
            w.start = Swipe::stampOf(day, s.startMs);
            // An end at or before the start falls on the next day: 22:00-06:00 on a Friday ends at
            // 06:00 on Saturday.
            w.end = Swipe::stampOf(s.endMs <= s.startMs ? day.addDays(1) : day, s.endMs);
            w.holiday = schedule.holidays.contains(day);
            shifts.append(w);
        }
    }
    // On a tie in start, the longer session comes first, so the merge below keeps the longest end.
    std::sort(shifts.begin(), shifts.end(), [](const ShiftWindow &a, const ShiftWindow &b) {
        return a.start != b.start ? a.start < b.start : a.end > b.end;
    });
    QList<ShiftWindow> merged;
    for (const ShiftWindow &w : shifts) {
        // Only a real overlap merges; a session that starts exactly when the last one ends stays a
        // line of its own. The merged session keeps the earlier one's day, start and holiday flag.
        if (!merged.isEmpty() && w.start < merged.last().end) {
            ShiftWindow &into = merged.last();
            if (w.end > into.end) {
                into.end = w.end;
                into.endMs = w.endMs;
            }
            continue;
        }
        merged.append(w);
    }
    const qint64 early = qint64(rules.earlyMarginMinutes) * 60000;
    const qint64 late = qint64(rules.lateMarginMinutes) * 60000;
    for (qsizetype i = 0; i < merged.size(); ++i) {
        ShiftWindow &w = merged[i];
        w.from = w.start - early;
        w.to = w.end + late;
        if (i > 0 && merged.at(i - 1).to >= w.from) {
            // The margins meet: each session keeps the swipes up to the midpoint
            // of the gap between them, the later one from the midpoint on.
            ShiftWindow &before = merged[i - 1];
            // Example: 08:00-12:00 and 13:00-17:00 with 60-minute margins would reach 13:00 and
            // start from 12:00. The midpoint 12:30 splits them, and the first window ends at
            // 12:29:59.999. After this step the windows are disjoint and in start order.
            const qint64 mid = before.end + (w.start - before.end) / 2;
            before.to = mid - 1;
            w.from = mid;
        }
    }
    return merged;
}

// First IN, last OUT and the worked time of the swipes of one window or day.
// Pairs: an IN (or a CLOCK with no pair open) opens one, an OUT (or a CLOCK)
// closes it; an IN while open and an OUT with nothing open are left out.
void judgeSwipes(const QList<Swipe> &swipes, ShiftLine &line, LocalClock &clock)
{
    qsizetype firstIn = -1;
    for (qsizetype i = 0; i < swipes.size(); ++i) {
        if (isOpening(swipes.at(i).mode)) {
            firstIn = i;
            break;
        }
    }
    if (firstIn >= 0)
        line.firstIn = swipes.at(firstIn);
    // Searched only after the first opening swipe. When there is none (firstIn is -1), every swipe
    // is searched.
    for (qsizetype i = swipes.size() - 1; i > firstIn; --i) {
        if (isClosing(swipes.at(i).mode)) {
            line.lastOut = swipes.at(i);
            break;
        }
    }
    // Example: IN 08:00, CLOCK 12:00, CLOCK 13:00 and OUT 17:00 count 08:00-12:00 and 13:00-17:00,
    // 8 hours, because the CLOCKs close and then reopen. A pair still open at the end adds
    // nothing.
    std::optional<qint64> open;
    for (const Swipe &s : swipes) {
        if (open && isClosing(s.mode)) {
            line.workedMs += clock.elapsed(*open, s.stamp);
            open.reset();
        } else if (!open && isOpening(s.mode)) {
            open = s.stamp;
        }
    }
}

ShiftLine judgeShift(const ShiftWindow &w, const ScheduleRules &rules, LocalClock &clock)
{
    ShiftLine line;
    line.day = w.day;
    line.scheduled = true;
    line.sessionStartMs = w.startMs;
    line.sessionEndMs = w.endMs;
    line.order = w.start;
    judgeSwipes(w.swipes, line, clock);
    // Checked before the empty case, so a holiday with no swipes counts as Holiday rather than
    // Absent.
    if (w.holiday) {
        // Work on a holiday is all overtime.
        line.status = ShiftStatus::Holiday;
        line.overtimeMs = line.workedMs;
        return line;
    }
    if (w.swipes.isEmpty()) {
        line.status = ShiftStatus::Absent;
        return line;
    }
    // A first IN with no closing swipe after it is NoOut; any other window with swipes is Present.
    line.status = line.firstIn && !line.lastOut ? ShiftStatus::NoOut : ShiftStatus::Present;
    // Grace only decides whether the person is late; the late time runs from the session start.
    // With 5 minutes' grace and an 08:00 start, IN at 08:04 is on time and IN at 08:07 is 7
    // minutes late.
    if (line.firstIn && line.firstIn->stamp > w.start + qint64(rules.graceMinutes) * 60000)
        line.lateMs = clock.elapsed(w.start, line.firstIn->stamp);
    if (line.lastOut) {
        // Leaving before the end counts as early time, and leaving at or after it counts as
        // overtime; an OUT exactly at the end gives neither.
        if (line.lastOut->stamp < w.end)
            line.earlyMs = clock.elapsed(line.lastOut->stamp, w.end);
        else
            line.overtimeMs = clock.elapsed(w.end, line.lastOut->stamp);
    }
    return line;
}

ShiftLine judgeUnscheduled(const QList<Swipe> &swipes, LocalClock &clock)
{
    ShiftLine line;
    // Needs a non-empty list; ComputeShifts passes only non-empty day groups.
    line.day = swipes.first().date();
    line.status = ShiftStatus::Unscheduled;
    line.order = swipes.first().stamp;
    judgeSwipes(swipes, line, clock);
    return line;
}

// Appends "HH:MM:SS" of a time of day or of a span; hours past 99 take the
// digits they need. Composed by hand: a year's report writes a few hundred
// thousand of these, and the locale's formatter costs a microsecond each.
void appendClock(QString &out, qint64 ms)
{
    // Example: 450,123,456 ms is 125 h 2 min 3 s and gives "125:02:03"; the fraction of a second
    // is dropped.
    const qint64 secs = ms / 1000;
    const qint64 hours = secs / 3600;
    // Writes exactly two digits, so v must be below 100: hours reach it only up to 99, and minutes
    // and seconds stay below 60.
    const auto two = [&out](qint64 v) {
        out += QLatin1Char(char('0' + v / 10));
        out += QLatin1Char(char('0' + v % 10));
    };
    if (hours > 99)
        out += QString::number(hours);
    else
        two(hours);
    out += QLatin1Char(':');
    two(secs / 60 % 60);
    out += QLatin1Char(':');
    two(secs % 60);
}

// Appends `text` and blanks up to `width`, then the two blanks between columns.
void appendColumn(QString &out, QStringView text, int width)
{
    out += text;
    // Pads to width+2 characters: "Present" in a width of 8 gets three blanks. Longer text is not
    // cut and gets no blank after it.
    for (qsizetype n = text.size(); n < width + 2; ++n)
        out += QLatin1Char(' ');
}

void appendSwipe(QString &out, const std::optional<Swipe> &swipe, QDate day, int width)
{
    const qsizetype start = out.size();
    if (!swipe) {
        out += QLatin1String("--:--:--");
    } else {
        appendClock(out, swipe->timeOfDay());
        // A swipe on another calendar day than the line's gets a suffix, such as "06:01:00+1" for
        // the next day or "23:58:00-1" for the day before, since QString::number keeps the minus
        // sign.
        const qint64 days = day.daysTo(swipe->date());
        if (days > 0)
            out += QLatin1Char('+') + QString::number(days);
        else if (days < 0)
            out += QString::number(days);
    }
    // The padding counts the suffix, so the next column starts in the same place.
    for (qsizetype n = out.size() - start; n < width + 2; ++n)
        out += QLatin1Char(' ');
}

void appendSpan(QString &out, qint64 ms, int width)
{
    const qsizetype start = out.size();
    appendClock(out, ms);
    for (qsizetype n = out.size() - start; n < width + 2; ++n)
        out += QLatin1Char(' ');
}

// Column widths of the detail lines.
constexpr int kDateWidth = 16;
constexpr int kSessionWidth = 11;
constexpr int kTimeWidth = 10;
constexpr int kSpanWidth = 8;

QString columns(const QStringList &cells)
{
    // Widths of the first eight cells; a ninth cell, STATUS, is appended without padding.
    static const int widths[] = {kDateWidth, kSessionWidth, kTimeWidth, kTimeWidth, kSpanWidth,
                                 kSpanWidth, kSpanWidth,    kSpanWidth};
    // The same two leading blanks as ScheduleDetailLine, so each head sits over its column.
    QString line = QStringLiteral("  ");
    for (qsizetype i = 0; i < cells.size(); ++i) {
        if (i < qsizetype(std::size(widths)))
            appendColumn(line, cells.at(i), widths[i]);
        else
            line += cells.at(i);
    }
    return line;
}

} // namespace

QString ShiftStatusText(ShiftStatus status)
{
    switch (status) {
    case ShiftStatus::Present:
        return QStringLiteral("Present");
    case ShiftStatus::Absent:
        return QStringLiteral("Absent");
    case ShiftStatus::Holiday:
        return QStringLiteral("Holiday");
    case ShiftStatus::NoOut:
        return QStringLiteral("No OUT");
    case ShiftStatus::Unscheduled:
        return QStringLiteral("Unscheduled");
    }
    // Reached only for a value outside the enumerators, which gets an empty text.
    return QString();
}

void ScheduleTotals::add(const ShiftLine &line)
{
    // Holiday lines are scheduled too, so they count as sessions.
    if (line.scheduled)
        ++sessions;
    switch (line.status) {
    case ShiftStatus::Present:
        ++present;
        break;
    case ShiftStatus::Absent:
        ++absent;
        break;
    case ShiftStatus::Holiday:
        ++holidays;
        break;
    case ShiftStatus::NoOut:
        ++noOut;
        break;
    case ShiftStatus::Unscheduled:
        ++unscheduledDays;
        break;
    }
    workedMs += line.workedMs;
    lateMs += line.lateMs;
    earlyMs += line.earlyMs;
    overtimeMs += line.overtimeMs;
    // Counts the lines with any late or early time, which print beside the summed times as
    // Late=1(00:07:00).
    lateSessions += line.lateMs > 0 ? 1 : 0;
    earlySessions += line.earlyMs > 0 ? 1 : 0;
}

qint64 LocalClock::utcMs(qint64 stamp)
{
    // A stamp counts local wall-clock milliseconds from Julian day 0: the quotient is the Julian
    // day and the remainder is the time of day.
    const qint64 julianDay = stamp / kMsPerDay;
    const int msOfDay = int(stamp % kMsPerDay);
    auto it = m_days.constFind(julianDay);
    // The first stamp of a day asks the time zone for the offsets at both ends of that day and
    // caches them; later stamps of that day reuse the cache.
    if (it == m_days.constEnd()) {
        const QDate day = QDate::fromJulianDay(julianDay);
        DayOffsets offsets;
        offsets.atStart = QDateTime(day, QTime(0, 0)).offsetFromUtc();
        offsets.atEnd = QDateTime(day, QTime(23, 59, 59)).offsetFromUtc();
        it = m_days.insert(julianDay, offsets);
    }
    if (it->atStart != it->atEnd) {
        // The day of a change: the hour that is skipped or repeated is the
        // time zone's to settle.
        return QDateTime(QDate::fromJulianDay(julianDay), QTime::fromMSecsSinceStartOfDay(msOfDay)).toMSecsSinceEpoch();
    }
    // On a day with one offset the conversion is plain arithmetic: at 3600 seconds east of UTC,
    // 08:00 local is 07:00 UTC.
    return (julianDay - kEpochDay) * kMsPerDay + msOfDay - qint64(it->atStart) * 1000;
}

QList<ShiftLine> ComputeShifts(const WorkSchedule &schedule, const QList<Swipe> &swipes, QDate first, QDate last,
                               const ScheduleRules &rules, LocalClock &clock)
{
    // The windows are ordered and disjoint, so one index w moves forward with the time-ordered
    // swipes.
    QList<ShiftWindow> windows = windowsOf(schedule, first, last, rules);
    QList<ShiftLine> lines;
    QList<Swipe> loose; // the unscheduled swipes of the day at hand
    const auto flushLoose = [&] {
        if (!loose.isEmpty())
            lines.append(judgeUnscheduled(loose, clock));
        loose.clear();
    };
    qsizetype w = 0;
    for (const Swipe &s : swipes) {
        // Skips the windows that end before this swipe; with the swipes in time order, no later
        // swipe can belong to them.
        while (w < windows.size() && windows.at(w).to < s.stamp)
            ++w;
        // A swipe before the from of the next window lies in no window.
        if (w < windows.size() && windows.at(w).from <= s.stamp) {
            windows[w].swipes.append(s);
            continue;
        }
        const QDate day = s.date();
        // A swipe in no window is dropped when it falls on one of the extra days around the range.
        if (day < first || day > last)
            continue;
        // Time order lets a new date close the group, so there is one unscheduled line per
        // calendar day, even when a window's swipes fall between that day's loose swipes.
        if (!loose.isEmpty() && loose.first().date() != day)
            flushLoose();
        loose.append(s);
    }
    flushLoose();
    // Without a valid present every session is judged; with one, only sessions that have started
    // by then are judged.
    const qint64 present = rules.present.isValid()
        ? Swipe::stampOf(rules.present.date(), MsOfDay(rules.present.time()))
        : std::numeric_limits<qint64>::max();
    // Windows of the extra days only gather swipes; lines are made just for sessions starting on
    // first..last.
    for (const ShiftWindow &window : windows)
        if (window.day >= first && window.day <= last && window.start <= present)
            lines.append(judgeShift(window, rules, clock));
    // The sort is stable, so among lines with the same day and order the unscheduled ones,
    // appended earlier, stay first.
    std::stable_sort(lines.begin(), lines.end(), [](const ShiftLine &a, const ShiftLine &b) {
        return a.day != b.day ? a.day < b.day : a.order < b.order;
    });
    return lines;
}

QString SessionText(const ShiftLine &line)
{
    // An unscheduled line has no session, so its SESSION column stays blank.
    if (!line.scheduled)
        return QString();
    QString out;
    appendClock(out, line.sessionStartMs);
    out.chop(3); // the seconds
    out += QLatin1Char('-');
    appendClock(out, line.sessionEndMs);
    out.chop(3);
    return out;
}

QString SpanText(qint64 spanMs)
{
    QString out;
    appendClock(out, spanMs);
    return out;
}

QString SchedulePersonLine(qint64 cardNo, const QString &name, const QString &workgroup)
{
    return QStringLiteral(" [") + QString::number(cardNo) + QStringLiteral("] ") + name + QStringLiteral(" - ")
        + (workgroup.isEmpty() ? QStringLiteral("no workgroup") : workgroup);
}

QString ScheduleColumnsLine()
{
    return columns({QStringLiteral("DATE"), QStringLiteral("SESSION"), QStringLiteral("FIRST IN"),
                    QStringLiteral("LAST OUT"), QStringLiteral("WORKED"), QStringLiteral("LATE"), QStringLiteral("EARLY"),
                    QStringLiteral("OVERTIME"), QStringLiteral("STATUS")});
}

QString ScheduleDetailLine(const ShiftLine &line, const DateTimeNames &names)
{
    QString out;
    // The padded columns take 97 characters before the status, so 120 usually holds the line
    // without growing.
    out.reserve(120);
    out += QLatin1String("  ");
    appendColumn(out, FormatDateTime(QStringLiteral("MMM dd, yyyy ddd"), line.day, names), kDateWidth);
    appendColumn(out, SessionText(line), kSessionWidth);
    appendSwipe(out, line.firstIn, line.day, kTimeWidth);
    appendSwipe(out, line.lastOut, line.day, kTimeWidth);
    // Same order as the column heads: WORKED, LATE, EARLY, OVERTIME.
    for (qint64 span : {line.workedMs, line.lateMs, line.earlyMs, line.overtimeMs})
        appendSpan(out, span, kSpanWidth);
    out += ShiftStatusText(line.status);
    return out;
}

QString ScheduleCountsLine(const ScheduleTotals &t)
{
    return QStringLiteral(" Sessions=") + QString::number(t.sessions) + QStringLiteral(" Present=")
        + QString::number(t.present) + QStringLiteral(" No OUT=") + QString::number(t.noOut)
        + QStringLiteral(" Absent=") + QString::number(t.absent) + QStringLiteral(" Holiday=")
        + QString::number(t.holidays) + QStringLiteral(" Unscheduled days=") + QString::number(t.unscheduledDays);
}

QString ScheduleTimesLine(const ScheduleTotals &t)
{
    return QStringLiteral(" Worked=") + SpanText(t.workedMs) + QStringLiteral(" Late=") + QString::number(t.lateSessions)
        + QLatin1Char('(') + SpanText(t.lateMs) + QStringLiteral(") Early=") + QString::number(t.earlySessions)
        + QLatin1Char('(') + SpanText(t.earlyMs) + QStringLiteral(") Overtime=") + SpanText(t.overtimeMs);
}
