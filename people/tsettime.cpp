/*
 * Builds the session dialog and converts between its seven weekday boxes and a day mask. setValues
 * ticks box i when bit i of the mask is set, and days sets bit i for each ticked box, so the low
 * seven bits of a mask survive a round trip unchanged.
 */
#include "tsettime.h"

#include "okcancelbuttons.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QLineEdit>
#include <QTimeEdit>
#include <QVBoxLayout>

TSetTime::TSetTime(QWidget *parent)
    : QDialog(parent)
{
    setWindowTitle(QStringLiteral("Work hours"));
    auto *session = new QGroupBox(QStringLiteral("Session settings"), this);
    edesc = new QLineEdit(session);
    tpfrom = new QTimeEdit(session);
    tpfrom->setDisplayFormat(QStringLiteral("HH:mm"));
    tpto = new QTimeEdit(session);
    tpto->setDisplayFormat(QStringLiteral("HH:mm"));
    auto *form = new QFormLayout(session);
    form->addRow(QStringLiteral("Description"), edesc);
    form->addRow(QStringLiteral("From"), tpfrom);
    form->addRow(QStringLiteral("To"), tpto);

    auto *apply = new QGroupBox(QStringLiteral("Apply the settings to"), this);
    auto *grid = new QGridLayout(apply);
    // Index i is bit i: Monday is bit 0 and Sunday bit 6, so Monday to Friday is mask 31.
    const char *const days[] = {"Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturaday", "Sunday"};
    for (int i = 0; i < 7; ++i) {
        cb[i] = new QCheckBox(QLatin1String(days[i]), apply);
        cb[i]->setObjectName(QStringLiteral("cb%1").arg(i + 1));
        // Monday to Thursday fill the first column, Friday to Sunday the second.
        grid->addWidget(cb[i], i % 4, i / 4);
    }

    QDialogButtonBox *buttons = AddOkCancelButtons(this);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(session);
    layout->addWidget(apply);
    layout->addWidget(buttons);
    layout->setSizeConstraint(QLayout::SetFixedSize);
    // A new dialog starts blank: no description, 00:00 to 00:00 and no day ticked.
    setValues(QString(), QTime(0, 0), QTime(0, 0), 0);
}

void TSetTime::setValues(const QString &description, QTime from, QTime to, int days)
{
    edesc->setText(description);
    tpfrom->setTime(from);
    tpto->setTime(to);
    for (int i = 0; i < 7; ++i)
        cb[i]->setChecked(days & (1 << i));
}

QString TSetTime::description() const
{
    return edesc->text();
}

QTime TSetTime::from() const
{
    return tpfrom->time();
}

QTime TSetTime::to() const
{
    return tpto->time();
}

int TSetTime::days() const
{
    int mask = 0;
    for (int i = 0; i < 7; ++i)
        if (cb[i]->isChecked())
            mask |= 1 << i;
    return mask;
}
