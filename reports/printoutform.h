#pragma once

#include "patternformat.h"
#include "recordquery.h"
#include "reportengine.h"
#include "reportscope.h"

#include <QHash>
#include <QSqlDatabase>

#include <memory>

// The printouts of the Reports menu.
enum class PrintoutKind {
    TimeLogs,        // Tqrlog, Time Logs
    TotalHours,      // Tqrlog, Total Hours
    Detail,          // Tqrfilo: time logs and total hours detail, both attendance reports
    DailyIndividual, // Tqrwho
    WhoInOut,        // Tqrwhos
    Schedule,        // Tqrschedule
};

// A report form: the bands of one printout over the station's databases, set
// up from a report scope. Each run (preview pages, print, PDF) starts afresh
// from the report's before-print handler.
class PrintoutForm
{
public:
    virtual ~PrintoutForm() = default;
    PrintoutForm(const PrintoutForm &) = delete;
    PrintoutForm &operator=(const PrintoutForm &) = delete;

    BandedReport &report() { return m_report; }
    const ReportScope &scope() const { return m_scope; }
    // Why the last run produced nothing ("" when it did), for the operator.
    const QString &notProducedReason() const { return m_notProduced; }

protected:
    PrintoutForm(QSqlDatabase att, QSqlDatabase src, const ReportScope &scope, const DateTimeNames &names);

    // Page header ("Punchkeep" and the title, then `range` at the right and
    // `extraLines` at the left, one a line) and page footer (print time, page
    // number).
    void addPageFrame(std::function<void(QString &)> rangePrint, const QList<std::function<void(QString &)>> &extraLines = {});
    ReportBand &addBand(const QString &name);
    // The framed band that opens each person or category, on a new page when
    // the scope asks for one; `continued` is its text at the top of a page
    // its lines run onto, asked right after it printed.
    ReportBand &addMasterBand(std::function<void(QString &)> qrmasterPrint, std::function<QString()> continued);
    static ReportLabel label(const QString &name, ReportFont font, std::function<void(QString &)> onPrint = {});
    // The persons of the scope; an empty list (with the reason kept) when none.
    bool loadPersons(bool allowNone);
    // Every swipe of the scope's first day, by card, newest first.
    bool loadDaySwipes(QHash<qint64, QList<Swipe>> &day);
    // "d/mmm/yyyy" of a day.
    QString dayText(const QDateTime &day) const;

    QSqlDatabase m_att;
    QSqlDatabase m_src;
    ReportScope m_scope;
    DateTimeNames m_names;
    BandedReport m_report;
    QList<ReportPerson> m_persons;
    QString m_notProduced;
};

// The form of a printout kind.
std::unique_ptr<PrintoutForm> MakePrintout(PrintoutKind kind, QSqlDatabase att, QSqlDatabase src, const ReportScope &scope,
                                           const DateTimeNames &names = DateTimeNames::system());
