#pragma once

#include "reportscope.h"

#include <QSqlDatabase>

#include <functional>

class QWidget;

// The report commands of the main window's "&Reports" menu.
enum class ReportCommand {
    TotalHours,          // actlifo
    TotalHoursDetail,    // actdetailtotal
    DailyIndividual,     // actinout
    TimeLogs,            // actlogs
    WhoInOut,            // actwho
    SpreadsheetFirstIn,  // expfilo
    SpreadsheetTimeLogs, // expfix
    Attendance,          // actlate
    TwoSessionAttendance, // actNsess
    Schedule,             // actschedule
    SpreadsheetSchedule   // expschedule
};

// Runs a report command's dialog loop: refuses with "No record." when the
// attendance table is empty, opens the command's scope dialog with its hidden
// controls, and hands each confirmed scope (dates resolved, kind and
// firstInLastOut set for the command) to `runReport`, until "Cancel".
// Returns how many reports were run.
int RunReportCommand(ReportCommand command, QSqlDatabase att, QSqlDatabase src, QWidget *parent,
                     const std::function<void(const ReportScope &)> &runReport);
