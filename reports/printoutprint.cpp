/*
 * Runs the platform print dialog, shows a progress window while a report is painted, and prints a
 * report on the printer the user picks. PrintThroughDialog applies the form's page setup, asks
 * through the injected runner, works out which paper and orientation changes came from the user,
 * sets the resulting layout and paints through PaintWithProgress. PaintWithProgress turns a
 * cancelled run into an empty reason. Failures are logged and shown to the operator; a successful
 * print is logged.
 */
#include "printoutprint.h"

#include "logcategories.h"
#include "messageboxes.h"

#include <QPrintDialog>
#include <QPrinter>
#include <QPrinterInfo>
#include <QProgressDialog>

PrintDialogAnswer RunPrintDialog(QPrinter &printer, QWidget *parent)
{
    QPrintDialog dialog(&printer, parent);
    dialog.setWindowTitle(printer.docName());
    PrintDialogAnswer answer;
    answer.accepted = dialog.exec() == QDialog::Accepted;
    // Only a native queue has a default paper to report; printing to a file leaves queuePaper
    // invalid, so no paper is mistaken for the queue's default.
    if (answer.accepted && printer.outputFormat() == QPrinter::NativeFormat)
        answer.queuePaper = QPrinterInfo::printerInfo(printer.printerName()).defaultPageSize();
    return answer;
}

ReportProgressWindow::ReportProgressWindow(const QString &title, QWidget *parent)
    : m_dialog(std::make_unique<QProgressDialog>(QStringLiteral("Preparing the report..."), QStringLiteral("Cancel"), 0, 0, parent))
{
    m_dialog->setWindowTitle(title);
    m_dialog->setWindowModality(Qt::WindowModal);
    m_dialog->setMinimumDuration(500);
}

ReportProgressWindow::~ReportProgressWindow() = default;

ReportProgress ReportProgressWindow::progress()
{
    return [dialog = m_dialog.get()](int done, int expected) {
        // A count of zero or less leaves the bar's range as it is, so it stays a busy bar until
        // the engine knows how many pages to expect.
        if (expected > 0 && dialog->maximum() != expected)
            dialog->setMaximum(expected);
        dialog->setValue(qMin(done, qMax(expected, done)));
        return !dialog->wasCanceled();
    };
}

QString PaintWithProgress(BandedReport &report, QPagedPaintDevice &device, QWidget *parent)
{
    ReportProgressWindow progress(report.title, parent);
    QString error;
    const std::optional<ReportRun> run = ReportEngine::paint(report, device, QDateTime::currentDateTime(), &error, progress.progress());
    // The engine reports a cancel as the error text "Cancelled.", which counts as no failure here.
    if (run || error == QStringLiteral("Cancelled."))
        return QString();
    return error;
}

void PrintThroughDialog(BandedReport &report, const PrintDialogRunner &askPrinter, QWidget *parent)
{
    QPrinter printer(QPrinter::HighResolution);
    printer.setDocName(report.title);
    ReportEngine::applyPageSetup(report, printer);
    // Kept to tell which parts of the layout the dialog changed.
    const QPageLayout before = printer.pageLayout();
    const PrintDialogAnswer answer = askPrinter(printer, parent);
    if (!answer.accepted)
        return;
    // The dialog loads the queue's default paper by itself: a paper that is
    // neither the form's nor that one is the user's choice, and so is an
    // orientation other than the form's.
    const QPageLayout after = printer.pageLayout();
    // Example: the form is A4 and the queue's default is Letter. The dialog puts Letter on the
    // printer, which equals queuePaper, so paperChosen is false and the form's A4 is kept. Had the
    // user picked Legal, paperChosen would be true.
    const bool paperChosen = !after.pageSize().isEquivalentTo(before.pageSize())
        && !(answer.queuePaper.isValid() && after.pageSize().isEquivalentTo(answer.queuePaper));
    const bool orientationChosen = after.orientation() != before.orientation();
    printer.setPageLayout(ReportEngine::pageLayout(report, after, paperChosen, orientationChosen));
    const QString failure = PaintWithProgress(report, printer, parent);
    // The log names the output file when printing to one, and the queue otherwise.
    const QString target = printer.outputFileName().isEmpty() ? printer.printerName() : printer.outputFileName();
    if (!failure.isEmpty()) {
        qCWarning(lcReports).noquote() << "printout" << report.title << "not printed on" << target << ":" << failure;
        MessageBoxes::Error(parent, QStringLiteral("The report could not be printed: ") + failure);
        return;
    }
    qCInfo(lcReports).noquote() << "printout" << report.title << "printed on" << target;
}
