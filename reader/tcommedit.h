#pragma once

#include "readertable.h"

#include <QDialog>

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLineEdit;
class QRadioButton;
class QPushButton;
class QSpinBox;

// "RFID reader": edits one port's reader row. Returns the edited row on Confirm.
class Tcommedit final : public QDialog
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(Tcommedit)
public:
    // lockTitles: the nine entries of the two lock lists (port 0 "DENIED", then 1..8).
    Tcommedit(const ReaderRow &row, const QStringList &lockTitles, const QStringList &devices,
              QWidget *parent = nullptr);

    // The row as the controls now say; a blank description becomes the port name.
    ReaderRow row() const;

protected:
    void showEvent(QShowEvent *event) override;

private:
    void applyModeRule();
    void applyModelRule();
    void applyShotRules();

    ReaderRow m_row;

public:
    // Controls, named as the station knows them.
    QGroupBox *frame = nullptr;
    QCheckBox *cbenable = nullptr;
    QRadioButton *rbpl = nullptr;
    QRadioButton *rbzt = nullptr;
    QCheckBox *cbapb = nullptr;
    QLineEdit *xtext = nullptr;
    QComboBox *cbmode = nullptr;
    QComboBox *cblock = nullptr;
    QComboBox *cbbypass = nullptr;
    QSpinBox *selock = nullptr;
    QComboBox *cbdevice = nullptr;
    QCheckBox *cbcapture = nullptr;
    QCheckBox *cbcapbypass = nullptr;
    QGroupBox *gbshots = nullptr;
    QRadioButton *rbsingle = nullptr;
    QRadioButton *rbmultiple = nullptr;
    QSpinBox *secaptime = nullptr;
    QPushButton *xconfirm = nullptr;
    QPushButton *xcancel = nullptr;
};
