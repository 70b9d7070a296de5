/*
 * Sets up the bands shared by person-by-person listings and drives one run over the persons of the
 * scope. The report's before-print handler restores the chosen scope, resolves "all dates", loads
 * the persons and lets the subclass start. Then each master band reads the next person's swipes
 * into m_records, the detail band repeats while they last, the total band prints the subclass's
 * summary, and the blank band fires once between persons. Subclasses supply every text through the
 * pure virtuals.
 */
#include "personlisting.h"

#include "daylines.h"

PersonListing::PersonListing(QSqlDatabase att, QSqlDatabase src, const ReportScope &scope, const DateTimeNames &names,
                             const QList<std::function<void(QString &)>> &extraHeaderLines)
    : PrintoutForm(std::move(att), std::move(src), scope, names)
    , m_chosen(scope)
{
    addPageFrame(
        [this](QString &text) {
            text = QStringLiteral("From: ") + dayText(m_scope.fromDate) + QStringLiteral(" To: ") + dayText(m_scope.toDate);
        },
        extraHeaderLines);

    // The continued text is asked after qrmasterPrint has advanced m_next, so the person just
    // printed is at m_next - 1.
    ReportBand &master = addMasterBand([this](QString &text) { qrmasterPrint(text); },
                                       [this] { return PersonContinuedLine(m_persons.at(m_next - 1)); });
    master.beforePrint = [this](ReportBand &band) {
        // With enhanced printing, the person band turns yellow and the person's detail lines start
        // again on white.
        if (!m_scope.enhancedPrinting)
            return;
        band.color = QColor(Qt::yellow);
        m_report.band(QStringLiteral("detailband"))->color = QColor(Qt::white);
    };

    ReportBand &detail = addBand(QStringLiteral("detailband"));
    detail.role = ReportBand::Role::Detail;
    detail.labels << label(QStringLiteral("qrdetails"), ReportFont{ReportFace::Mono, 9, false},
                           [this](QString &text) { qrdetailsPrint(text); });
    detail.needData = [this] { return m_records && !m_records->atEnd(); };

    ReportBand &total = addBand(QStringLiteral("totalband"));
    total.role = ReportBand::Role::GroupFooter;
    total.framed = true;
    total.labels << label(QStringLiteral("qrtotal"), ReportFont{ReportFace::Sans, 9, false},
                          [this](QString &text) { text = summaryLine(); });

    ReportBand &blank = addBand(QStringLiteral("qrblank"));
    // std::exchange returns the flag and clears it, so the blank band prints at most once per
    // person.
    blank.needData = [this] { return std::exchange(m_separator, false); };

    m_report.beforePrint = [this] { return beforePrint(); };
    m_report.needData = [this] { return m_next < m_persons.size(); };
    m_report.expectedRecords = [this] { return int(m_persons.size()); };
}

bool PersonListing::beforePrint()
{
    // Every run starts from the scope as chosen, so dates resolved by an earlier run are resolved
    // again.
    m_scope = m_chosen;
    m_records.reset();
    m_next = 0;
    m_separator = false;
    if (m_scope.allDates || m_scope.datePreset == DatePreset::All) {
        const Status st = ResolveAllDates(m_att, m_scope);
        if (!st) {
            m_report.error = st.errorString();
            return false;
        }
    }
    if (!loadPersons(false))
        return false;
    m_reader.emplace(m_att, m_scope);
    // Called once the dates are final and before the detail label's width is taken from
    // widestDetailLine().
    startRun();
    m_report.band(QStringLiteral("detailband"))->labels.first().widestChars = widestDetailLine();
    return true;
}

void PersonListing::qrmasterPrint(QString &text)
{
    const ReportPerson &person = m_persons.at(m_next);
    std::optional<QList<Swipe>> swipes = m_reader->read(person.cardNo);
    // A read failure sets the report error but continues with an empty list. The person band then
    // prints with zero records, and the detail band finds no data.
    if (!swipes) {
        m_report.error = QStringLiteral("The records cannot be read: ") + m_reader->errorString();
        swipes.emplace();
    }
    text = personLine(person, swipes->size());
    m_records.emplace(std::move(*swipes));
    ++m_next;
    // There is no blank band after the last person.
    m_separator = m_next < m_persons.size();
}

void PersonListing::qrdetailsPrint(QString &text)
{
    text = detailLine(*m_records);
    if (m_scope.enhancedPrinting) {
        // Takes effect on the next line, so consecutive lines alternate.
        QColor &color = m_report.band(QStringLiteral("detailband"))->color;
        color = color == QColor(Qt::white) ? QColor(Qt::yellow) : QColor(Qt::white);
    }
}
