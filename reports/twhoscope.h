#pragma once

#include "reportscope.h"
#include "scopedialog.h"

#include <QDialog>
#include <QSqlDatabase>

class QCheckBox;
class QComboBox;
class QDateEdit;
class QRadioButton;
class RadioGroup;

// "Who's status": the scope of the two one-day printouts.
class Twhoscope final : public QDialog
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(Twhoscope)

public:
    explicit Twhoscope(QSqlDatabase src, QWidget *parent = nullptr);

    // The chosen day is both fromDate and toDate.
    ReportScope scope() const;
    void hideControl(const QString &objectName);

private:
    void Button1Click();

    PersonControls m_persons;
    QCheckBox *cbfilo;
    QCheckBox *cbenhance;
    QCheckBox *cbpreview;
    QCheckBox *cbnewpage;
    QDateEdit *dpfrom;
    RadioGroup *rgformat;
    RadioGroup *rgrecord;
};
