#pragma once

#include <QString>

class QWidget;

// The station's standard message boxes; all modal, with fixed texts.
namespace MessageBoxes {

bool ConfirmDelete(QWidget *parent);      // "Are you sure to delete this record?"
void InvalidInput(QWidget *parent);       // "Invalid input."
void DuplicateInput(QWidget *parent);     // "The input has been allocated already. ..."
void UpdateFailure(QWidget *parent);      // "Fail to update the database record. ..."

void Error(QWidget *parent, const QString &text);
void Information(QWidget *parent, const QString &text);
// A warning with Yes and No; true on Yes.
bool WarnYesNo(QWidget *parent, const QString &text);
// A confirmation with OK and Cancel; true on OK.
bool ConfirmOkCancel(QWidget *parent, const QString &text);

} // namespace MessageBoxes
