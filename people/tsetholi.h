#pragma once

#include <QDate>
#include <QDialog>

class QDateEdit;
class QLineEdit;

// Holiday dialog: the date and description of a new holiday.
class TSetHoli final : public QDialog
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TSetHoli)

public:
    explicit TSetHoli(QWidget *parent = nullptr);

    QDate date() const;
    QString description() const;

    QDateEdit *dtpdate = nullptr;
    QLineEdit *edesc = nullptr;
};
