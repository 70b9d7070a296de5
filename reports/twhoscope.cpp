/*
 * Builds the one-day "Who's status" dialog from a person picker, a record-format group, three
 * option boxes, a date and a records-per-line group, and gives the boxes their starting state from
 * the saved settings. The caller reads scope() after the dialog is accepted. The confirm button
 * first writes the choices back to the settings, so the next dialog opens with them.
 */
#include "twhoscope.h"

#include "radiogroup.h"
#include "scopedialog.h"
#include "settingvalues.h"
#include "tsetscope.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

Twhoscope::Twhoscope(QSqlDatabase src, QWidget *parent)
    : QDialog(parent)
{
    setWindowTitle(QStringLiteral("Who's status"));
    auto *top = new QVBoxLayout(this);
    top->setSizeConstraint(QLayout::SetFixedSize); // a dialog border: no resizing

    top->addWidget(m_persons.create(src, this));

    rgformat = new RadioGroup(QStringLiteral("rgformat"), QStringLiteral("Record format"), RecordFormats(), 2, this);
    top->addWidget(rgformat);

    auto *options = new QGroupBox(QStringLiteral("Options"), this);
    auto *optionRow = new QHBoxLayout(options);
    cbenhance = new QCheckBox(QStringLiteral("Enhanced Printing"), options);
    cbenhance->setObjectName(QStringLiteral("cbenhance"));
    cbpreview = new QCheckBox(QStringLiteral("Preview Only"), options);
    cbpreview->setObjectName(QStringLiteral("cbpreview"));
    cbnewpage = new QCheckBox(QStringLiteral("New page on new category"), options);
    cbnewpage->setObjectName(QStringLiteral("cbnewpage"));
    cbfilo = new QCheckBox(QStringLiteral("First In and Last Out Only"), options);
    cbfilo->setObjectName(QStringLiteral("cbfilo"));
    cbfilo->setVisible(false);
    optionRow->addWidget(cbenhance);
    optionRow->addWidget(cbpreview);
    optionRow->addWidget(cbnewpage);
    top->addWidget(options);

    auto *day = new QGroupBox(QStringLiteral("Date of interest"), this);
    auto *dayRow = new QHBoxLayout(day);
    dpfrom = new QDateEdit(QDate::currentDate(), day);
    dpfrom->setObjectName(QStringLiteral("dpfrom"));
    dpfrom->setDisplayFormat(QStringLiteral("MMMM d, yyyy dddd"));
    dpfrom->setCalendarPopup(true);
    dayRow->addWidget(dpfrom);
    top->addWidget(day);

    // Four columns; the items and their values come from NewRecordsPerLineGroup, which TSetScope
    // shares.
    rgrecord = NewRecordsPerLineGroup(4, this);
    top->addWidget(rgrecord);

    QPushButton *confirm = AddConfirmCancel(this, top, QStringLiteral("WhoScope"));
    connect(confirm, &QPushButton::clicked, this, &Twhoscope::Button1Click);

    cbpreview->setChecked(Setting::PrintPreviewOnly.get());
    cbenhance->setChecked(Setting::PrintEnhance.get());
    cbnewpage->setChecked(Setting::PrintBreakPageWho.get());
    rgformat->setItemIndex(Setting::PrintRecordsFormat.get());
    LoadRecordsPerLine(rgrecord);
}

// Hides any child widget whose objectName matches, such as "cbnewpage"; an unknown name is
// ignored.
void Twhoscope::hideControl(const QString &objectName)
{
    if (QWidget *w = findChild<QWidget *>(objectName))
        w->setVisible(false);
}

ReportScope Twhoscope::scope() const
{
    ReportScope s;
    s.datePreset = DatePreset::Range;
    // Both ends are the same midnight stamp of the chosen day.
    s.fromDate = QDateTime(dpfrom->date(), QTime(0, 0));
    s.toDate = s.fromDate;
    m_persons.fill(s);
    // A negative item index counts as item 0.
    s.setRecordFormat(qMax(0, rgformat->itemIndex()));
    s.enhancedPrinting = cbenhance->isChecked();
    s.previewOnly = cbpreview->isChecked();
    s.newPagePerPerson = cbnewpage->isChecked();
    // Item index to count: 0 gives 2, 1 gives 4 and 2 gives 6, so each item adds two records; a
    // negative index gives 2.
    s.recordsPerLine = qMax(0, rgrecord->itemIndex()) * 2 + 2;
    return s;
}

// Confirm handler: stores the choices as defaults for the next dialog, then accepts so the caller
// can read scope().
void Twhoscope::Button1Click()
{
    Setting::PrintPreviewOnly.set(cbpreview->isChecked());
    Setting::PrintEnhance.set(cbenhance->isChecked());
    Setting::PrintBreakPage.set(cbnewpage->isChecked());
    Setting::PrintRecordsFormat.set(qMax(0, rgformat->itemIndex()));
    SaveRecordsPerLine(rgrecord);
    accept();
}
