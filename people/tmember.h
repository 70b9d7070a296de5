#pragma once

#include <QDialog>

class QComboBox;
class QListWidget;
class QPushButton;
class Tdsrc;

// Workgroup members. Assigning card holders to workgroups is not available
// yet: the dialog shows the workgroups and says so, and its lists and move
// buttons are disabled rather than doing nothing.
class TMember final : public QDialog
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TMember)

public:
    explicit TMember(Tdsrc &data, QWidget *parent = nullptr);

    QComboBox *cblist = nullptr;
    QListWidget *lbmember = nullptr;
    QListWidget *lbnonmember = nullptr;
    QPushButton *bclose = nullptr;
};
