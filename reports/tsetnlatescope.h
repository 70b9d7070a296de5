#pragma once

#include "hourcontrols.h"
#include "scopedialog.h"

class QCheckBox;
class QTimeEdit;

// "Scope of Report" of the two-session attendance report: two sessions a day,
// two Saturday sessions and the overtime options.
class TSetnLateScope final : public ScopeDialog
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TSetnLateScope)

public:
    explicit TSetnLateScope(QSqlDatabase src, QWidget *parent = nullptr);

protected:
    void fillExtra(ReportScope &scope) const override;
    void loadExtra() override;
    void saveExtra() const override;
    QWidget *faultControl(HoursFault fault) const override;

private:
    QTimeEdit *dtpSTDstart1;
    QTimeEdit *dtpSTDend1;
    QTimeEdit *dtpSTDstart2;
    QTimeEdit *dtpSTDend2;
    QCheckBox *cbsat1;
    QTimeEdit *dtpSATstart1;
    QTimeEdit *dtpSATend1;
    QCheckBox *cbsat2;
    QTimeEdit *dtpSATstart2;
    QTimeEdit *dtpSATend2;
    WorkingHours m_hours;
};
