/*
 * Builds the "Working Hours" group box and binds each of its controls to a saved setting. create()
 * must run first, because every add call parents to m_group and lays out into m_grid. addTime and
 * addFlag record each control together with a pointer to its setting, so save() can write them all
 * back in one pass. addOvertime builds the two spin boxes that save() and fillOvertime() later
 * read.
 */
#include "hourcontrols.h"

#include "settingvalues.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QSpinBox>
#include <QTimeEdit>

namespace {

// Parented to the widget passed in, which addOvertime makes the overtime sub-group rather than the
// outer group.
QSpinBox *spinEdit(const char *name, const SettingValue<int> &setting, int high, QWidget *parent)
{
    auto *spin = new QSpinBox(parent);
    spin->setObjectName(QString::fromLatin1(name));
    spin->setRange(0, high);
    // A saved value out of range lands on the nearest bound.
    spin->setValue(setting.get());
    return spin;
}

} // namespace

QGroupBox *WorkingHours::create(QWidget *parent)
{
    m_group = new QGroupBox(QStringLiteral("Working Hours"), parent);
    m_group->setObjectName(QStringLiteral("gbhours"));
    m_grid = new QGridLayout(m_group);
    return m_group;
}

QTimeEdit *WorkingHours::addTime(const char *name, const SettingValue<QTime> &setting)
{
    auto *picker = new QTimeEdit(m_group);
    picker->setObjectName(QString::fromLatin1(name));
    picker->setDisplayFormat(QStringLiteral("HH:mm"));
    picker->setTime(setting.get());
    // Keeps the setting's address, so that SettingValue must outlive this object.
    m_times.append({picker, &setting});
    return picker;
}

QCheckBox *WorkingHours::addFlag(const char *name, const SettingValue<bool> &setting)
{
    auto *box = new QCheckBox(m_group);
    box->setObjectName(QString::fromLatin1(name));
    // Unlike addTime, this does not apply the saved value; loadFlags() sets every flag later.
    m_flags.append({box, &setting});
    return box;
}

void WorkingHours::addRow(QWidget *lead, QTimeEdit *start, QTimeEdit *end)
{
    // Each call appends below everything added so far, so rows appear in call order.
    const int row = m_grid->rowCount();
    if (lead)
        m_grid->addWidget(lead, row, 0);
    // Without a start picker, `end` is ignored and the lead sits alone in column 0.
    if (!start)
        return;
    m_grid->addWidget(start, row, 1);
    m_grid->addWidget(new QLabel(QStringLiteral("to"), m_group), row, 2);
    m_grid->addWidget(end, row, 3);
}

void WorkingHours::addOvertime()
{
    auto *group = new QGroupBox(QStringLiteral("Overtime Options"), m_group);
    auto *grid = new QGridLayout(group);
    m_otMinimum = spinEdit("seOTmin", Setting::LastOtMinimum, 120, group);
    m_otMultiple = spinEdit("seOTmul", Setting::LastOtMultiple, 60, group);
    grid->addWidget(new QLabel(QStringLiteral("Min. O.T."), group), 0, 0);
    grid->addWidget(m_otMinimum, 0, 1);
    grid->addWidget(new QLabel(QStringLiteral("Minutes"), group), 0, 2);
    grid->addWidget(new QLabel(QStringLiteral("O.T. Multiple"), group), 1, 0);
    grid->addWidget(m_otMultiple, 1, 1);
    grid->addWidget(new QLabel(QStringLiteral("Minutes"), group), 1, 2);
    // Spans all four columns of the outer grid, below the rows added before it.
    m_grid->addWidget(group, m_grid->rowCount(), 0, 1, 4);
}

void WorkingHours::loadFlags()
{
    for (const auto &[box, setting] : m_flags)
        box->setChecked(setting->get());
}

void WorkingHours::save() const
{
    for (const auto &[picker, setting] : m_times)
        setting->set(picker->time());
    for (const auto &[box, setting] : m_flags)
        setting->set(box->isChecked());
    // Dereferences the spin boxes, so addOvertime() must have run before save() or fillOvertime().
    Setting::LastOtMinimum.set(m_otMinimum->value());
    Setting::LastOtMultiple.set(m_otMultiple->value());
}

void WorkingHours::fillOvertime(ReportScope &scope) const
{
    scope.otMinimum = m_otMinimum->value();
    scope.otMultiple = m_otMultiple->value();
}
