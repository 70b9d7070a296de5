#pragma once

#include "detailcomposer.h"
#include "personlisting.h"

// The detail printouts: "Time Logs Detail", "Total Hours Detail" and both
// "Attendance" reports, whose lines the detail composer writes; the page
// header adds the working hours of the attendance reports.
class Tqrfilo final : public PersonListing
{
public:
    Tqrfilo(QSqlDatabase att, QSqlDatabase src, const ReportScope &scope, const DateTimeNames &names = DateTimeNames::system());

    // The working-hours header lines ("Standard: ...", "Saturday: ..."); empty
    // when the report has no hours.
    static QString standardHoursText(const ReportScope &scope);
    static QString saturdayHoursText(const ReportScope &scope);

private:
    static QList<std::function<void(QString &)>> hoursLines(const ReportScope &scope);
    void startRun() override;
    QString personLine(const ReportPerson &person, qsizetype records) const override;
    QString detailLine(SwipeSource &records) override;
    QString summaryLine() override;
    int widestDetailLine() const override { return m_lines->widestLine(); }

    std::optional<DetailComposer> m_lines;
};
