/*
 * Builds the detail and summary lines of the "Time Logs" and "Total Hours" printouts on top of a
 * DetailComposer, which supplies the day column and the count of clocked days. detailLine first
 * lets that composer open the line. Unless it finished the line as "No record", the day's swipes
 * are appended either as raw times, up to recordsPerLine of them, or as one IN/OUT pair whose span
 * is added to m_totalTime. summaryLine reports both counts and restarts the person.
 */
#include "loglinecomposer.h"

#include "pairing.h"
#include "reporttexts.h"

LogLineComposer::LogLineComposer(const ReportScope &scope, Kind kind, const DateTimeNames &names)
    : m_kind(kind)
    , m_days(scope, names)
    , m_names(names)
{
}

void LogLineComposer::startPerson()
{
    m_days.startPerson();
    m_totalTime = 0;
}

QString LogLineComposer::timeText(const Swipe &swipe) const
{
    return FormatDateTime(m_days.scope().recordFormat, swipe.time(), m_names);
}

QString LogLineComposer::detailLine(SwipeSource &records)
{
    if (records.atEnd())
        return QStringLiteral("  End of file");
    QString line;
    if (m_days.openLine(records, line))
        return line;
    return m_kind == Kind::TimeLogs ? timeLogs(records, line) : totalHours(records, line);
}

QString LogLineComposer::timeLogs(SwipeSource &records, QString line)
{
    // openLine has just opened a day, so currentDay holds that day's stamp; the dereference relies
    // on this.
    const qint64 day = *m_days.tally().currentDay;
    // A zero or negative setting still shows one time per line, so each call consumes at least one
    // swipe.
    const int perLine = qMax(1, m_days.scope().recordsPerLine);
    int n = 0;
    // Stops at the end of the day or of perLine. Example: with perLine 4 and five swipes in a day,
    // this line takes four times in two pairs, and the fifth swipe is left for the next call.
    while (!records.atEnd() && n < perLine && SameDay(records.current().stamp, day)) {
        line += timeText(records.current());
        records.next();
        if (++n % 2 == 0)
            line += QLatin1Char(' '); // the times stand in pairs
    }
    return line;
}

QString LogLineComposer::totalHours(SwipeSource &records, QString line)
{
    const ReportScope &scope = m_days.scope();
    const bool inOut = scope.recordsOfInterest == RecordsOfInterest::InOut;
    const SwipePair pair = DayPair(records, inOut);
    if (!pair.in && !pair.out)
        return line + QStringLiteral(" No record matched");
    // A missing side is padded to the time width plus seven, the same per-side width widestLine
    // counts.
    const int width = scope.formatWidth + 7;
    if (pair.in)
        line += timeText(*pair.in) + ModeTag(pair.in->mode);
    else
        line += PadRight(inOut ? QStringLiteral(" No IN") : QString(6, QLatin1Char(' ')), width);
    // When both sides exist, an OUT stamped at or before its IN is not printed. Equal stamps then
    // add a span of 0, and an earlier OUT gives " Incorrect".
    if (!pair.out)
        line += PadRight(inOut ? QStringLiteral(" No OUT") : QString(7, QLatin1Char(' ')), width);
    else if (!pair.in || pair.out->stamp - pair.in->stamp >= 1)
        line += timeText(*pair.out) + ModeTag(pair.out->mode);
    if (pair.complete()) {
        if (pair.out->stamp >= pair.in->stamp) {
            const qint64 span = pair.out->stamp - pair.in->stamp;
            m_totalTime += span;
            line += QLatin1Char(' ') + DifferenceText(span);
        } else {
            line += QStringLiteral(" Incorrect");
        }
    }
    return line;
}

int LogLineComposer::widestLine() const
{
    const ReportScope &scope = m_days.scope();
    // The day column gets at least 20 characters, even when the names' longest day is shorter.
    const int day = qMax(DetailComposer::dayColumnWidth(m_names), 20);
    const int time = RecordFormatWidth(scope.recordFormat, m_names);
    if (m_kind == Kind::TimeLogs) {
        const int perLine = qMax(1, scope.recordsPerLine);
        // Example: four times per line at width 20 give 4*20 + 2 = 82, which includes the two gaps
        // between pairs.
        return day + qMax(perLine * time + perLine / 2, 10); // times in pairs, or " No record"
    }
    return day + qMax(2 * (time + 7) + 11, 18); // IN, OUT, " (HH:mm:ss)", or " No record matched"
}

QString LogLineComposer::summaryLine()
{
    QString line = QStringLiteral(" No of day(s) = %1 ").arg(clockedDays());
    if (m_kind == Kind::TotalHours)
        line += QStringLiteral("  Total Time=") + HoursTotalText(m_totalTime);
    // Resetting here makes summaryLine the last call for a person.
    startPerson();
    return line;
}
