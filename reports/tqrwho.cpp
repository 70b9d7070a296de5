/*
 * Lays out the Daily Individual Report. The master band prints each person with their day's swipe
 * count and builds a DailyGroupLines from those swipes. Three detail bands, one per group, each
 * print only while that grouping reports its group as current.
 */
#include "tqrwho.h"

Tqrwho::Tqrwho(QSqlDatabase att, QSqlDatabase src, const ReportScope &scope, const DateTimeNames &names)
    : PrintoutForm(std::move(att), std::move(src), scope, names)
{
    m_report.title = QStringLiteral("Daily Individual Report");
    addPageFrame([this](QString &text) { text = dayText(m_scope.fromDate); });

    ReportBand &master = addMasterBand([this](QString &text) {
        const ReportPerson &person = m_persons.at(m_next);
        // A person without swipes that day gets an empty list and a count of zero.
        const QList<Swipe> swipes = m_day.value(person.cardNo);
        text = PersonLineWithCount(person, swipes.size());
        m_groups.emplace(swipes, m_scope.recordsPerLine, m_scope.recordFormat, m_names);
        ++m_next;
        m_separator = m_next < m_persons.size();
    }, [this] { return PersonContinuedLine(m_persons.at(m_next - 1)); });
    if (m_scope.enhancedPrinting)
        master.color = QColor(Qt::yellow);
    groupBand(QStringLiteral("clockband"), 0);
    groupBand(QStringLiteral("inband"), 1);
    groupBand(QStringLiteral("outband"), 2);
    ReportBand &blank = addBand(QStringLiteral("qrblank"));
    blank.needData = [this] { return std::exchange(m_separator, false); };

    m_report.beforePrint = [this] { return beforePrint(); };
    m_report.needData = [this] { return m_next < m_persons.size(); };
    m_report.expectedRecords = [this] { return int(m_persons.size()); };
}

void Tqrwho::groupBand(const QString &name, int group)
{
    ReportBand &band = addBand(name);
    band.role = ReportBand::Role::Detail;
    band.labels << label(name, ReportFont{ReportFace::Mono, 9, false}, [this](QString &text) { text = m_groups->nextLine(); });
    band.needData = [this, group] { return m_groups && m_groups->group() == group; };
}

bool Tqrwho::beforePrint()
{
    m_next = 0;
    m_separator = false;
    m_groups.reset();
    // The width depends on the scope's records per line and format, so each run sets it on all
    // three labels before any line prints.
    const int widest = DailyGroupLines::widestLine(m_scope.recordsPerLine, m_scope.recordFormat, m_names);
    for (const char *name : {"clockband", "inband", "outband"})
        m_report.band(QLatin1String(name))->labels.first().widestChars = widest;
    // Persons load before the day's swipes, and either failing stops the report.
    return loadPersons(false) && loadDaySwipes(m_day);
}
