/*
 * Maps report commands to printout kinds and produces one printout. ShowPrintout builds the form
 * and checks that it has something to show. It then either prepares the preview window and runs it
 * modally, or hands the report to the print dialog path.
 */
#include "printoutrunner.h"

#include "messageboxes.h"
#include "printoutpreview.h"
#include "settingvalues.h"

PrintoutKind PrintoutKindOf(ReportCommand command)
{
    switch (command) {
    case ReportCommand::TotalHours:
        return PrintoutKind::TotalHours;
    case ReportCommand::TimeLogs:
        return PrintoutKind::TimeLogs;
    case ReportCommand::DailyIndividual:
        return PrintoutKind::DailyIndividual;
    case ReportCommand::WhoInOut:
        return PrintoutKind::WhoInOut;
    case ReportCommand::Schedule:
        return PrintoutKind::Schedule;
    // Every command not listed here gets the detail printout.
    default:
        return PrintoutKind::Detail;
    }
}

void ShowPrintout(PrintoutKind kind, QSqlDatabase att, QSqlDatabase src, ReportScope scope, QWidget *parent,
                  const PrintDialogRunner &askPrinter)
{
    // The time logs and daily individual reports take the saved count, each with its own default.
    if (kind == PrintoutKind::TimeLogs)
        scope.recordsPerLine = Setting::PrintRecordsPerLineTimeLogs.get();
    else if (kind == PrintoutKind::DailyIndividual)
        scope.recordsPerLine = Setting::PrintRecordsPerLine.get();
    // The scope is a copy, so the saved records-per-line count changes only this printout.
    const std::unique_ptr<PrintoutForm> form = MakePrintout(kind, att, src, scope);
    BandedReport &report = form->report();

    // Nothing to show is said before any window opens.
    if (report.beforePrint && !report.beforePrint()) {
        // The report's own error is shown if it set one; otherwise the form says why nothing was
        // produced.
        MessageBoxes::Information(parent, report.error.isEmpty() ? form->notProducedReason() : report.error);
        return;
    }

    if (scope.previewOnly) {
        PrintoutPreview preview(report, askPrinter, parent);
        if (const QString failure = preview.prepare(); !failure.isEmpty()) {
            MessageBoxes::Error(parent, QStringLiteral("The report could not be prepared: ") + failure);
            return;
        }
        // A cancelled preparation leaves no pages, so no empty preview window opens.
        if (preview.pageCount() > 0)
            preview.exec();
        return;
    }
    PrintThroughDialog(report, askPrinter, parent);
}
