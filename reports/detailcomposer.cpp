/*
 * Builds one person's detail lines and summary for an attendance report, one line per detailLine
 * call, while m_tally accumulates the person's counters. Each call first writes the day column
 * through openLine, which may instead return a "No record" line for a skipped day without using a
 * record. takePair then draws swipes from the SwipeSource. Kind 0 prints raw pairs with their
 * spans and kind 1 prints IN/OUT pairs with the time between them. Kind 2 judges pairs against one
 * session a day and kind 3 against two, through placeInSession and evaluate. summaryLine prints
 * the tally and resets it, so it must come after the person's last line.
 */
#include "detailcomposer.h"

#include "reporttexts.h"

namespace {

// The same pattern drives dayColumnWidth, so the measured width matches what openLine prints.
const QString kDayPattern = QStringLiteral("MMM dd, yyyy ddd -");

struct Hours
{
    int start = 0;
    int end = 0;
};

Hours hoursOf(QTime start, QTime end)
{
    // Session limits are kept as milliseconds of the day so they compare directly with
    // Swipe::timeOfDay.
    return Hours{MsOfDay(start), MsOfDay(end)};
}

} // namespace

DetailComposer::DetailComposer(const ReportScope &scope, const DateTimeNames &names)
    : m_scope(scope)
    , m_names(names)
{
    // A non-positive width is measured by formatting the current time; it pads the column of a
    // missing IN or OUT.
    if (m_scope.formatWidth <= 0)
        m_scope.formatWidth = int(FormatDateTime(m_scope.recordFormat, QTime::currentTime(), m_names).size());
    startPerson();
}

void DetailComposer::startPerson()
{
    m_tally = PersonTally{};
    // dateCursor is the next day expected to have records, so blank days are listed from the start
    // of the range.
    m_tally.dateCursor = m_scope.fromDate.date();
}

bool DetailComposer::openLine(const SwipeSource &records, QString &line)
{
    const qint64 t = records.current().stamp;
    const QDate day = records.current().date();
    // Room for a whole attendance line, so appending never reallocates.
    line.resize(0);
    line.reserve(120);
    line += QLatin1String("  ");
    // Without blank lines the cursor jumps to the record's day, so the gap branch below never
    // fires.
    if (!m_scope.blankLines)
        m_tally.dateCursor = day;
    // Each call emits one "No record" line and returns without using a record; the next call
    // checks again. Example: cursor on Mar 1 and a record on Mar 3 give Mar 1 and Mar 2 "No
    // record" lines, then the Mar 3 line.
    if (m_tally.dateCursor < day) {
        line += FormatDateTime(kDayPattern, m_tally.dateCursor, m_names) + QStringLiteral(" No record");
        m_tally.dateCursor = m_tally.dateCursor.addDays(1);
        return true;
    }
    // The first pair of a day prints the date, moves the cursor past that day, counts a clocked
    // day and resets the pair index and the day's error flag.
    if (!m_tally.currentDay || !SameDay(*m_tally.currentDay, t)) {
        m_tally.currentDay = t;
        line += FormatDateTime(kDayPattern, day, m_names);
        m_tally.dateCursor = m_tally.dateCursor.addDays(1);
        ++m_tally.clockedDays;
        m_tally.pairIndex = 0;
        m_tally.dayHasError = false;
    } else {
        // Later pairs of the same day get 18 blanks in place of the date, and pairIndex counts
        // which pair of the day this is.
        line += QString(18, QLatin1Char(' '));
        ++m_tally.pairIndex;
    }
    return false;
}

SwipePair DetailComposer::takePair(SwipeSource &records) const
{
    // Kind 0 always pairs consecutive swipes with NextPair. IN/OUT interest, or kind 2, pairs
    // within the day through DayPair. The remaining kinds use NextPair.
    if (m_scope.detailKind == 0)
        return NextPair(records);
    if (m_scope.recordsOfInterest == RecordsOfInterest::InOut)
        return DayPair(records, true);
    if (m_scope.detailKind == 2)
        return DayPair(records, false);
    return NextPair(records);
}

QString DetailComposer::timeColumn(const std::optional<Swipe> &swipe, const QString &missing) const
{
    // The padding to formatWidth + 7 keeps the next column lined up with a formatted time plus its
    // mode tag.
    if (!swipe)
        return PadRight(missing, m_scope.formatWidth + 7);
    return FormatDateTime(m_scope.recordFormat, swipe->time(), m_names) + ModeTag(swipe->mode);
}

QString DetailComposer::detailLine(SwipeSource &records)
{
    if (records.atEnd())
        return QStringLiteral("End of file");
    QString line;
    if (openLine(records, line))
        return line;
    const SwipePair pair = takePair(records);

    if (m_scope.detailKind == 0) {
        line += FormatDateTime(m_scope.recordFormat, pair.in->time(), m_names) + QLatin1Char(' ')
            + ModeTag(pair.in->mode);
        // Only a pair that has an OUT prints a span and adds it to the total time.
        if (pair.out) {
            const qint64 span = pair.out->stamp - pair.in->stamp;
            line += FormatDateTime(m_scope.recordFormat, pair.out->time(), m_names) + QLatin1Char(' ')
                + ModeTag(pair.out->mode) + QStringLiteral("  ") + DifferenceText(span);
            m_tally.totalTime += span;
        }
        return line;
    }

    if (!pair.in && !pair.out)
        return line + QStringLiteral(" No record matched");
    line += timeColumn(pair.in, QStringLiteral(" No IN"));
    line += timeColumn(pair.out, QStringLiteral(" No OUT"));
    const bool saturday = pair.in && pair.in->isSaturday();
    bool valid = true;
    bool missing = false;
    // Placement runs before the completeness check, so it can move pairIndex to 1 even for a pair
    // reported as Incorrect.
    if (m_scope.detailKind >= 2 && pair.in)
        placeInSession(*pair.in, saturday, valid, missing);
    // An incomplete pair, or one whose OUT comes before its IN, is reported as Incorrect and adds
    // nothing to the tally.
    if (!pair.complete() || pair.out->stamp < pair.in->stamp)
        return line + QStringLiteral(" Incorrect");
    if (m_scope.detailKind == 1) {
        // Kind 1 subtracts times of day, not full stamps.
        const qint64 span = pair.out->timeOfDay() - pair.in->timeOfDay();
        m_tally.totalTime += span;
        return line + QLatin1Char(' ') + DifferenceText(span);
    }
    evaluate(pair, records, saturday, valid, missing, line);
    return line;
}

void DetailComposer::placeInSession(const Swipe &in, bool saturday, bool &valid, bool &missing)
{
    const ReportScope &s = m_scope;
    const int t = in.timeOfDay();
    const auto laterThan = [t](QTime limit) { return LaterTimeOfDay(t, MsOfDay(limit)); };
    // An IN past the first session's end belongs to the second session, whose
    // first half then was not worked.
    const auto moveToSecond = [&](QTime firstEnd, QTime secondEnd) {
        // An IN no later than the first session's end stays in the first session.
        if (!laterThan(firstEnd))
            return;
        // An IN past the second session's end fits no session.
        if (laterThan(secondEnd)) {
            valid = false;
        } else {
            m_tally.pairIndex = 1;
            missing = true;
        }
    };
    // In kind 2, a first pair whose IN falls after the session end is invalid; the Saturday end is
    // used when Saturday hours are enabled.
    if (m_tally.pairIndex == 0 && s.detailKind == 2) {
        if (laterThan(s.satEnabled && saturday ? s.satEnd : s.stdEnd))
            valid = false;
    } else if (m_tally.pairIndex == 0 && s.detailKind == 3) {
        if (saturday && (s.sat1Enabled || s.sat2Enabled)) {
            // Saturdays with their own hours move to the second session only when it is enabled;
            // otherwise no check is made.
            if (s.sat2Enabled)
                moveToSecond(s.sat1End, s.sat2End);
        } else {
            moveToSecond(s.s1End, s.s2End);
        }
    } else if (m_tally.pairIndex == 1 && s.detailKind == 3) {
        // The second pair of kind 3 must have its IN after the first session's end and no later
        // than the second's, judged by the weekday sessions.
        if (!laterThan(s.s1End) || laterThan(s.s2End))
            valid = false;
    }
}

void DetailComposer::evaluate(const SwipePair &pair, const SwipeSource &records, bool saturday, bool valid,
                              bool missing, QString &line)
{
    const ReportScope &s = m_scope;
    const int index = m_tally.pairIndex;
    const bool twoSession = s.detailKind == 3;
    qint64 late = 0, early = 0, overtime = 0;

    // Kind 2 counts a valid day for each valid pair.
    if (!twoSession && valid)
        ++m_tally.validDays;
    if (valid) {
        std::optional<Hours> hours;
        bool withOvertime = true;
        if (!twoSession) {
            hours = s.satEnabled && saturday ? hoursOf(s.satStart, s.satEnd) : hoursOf(s.stdStart, s.stdEnd);
        } else if (saturday && s.sat1Enabled) {
            if (index == 0)
                hours = hoursOf(s.sat1Start, s.sat1End);
            else if (index == 1 && s.sat2Enabled)
                hours = hoursOf(s.sat2Start, s.sat2End);
        } else if (index == 0) {
            hours = hoursOf(s.s1Start, s.s1End);
            withOvertime = false; // the morning session's overrun is no overtime
        } else if (index == 1) {
            hours = hoursOf(s.s2Start, s.s2End);
        }
        if (hours) {
            const int in = pair.in->timeOfDay();
            const int out = pair.out->timeOfDay();
            // Example: start 09:00 and IN 09:12 give 720000 ms late. End 18:00 and OUT 17:45 give
            // 15 minutes early, while OUT 18:40 gives 40 minutes of raw overtime.
            if (LaterTimeOfDay(in, hours->start)) {
                late = in - hours->start;
                ++m_tally.lateDays;
            }
            if (LaterTimeOfDay(hours->end, out)) {
                early = hours->end - out;
                ++m_tally.earlyDays;
            } else if (withOvertime) {
                overtime = qMax(0, out - hours->end);
            }
        }
    }

    // The last pair of a day is found by looking at the next record still waiting in the source.
    // It decides both Missing and whether the day counts as a valid session day.
    const bool lastOfDay = records.atEnd() || !SameDay(records.current().stamp, pair.out->stamp);
    // A first session that ends the day, when a second session exists, flags the second as
    // missing.
    if (twoSession && index == 0 && lastOfDay && (!saturday || s.sat2Enabled))
        missing = true;
    // Pairs beyond the second add nothing to the late and early totals.
    if (index < 2) {
        m_tally.lateTotal += late;
        m_tally.earlyTotal += early;
    }

    // Annotated pairs are weekday pairs 0 and 1, Saturday pair 0, and Saturday pair 1 when the
    // second Saturday session exists. Any other pair is Excessive, in kind 2 as well.
    const bool annotated = saturday ? (index == 0 || (index == 1 && s.sat2Enabled)) : index <= 1;
    if (!annotated) {
        line += QStringLiteral(" Excessive");
    } else {
        QString text;
        if (late > 0)
            text += QLatin1Char('L') + DifferenceText(late);
        if (early > 0)
            text += (text.isEmpty() ? QString() : QStringLiteral(",")) + QLatin1Char('E') + DifferenceText(early);
        // Overtime is reported only on the pair that closes the working day: every pair in kind 2,
        // the second session on weekdays, and the last enabled Saturday session.
        const bool carriesOvertime = !twoSession || (!saturday && index == 1)
            || (saturday && ((index == 1 && s.sat2Enabled) || (index == 0 && !s.sat2Enabled)));
        if (carriesOvertime) {
            // roundOvertime also counts the overtime day whenever it returns a positive amount.
            const qint64 counted = roundOvertime(overtime);
            if (counted > 0) {
                m_tally.overtimeTotal += counted;
                text += (late > 0 || early > 0 ? QStringLiteral(",") : QString()) + QStringLiteral("OT")
                    + DifferenceText(counted);
            }
        }
        if (!text.isEmpty())
            line += QStringLiteral(" [") + text + QLatin1Char(']');
        if (missing)
            line += QStringLiteral(" Missing");
    }

    if (!valid)
        m_tally.dayHasError = true;
    // A day with a pair outside its sessions is not a valid day, even when its
    // last pair closes the second session.
    if (twoSession && !missing && lastOfDay && !m_tally.dayHasError) {
        // Whether the day is a Saturday comes from the day's first stamp. With only the first
        // Saturday session enabled, pair 0 is the one that closes the day.
        const bool saturdayHours = s.sat1Enabled && Swipe{*m_tally.currentDay, 0}.isSaturday();
        const int closingIndex = saturdayHours && !s.sat2Enabled ? 0 : 1;
        if (index == closingIndex)
            ++m_tally.validSessionDays;
    }
    if (!valid)
        line += QStringLiteral(" Error");
}

qint64 DetailComposer::roundOvertime(qint64 rawMs)
{
    // Minutes are truncated. Example: minimum 30, multiple 15 and 52 minutes give 30 + 15 × ((52 −
    // 30) / 15) = 45 minutes. Under the minimum nothing counts; with no multiple the raw
    // milliseconds count.
    const qint64 minutes = rawMs / 60000;
    qint64 counted = 0;
    if (minutes >= m_scope.otMinimum) {
        if (m_scope.otMultiple > 0)
            counted = (m_scope.otMinimum + m_scope.otMultiple * ((minutes - m_scope.otMinimum) / m_scope.otMultiple)) * 60000;
        else
            counted = rawMs;
    }
    if (counted > 0)
        ++m_tally.overtimeDays;
    return counted;
}

int DetailComposer::dayColumnWidth(const DateTimeNames &names)
{
    qsizetype width = 0;
    // Days 22 to 28 of every month in 2001 cover every weekday name with every month name; the
    // widest result plus the two leading blanks is the column width.
    for (int month = 1; month <= 12; ++month)
        for (int day = 22; day < 29; ++day) // a week: every weekday name
            width = qMax(width, FormatDateTime(kDayPattern, QDate(2001, month, day), names).size());
    return 2 + int(width);
}

int DetailComposer::widestLine() const
{
    // The width never drops below the 20 characters of a day's continuation prefix.
    const int day = qMax(dayColumnWidth(m_names), 20); // 20: "  " and the 18 blanks of a day's next line
    const int time = RecordFormatWidth(m_scope.recordFormat, m_names);
    const int column = time + 7; // a time and its mode tag, or a padded "No IN"
    const int noRecord = 18;     // " No record matched"
    int rest = 0;
    if (m_scope.detailKind == 0)
        rest = (time + 1 + 7) * 2 + 2 + 10; // IN, OUT, "  (HH:mm:ss)"
    else if (m_scope.detailKind == 1)
        rest = 2 * column + 11; // " (HH:mm:ss)"
    else
        rest = 2 * column + 35; // " [L(..),OT(..)] Missing", longer than " Excessive Error" or " Incorrect"
    // Example: day 20, time 8 and kind 2 give a column of 15 and a rest of 65, so 85.
    return day + qMax(rest, noRecord);
}

QString DetailComposer::summaryLine()
{
    const PersonTally &t = m_tally;
    QString line;
    // Kinds 2 and 3 print the session summary; kind 3 reports validSessionDays where kind 2
    // reports validDays.
    if (m_scope.detailKind >= 2) {
        // The two-session summary words its counters more briefly.
        const bool two = m_scope.detailKind == 3;
        line = QStringLiteral(" Clocked day=%1, %2=%3, %4=%5(%6), %7=%8(%9), ")
                   .arg(QString::number(t.clockedDays), two ? QStringLiteral("Valid Day") : QStringLiteral("Valid day"),
                        QString::number(two ? t.validSessionDays : t.validDays),
                        two ? QStringLiteral("Late") : QStringLiteral("Late day"), QString::number(t.lateDays),
                        HoursTotalText(t.lateTotal), two ? QStringLiteral("Early Leave") : QStringLiteral("Early Leave day"),
                        QString::number(t.earlyDays), HoursTotalText(t.earlyTotal))
            + QStringLiteral("Overtime day=%1(%2) ").arg(QString::number(t.overtimeDays), HoursTotalText(t.overtimeTotal));
    } else {
        line = QStringLiteral(" No of day(s) = %1   Total Time=%2").arg(QString::number(t.clockedDays), HoursTotalText(t.totalTime));
    }
    // The tally and the date cursor are reset here, ready for the next person.
    startPerson();
    return line;
}
