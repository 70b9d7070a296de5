/*
 * Adds a Schedule group to the common scope dialog: a workgroup list read from WorkgroupStore and
 * three minute boxes, loaded from and saved to the ScheduleRules settings. fillExtra puts the
 * chosen workgroup name and the three minute values into the scope.
 */
#include "tsetschedscope.h"

#include "workgroupstore.h"

#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QSpinBox>
#include <QVBoxLayout>

namespace {

QSpinBox *minutesBox(const char *name, QWidget *parent)
{
    auto *box = new QSpinBox(parent);
    box->setObjectName(QString::fromLatin1(name));
    box->setRange(0, ScheduleRules::kMaxMinutes);
    box->setSuffix(QStringLiteral(" min"));
    return box;
}

} // namespace

TSetSchedScope::TSetSchedScope(QSqlDatabase src, QWidget *parent)
    : ScopeDialog(src, 0, parent)
{
    auto *group = new QGroupBox(QStringLiteral("Schedule"), this);
    cbgroup = new QComboBox(group);
    cbgroup->setObjectName(QStringLiteral("cbgroup"));
    cbgroup->addItem(QStringLiteral("All"));
    for (const Workgroup &workgroup : WorkgroupStore(src).workgroups())
        cbgroup->addItem(workgroup.name);
    seearly = minutesBox("seearly", group);
    selate = minutesBox("selate", group);
    segrace = minutesBox("segrace", group);
    auto *form = new QFormLayout(group);
    form->addRow(QStringLiteral("Workgroup"), cbgroup);
    form->addRow(QStringLiteral("Swipes count from before the start"), seearly);
    form->addRow(QStringLiteral("Swipes count until after the end"), selate);
    form->addRow(QStringLiteral("Late after the start by more than"), segrace);
    extraLayout()->addWidget(group);
    loadSaved();
}

void TSetSchedScope::fillExtra(ReportScope &scope) const
{
    // Index 0 ("All") gives an empty name, for which the Schedule header shows no workgroup line.
    scope.workgroupName = cbgroup->currentIndex() > 0 ? cbgroup->currentText() : QString();
    scope.schedule.earlyMarginMinutes = seearly->value();
    scope.schedule.lateMarginMinutes = selate->value();
    scope.schedule.graceMinutes = segrace->value();
}

void TSetSchedScope::loadExtra()
{
    // Only the minutes are restored, so the workgroup box stays on All, its first item.
    const ScheduleRules rules = ScheduleRules::fromSettings();
    seearly->setValue(rules.earlyMarginMinutes);
    selate->setValue(rules.lateMarginMinutes);
    segrace->setValue(rules.graceMinutes);
}

void TSetSchedScope::saveExtra() const
{
    // Only the schedule rules are saved; the workgroup choice is filled but not stored.
    ReportScope scope;
    fillExtra(scope);
    scope.schedule.save();
}
