/*
 * Builds the shared report scope dialog and turns its controls into a ReportScope. The constructor
 * lays out dates, persons, options, record format and records of interest, but leaves the saved
 * choices to loadSaved(). The final class calls loadSaved() once its own controls exist, because
 * it calls the virtual loadExtra(). The date radio buttons drive the two pickers through
 * dateButtonClick(): presets show their resolved days in disabled pickers, while Range keeps the
 * user's own days. Confirm runs the working-hours check on the scope, and only when it passes are
 * all choices saved to the settings and the dialog accepted; subclasses add their fields through
 * the two layouts and four virtual hooks.
 */
#include "scopedialog.h"

#include "messageboxes.h"
#include "radiogroup.h"
#include "recordquery.h"
#include "settingvalues.h"
#include "stafftable.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QGridLayout>
#include <QGroupBox>
#include <QHash>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QSqlQuery>
#include <QVBoxLayout>

namespace {

// The person entries' card number and bare name.
constexpr int kCardRole = Qt::UserRole;
constexpr int kNameRole = Qt::UserRole + 1;

// Row i holds the object name and caption of the button for DatePreset(i). datePreset() casts the
// checked index to DatePreset and the code indexes m_dateButtons by int(DatePreset::Range), so the
// rows must follow the enum's order.
const char *const kDateButtons[6][2] = {{"rbthisweek", "This Week"}, {"rblastweek", "Last Week"},
                                        {"rbthismonth", "This Month"}, {"rblastmonth", "Last Month"},
                                        {"rball", "All"}, {"rbrange", "Range"}};

// The object name lets hideControl() find the box.
QCheckBox *checkBox(const char *name, const char *caption, QWidget *parent)
{
    auto *box = new QCheckBox(QString::fromLatin1(caption), parent);
    box->setObjectName(QString::fromLatin1(name));
    return box;
}

QDateEdit *datePicker(const char *name, QWidget *parent)
{
    // The picker starts on today and opens a calendar on click.
    auto *picker = new QDateEdit(QDate::currentDate(), parent);
    picker->setObjectName(QString::fromLatin1(name));
    picker->setDisplayFormat(QStringLiteral("MMMM d, yyyy dddd"));
    picker->setCalendarPopup(true);
    return picker;
}

} // namespace

QGroupBox *PersonControls::create(QSqlDatabase src, QWidget *parent)
{
    auto *group = new QGroupBox(QStringLiteral("Persons of interest"), parent);
    auto *row = new QHBoxLayout(group);
    rballstaff = new QRadioButton(QStringLiteral("All"), group);
    rballstaff->setObjectName(QStringLiteral("rballstaff"));
    rbstaff = new QRadioButton(QStringLiteral("Specified"), group);
    rbstaff->setObjectName(QStringLiteral("rbstaff"));
    cbname = new QComboBox(group);
    cbname->setObjectName(QStringLiteral("cbname"));
    row->addWidget(rballstaff);
    row->addWidget(rbstaff);
    row->addWidget(cbname, 1);
    // This is wired to clicked, which setChecked() does not emit, so it is also called directly
    // once the initial button is set.
    const auto staffButtonClick = [this] { cbname->setEnabled(rbstaff->isChecked()); };
    QObject::connect(rballstaff, &QRadioButton::clicked, group, staffButtonClick);
    QObject::connect(rbstaff, &QRadioButton::clicked, group, staffButtonClick);

    // Each entry carries its card, which the report selects by: staff may share a name.
    QSqlQuery q(src);
    q.setForwardOnly(true);
    QList<ReportPerson> persons;
    QHash<QString, int> namesake;
    // Rows are sorted by name, then by card, so namesakes sit together; namesake counts how often
    // each name occurs, for the labels below.
    if (q.exec(QStringLiteral("SELECT CARDNO, ") + ShownNameColumn() + QStringLiteral(" FROM staffs ORDER BY NAME, CARDNO")))
        while (q.next()) {
            persons.append(ReportPerson{q.value(0).toInt(), q.value(1).toString()});
            ++namesake[persons.last().name];
        }
    for (const ReportPerson &person : std::as_const(persons)) {
        // kCardRole is Qt::UserRole, the role addItem stores its data argument under, so the card
        // is read back with it. A label is told its name is shared when two or more staff carry
        // it.
        cbname->addItem(PersonLabel(person, namesake.value(person.name) > 1), person.cardNo);
        cbname->setItemData(cbname->count() - 1, person.name, kNameRole);
    }
    // The first person is preselected; an empty list stays at -1.
    cbname->setCurrentIndex(cbname->count() > 0 ? 0 : -1);
    rballstaff->setChecked(true);
    staffButtonClick();
    return group;
}

void PersonControls::fill(ReportScope &scope) const
{
    // The card and name of the current entry are filled even when All is checked; with an empty
    // list both stay cleared.
    scope.allPersons = rballstaff->isChecked();
    scope.personName.clear();
    scope.personCard.reset();
    if (const int i = cbname->currentIndex(); i >= 0) {
        scope.personCard = cbname->itemData(i, kCardRole).toInt();
        scope.personName = cbname->itemData(i, kNameRole).toString();
    }
}

QPushButton *AddConfirmCancel(QDialog *dialog, QBoxLayout *layout, const QString &cancelName)
{
    auto *buttons = new QHBoxLayout;
    auto *confirm = new QPushButton(QStringLiteral("Confirm"), dialog);
    // Confirm is the default button, so Enter clicks it. The caller connects its handler, while
    // Cancel is wired to reject here.
    confirm->setObjectName(QStringLiteral("Button1"));
    confirm->setDefault(true);
    auto *cancel = new QPushButton(QStringLiteral("Cancel"), dialog);
    cancel->setObjectName(cancelName);
    buttons->addStretch();
    buttons->addWidget(confirm);
    buttons->addWidget(cancel);
    layout->addLayout(buttons);
    QObject::connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
    return confirm;
}

ScopeDialog::ScopeDialog(QSqlDatabase src, int headerKind, QWidget *parent)
    : QDialog(parent)
    , m_headerKind(headerKind)
{
    setWindowTitle(QStringLiteral("Scope of Report"));
    auto *outer = new QVBoxLayout(this);
    outer->setSizeConstraint(QLayout::SetFixedSize); // a dialog border: no resizing
    // Two columns, so that the working hours stand beside the common choices
    // and the dialog fits a screen 768 pixels high.
    auto *columns = new QHBoxLayout;
    outer->addLayout(columns);
    auto *top = new QVBoxLayout;
    columns->addLayout(top);
    m_side = new QVBoxLayout;
    columns->addLayout(m_side);
    columns->setAlignment(m_side, Qt::AlignTop);

    auto *dates = new QGroupBox(QStringLiteral("Dates of interest"), this);
    auto *dateGrid = new QGridLayout(dates);
    // Three buttons go to a row: i / 3 and i % 3 place the six buttons in rows 0 and 1, leaving
    // rows 2 and 3 for the pickers.
    for (int i = 0; i < 6; ++i) {
        m_dateButtons[i] = new QRadioButton(QString::fromLatin1(kDateButtons[i][1]), dates);
        m_dateButtons[i]->setObjectName(QString::fromLatin1(kDateButtons[i][0]));
        dateGrid->addWidget(m_dateButtons[i], i / 3, i % 3);
        connect(m_dateButtons[i], &QRadioButton::clicked, this, &ScopeDialog::dateButtonClick);
    }
    // Opening step 1: both pickers on today.
    dpfrom = datePicker("dpfrom", dates);
    dpto = datePicker("dpto", dates);
    dateGrid->addWidget(new QLabel(QStringLiteral("From"), dates), 2, 0);
    dateGrid->addWidget(dpfrom, 2, 1, 1, 2);
    dateGrid->addWidget(new QLabel(QStringLiteral("To"), dates), 3, 0);
    dateGrid->addWidget(dpto, 3, 1, 1, 2);
    top->addWidget(dates);

    top->addWidget(m_persons.create(src, this));

    auto *options = new QGroupBox(QStringLiteral("Options"), this);
    auto *optionGrid = new QGridLayout(options);
    cbnewpage = checkBox("cbnewpage", "New page on each person", options);
    cbenhance = checkBox("cbenhance", "Enhanced Printing", options);
    cbpreview = checkBox("cbpreview", "Preview Only", options);
    cbblank = checkBox("cbblank", "Print blank lines", options);
    cbfilo = checkBox("cbfilo", "First In and Last Out Only", options);
    // This box is hidden and never added to a layout; it is set only through setFirstInLastOut()
    // and the saved setting, and it is read by scope().
    cbfilo->setVisible(false);
    optionGrid->addWidget(cbnewpage, 0, 0);
    optionGrid->addWidget(cbenhance, 0, 1);
    optionGrid->addWidget(cbpreview, 1, 0);
    optionGrid->addWidget(cbblank, 1, 1);
    top->addWidget(options);

    rgformat = new RadioGroup(QStringLiteral("rgformat"), QStringLiteral("Record format"), RecordFormats(), 2, this);
    rgscope = new RadioGroup(QStringLiteral("rgscope"), QStringLiteral("Records of interest"),
                             {QStringLiteral("ALL"), QStringLiteral("CLOCK"), QStringLiteral("IN/OUT")}, 3, this);
    top->addWidget(rgformat);
    top->addWidget(rgscope);

    m_extra = new QVBoxLayout;
    top->addLayout(m_extra);

    // Cancel takes the object name "Button2", and Confirm's click is handled by Button1Click.
    QPushButton *confirm = AddConfirmCancel(this, outer, QStringLiteral("Button2"));
    connect(confirm, &QPushButton::clicked, this, &ScopeDialog::Button1Click);
    // The saved choices are set by loadSaved() once the final class has its controls.
}

ScopeDialog::~ScopeDialog() = default;

QWidget *ScopeDialog::fromPicker() const
{
    // A disabled picker cannot take the focus; "Range" is what makes it editable.
    if (!dpfrom->isEnabled())
        return m_dateButtons[int(DatePreset::Range)];
    return dpfrom;
}

void ScopeDialog::loadSaved()
{
    cbnewpage->setChecked(Setting::PrintBreakPage.get());
    cbenhance->setChecked(Setting::PrintEnhance.get());
    cbpreview->setChecked(Setting::PrintPreviewOnly.get());
    cbblank->setChecked(Setting::PrintBlankLines.get());
    cbfilo->setChecked(Setting::PrintFILO.get());
    rgformat->setItemIndex(Setting::PrintRecordsFormat.get());
    rgscope->setItemIndex(Setting::PrintRecordsScope.get());
    // loadExtra() runs through the virtual hook before the date buttons are set, which is why the
    // final class calls loadSaved().
    loadExtra();
    const int preset = Setting::PrintDateRange.get();
    // A saved preset outside 0 to 5 falls back to the first button.
    m_dateButtons[preset >= 0 && preset < 6 ? preset : 0]->setChecked(true);
    // setChecked() emits no clicked, so the pickers' enabled state and dates are brought in line
    // here.
    dateButtonClick();
}

void ScopeDialog::setFirstInLastOut(bool on)
{
    cbfilo->setChecked(on);
}

void ScopeDialog::hideControl(const QString &objectName)
{
    // findChild searches every descendant by object name; an unknown name hides nothing.
    if (QWidget *w = findChild<QWidget *>(objectName))
        w->setVisible(false);
}

int ScopeDialog::datePreset() const
{
    for (int i = 0; i < 6; ++i)
        if (m_dateButtons[i]->isChecked())
            return i;
    // With no button checked, the first preset is assumed.
    return 0;
}

void ScopeDialog::dateButtonClick()
{
    const bool range = m_dateButtons[int(DatePreset::Range)]->isChecked();
    dpfrom->setEnabled(range);
    dpto->setEnabled(range);
    // A preset shows its days; Range gets back the days the user had chosen.
    if (range && !m_showsRange && m_rangeFrom.isValid()) {
        dpfrom->setDate(m_rangeFrom);
        dpto->setDate(m_rangeTo);
    } else if (!range && m_showsRange) {
        m_rangeFrom = dpfrom->date();
        m_rangeTo = dpto->date();
    }
    m_showsRange = range;
    showPresetDates();
}

void ScopeDialog::showPresetDates()
{
    const DatePreset preset = DatePreset(datePreset());
    // All reaches from the first swipe to the last, which only the report reads.
    if (preset == DatePreset::Range || preset == DatePreset::All)
        return;
    ReportScope s;
    s.datePreset = preset;
    // The preset is resolved against the current clock only for display; scope() resolves it again
    // against its own now.
    ResolveDateRange(s, QDateTime::currentDateTime());
    dpfrom->setDate(s.fromDate.date());
    dpto->setDate(s.toDate.date());
}

void ScopeDialog::fillExtra(ReportScope &) const
{
}

QWidget *ScopeDialog::faultControl(HoursFault) const
{
    return fromPicker();
}

ReportScope ScopeDialog::scope(const QDateTime &now) const
{
    ReportScope s;
    s.datePreset = DatePreset(datePreset());
    s.allDates = s.datePreset == DatePreset::All;
    // For a preset, these picker dates are replaced below. For All they are kept, while allDates
    // tells the report to read the real bounds.
    s.fromDate = QDateTime(dpfrom->date(), QTime(0, 0));
    s.toDate = QDateTime(dpto->date(), QTime(0, 0));
    if (s.datePreset != DatePreset::Range && s.datePreset != DatePreset::All)
        ResolveDateRange(s, now);
    m_persons.fill(s);
    // qMax(0, ...) maps no selection (-1) to the first item.
    s.recordsOfInterest = RecordsOfInterest(qMax(0, rgscope->itemIndex()));
    s.setRecordFormat(qMax(0, rgformat->itemIndex()));
    s.blankLines = cbblank->isChecked();
    s.newPagePerPerson = cbnewpage->isChecked();
    s.enhancedPrinting = cbenhance->isChecked();
    s.previewOnly = cbpreview->isChecked();
    s.firstInLastOut = cbfilo->isChecked();
    s.headerKind = m_headerKind;
    // Header kind 0 picks detail 0, or detail 1 with First In and Last Out Only. Any other header
    // kind k picks k + 1, so 1 gives 2.
    s.detailKind = m_headerKind == 0 ? (s.firstInLastOut ? 1 : 0) : m_headerKind + 1;
    fillExtra(s);
    return s;
}

void ScopeDialog::Button1Click()
{
    ReportScope pickers = scope();
    // The check sees the dates as the pickers show them, rather than as scope() resolved them
    // against the clock.
    pickers.fromDate = QDateTime(dpfrom->date(), QTime(0, 0));
    pickers.toDate = QDateTime(dpto->date(), QTime(0, 0));
    // On a fault, the offending control gets the focus, the dialog stays open and no setting is
    // saved.
    if (const std::optional<HoursFault> fault = CheckWorkingHours(pickers)) {
        faultControl(*fault)->setFocus();
        MessageBoxes::Error(this, QStringLiteral("Invalid input: ") + HoursFaultField(*fault));
        return;
    }
    // Settings are written only after the check passes, with the extras last, just before
    // accept().
    Setting::PrintDateRange.set(datePreset());
    Setting::PrintBlankLines.set(cbblank->isChecked());
    Setting::PrintBreakPage.set(cbnewpage->isChecked());
    Setting::PrintEnhance.set(cbenhance->isChecked());
    Setting::PrintPreviewOnly.set(cbpreview->isChecked());
    Setting::PrintFILO.set(cbfilo->isChecked());
    Setting::PrintRecordsScope.set(qMax(0, rgscope->itemIndex()));
    Setting::PrintRecordsFormat.set(qMax(0, rgformat->itemIndex()));
    saveExtra();
    accept();
}
