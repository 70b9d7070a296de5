/*
 * Shows modal QMessageBox dialogs titled with the application's display name. Each public function
 * picks an icon, the buttons and a default button, then passes them to one shared helper. The
 * result of exec is compared with the wanted button to give a yes-or-no answer.
 */
#include "messageboxes.h"

#include <QApplication>
#include <QMessageBox>

namespace MessageBoxes {

namespace {
QString title()
{
    // With no display name set, the title falls back to "Punchkeep".
    return QApplication::applicationDisplayName().isEmpty() ? QStringLiteral("Punchkeep")
                                                              : QApplication::applicationDisplayName();
}

QMessageBox::StandardButton ask(QWidget *parent, QMessageBox::Icon icon, const QString &text,
                                QMessageBox::StandardButtons buttons, QMessageBox::StandardButton byDefault)
{
    QMessageBox box(icon, title(), text, buttons, parent);
    box.setDefaultButton(byDefault);
    // exec blocks until the box closes and returns the chosen StandardButton as an int.
    return static_cast<QMessageBox::StandardButton>(box.exec());
}
} // namespace

bool ConfirmDelete(QWidget *parent)
{
    return ConfirmOkCancel(parent, QStringLiteral("Are you sure to delete this record?"));
}

void InvalidInput(QWidget *parent)
{
    Error(parent, QStringLiteral("Invalid input."));
}

void DuplicateInput(QWidget *parent)
{
    Error(parent, QStringLiteral("The input has been allocated already. Please re-enter."));
}

void UpdateFailure(QWidget *parent)
{
    Error(parent, QStringLiteral("Fail to update the database record. Please retry."));
}

void Error(QWidget *parent, const QString &text)
{
    ask(parent, QMessageBox::Critical, text, QMessageBox::Ok, QMessageBox::Ok);
}

void Information(QWidget *parent, const QString &text)
{
    ask(parent, QMessageBox::Information, text, QMessageBox::Ok, QMessageBox::Ok);
}

bool WarnYesNo(QWidget *parent, const QString &text)
{
    // No is the default, so pressing Enter does not accept the warning; only Yes returns true.
    return ask(parent, QMessageBox::Warning, text, QMessageBox::Yes | QMessageBox::No, QMessageBox::No)
        == QMessageBox::Yes;
}

bool ConfirmOkCancel(QWidget *parent, const QString &text)
{
    // Cancel is the default, so Enter alone never confirms.
    return ask(parent, QMessageBox::Question, text, QMessageBox::Ok | QMessageBox::Cancel, QMessageBox::Cancel)
        == QMessageBox::Ok;
}

} // namespace MessageBoxes
