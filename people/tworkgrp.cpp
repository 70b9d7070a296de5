/*
 * Edits workgroups, their weekly sessions and their holidays through m_store, which writes each
 * change at once. The combo lists m_groups in the same order, and the two grids list m_sessions
 * and m_holidays row for row, so a combo index or a grid row picks its record by position. Every
 * change goes through report, which shows why a refused change was refused. Then the view reloads:
 * loadWorkgroups after a workgroup is added, renamed or deleted, and cblistChange after any
 * session or holiday change, refused or not, so the grids show what the store holds.
 */
#include "tworkgrp.h"

#include "logcategories.h"
#include "messageboxes.h"
#include "patternformat.h"
#include "tdsrc.h"
#include "tsetholi.h"
#include "tsettime.h"

#include <QComboBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QInputDialog>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

namespace {

// A read-only grid with one column per header, where a whole row is selected at a time and at most
// one row; rows are added later by setRowCount.
QTableWidget *MakeGrid(const QStringList &headers, QWidget *parent)
{
    auto *grid = new QTableWidget(0, int(headers.size()), parent);
    grid->setHorizontalHeaderLabels(headers);
    grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    grid->setSelectionMode(QAbstractItemView::SingleSelection);
    grid->verticalHeader()->hide();
    grid->horizontalHeader()->setStretchLastSection(true);
    return grid;
}

// A group box holding a grid with Add, Modify and Delete beside it.
QGroupBox *MakeGridGroup(const QString &title, QTableWidget *grid, QPushButton *add, QPushButton *modify,
                         QPushButton *remove, QWidget *parent)
{
    auto *group = new QGroupBox(title, parent);
    // The grid and buttons are moved into the group, so they are owned and destroyed with it.
    grid->setParent(group);
    auto *buttons = new QVBoxLayout;
    for (QPushButton *button : {add, modify, remove}) {
        button->setParent(group);
        buttons->addWidget(button);
    }
    buttons->addStretch();
    auto *layout = new QHBoxLayout(group);
    layout->addWidget(grid);
    layout->addLayout(buttons);
    return group;
}

QTableWidgetItem *Cell(const QString &text)
{
    return new QTableWidgetItem(text);
}

} // namespace

TWorkgrp::TWorkgrp(Tdsrc &data, QWidget *parent)
    : QDialog(parent)
    , m_changes(data.src())
{
    setWindowTitle(QStringLiteral("Workgroup definitions"));
    setMinimumSize(520, 316);

    cblist = new QComboBox(this);
    cblist->setEditable(false);
    bgadd = new QPushButton(QStringLiteral("Add"), this);
    bgmod = new QPushButton(QStringLiteral("Modify"), this);
    bgdel = new QPushButton(QStringLiteral("Delete"), this);
    auto *top = new QHBoxLayout;
    top->addWidget(new QLabel(QStringLiteral("Workgroup"), this));
    top->addWidget(cblist, 1);
    top->addWidget(bgadd);
    top->addWidget(bgmod);
    top->addWidget(bgdel);

    DBGrid1 = MakeGrid({QStringLiteral("From"), QStringLiteral("To"), QStringLiteral("Description"),
                        QStringLiteral("Day of Week")},
                       this);
    wadd = new QPushButton(QStringLiteral("Add"), this);
    wmod = new QPushButton(QStringLiteral("Modify"), this);
    wdel = new QPushButton(QStringLiteral("Delete"), this);
    gbwork = MakeGridGroup(QStringLiteral("Workdays' working hours"), DBGrid1, wadd, wmod, wdel, this);

    DBGrid2 = MakeGrid({QStringLiteral("Date"), QStringLiteral("Description")}, this);
    hadd = new QPushButton(QStringLiteral("Add"), this);
    hmod = new QPushButton(QStringLiteral("Modify"), this);
    hdel = new QPushButton(QStringLiteral("Delete"), this);
    gbholi = MakeGridGroup(QStringLiteral("Holidays"), DBGrid2, hadd, hmod, hdel, this);

    Button1 = new QPushButton(QStringLiteral("Confirm"), this);
    Button2 = new QPushButton(QStringLiteral("Cancel"), this);
    auto *bottom = new QHBoxLayout;
    bottom->addStretch();
    bottom->addWidget(Button1);
    bottom->addWidget(Button2);

    // Sessions and holidays share the height between top and bottom rows evenly.
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(gbwork, 1);
    layout->addWidget(gbholi, 1);
    layout->addLayout(bottom);
    // The starting size is larger than the minimum; the two grids share the extra height.
    resize(620, 460);

    // activated fires only when the operator picks an entry; loadWorkgroups sets the index itself
    // and then calls cblistChange directly.
    connect(cblist, &QComboBox::activated, this, &TWorkgrp::cblistChange);
    connect(bgadd, &QPushButton::clicked, this, &TWorkgrp::bgaddClick);
    connect(bgmod, &QPushButton::clicked, this, &TWorkgrp::bgmodClick);
    connect(bgdel, &QPushButton::clicked, this, &TWorkgrp::bgdelClick);
    connect(wadd, &QPushButton::clicked, this, &TWorkgrp::waddClick);
    connect(wmod, &QPushButton::clicked, this, &TWorkgrp::wmodClick);
    // A double click edits like Modify; the clicked cell is not passed on, and the grid's current
    // row is used.
    connect(DBGrid1, &QTableWidget::cellDoubleClicked, this, &TWorkgrp::wmodClick);
    connect(wdel, &QPushButton::clicked, this, &TWorkgrp::wdelClick);
    connect(hadd, &QPushButton::clicked, this, &TWorkgrp::haddClick);
    connect(hmod, &QPushButton::clicked, this, &TWorkgrp::hmodClick);
    connect(DBGrid2, &QTableWidget::cellDoubleClicked, this, &TWorkgrp::hmodClick);
    connect(hdel, &QPushButton::clicked, this, &TWorkgrp::hdelClick);
    // Both only close the dialog, since every change is already written by the time its button
    // handler returns.
    connect(Button1, &QPushButton::clicked, this, &QDialog::accept);
    connect(Button2, &QPushButton::clicked, this, &QDialog::reject);

    // Fills the combo and grids before the dialog is first shown.
    loadWorkgroups();
}

std::optional<Workgroup> TWorkgrp::currentWorkgroup() const
{
    const int index = cblist->currentIndex();
    // Any index without a matching entry in m_groups, including -1 for an empty combo, gives no
    // workgroup.
    if (index < 0 || index >= m_groups.size())
        return std::nullopt;
    return m_groups[index];
}

void TWorkgrp::loadWorkgroups(const QString &select)
{
    // m_groups is fetched again and the combo rebuilt in its order, so index i of one stays index
    // i of the other.
    m_groups = m_store.workgroups();
    cblist->clear();
    for (const Workgroup &group : std::as_const(m_groups))
        cblist->addItem(group.name);
    // An empty select picks the first group, and a name that is not found gives -1, which qMax
    // turns into 0. With no groups at all the index is -1 and cblistChange clears both grids.
    const int index = select.isEmpty() ? 0 : cblist->findText(select, Qt::MatchExactly);
    cblist->setCurrentIndex(m_groups.isEmpty() ? -1 : qMax(0, index));
    cblistChange();
}

void TWorkgrp::cblistChange()
{
    const std::optional<Workgroup> group = currentWorkgroup();
    // With no workgroup both lists are empty, so both grids end up with no rows.
    m_sessions = group ? m_store.sessions(group->id) : QList<WorkSession>();
    m_holidays = group ? m_store.holidays(group->id) : QList<Holiday>();
    const DateTimeNames &names = DateTimeNames::system();

    // setRowCount drops rows left from the previous group and makes room for the new ones before
    // setItem fills them.
    DBGrid1->setRowCount(int(m_sessions.size()));
    for (int row = 0; row < m_sessions.size(); ++row) {
        const WorkSession &s = m_sessions[row];
        DBGrid1->setItem(row, SessionFrom, Cell(SessionTimeText(s.from, names)));
        DBGrid1->setItem(row, SessionTo, Cell(SessionTimeText(s.to, names)));
        DBGrid1->setItem(row, SessionDescription, Cell(s.description));
        DBGrid1->setItem(row, SessionDays, Cell(WeekdayMaskText(s.days)));
    }
    DBGrid2->setRowCount(int(m_holidays.size()));
    for (int row = 0; row < m_holidays.size(); ++row) {
        DBGrid2->setItem(row, HolidayDate, Cell(HolidayDateText(m_holidays[row].date, names)));
        DBGrid2->setItem(row, HolidayDescription, Cell(m_holidays[row].description));
    }
    // Columns are widened after the texts are in, so the widest text of each column is known.
    fitColumns(DBGrid1);
    fitColumns(DBGrid2);
    // The first row is selected so that Modify and Delete have a row to act on after every reload.
    if (!m_sessions.isEmpty())
        DBGrid1->selectRow(0);
    if (!m_holidays.isEmpty())
        DBGrid2->selectRow(0);
}

void TWorkgrp::fitColumns(QTableWidget *grid)
{
    // Widen a column that is too narrow for its texts; never narrow one.
    for (int column = 0; column < grid->columnCount(); ++column) {
        // The header's own size hint is the least width, so an empty grid still fits its header.
        int wanted = grid->horizontalHeader()->sectionSizeHint(column);
        for (int row = 0; row < grid->rowCount(); ++row) {
            if (const QTableWidgetItem *item = grid->item(row, column))
                wanted = qMax(wanted, grid->fontMetrics().horizontalAdvance(item->text()) + 12);
        }
        // A column that is already wider is kept, so widths only grow across reloads and a column
        // the operator widened stays wide.
        if (grid->columnWidth(column) < wanted)
            grid->setColumnWidth(column, wanted);
    }
}

bool TWorkgrp::report(WorkgroupRefusal refusal)
{
    switch (refusal) {
    // Only this case returns true; every other case shows a message and returns false.
    case WorkgroupRefusal::None:
        return true;
    case WorkgroupRefusal::InvalidInput:
        MessageBoxes::InvalidInput(this);
        break;
    case WorkgroupRefusal::Duplicate:
        MessageBoxes::DuplicateInput(this);
        break;
    case WorkgroupRefusal::UpdateFailure:
        // Only an update failure is also logged with the store's error text; Elsewhere shows that
        // text to the operator instead.
        qCWarning(lcStore) << "workgroup not changed:" << m_store.errorString();
        MessageBoxes::UpdateFailure(this);
        break;
    case WorkgroupRefusal::Elsewhere:
        MessageBoxes::Error(this, m_store.errorString());
        break;
    }
    return false;
}

const WorkSession *TWorkgrp::currentSession() const
{
    const int row = DBGrid1->currentRow();
    // The pointer points into m_sessions, so it is valid only until the next cblistChange replaces
    // the list.
    return row >= 0 && row < m_sessions.size() ? &m_sessions[row] : nullptr;
}

const Holiday *TWorkgrp::currentHoliday() const
{
    const int row = DBGrid2->currentRow();
    return row >= 0 && row < m_holidays.size() ? &m_holidays[row] : nullptr;
}

void TWorkgrp::bgaddClick()
{
    bool ok = false;
    // The name is trimmed before the store sees it; a cancelled dialog writes nothing.
    const QString name = QInputDialog::getText(this, QStringLiteral("New workgroup"), QStringLiteral("Name"),
                                               QLineEdit::Normal, QString(), &ok)
                             .trimmed();
    if (!ok)
        return;
    if (report(m_store.add(name)))
        loadWorkgroups(name);
}

void TWorkgrp::bgmodClick()
{
    const std::optional<Workgroup> group = currentWorkgroup();
    if (!group)
        return;
    bool ok = false;
    const QString name = QInputDialog::getText(this, group->name, QStringLiteral("New name"), QLineEdit::Normal,
                                               group->name, &ok)
                             .trimmed();
    if (!ok)
        return;
    if (report(m_store.rename(group->id, name)))
        loadWorkgroups(name);
}

void TWorkgrp::bgdelClick()
{
    const std::optional<Workgroup> group = currentWorkgroup();
    if (!group)
        return;
    if (!MessageBoxes::ConfirmOkCancel(this,
                                       QStringLiteral("Are you sure to delete the workgroup and its associated data?")))
        return;
    // The list is reloaded whatever the outcome, and the first workgroup is chosen again.
    report(m_store.remove(group->id));
    loadWorkgroups();
}

void TWorkgrp::waddClick()
{
    const std::optional<Workgroup> group = currentWorkgroup();
    if (!group)
        return;
    TSetTime dialog(this);
    if (dialog.exec() != QDialog::Accepted)
        return;
    // The dialog checks nothing; the store's addSession judges the values, and report shows any
    // refusal.
    WorkSession session;
    session.groupId = group->id;
    session.description = dialog.description();
    session.from = dialog.from();
    session.to = dialog.to();
    session.days = dialog.days();
    report(m_store.addSession(session));
    // The grids are reloaded even after a refusal, so they show what was stored.
    cblistChange();
}

void TWorkgrp::wmodClick()
{
    const WorkSession *current = currentSession();
    if (!current)
        return;
    // The copy keeps rowId and groupId while the dialog's values replace the rest; the pointer
    // into m_sessions is not used after this.
    WorkSession session = *current;
    TSetTime dialog(this);
    dialog.setValues(session.description, session.from, session.to, session.days);
    if (dialog.exec() != QDialog::Accepted)
        return;
    session.description = dialog.description();
    session.from = dialog.from();
    session.to = dialog.to();
    session.days = dialog.days();
    report(m_store.modifySession(session));
    cblistChange();
}

void TWorkgrp::wdelClick()
{
    const WorkSession *current = currentSession();
    if (!current)
        return;
    // The store needs only the row id, so it is taken before the confirmation.
    const qint64 rowId = current->rowId;
    if (!MessageBoxes::ConfirmDelete(this))
        return;
    report(m_store.removeSession(rowId));
    cblistChange();
}

void TWorkgrp::haddClick()
{
    const std::optional<Workgroup> group = currentWorkgroup();
    if (!group)
        return;
    TSetHoli dialog(this);
    if (dialog.exec() != QDialog::Accepted)
        return;
    report(m_store.addHoliday(group->id, dialog.date(), dialog.description()));
    cblistChange();
}

void TWorkgrp::hmodClick()
{
    const Holiday *current = currentHoliday();
    if (!current)
        return;
    // Copied for the same reason; only the description can change, and the date serves as the
    // input dialog's title.
    const Holiday holiday = *current;
    bool ok = false;
    const QString description =
        QInputDialog::getText(this, HolidayDateText(holiday.date, DateTimeNames::system()), QStringLiteral("New name"),
                              QLineEdit::Normal, holiday.description, &ok);
    if (!ok)
        return;
    // The description is passed untrimmed, unlike workgroup names.
    report(m_store.modifyHoliday(holiday.rowId, description));
    cblistChange();
}

void TWorkgrp::hdelClick()
{
    const Holiday *current = currentHoliday();
    if (!current)
        return;
    const qint64 rowId = current->rowId;
    if (!MessageBoxes::ConfirmDelete(this))
        return;
    report(m_store.removeHoliday(rowId));
    cblistChange();
}
