/*
 * Lays out the Schedule printout as bands driven by the report engine's callbacks. beforePrint
 * resets state from the dialog's scope and loads the persons through a ScheduleSource, and the
 * report asks for a master band while persons remain. The master band computes the next person's
 * shifts, the detail band prints their lines one by one, and the total and blank bands close each
 * person.
 */
#include "tqrschedule.h"

Tqrschedule::Tqrschedule(QSqlDatabase att, QSqlDatabase src, const ReportScope &scope, const DateTimeNames &names)
    : PrintoutForm(std::move(att), std::move(src), scope, names)
    , m_chosen(scope)
{
    m_report.title = QStringLiteral("Schedule");
    m_report.orientation = QPageLayout::Landscape;
    addPageFrame(
        [this](QString &text) {
            text = QStringLiteral("From: ") + dayText(m_scope.fromDate) + QStringLiteral(" To: ") + dayText(m_scope.toDate);
        },
        {[this](QString &text) {
            text = m_scope.workgroupName.isEmpty() ? QString() : QStringLiteral("Workgroup: ") + m_scope.workgroupName;
        }});

    // The column heads go with the person line, so a page the person's lines
    // run onto starts with both.
    ReportBand &master = addMasterBand([this](QString &text) { qrmasterPrint(text); }, [] { return QString(); });
    // When a person's lines run over a page, the new page repeats the first printed line marked
    // continued, then the column heads.
    master.continuedTexts = [this](const QStringList &printed) {
        return QStringList{printed.value(0) + QStringLiteral(" (continued)"), ScheduleColumnsLine()};
    };
    // Enhanced printing paints the person band yellow and restarts the detail shading at white, so
    // each person's first line is white.
    master.beforePrint = [this](ReportBand &band) {
        if (!m_scope.enhancedPrinting)
            return;
        band.color = QColor(Qt::yellow);
        m_report.band(QStringLiteral("detailband"))->color = QColor(Qt::white);
    };
    // Every line is as wide as the heads but for the longest status.
    const int widest = int(ScheduleColumnsLine().size() + ShiftStatusText(ShiftStatus::Unscheduled).size()
                           - QStringLiteral("STATUS").size());
    ReportLabel columns = label(QStringLiteral("qrcolumns"), ReportFont{ReportFace::Mono, 9, true},
                                [](QString &text) { text = ScheduleColumnsLine(); });
    columns.line = 1;
    columns.widestChars = widest;
    master.labels << columns;

    ReportBand &detail = addBand(QStringLiteral("detailband"));
    detail.role = ReportBand::Role::Detail;
    ReportLabel details = label(QStringLiteral("qrdetails"), ReportFont{ReportFace::Mono, 9, false}, [this](QString &text) {
        // m_line indexes the current person's lines; the master band resets it and needData stops
        // the band after the last line.
        text = ScheduleDetailLine(m_person->lines.at(m_line++), m_names);
        if (m_scope.enhancedPrinting) {
            // Takes effect on the next line, so consecutive lines alternate.
            QColor &color = m_report.band(QStringLiteral("detailband"))->color;
            color = color == QColor(Qt::white) ? QColor(Qt::yellow) : QColor(Qt::white);
        }
    });
    details.widestChars = widest;
    detail.labels << details;
    // False before the first person is computed, or once all of the person's lines are out.
    detail.needData = [this] { return m_person && m_line < m_person->lines.size(); };

    ReportBand &total = addBand(QStringLiteral("totalband"));
    total.role = ReportBand::Role::GroupFooter;
    total.framed = true;
    ReportLabel counts = label(QStringLiteral("qrtotal"), ReportFont{ReportFace::Sans, 9, false},
                               [this](QString &text) { text = ScheduleCountsLine(m_person->totals); });
    ReportLabel times = label(QStringLiteral("qrtimes"), ReportFont{ReportFace::Sans, 9, false},
                              [this](QString &text) { text = ScheduleTimesLine(m_person->totals); });
    times.line = 1;
    total.labels << counts << times;

    ReportBand &blank = addBand(QStringLiteral("qrblank"));
    // The flag is read and cleared in one step, so the blank band prints once per person that has
    // another after it.
    blank.needData = [this] { return std::exchange(m_separator, false); };

    m_report.beforePrint = [this] { return beforePrint(); };
    m_report.needData = [this] { return m_next < m_persons.size(); };
    m_report.expectedRecords = [this] { return int(m_persons.size()); };
}

bool Tqrschedule::beforePrint()
{
    // Each run starts again from the dialog's scope, since the source hands back a rewritten scope
    // that a second print must not inherit.
    m_scope = m_chosen;
    m_person.reset();
    m_next = 0;
    m_separator = false;
    m_notProduced.clear();
    m_source.emplace(m_att, m_src, m_scope);
    if (const Status st = m_source->start(); !st) {
        m_report.error = QStringLiteral("The records cannot be read: ") + st.errorString();
        return false;
    }
    m_scope = m_source->scope();
    m_persons = m_source->persons();
    // Returning false stops the report; m_notProduced gives the reason nothing was printed.
    if (m_persons.isEmpty()) {
        if (!m_scope.workgroupName.isEmpty())
            m_notProduced = QStringLiteral("Nobody in the workgroup \"") + m_scope.workgroupName + QStringLiteral("\".");
        else if (m_scope.allPersons)
            m_notProduced = QStringLiteral("No person in the staff list.");
        else
            m_notProduced = QStringLiteral("\"") + m_scope.personName + QStringLiteral("\" is no longer in the staff list.");
        return false;
    }
    return true;
}

void Tqrschedule::qrmasterPrint(QString &text)
{
    m_person = m_source->compute(m_next);
    // On a read failure the error is recorded and an empty person is put in its place, so the
    // bands below still have a person to read.
    if (!m_person) {
        m_report.error = QStringLiteral("The records cannot be read: ") + m_source->errorString();
        m_person.emplace();
    }
    text = SchedulePersonLine(m_persons.at(m_next).cardNo, m_persons.at(m_next).name, m_person->workgroup);
    m_line = 0;
    ++m_next;
    m_separator = m_next < m_persons.size();
}
