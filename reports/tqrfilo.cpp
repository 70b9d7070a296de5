/*
 * Builds the detail printouts on the person listing, which drives the persons while this class
 * supplies the person, detail and summary lines. Those lines come from a DetailComposer that
 * startRun creates anew for each run. The page header gets one fixed line per non-empty
 * working-hours text, built once from the scope given to the constructor.
 */
#include "tqrfilo.h"

#include "daylines.h"

namespace {

QString hhmm(QTime t)
{
    return FormatDateTime(QStringLiteral("HH:mm"), t);
}

} // namespace

Tqrfilo::Tqrfilo(QSqlDatabase att, QSqlDatabase src, const ReportScope &scope, const DateTimeNames &names)
    : PersonListing(std::move(att), std::move(src), scope, names, hoursLines(scope))
{
    m_report.title = DetailReportTitle(scope);
}

QList<std::function<void(QString &)>> Tqrfilo::hoursLines(const ReportScope &scope)
{
    // A report without hours has no empty lines in its header.
    QList<std::function<void(QString &)>> lines;
    // Example: headerKind 0 gives two empty texts and so no header lines; headerKind 1 with
    // Saturday off gives only the Standard line.
    for (const QString &text : {standardHoursText(scope), saturdayHoursText(scope)})
        if (!text.isEmpty())
            lines << [text](QString &t) { t = text; };
    return lines;
}

QString Tqrfilo::standardHoursText(const ReportScope &s)
{
    if (s.headerKind == 1)
        return QStringLiteral("Standard: ") + hhmm(s.stdStart) + QStringLiteral(" to ") + hhmm(s.stdEnd);
    if (s.headerKind == 2)
        return QStringLiteral("Standard: %1-%2 %3-%4").arg(hhmm(s.s1Start), hhmm(s.s1End), hhmm(s.s2Start), hhmm(s.s2End));
    return QString();
}

QString Tqrfilo::saturdayHoursText(const ReportScope &s)
{
    if (s.headerKind == 1 && s.satEnabled)
        return QStringLiteral("Saturday: ") + hhmm(s.satStart) + QStringLiteral(" to ") + hhmm(s.satEnd);
    // headerKind 2 always yields a Saturday line, even with both sessions off, when it is just
    // "Saturday: ".
    if (s.headerKind == 2) {
        QString text = QStringLiteral("Saturday: ");
        if (s.sat1Enabled)
            text += hhmm(s.sat1Start) + QLatin1Char('-') + hhmm(s.sat1End);
        if (s.sat2Enabled)
            text += QLatin1Char(' ') + hhmm(s.sat2Start) + QLatin1Char('-') + hhmm(s.sat2End);
        return text;
    }
    return QString();
}

void Tqrfilo::startRun()
{
    m_lines.emplace(m_scope, m_names);
}

QString Tqrfilo::personLine(const ReportPerson &person, qsizetype records) const
{
    if (m_scope.detailKind == 0)
        return PersonLineWithCount(person, records);
    return PersonLine(person);
}

QString Tqrfilo::detailLine(SwipeSource &records)
{
    return m_lines->detailLine(records);
}

QString Tqrfilo::summaryLine()
{
    return m_lines->summaryLine();
}
