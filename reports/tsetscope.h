#pragma once

#include "scopedialog.h"

class RadioGroup;

// "Scope of Report" of the time logs, total hours and spreadsheet reports.
class TSetScope final : public ScopeDialog
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TSetScope)

public:
    explicit TSetScope(QSqlDatabase src, QWidget *parent = nullptr);

protected:
    void fillExtra(ReportScope &scope) const override;
    void loadExtra() override;
    void saveExtra() const override;

private:
    RadioGroup *rgrecord;
};

// The "Records per line" group of TSetScope and Twhoscope.
RadioGroup *NewRecordsPerLineGroup(int columns, QWidget *parent);
// Item index of a saved records-per-line value (6 when it fits no item), and back.
void LoadRecordsPerLine(RadioGroup *group);
void SaveRecordsPerLine(const RadioGroup *group);
