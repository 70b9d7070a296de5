/*
 * Runs one report command: it first refuses with "No record." when the attendance table has no
 * row, then opens the command's scope dialog and hides the controls that command does not use. It
 * then loops on that dialog, handing each accepted scope to the caller's runReport. Two helpers
 * feed the loop. hiddenControls maps each command to the object names of the controls to hide.
 * firstInLastOut gives the first-in-last-out state to set before each run, or nothing to keep the
 * saved state. The return value is the number of reports run.
 */
#include "reportcommands.h"

#include "messageboxes.h"
#include "recordquery.h"
#include "tsetlatescope.h"
#include "tsetnlatescope.h"
#include "tsetschedscope.h"
#include "tsetscope.h"
#include "twhoscope.h"

#include <QStringList>

#include <memory>
#include <optional>

namespace {

// Commands not listed here hide no control at all.
QStringList hiddenControls(ReportCommand command)
{
    switch (command) {
    case ReportCommand::TotalHours:
    case ReportCommand::TotalHoursDetail:
    case ReportCommand::WhoInOut:
        return {QStringLiteral("rgrecord")};
    case ReportCommand::SpreadsheetFirstIn:
        return {QStringLiteral("cbenhance"), QStringLiteral("cbpreview"), QStringLiteral("rgrecord"), QStringLiteral("rgformat")};
    case ReportCommand::SpreadsheetTimeLogs:
        return {QStringLiteral("cbenhance"), QStringLiteral("cbpreview"), QStringLiteral("rgformat")};
    case ReportCommand::Schedule:
        // Its lines have their own columns and list every scheduled day anyway.
        return {QStringLiteral("cbblank"), QStringLiteral("rgformat")};
    case ReportCommand::SpreadsheetSchedule:
        return {QStringLiteral("cbenhance"), QStringLiteral("cbpreview"), QStringLiteral("cbblank"), QStringLiteral("cbnewpage"),
                QStringLiteral("rgformat")};
    default:
        return {};
    }
}

// The hidden "First In and Last Out Only" state a command sets; none for the
// commands that leave it as saved.
std::optional<bool> firstInLastOut(ReportCommand command, const ReportScope &scope)
{
    switch (command) {
    case ReportCommand::TotalHours:
    case ReportCommand::Attendance:
    case ReportCommand::TwoSessionAttendance:
        return true;
    case ReportCommand::TotalHoursDetail:
        // This command follows the dialog's records choice: it is first-in-last-out only when
        // In/Out records are chosen.
        return scope.recordsOfInterest == RecordsOfInterest::InOut;
    case ReportCommand::TimeLogs:
        return false;
    default:
        return std::nullopt;
    }
}

} // namespace

int RunReportCommand(ReportCommand command, QSqlDatabase att, QSqlDatabase src, QWidget *parent,
                     const std::function<void(const ReportScope &)> &runReport)
{
    // A table that cannot be read (nullopt) is refused with the same message as an empty one, and
    // no dialog opens.
    const std::optional<bool> any = HasRecords(att);
    if (!any || !*any) {
        MessageBoxes::Error(parent, QStringLiteral("No record."));
        return 0;
    }
    int reports = 0;
    // These two commands use Twhoscope directly. No first-in-last-out state is set on it.
    if (command == ReportCommand::DailyIndividual || command == ReportCommand::WhoInOut) {
        Twhoscope dialog(src, parent);
        for (const QString &name : hiddenControls(command))
            dialog.hideControl(name);
        // Each accept runs one report and shows the dialog again. Only Cancel ends the loop, so 0
        // means no report ran.
        while (dialog.exec() == QDialog::Accepted) {
            runReport(dialog.scope());
            ++reports;
        }
        return reports;
    }

    std::unique_ptr<ScopeDialog> dialog;
    if (command == ReportCommand::Attendance)
        dialog = std::make_unique<TSetLateScope>(src, parent);
    else if (command == ReportCommand::TwoSessionAttendance)
        dialog = std::make_unique<TSetnLateScope>(src, parent);
    else if (command == ReportCommand::Schedule || command == ReportCommand::SpreadsheetSchedule)
        dialog = std::make_unique<TSetSchedScope>(src, parent);
    else
        dialog = std::make_unique<TSetScope>(src, parent);
    for (const QString &name : hiddenControls(command))
        dialog->hideControl(name);
    while (dialog->exec() == QDialog::Accepted) {
        // The state is set on the dialog before scope() is read for runReport, so the report
        // receives the state this command fixes.
        if (const std::optional<bool> filo = firstInLastOut(command, dialog->scope()))
            dialog->setFirstInLastOut(*filo);
        runReport(dialog->scope());
        ++reports;
    }
    return reports;
}
