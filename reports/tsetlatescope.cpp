#include "tsetlatescope.h"

#include "settings.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QTimeEdit>
#include <QVBoxLayout>

TSetLateScope::TSetLateScope(QSqlDatabase src, QWidget *parent)
    : ScopeDialog(std::move(src), 1, parent)
{
    auto *hours = new QGroupBox(QStringLiteral("Working Hours"), this);
    hours->setObjectName(QStringLiteral("gbhours"));
    auto *grid = new QGridLayout(hours);
    dtpSTDstart = NewTimePicker("dtpSTDstart", "LastStdStart", QTime(9, 0), hours);
    dtpSTDend = NewTimePicker("dtpSTDend", "LastStdEnd", QTime(17, 0), hours);
    AddHoursRow(grid, 0, new QLabel(QStringLiteral("Standard Time"), hours), dtpSTDstart, dtpSTDend);
    cbsat = new QCheckBox(hours);
    cbsat->setObjectName(QStringLiteral("cbsat"));
    dtpSATstart = NewTimePicker("dtpSATstart", "LastSatStart", QTime(9, 0), hours);
    dtpSATend = NewTimePicker("dtpSATend", "LastSatEnd", QTime(13, 0), hours);
    grid->addWidget(new QLabel(QStringLiteral("Saturday"), hours), 1, 0);
    AddHoursRow(grid, 2, cbsat, dtpSATstart, dtpSATend);
    grid->addWidget(m_overtime.create(hours), 3, 0, 1, 4);
    extraLayout()->addWidget(hours);
    loadSaved();
}

void TSetLateScope::loadExtra()
{
    cbsat->setChecked(ReadBoolSetting(QStringLiteral("LastSatEnable"), false));
}

void TSetLateScope::fillExtra(ReportScope &s) const
{
    s.stdStart = dtpSTDstart->time();
    s.stdEnd = dtpSTDend->time();
    s.satEnabled = cbsat->isChecked();
    s.satStart = dtpSATstart->time();
    s.satEnd = dtpSATend->time();
    m_overtime.fill(s);
}

QWidget *TSetLateScope::refusedControl(const ReportScope &pickers) const
{
    const std::optional<HoursFault> fault = CheckWorkingHours(pickers);
    if (!fault)
        return nullptr;
    switch (*fault) {
    case HoursFault::DateOrder:
        return fromPicker();
    case HoursFault::SatStart:
        return dtpSATstart;
    default:
        return dtpSTDstart;
    }
}

void TSetLateScope::saveExtra() const
{
    SaveTimePicker(dtpSTDstart, "LastStdStart");
    SaveTimePicker(dtpSTDend, "LastStdEnd");
    WriteBoolSetting(QStringLiteral("LastSatEnable"), cbsat->isChecked());
    SaveTimePicker(dtpSATstart, "LastSatStart");
    SaveTimePicker(dtpSATend, "LastSatEnd");
    m_overtime.save();
}
