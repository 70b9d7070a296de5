#pragma once

#include "hourcontrols.h"
#include "scopedialog.h"

class QCheckBox;
class QTimeEdit;

// "Scope of Report" of the one-session attendance report: standard and
// Saturday hours and the overtime options.
class TSetLateScope final : public ScopeDialog
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TSetLateScope)

public:
    explicit TSetLateScope(QSqlDatabase src, QWidget *parent = nullptr);

protected:
    void fillExtra(ReportScope &scope) const override;
    void loadExtra() override;
    void saveExtra() const override;
    QWidget *faultControl(HoursFault fault) const override;

private:
    QTimeEdit *dtpSTDstart;
    QTimeEdit *dtpSTDend;
    QCheckBox *cbsat;
    QTimeEdit *dtpSATstart;
    QTimeEdit *dtpSATend;
    WorkingHours m_hours;
};
