#include "printoutrunner.h"

#include "messageboxes.h"
#include "settings.h"

#include <QPrintDialog>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QProgressDialog>

namespace {

// Paints the report with a progress window for long runs; the reason when it fails.
QString paintReport(BandedReport &report, QPrinter &printer, QWidget *parent)
{
    QProgressDialog progress(QStringLiteral("Preparing the report..."), QStringLiteral("Cancel"), 0, 0, parent);
    progress.setWindowTitle(report.title);
    progress.setWindowModality(Qt::WindowModal);
    progress.setMinimumDuration(500);
    QString error;
    const std::optional<ReportRun> run =
        ReportEngine::paint(report, printer, QDateTime::currentDateTime(), &error, [&progress](int done, int expected) {
            if (expected > 0 && progress.maximum() != expected)
                progress.setMaximum(expected);
            progress.setValue(qMin(done, qMax(expected, done)));
            return !progress.wasCanceled();
        });
    return run ? QString() : error;
}

} // namespace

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
    default:
        return PrintoutKind::Detail;
    }
}

void ShowPrintout(PrintoutKind kind, QSqlDatabase att, QSqlDatabase src, ReportScope scope, QWidget *parent)
{
    // The time logs and daily individual reports take the saved count, each with its own default.
    if (kind == PrintoutKind::TimeLogs)
        scope.recordsPerLine = ReadIntSetting(QStringLiteral("PrintRecordsPerLine"), 8);
    else if (kind == PrintoutKind::DailyIndividual)
        scope.recordsPerLine = ReadIntSetting(QStringLiteral("PrintRecordsPerLine"), 6);
    const std::unique_ptr<PrintoutForm> form = MakePrintout(kind, att, src, scope);
    BandedReport &report = form->report();

    // Nothing to show is said before any window opens.
    if (report.beforePrint && !report.beforePrint()) {
        MessageBoxes::Information(parent, report.error.isEmpty() ? form->notProducedReason() : report.error);
        return;
    }

    QPrinter printer(QPrinter::HighResolution);
    printer.setDocName(report.title);
    ReportEngine::applyPageSetup(report, printer);
    if (scope.previewOnly) {
        QPrintPreviewDialog preview(&printer, parent);
        preview.setWindowTitle(report.title);
        QString failure;
        QObject::connect(&preview, &QPrintPreviewDialog::paintRequested, &preview, [&](QPrinter *target) {
            failure = paintReport(report, *target, &preview);
        });
        preview.exec();
        if (!failure.isEmpty() && failure != QStringLiteral("Cancelled."))
            MessageBoxes::Error(parent, QStringLiteral("The report could not be prepared: ") + failure);
        return;
    }
    QPrintDialog dialog(&printer, parent);
    dialog.setWindowTitle(report.title);
    if (dialog.exec() != QDialog::Accepted)
        return;
    const QString failure = paintReport(report, printer, parent);
    if (!failure.isEmpty() && failure != QStringLiteral("Cancelled."))
        MessageBoxes::Error(parent, QStringLiteral("The report could not be printed: ") + failure);
}
