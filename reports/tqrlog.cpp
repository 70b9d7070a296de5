/*
 * Builds the Time Logs and Total Hours printouts on the person listing, with a LogLineComposer of
 * the chosen kind created fresh at each run to write the detail and summary lines.
 */
#include "tqrlog.h"

#include "daylines.h"

Tqrlog::Tqrlog(QSqlDatabase att, QSqlDatabase src, const ReportScope &scope, LogLineComposer::Kind kind,
               const DateTimeNames &names)
    : PersonListing(std::move(att), std::move(src), scope, names)
    , m_kind(kind)
{
    // recordsOfInterest is clamped to 0..2, so an out-of-range value still picks a suffix; for
    // example, 5 gives " (IN/OUT)".
    static const char *const records[] = {" (All)", " (Clock)", " (IN/OUT)"};
    m_report.title = (kind == LogLineComposer::Kind::TimeLogs ? QStringLiteral("Time Logs") : QStringLiteral("Total Hours"))
        + QString::fromLatin1(records[qBound(0, int(scope.recordsOfInterest), 2)]);
}

void Tqrlog::startRun()
{
    m_lines.emplace(m_scope, m_kind, m_names);
}

QString Tqrlog::personLine(const ReportPerson &person, qsizetype records) const
{
    if (m_kind == LogLineComposer::Kind::TimeLogs)
        return PersonLineWithCount(person, records);
    return PersonLine(person);
}

QString Tqrlog::detailLine(SwipeSource &records)
{
    return m_lines->detailLine(records);
}

QString Tqrlog::summaryLine()
{
    return m_lines->summaryLine();
}
