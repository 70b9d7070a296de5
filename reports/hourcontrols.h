#pragma once

#include "reportscope.h"

#include <QString>
#include <QTime>

class QCheckBox;
class QGridLayout;
class QSpinBox;
class QTimeEdit;
class QWidget;

// Pieces of the working-hours groups of the attendance scope dialogs.

// An up-down "HH:mm" time picker showing a saved time (or its default).
QTimeEdit *NewTimePicker(const char *name, const char *setting, QTime byDefault, QWidget *parent);
void SaveTimePicker(const QTimeEdit *picker, const char *setting);
// Adds "start to end" as one row of a grid.
void AddHoursRow(QGridLayout *grid, int row, QWidget *lead, QTimeEdit *start, QTimeEdit *end);

// The "Overtime Options" spin edits, seOTmin (0..120) and seOTmul (0..60).
struct OvertimeControls
{
    QSpinBox *seOTmin = nullptr;
    QSpinBox *seOTmul = nullptr;

    QWidget *create(QWidget *parent);
    void save() const;
    void fill(ReportScope &scope) const;
};
