/*
 * Lays out Who's IN / OUT as four passes over the same person list, one per category. The report
 * asks for a master band while m_category is below 4, and that band prints the category title and
 * rewinds the cursor. The detail band's needData then walks the cursor to the next person of that
 * category; when none is left, it moves on to the next category.
 */
#include "tqrwhos.h"

#include "daylines.h"

Tqrwhos::Tqrwhos(QSqlDatabase att, QSqlDatabase src, const ReportScope &scope, const DateTimeNames &names)
    : PrintoutForm(std::move(att), std::move(src), scope, names)
{
    m_report.title = QStringLiteral("Who's IN / OUT");
    m_report.pageSize = QPageSize(QPageSize::A4);
    addPageFrame([this](QString &text) { text = dayText(m_scope.fromDate); });

    ReportBand &master = addMasterBand([this](QString &text) {
        text = PresenceCategoryTitle(m_category);
        m_cursor = 0;
        // Categories 0 to 2 are followed by a blank band, but the last, 3, is not.
        m_separator = m_category < 3;
        // The shading restarts at white for each category.
        m_report.band(QStringLiteral("detailband"))->color = QColor(Qt::white);
    }, [this] { return PresenceCategoryTitle(m_category) + QStringLiteral(" (continued)"); });
    if (m_scope.enhancedPrinting)
        master.color = QColor(Qt::yellow);

    ReportBand &detail = addBand(QStringLiteral("detailband"));
    detail.role = ReportBand::Role::Detail;
    detail.labels << label(QStringLiteral("qrdetails"), ReportFont{ReportFace::Mono, 9, false}, [this](QString &text) {
        const ReportPerson &person = m_persons.at(m_cursor);
        text = PresenceLine(person.name, m_day.value(person.cardNo), m_category, m_scope.recordFormat, m_names, m_nameColumn);
        ++m_cursor;
        ++m_count;
        if (m_scope.enhancedPrinting) {
            QColor &color = m_report.band(QStringLiteral("detailband"))->color;
            color = color == QColor(Qt::white) ? QColor(Qt::yellow) : QColor(Qt::white);
        }
    });
    detail.needData = [this] { return detailbandNeedData(); };

    ReportBand &total = addBand(QStringLiteral("totalband"));
    total.role = ReportBand::Role::GroupFooter;
    total.framed = true;
    total.labels << label(QStringLiteral("qrtotal"), ReportFont{ReportFace::Sans, 9, false}, [this](QString &text) {
        // The count is read and zeroed in one step, so each category's total counts only its own
        // lines.
        text = PresenceTotalLine(std::exchange(m_count, 0));
    });

    ReportBand &blank = addBand(QStringLiteral("qrblank"));
    blank.needData = [this] { return std::exchange(m_separator, false); };

    m_report.beforePrint = [this] { return beforePrint(); };
    m_report.needData = [this] { return m_category < 4; };
    // There are always four master records, one per category, whatever the number of persons.
    m_report.expectedRecords = [] { return 4; };
}

bool Tqrwhos::beforePrint()
{
    m_category = 0;
    m_cursor = 0;
    m_count = 0;
    m_separator = false;
    // Produced even for nobody: four categories of " No person".
    if (!loadPersons(true) || !loadDaySwipes(m_day))
        return false;
    QStringList names;
    for (const ReportPerson &person : std::as_const(m_persons))
        names << person.name;
    m_nameColumn = PresenceNameColumn(names);
    m_report.band(QStringLiteral("detailband"))->labels.first().widestChars =
        PresenceLineWidth(m_nameColumn, m_scope.recordFormat, m_names);
    return true;
}

bool Tqrwhos::detailbandNeedData()
{
    // The cursor stays on the matching person, whom the detail label then prints and steps past.
    for (; m_cursor < m_persons.size(); ++m_cursor)
        if (PresenceCategory(m_day.value(m_persons.at(m_cursor).cardNo)) == m_category)
            return true;
    ++m_category;
    return false;
}
