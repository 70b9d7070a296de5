#pragma once

#include "loglinecomposer.h"
#include "personlisting.h"

// "Time Logs" and "Total Hours": a person's swipes a day to a line, or the
// day's first and last swipe with the hours between.
class Tqrlog final : public PersonListing
{
public:
    Tqrlog(QSqlDatabase att, QSqlDatabase src, const ReportScope &scope, LogLineComposer::Kind kind,
           const DateTimeNames &names = DateTimeNames::system());

private:
    void startRun() override;
    QString personLine(const ReportPerson &person, qsizetype records) const override;
    QString detailLine(SwipeSource &records) override;
    QString summaryLine() override;
    int widestDetailLine() const override { return m_lines->widestLine(); }

    LogLineComposer::Kind m_kind;
    std::optional<LogLineComposer> m_lines;
};
