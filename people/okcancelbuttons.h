#pragma once

class QDialog;
class QDialogButtonBox;

// The "OK" (SetTime) and "Cancel" (Button2) row of the session and holiday
// dialogs, closing the dialog with OK or Cancel.
QDialogButtonBox *AddOkCancelButtons(QDialog *dialog);
