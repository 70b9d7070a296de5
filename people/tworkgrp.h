/*
 * Declares the workgroup editor; its column enums give the grid positions cblistChange fills, and
 * its store reference points into m_changes.
 */
#pragma once

#include "workgroupchanges.h"

#include <QDialog>

class QComboBox;
class QGroupBox;
class QPushButton;
class QTableWidget;
class Tdsrc;

// The workgroup editor: workgroups, their weekly sessions and holidays. Every
// change is written at once, so Confirm and Cancel only close it.
class TWorkgrp final : public QDialog
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TWorkgrp)

public:
    explicit TWorkgrp(Tdsrc &data, QWidget *parent = nullptr);

    // Column indices of DBGrid1, in the order of its headers; SessionColumnCount is their number,
    // four.
    enum SessionColumn { SessionFrom, SessionTo, SessionDescription, SessionDays, SessionColumnCount };
    // Column indices of DBGrid2; HolidayColumnCount is two.
    enum HolidayColumn { HolidayDate, HolidayDescription, HolidayColumnCount };

    // The workgroup the combo shows, or nothing when the combo is empty.
    std::optional<Workgroup> currentWorkgroup() const;

    QComboBox *cblist = nullptr;
    QPushButton *bgadd = nullptr;
    QPushButton *bgmod = nullptr;
    QPushButton *bgdel = nullptr;
    QGroupBox *gbwork = nullptr;
    QTableWidget *DBGrid1 = nullptr;
    QPushButton *wadd = nullptr;
    QPushButton *wmod = nullptr;
    QPushButton *wdel = nullptr;
    QGroupBox *gbholi = nullptr;
    QTableWidget *DBGrid2 = nullptr;
    QPushButton *hadd = nullptr;
    QPushButton *hmod = nullptr;
    QPushButton *hdel = nullptr;
    QPushButton *Button1 = nullptr;
    QPushButton *Button2 = nullptr;

    void bgaddClick();
    void bgmodClick();
    void bgdelClick();
    void waddClick();
    void wmodClick();
    void wdelClick();
    void haddClick();
    void hmodClick();
    void hdelClick();

private:
    // The workgroup named select is chosen after the reload; an empty or unknown name chooses the
    // first.
    void loadWorkgroups(const QString &select = QString());
    void cblistChange();
    bool report(WorkgroupRefusal refusal);
    void fitColumns(QTableWidget *grid);
    const WorkSession *currentSession() const;
    const Holiday *currentHoliday() const;

    WorkgroupChanges m_changes;
    // Bound to the store inside m_changes, which must stay declared before this member so that it
    // exists when the reference is set.
    WorkgroupStore &m_store = m_changes.store();
    QList<Workgroup> m_groups;
    QList<WorkSession> m_sessions;
    QList<Holiday> m_holidays;
};
