#pragma once

#include "scopedialog.h"

class QComboBox;
class QSpinBox;

// "Scope of Report" of the schedule report: dates and persons as the other
// reports, the workgroup whose members it covers, and the margins and grace
// that match swipes to sessions.
class TSetSchedScope final : public ScopeDialog
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TSetSchedScope)

public:
    explicit TSetSchedScope(QSqlDatabase src, QWidget *parent = nullptr);

    QComboBox *cbgroup = nullptr; // "All" first, then every workgroup by name
    QSpinBox *seearly = nullptr;
    QSpinBox *selate = nullptr;
    QSpinBox *segrace = nullptr;

protected:
    void fillExtra(ReportScope &scope) const override;
    void loadExtra() override;
    void saveExtra() const override;
};
