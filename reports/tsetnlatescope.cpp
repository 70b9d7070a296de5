/*
 * Builds two standard sessions and two separately enabled Saturday sessions into the common scope
 * dialog, with WorkingHours binding every control to its setting and adding the overtime options.
 * fillExtra copies all ten controls into the scope's two-session fields. faultControl maps a
 * validation fault to the control that shows it.
 */
#include "tsetnlatescope.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QTimeEdit>
#include <QVBoxLayout>

TSetnLateScope::TSetnLateScope(QSqlDatabase src, QWidget *parent)
    : ScopeDialog(std::move(src), 2, parent)
{
    QGroupBox *hours = m_hours.create(this);
    dtpSTDstart1 = m_hours.addTime("dtpSTDstart1", Setting::LastStdStart1);
    dtpSTDend1 = m_hours.addTime("dtpSTDend1", Setting::LastStdEnd1);
    dtpSTDstart2 = m_hours.addTime("dtpSTDstart2", Setting::LastStdStart2);
    dtpSTDend2 = m_hours.addTime("dtpSTDend2", Setting::LastStdEnd2);
    m_hours.addRow(new QLabel(QStringLiteral("Standard Time"), hours), dtpSTDstart1, dtpSTDend1);
    // The second standard session sits under the first, sharing its label.
    m_hours.addRow(nullptr, dtpSTDstart2, dtpSTDend2);
    cbsat1 = m_hours.addFlag("cbsat1", Setting::LastSatEnable1);
    dtpSATstart1 = m_hours.addTime("dtpSATstart1", Setting::LastSatStart1);
    dtpSATend1 = m_hours.addTime("dtpSATend1", Setting::LastSatEnd1);
    cbsat2 = m_hours.addFlag("cbsat2", Setting::LastSatEnable2);
    dtpSATstart2 = m_hours.addTime("dtpSATstart2", Setting::LastSatStart2);
    dtpSATend2 = m_hours.addTime("dtpSATend2", Setting::LastSatEnd2);
    // Saturday gets a label row of its own, with the two flagged sessions under it.
    m_hours.addRow(new QLabel(QStringLiteral("Saturday"), hours), nullptr, nullptr);
    m_hours.addRow(cbsat1, dtpSATstart1, dtpSATend1);
    m_hours.addRow(cbsat2, dtpSATstart2, dtpSATend2);
    m_hours.addOvertime();
    sideLayout()->addWidget(hours);
    loadSaved();
}

void TSetnLateScope::loadExtra()
{
    m_hours.loadFlags();
}

void TSetnLateScope::saveExtra() const
{
    m_hours.save();
}

void TSetnLateScope::fillExtra(ReportScope &s) const
{
    s.s1Start = dtpSTDstart1->time();
    s.s1End = dtpSTDend1->time();
    s.s2Start = dtpSTDstart2->time();
    s.s2End = dtpSTDend2->time();
    // Times are copied even when a Saturday session is off; the flags tell the report which
    // sessions to use.
    s.sat1Enabled = cbsat1->isChecked();
    s.sat1Start = dtpSATstart1->time();
    s.sat1End = dtpSATend1->time();
    s.sat2Enabled = cbsat2->isChecked();
    s.sat2Start = dtpSATstart2->time();
    s.sat2End = dtpSATend2->time();
    m_hours.fillOvertime(s);
}

QWidget *TSetnLateScope::faultControl(HoursFault fault) const
{
    switch (fault) {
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
    // Faults not listed above fall back to the second session's standard start.
    default:
        return dtpSTDstart2;
    }
}
