#pragma once

#include "reportscope.h"

#include <QDialog>
#include <QSqlDatabase>

class QCheckBox;
class QComboBox;
class QDateEdit;
class QRadioButton;
class QVBoxLayout;
class RadioGroup;

class QBoxLayout;
class QGroupBox;
class QPushButton;

// The "Persons of interest" group of the scope dialogs: "All", "Specified" and
// the list of every staff name in name order, the first selected, enabled only
// while "Specified" is checked.
struct PersonControls
{
    QRadioButton *rballstaff = nullptr;
    QRadioButton *rbstaff = nullptr;
    QComboBox *cbname = nullptr;

    QGroupBox *create(QSqlDatabase src, QWidget *parent);
    void fill(ReportScope &scope) const;
};

// "Confirm" (Button1) and "Cancel" at the bottom of a scope dialog; Cancel
// closes it. Returns Confirm for its handler.
QPushButton *AddConfirmCancel(QDialog *dialog, QBoxLayout *layout, const QString &cancelName);

// What the three report scope dialogs share: dates, persons, print options,
// record format and records of interest, remembered in the settings store.
class ScopeDialog : public QDialog
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ScopeDialog)

public:
    ~ScopeDialog() override;

    // The report scope of the current choices; a date preset is resolved
    // against `now` (All is left to the report, which reads the table).
    ReportScope scope(const QDateTime &now = QDateTime::currentDateTime()) const;

    // The hidden "First In and Last Out Only" box that a command sets.
    void setFirstInLastOut(bool on);
    // Hides a control by its name, as some commands do.
    void hideControl(const QString &objectName);

protected:
    ScopeDialog(QSqlDatabase src, int headerKind, QWidget *parent);

    // Steps 3-5 of opening, run by the final class once its own controls exist.
    void loadSaved();
    // The layout that a subclass adds its own groups to, above the buttons.
    QVBoxLayout *extraLayout() const { return m_extra; }
    // A second column to the right of the common choices, empty unless used.
    QVBoxLayout *sideLayout() const { return m_side; }
    // Where a refused date order puts the focus.
    QWidget *fromPicker() const;

    // The scope as the controls stand, dates straight from the pickers.
    virtual void fillExtra(ReportScope &scope) const;
    virtual void loadExtra() {}
    virtual void saveExtra() const {}
    // The control to focus when a working-hours check refuses.
    virtual QWidget *faultControl(HoursFault fault) const;

private:
    void Button1Click();
    void dateButtonClick();
    int datePreset() const;
    void showPresetDates();

    int m_headerKind;
    QVBoxLayout *m_extra = nullptr;
    QVBoxLayout *m_side = nullptr;
    QRadioButton *m_dateButtons[6] = {};
    QDateEdit *dpfrom = nullptr;
    QDateEdit *dpto = nullptr;
    QDate m_rangeFrom; // what Range showed before a preset took the pickers
    QDate m_rangeTo;
    bool m_showsRange = false;
    PersonControls m_persons;
    QCheckBox *cbfilo = nullptr;
    QCheckBox *cbnewpage = nullptr;
    QCheckBox *cbenhance = nullptr;
    QCheckBox *cbpreview = nullptr;
    QCheckBox *cbblank = nullptr;
    RadioGroup *rgformat = nullptr;
    RadioGroup *rgscope = nullptr;
};
