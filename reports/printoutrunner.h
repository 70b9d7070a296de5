#pragma once

#include "printoutform.h"
#include "printoutprint.h"
#include "reportcommands.h"
#include "reportscope.h"

#include <QSqlDatabase>

class QWidget;

// The printout a report command produces for its confirmed scope.
PrintoutKind PrintoutKindOf(ReportCommand command);

// Produces one printout: with "Preview Only" in the preview window (which can
// print and save it as PDF too), otherwise through the print dialog to the
// printer. Returns when the preview is closed or the pages are sent; a report
// with nobody in it, a cancelled print dialog or a failing printer is told to
// the operator and changes nothing. `askPrinter` is the print dialog.
void ShowPrintout(PrintoutKind kind, QSqlDatabase att, QSqlDatabase src, ReportScope scope, QWidget *parent,
                  const PrintDialogRunner &askPrinter = RunPrintDialog);
