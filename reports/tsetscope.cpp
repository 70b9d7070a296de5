/*
 * Shares a records-per-line radio group (2, 4, 6 or 8) among scope dialogs and uses it in the
 * plain scope dialog, mapping item index i to 2i + 2 records both in the scope and in the stored
 * setting.
 */
#include "tsetscope.h"

#include "radiogroup.h"
#include "settingvalues.h"

#include <QVBoxLayout>

RadioGroup *NewRecordsPerLineGroup(int columns, QWidget *parent)
{
    return new RadioGroup(QStringLiteral("rgrecord"), QStringLiteral("Records per line"),
                          {QStringLiteral("2"), QStringLiteral("4"), QStringLiteral("6"), QStringLiteral("8")}, columns,
                          parent);
}

void LoadRecordsPerLine(RadioGroup *group)
{
    // Example: a stored 6 selects index 6 / 2 - 1 = 2, the "6" button.
    group->setItemIndex(Setting::PrintRecordsPerLine.get() / 2 - 1, 2);
}

void SaveRecordsPerLine(const RadioGroup *group)
{
    // With no selection, index -1 is clamped to 0 and saved as 2.
    Setting::PrintRecordsPerLine.set(qMax(0, group->itemIndex()) * 2 + 2);
}

TSetScope::TSetScope(QSqlDatabase src, QWidget *parent)
    : ScopeDialog(std::move(src), 0, parent)
    , rgrecord(NewRecordsPerLineGroup(2, this))
{
    extraLayout()->addWidget(rgrecord);
    loadSaved();
}

void TSetScope::fillExtra(ReportScope &scope) const
{
    scope.recordsPerLine = qMax(0, rgrecord->itemIndex()) * 2 + 2;
}

void TSetScope::loadExtra()
{
    LoadRecordsPerLine(rgrecord);
}

void TSetScope::saveExtra() const
{
    SaveRecordsPerLine(rgrecord);
}
