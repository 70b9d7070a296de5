#pragma once

#include "settingvalues.h"

#include "reportscope.h"

#include <QList>
#include <QString>
#include <QTime>

#include <utility>

class QCheckBox;
class QGridLayout;
class QGroupBox;
class QSpinBox;
class QTimeEdit;
class QWidget;

// The "Working Hours" group of the attendance scope dialogs: time pickers and
// Saturday check boxes, each tied to its saved value, and the overtime options.
class WorkingHours
{
public:
    QGroupBox *create(QWidget *parent);
    // An up-down "HH:mm" time picker showing its saved time (or the default).
    QTimeEdit *addTime(const char *name, const SettingValue<QTime> &setting);
    // A check box without caption, set from its saved flag by loadFlags().
    QCheckBox *addFlag(const char *name, const SettingValue<bool> &setting);
    // Adds "lead start to end" as one row; a lead alone when start is null.
    void addRow(QWidget *lead, QTimeEdit *start, QTimeEdit *end);
    // The "Overtime Options" spin edits seOTmin (0..120) and seOTmul (0..60), last.
    void addOvertime();

    void loadFlags();
    void save() const;
    void fillOvertime(ReportScope &scope) const;

private:
    QGroupBox *m_group = nullptr;
    QGridLayout *m_grid = nullptr;
    QList<std::pair<QTimeEdit *, const SettingValue<QTime> *>> m_times;
    QList<std::pair<QCheckBox *, const SettingValue<bool> *>> m_flags;
    QSpinBox *m_otMinimum = nullptr;
    QSpinBox *m_otMultiple = nullptr;
};
