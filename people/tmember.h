#pragma once

#include "workgroupchanges.h"

#include <QDialog>

class QComboBox;
class QListWidget;
class QPushButton;
class Tdsrc;

// Workgroup members: the card holders of the chosen workgroup and everybody
// else, moved between the two lists by the arrow buttons. Each move is
// written to staffs.TIMEGRP at once, like every change of the workgroup editor.
class TMember final : public QDialog
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TMember)

public:
    explicit TMember(Tdsrc &data, QWidget *parent = nullptr);

    QComboBox *cblist = nullptr;
    QListWidget *lbmember = nullptr;
    QListWidget *lbnonmember = nullptr;
    QPushButton *bin = nullptr;     // "<": the selected non-members join
    QPushButton *bout = nullptr;    // ">": the selected members leave
    QPushButton *ballin = nullptr;  // "<<": every non-member joins
    QPushButton *ballout = nullptr; // ">>": every member leaves
    QPushButton *bclose = nullptr;

private:
    void cblistChange();
    // Moves the cards of `from` (only the selected ones unless `all`) into the
    // workgroup, or out of it into none.
    void move(QListWidget *from, bool all, bool join);

    WorkgroupChanges m_changes;
    WorkgroupStore &m_store = m_changes.store();
    QList<Workgroup> m_groups;
};
