#pragma once

#include <QDialog>
#include <QTime>

#include <array>

class QCheckBox;
class QLineEdit;
class QTimeEdit;

// Session dialog: description, hours and weekdays of one weekly session. It
// checks nothing; the workgroup editor does.
class TSetTime final : public QDialog
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TSetTime)

public:
    explicit TSetTime(QWidget *parent = nullptr);

    void setValues(const QString &description, QTime from, QTime to, int days);
    QString description() const;
    QTime from() const;
    QTime to() const;
    int days() const; // bit 0 Monday ... bit 6 Sunday

    QLineEdit *edesc = nullptr;
    QTimeEdit *tpfrom = nullptr;
    QTimeEdit *tpto = nullptr;
    std::array<QCheckBox *, 7> cb{};
};
