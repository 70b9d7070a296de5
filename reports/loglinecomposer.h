#pragma once

#include "detailcomposer.h"
#include "patternformat.h"
#include "reportscope.h"
#include "swipesource.h"

#include <QString>

// Composes the lines of the "Time Logs" and "Total Hours" printouts, one person
// at a time: startPerson(), detailLine() while the person's swipes last, then
// summaryLine(). The day column comes from the detail composer's day walk.
class LogLineComposer
{
public:
    enum class Kind { TimeLogs, TotalHours };

    // scope.recordsPerLine is the number of times on one time-logs line.
    LogLineComposer(const ReportScope &scope, Kind kind, const DateTimeNames &names = DateTimeNames::system());

    void startPerson();
    QString detailLine(SwipeSource &records);
    // Reads and resets the counters.
    QString summaryLine();
    // The most characters a detail line of this scope can take.
    int widestLine() const;

    int clockedDays() const { return m_days.tally().clockedDays; }
    qint64 totalTime() const { return m_totalTime; }

private:
    QString timeLogs(SwipeSource &records, QString line);
    QString totalHours(SwipeSource &records, QString line);
    QString timeText(const Swipe &swipe) const;

    Kind m_kind;
    DetailComposer m_days;
    DateTimeNames m_names;
    qint64 m_totalTime = 0;
};
