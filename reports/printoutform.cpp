/*
 * Holds what every printout form shares: the two databases, the scope, the names and the banded
 * report. Helpers add the page frame, sub-detail bands and the master band, and load the persons
 * or a day's swipes, writing any failure into the report. Subclasses build their bands in the
 * constructor through addBand, whose returned references point into m_report.subDetails.
 * MakePrintout picks the subclass for a printout kind.
 */
#include "printoutform.h"

#include "daylines.h"
#include "tqrfilo.h"
#include "tqrlog.h"
#include "tqrschedule.h"
#include "tqrwho.h"
#include "tqrwhos.h"

PrintoutForm::PrintoutForm(QSqlDatabase att, QSqlDatabase src, const ReportScope &scope, const DateTimeNames &names)
    : m_att(std::move(att))
    , m_src(std::move(src))
    , m_scope(scope)
    , m_names(names)
{
    // Reserving keeps emplace_back from reallocating, which would leave earlier references from
    // addBand dangling; this holds only while a form adds at most eight bands.
    m_report.subDetails.reserve(8); // bands are set up through references to them
}

ReportLabel PrintoutForm::label(const QString &name, ReportFont font, std::function<void(QString &)> onPrint)
{
    ReportLabel l;
    l.text = name;
    l.font = font;
    l.onPrint = std::move(onPrint);
    return l;
}

void PrintoutForm::addPageFrame(std::function<void(QString &)> rangePrint, const QList<std::function<void(QString &)>> &extraLines)
{
    ReportBand &header = m_report.pageHeader;
    header.name = QStringLiteral("PageHeaderBand1");
    // This label has no print handler, so its name is the text that prints.
    ReportLabel name = label(QStringLiteral("Punchkeep"), ReportFont{ReportFace::Sans, 10, false});
    ReportLabel title = label(QString(), ReportFont{ReportFace::Sans, 18, true});
    // The text comes from the report's title field, not from the label.
    title.field = ReportLabel::Field::Title;
    title.alignment = Qt::AlignHCenter;
    // The period has a line of its own under the title, which a long title
    // and a two-digit day would otherwise run into.
    ReportLabel range = label(QString(), ReportFont{ReportFace::Sans, 10, false}, std::move(rangePrint));
    range.alignment = Qt::AlignRight;
    range.line = 1;
    header.labels = {name, title, range};
    int line = 1;
    for (const auto &print : extraLines) {
        ReportLabel extra = label(QString(), ReportFont{ReportFace::Sans, 10, false}, print);
        extra.line = line++;
        header.labels << extra;
    }

    ReportBand &footer = m_report.pageFooter;
    footer.name = QStringLiteral("PageFooterBand1");
    ReportLabel printedOn = label(QString(), ReportFont{ReportFace::Sans, 8, false});
    // Field labels get their text from the report engine when the page prints.
    printedOn.field = ReportLabel::Field::PrintedOn;
    ReportLabel page = label(QString(), ReportFont{ReportFace::Sans, 8, false});
    page.field = ReportLabel::Field::PageNumber;
    page.alignment = Qt::AlignRight;
    footer.labels = {printedOn, page};
}

ReportBand &PrintoutForm::addBand(const QString &name)
{
    m_report.subDetails.emplace_back();
    m_report.subDetails.back().name = name;
    return m_report.subDetails.back();
}

ReportBand &PrintoutForm::addMasterBand(std::function<void(QString &)> qrmasterPrint, std::function<QString()> continued)
{
    ReportBand &master = addBand(QStringLiteral("masterband"));
    master.role = ReportBand::Role::GroupHeader;
    // The list the engine passes in is ignored; the text is always the single line `continued`
    // returns.
    master.continuedTexts = [continued = std::move(continued)](const QStringList &) { return QStringList{continued()}; };
    master.framed = true;
    // Read once from the scope at construction; changes to m_scope in later runs do not alter it.
    master.startNewPage = m_scope.newPagePerPerson;
    master.labels << label(QStringLiteral("qrmaster"), ReportFont{ReportFace::Sans, 11, false}, std::move(qrmasterPrint));
    return master;
}

bool PrintoutForm::loadPersons(bool allowNone)
{
    // Cleared first, so a run that produces output reports no reason.
    m_notProduced.clear();
    QString error;
    std::optional<QList<ReportPerson>> persons = PersonsInScope(m_src, m_scope, &error);
    if (!persons) {
        // A read failure becomes the report's error, not a not-produced reason.
        m_report.error = QStringLiteral("The staff list cannot be read: ") + error;
        return false;
    }
    m_persons = std::move(*persons);
    // With allowNone, an empty list is a normal result. Otherwise the run stops with a reason that
    // says the list is empty or names the chosen person.
    if (m_persons.isEmpty() && !allowNone) {
        m_notProduced = m_scope.allPersons ? QStringLiteral("No person in the staff list.")
                                           : QStringLiteral("\"%1\" is no longer in the staff list.").arg(ChosenPersonLabel(m_scope));
        return false;
    }
    return true;
}

bool PrintoutForm::loadDaySwipes(QHash<qint64, QList<Swipe>> &day)
{
    QString error;
    // Only the scope's first day is read, whatever range the scope spans.
    std::optional<QHash<qint64, QList<Swipe>>> read = ReadDaySwipes(m_att, m_scope.fromDate.date(), &error);
    if (!read) {
        m_report.error = QStringLiteral("The records cannot be read: ") + error;
        return false;
    }
    day = std::move(*read);
    return true;
}

QString PrintoutForm::dayText(const QDateTime &day) const
{
    return FormatDateTime(QStringLiteral("d/mmm/yyyy"), day.date(), m_names);
}

std::unique_ptr<PrintoutForm> MakePrintout(PrintoutKind kind, QSqlDatabase att, QSqlDatabase src, const ReportScope &scope,
                                           const DateTimeNames &names)
{
    switch (kind) {
    case PrintoutKind::TimeLogs:
        return std::make_unique<Tqrlog>(att, src, scope, LogLineComposer::Kind::TimeLogs, names);
    case PrintoutKind::TotalHours:
        return std::make_unique<Tqrlog>(att, src, scope, LogLineComposer::Kind::TotalHours, names);
    case PrintoutKind::Detail:
        return std::make_unique<Tqrfilo>(att, src, scope, names);
    case PrintoutKind::DailyIndividual:
        return std::make_unique<Tqrwho>(att, src, scope, names);
    case PrintoutKind::WhoInOut:
        return std::make_unique<Tqrwhos>(att, src, scope, names);
    case PrintoutKind::Schedule:
        return std::make_unique<Tqrschedule>(att, src, scope, names);
    }
    // Reached only for a value outside the enum.
    return nullptr;
}
