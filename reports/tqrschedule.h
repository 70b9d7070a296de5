#pragma once

#include "printoutform.h"
#include "schedulesource.h"

#include <optional>

// The "Schedule" printout: per person a framed person band with the
// workgroup, the column heads, a line per scheduled session or unscheduled
// day, and a framed summary of counts and times. Landscape, for the columns.
class Tqrschedule final : public PrintoutForm
{
public:
    Tqrschedule(QSqlDatabase att, QSqlDatabase src, const ReportScope &scope,
                const DateTimeNames &names = DateTimeNames::system());

private:
    bool beforePrint();
    void qrmasterPrint(QString &text);

    ReportScope m_chosen; // as the dialog gave it; each run resolves its dates anew
    std::optional<ScheduleSource> m_source;
    std::optional<PersonShifts> m_person;
    qsizetype m_next = 0;
    qsizetype m_line = 0;
    bool m_separator = false;
};
