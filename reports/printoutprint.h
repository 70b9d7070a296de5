#pragma once

#include "reportengine.h"

#include <QPageSize>

#include <functional>
#include <memory>

class QPrinter;
class QProgressDialog;
class QWidget;

// What the print dialog left on the printer.
struct PrintDialogAnswer
{
    bool accepted = false;
    // The paper the chosen queue loads by default, which the dialog puts on the
    // printer by itself; invalid when unknown (printing to a file).
    QPageSize queuePaper;
};

// Asks where and how to print, as QPrintDialog does; the tests answer it as a
// user would.
using PrintDialogRunner = std::function<PrintDialogAnswer(QPrinter &printer, QWidget *parent)>;

// The print dialog of the platform.
PrintDialogAnswer RunPrintDialog(QPrinter &printer, QWidget *parent);

// The progress window of a report being prepared, shown once it takes a while.
class ReportProgressWindow
{
public:
    ReportProgressWindow(const QString &title, QWidget *parent);
    ~ReportProgressWindow();
    // Moves the bar; false once the user asked to cancel.
    ReportProgress progress();

private:
    std::unique_ptr<QProgressDialog> m_dialog;
};

// Paints the report with a progress window for long runs; the reason when it
// fails ("" when it worked or was cancelled).
QString PaintWithProgress(BandedReport &report, QPagedPaintDevice &device, QWidget *parent);

// Asks for the printer, then prints the report on the form's paper and
// orientation unless the user chose others in the dialog. A failure is told
// to the operator; a cancelled dialog prints nothing.
void PrintThroughDialog(BandedReport &report, const PrintDialogRunner &askPrinter, QWidget *parent);
