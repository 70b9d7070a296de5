#pragma once

#include "reportscope.h"

#include <QDialog>
#include <QSqlDatabase>

class QPlainTextEdit;
class QPushButton;

// Shows the lines of an attendance report on screen, as the report command
// prints them, and saves them as a text file.
class TReportText final : public QDialog
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TReportText)
public:
    explicit TReportText(QWidget *parent = nullptr);

    // Fills the view with the report of the scope; false (the reason shown in
    // the view) when the records cannot be read.
    bool load(QSqlDatabase att, QSqlDatabase src, const ReportScope &scope);
    QString text() const;
    void xsaveClick();

    QPlainTextEdit *lines = nullptr;
    QPushButton *xsave = nullptr;
    QPushButton *xclose = nullptr;
};
