#include "tsetnlatescope.h"

#include "settings.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QTimeEdit>
#include <QVBoxLayout>

namespace {

QCheckBox *enableBox(const char *name, QWidget *parent)
{
    auto *box = new QCheckBox(parent);
    box->setObjectName(QString::fromLatin1(name));
    return box;
}

} // namespace

TSetnLateScope::TSetnLateScope(QSqlDatabase src, QWidget *parent)
    : ScopeDialog(std::move(src), 2, parent)
{
    auto *hours = new QGroupBox(QStringLiteral("Working Hours"), this);
    hours->setObjectName(QStringLiteral("gbhours"));
    auto *grid = new QGridLayout(hours);
    dtpSTDstart1 = NewTimePicker("dtpSTDstart1", "LastStdStart1", QTime(9, 0), hours);
    dtpSTDend1 = NewTimePicker("dtpSTDend1", "LastStdEnd1", QTime(13, 0), hours);
    dtpSTDstart2 = NewTimePicker("dtpSTDstart2", "LastStdStart2", QTime(14, 0), hours);
    dtpSTDend2 = NewTimePicker("dtpSTDend2", "LastStdEnd2", QTime(17, 30), hours);
    AddHoursRow(grid, 0, new QLabel(QStringLiteral("Standard Time"), hours), dtpSTDstart1, dtpSTDend1);
    AddHoursRow(grid, 1, nullptr, dtpSTDstart2, dtpSTDend2);
    cbsat1 = enableBox("cbsat1", hours);
    dtpSATstart1 = NewTimePicker("dtpSATstart1", "LastSatStart1", QTime(9, 0), hours);
    dtpSATend1 = NewTimePicker("dtpSATend1", "LastSatEnd1", QTime(13, 0), hours);
    cbsat2 = enableBox("cbsat2", hours);
    dtpSATstart2 = NewTimePicker("dtpSATstart2", "LastSatStart2", QTime(14, 0), hours);
    dtpSATend2 = NewTimePicker("dtpSATend2", "LastSatEnd2", QTime(15, 30), hours);
    grid->addWidget(new QLabel(QStringLiteral("Saturday"), hours), 2, 0);
    AddHoursRow(grid, 3, cbsat1, dtpSATstart1, dtpSATend1);
    AddHoursRow(grid, 4, cbsat2, dtpSATstart2, dtpSATend2);
    grid->addWidget(m_overtime.create(hours), 5, 0, 1, 4);
    extraLayout()->addWidget(hours);
    loadSaved();
}

void TSetnLateScope::loadExtra()
{
    cbsat1->setChecked(ReadBoolSetting(QStringLiteral("LastSatEnable1"), false));
    cbsat2->setChecked(ReadBoolSetting(QStringLiteral("LastSatEnable2"), false));
}

void TSetnLateScope::fillExtra(ReportScope &s) const
{
    s.s1Start = dtpSTDstart1->time();
    s.s1End = dtpSTDend1->time();
    s.s2Start = dtpSTDstart2->time();
    s.s2End = dtpSTDend2->time();
    s.sat1Enabled = cbsat1->isChecked();
    s.sat1Start = dtpSATstart1->time();
    s.sat1End = dtpSATend1->time();
    s.sat2Enabled = cbsat2->isChecked();
    s.sat2Start = dtpSATstart2->time();
    s.sat2End = dtpSATend2->time();
    m_overtime.fill(s);
}

QWidget *TSetnLateScope::refusedControl(const ReportScope &pickers) const
{
    const std::optional<HoursFault> fault = CheckWorkingHours(pickers);
    if (!fault)
        return nullptr;
    switch (*fault) {
    case HoursFault::DateOrder:
        return fromPicker();
    case HoursFault::Std1Start:
        return dtpSTDstart1;
    case HoursFault::Sat1Enable:
        return cbsat1;
    case HoursFault::Sat1Start:
        return dtpSATstart1;
    case HoursFault::Sat2Start:
        return dtpSATstart2;
    default:
        return dtpSTDstart2;
    }
}

void TSetnLateScope::saveExtra() const
{
    SaveTimePicker(dtpSTDstart1, "LastStdStart1");
    SaveTimePicker(dtpSTDend1, "LastStdEnd1");
    SaveTimePicker(dtpSTDstart2, "LastStdStart2");
    SaveTimePicker(dtpSTDend2, "LastStdEnd2");
    WriteBoolSetting(QStringLiteral("LastSatEnable1"), cbsat1->isChecked());
    SaveTimePicker(dtpSATstart1, "LastSatStart1");
    SaveTimePicker(dtpSATend1, "LastSatEnd1");
    WriteBoolSetting(QStringLiteral("LastSatEnable2"), cbsat2->isChecked());
    SaveTimePicker(dtpSATstart2, "LastSatStart2");
    SaveTimePicker(dtpSATend2, "LastSatEnd2");
    m_overtime.save();
}
