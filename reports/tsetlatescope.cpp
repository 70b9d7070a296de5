/*
 * Adds the standard and Saturday hours to the common scope dialog. WorkingHours binds each time
 * control and the Saturday flag to a stored setting and also adds the overtime options. fillExtra
 * copies the controls into the scope's one-session fields, and faultControl maps a validation
 * fault to the control that shows it.
 */
#include "tsetlatescope.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QTimeEdit>
#include <QVBoxLayout>

TSetLateScope::TSetLateScope(QSqlDatabase src, QWidget *parent)
    : ScopeDialog(std::move(src), 1, parent)
{
    QGroupBox *hours = m_hours.create(this);
    dtpSTDstart = m_hours.addTime("dtpSTDstart", Setting::LastStdStart);
    dtpSTDend = m_hours.addTime("dtpSTDend", Setting::LastStdEnd);
    m_hours.addRow(new QLabel(QStringLiteral("Standard Time"), hours), dtpSTDstart, dtpSTDend);
    cbsat = m_hours.addFlag("cbsat", Setting::LastSatEnable);
    dtpSATstart = m_hours.addTime("dtpSATstart", Setting::LastSatStart);
    dtpSATend = m_hours.addTime("dtpSATend", Setting::LastSatEnd);
    m_hours.addRow(new QLabel(QStringLiteral("Saturday"), hours), nullptr, nullptr);
    m_hours.addRow(cbsat, dtpSATstart, dtpSATend);
    m_hours.addOvertime();
    sideLayout()->addWidget(hours);
    // Saved values load last, once every control exists.
    loadSaved();
}

void TSetLateScope::loadExtra()
{
    m_hours.loadFlags();
}

void TSetLateScope::saveExtra() const
{
    m_hours.save();
}

void TSetLateScope::fillExtra(ReportScope &s) const
{
    s.stdStart = dtpSTDstart->time();
    s.stdEnd = dtpSTDend->time();
    s.satEnabled = cbsat->isChecked();
    s.satStart = dtpSATstart->time();
    s.satEnd = dtpSATend->time();
    m_hours.fillOvertime(s);
}

QWidget *TSetLateScope::faultControl(HoursFault fault) const
{
    switch (fault) {
    case HoursFault::DateOrder:
        return fromPicker();
    case HoursFault::SatStart:
        return dtpSATstart;
    // Every other fault falls back to the standard start time.
    default:
        return dtpSTDstart;
    }
}
