#include "tsetholi.h"

#include <QDateEdit>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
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

    auto *buttons = new QDialogButtonBox(this);
    QPushButton *ok = buttons->addButton(QStringLiteral("OK"), QDialogButtonBox::AcceptRole);
    ok->setObjectName(QStringLiteral("SetTime"));
    ok->setDefault(true);
    buttons->addButton(QStringLiteral("Cancel"), QDialogButtonBox::RejectRole)->setObjectName(QStringLiteral("Button2"));
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(holiday);
    layout->addWidget(buttons);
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
