#pragma once

#include "printoutform.h"
#include "swipesource.h"

#include <optional>

// The person-by-person listing of Tqrlog and Tqrfilo: per person a framed
// person band, a detail line while the person's swipes last, a framed summary
// line and a blank band before the next person.
class PersonListing : public PrintoutForm
{
protected:
    PersonListing(QSqlDatabase att, QSqlDatabase src, const ReportScope &scope, const DateTimeNames &names,
                  const QList<std::function<void(QString &)>> &extraHeaderLines = {});

    // A run starts: the scope's dates are final now.
    virtual void startRun() = 0;
    virtual QString personLine(const ReportPerson &person, qsizetype records) const = 0;
    virtual QString detailLine(SwipeSource &records) = 0;
    virtual QString summaryLine() = 0;
    // The most characters a detail line of this run can take.
    virtual int widestDetailLine() const = 0;

private:
    bool beforePrint();
    void qrmasterPrint(QString &text);
    void qrdetailsPrint(QString &text);

    ReportScope m_chosen; // as the dialog gave it; each run resolves its dates anew
    std::optional<PersonRecordReader> m_reader;
    std::optional<SwipeList> m_records;
    qsizetype m_next = 0;
    bool m_separator = false;
};
