#pragma once

#include <QDate>
#include <QDialog>

#include <optional>

class QDateEdit;
class QRadioButton;

// The erase dialog: all attendance records, or those before a date.
class TRecDel final : public QDialog
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TRecDel)
public:
    explicit TRecDel(QWidget *parent = nullptr);

    // The chosen scope: nullopt for all records, else the first day to keep.
    std::optional<QDate> eraseBefore() const;

    QRadioButton *rball = nullptr;
    QRadioButton *rbdate = nullptr;
    QDateEdit *dpfrom = nullptr;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
};
