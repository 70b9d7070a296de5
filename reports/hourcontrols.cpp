#include "hourcontrols.h"

#include "settings.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QSpinBox>
#include <QTimeEdit>

QTimeEdit *NewTimePicker(const char *name, const char *setting, QTime byDefault, QWidget *parent)
{
    auto *picker = new QTimeEdit(parent);
    picker->setObjectName(QString::fromLatin1(name));
    picker->setDisplayFormat(QStringLiteral("HH:mm"));
    picker->setTime(ReadTimeSetting(QString::fromLatin1(setting), byDefault));
    return picker;
}

void SaveTimePicker(const QTimeEdit *picker, const char *setting)
{
    WriteTimeSetting(QString::fromLatin1(setting), picker->time());
}

void AddHoursRow(QGridLayout *grid, int row, QWidget *lead, QTimeEdit *start, QTimeEdit *end)
{
    if (lead)
        grid->addWidget(lead, row, 0);
    grid->addWidget(start, row, 1);
    grid->addWidget(new QLabel(QStringLiteral("to"), start->parentWidget()), row, 2);
    grid->addWidget(end, row, 3);
}

QWidget *OvertimeControls::create(QWidget *parent)
{
    auto *group = new QGroupBox(QStringLiteral("Overtime Options"), parent);
    auto *grid = new QGridLayout(group);
    seOTmin = new QSpinBox(group);
    seOTmin->setObjectName(QStringLiteral("seOTmin"));
    seOTmin->setRange(0, 120);
    seOTmin->setValue(ReadIntSetting(QStringLiteral("LastOtMinimum"), 15));
    seOTmul = new QSpinBox(group);
    seOTmul->setObjectName(QStringLiteral("seOTmul"));
    seOTmul->setRange(0, 60);
    seOTmul->setValue(ReadIntSetting(QStringLiteral("LastOtMultiple"), 5));
    grid->addWidget(new QLabel(QStringLiteral("Min. O.T."), group), 0, 0);
    grid->addWidget(seOTmin, 0, 1);
    grid->addWidget(new QLabel(QStringLiteral("Minutes"), group), 0, 2);
    grid->addWidget(new QLabel(QStringLiteral("O.T. Multiple"), group), 1, 0);
    grid->addWidget(seOTmul, 1, 1);
    grid->addWidget(new QLabel(QStringLiteral("Minutes"), group), 1, 2);
    return group;
}

void OvertimeControls::save() const
{
    WriteIntSetting(QStringLiteral("LastOtMinimum"), seOTmin->value());
    WriteIntSetting(QStringLiteral("LastOtMultiple"), seOTmul->value());
}

void OvertimeControls::fill(ReportScope &scope) const
{
    scope.otMinimum = seOTmin->value();
    scope.otMultiple = seOTmul->value();
}
