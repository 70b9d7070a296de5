/*
 * Builds the holiday dialog: a date that starts at today, shown in the locale's long format with a
 * calendar popup, and a free description; date and description read the widgets back after the
 * caller's exec.
 */
#include "tsetholi.h"

#include "okcancelbuttons.h"

#include <QDateEdit>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QLineEdit>
#include <QLocale>
#include <QVBoxLayout>

TSetHoli::TSetHoli(QWidget *parent)
    : QDialog(parent)
{
    setWindowTitle(QStringLiteral("Workgroup"));
    auto *holiday = new QGroupBox(QStringLiteral("Holiday"), this);
    dtpdate = new QDateEdit(QDate::currentDate(), holiday);
    dtpdate->setDisplayFormat(QLocale().dateFormat(QLocale::LongFormat));
    dtpdate->setCalendarPopup(true);
    edesc = new QLineEdit(holiday);
    auto *form = new QFormLayout(holiday);
    form->addRow(QStringLiteral("Date"), dtpdate);
    form->addRow(QStringLiteral("Description"), edesc);

    QDialogButtonBox *buttons = AddOkCancelButtons(this);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(holiday);
    layout->addWidget(buttons);
    // Fixed size: the dialog takes its layout's size and cannot be resized.
    layout->setSizeConstraint(QLayout::SetFixedSize);
}

QDate TSetHoli::date() const
{
    return dtpdate->date();
}

QString TSetHoli::description() const
{
    return edesc->text();
}
