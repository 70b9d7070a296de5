/*
 * Builds the dialog that splits staff cards into two lists, members of the offline access table
 * and the rest, and uploads the member list to the readers. Both lists are refilled from
 * StaffTable after every move, so they show what the database holds rather than what was clicked.
 * A move goes through CardChanges and reports refusals; an upload first asks OfflineUpload for a
 * refusal text, then for confirmation, then runs with the dialog disabled.
 */
#include "tofflineacc.h"

#include "cardchanges.h"
#include "logcategories.h"
#include "messageboxes.h"
#include "offlineupload.h"
#include "stafftable.h"

#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QStandardItemModel>
#include <QTableView>
#include <QVBoxLayout>

namespace {

// Read-only grids with single whole-row selection, so move() always has at most one current row
// per list.
QTableView *memberGrid(QWidget *parent, QStandardItemModel *model)
{
    auto *view = new QTableView(parent);
    view->setModel(model);
    view->setSelectionBehavior(QAbstractItemView::SelectRows);
    view->setSelectionMode(QAbstractItemView::SingleSelection);
    view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    view->verticalHeader()->hide();
    view->horizontalHeader()->setStretchLastSection(true);
    return view;
}

QGroupBox *framed(const QString &title, QTableView *view, QWidget *parent)
{
    auto *box = new QGroupBox(title, parent);
    auto *layout = new QVBoxLayout(box);
    layout->addWidget(view);
    return box;
}

} // namespace

// The two models are children of the dialog and are rebuilt by fill() on every refresh.
TOfflineAcc::TOfflineAcc(QSqlDatabase sysdat, ReaderArray &readers, UploadProgress &progress, QWidget *parent)
    : QDialog(parent)
    , m_sysdat(std::move(sysdat))
    , m_readers(readers)
    , m_progress(progress)
    , m_members(new QStandardItemModel(this))
    , m_nonMembers(new QStandardItemModel(this))
{
    setWindowTitle(QStringLiteral("Offline access table (ZT readers ONLY)"));
    dbgmember = memberGrid(this, m_members);
    dbgnonmember = memberGrid(this, m_nonMembers);
    GroupBox1 = framed(QStringLiteral("Member List"), dbgmember, this);
    GroupBox2 = framed(QStringLiteral("Non member List"), dbgnonmember, this);

    badd = new QPushButton(QStringLiteral("<"), this);
    badd->setToolTip(QStringLiteral("Add member."));
    bremove = new QPushButton(QStringLiteral(">"), this);
    bremove->setToolTip(QStringLiteral("Remove member."));
    auto *moves = new QVBoxLayout;
    moves->addStretch();
    moves->addWidget(badd);
    moves->addWidget(bremove);
    moves->addStretch();

    auto *lists = new QHBoxLayout;
    lists->addWidget(GroupBox1, 1);
    lists->addLayout(moves);
    lists->addWidget(GroupBox2, 1);

    setime = new QSpinBox(this);
    setime->setRange(1, 9);
    // The delay spins over 1 to 9 seconds, default 2, and is passed to the upload as given.
    setime->setValue(2);
    setime->setToolTip(QStringLiteral("Set the offline response delay of the ZT series reader."));
    xupload = new QPushButton(QStringLiteral("Upload"), this);
    xupload->setToolTip(QStringLiteral("Upload the tables to all ZT series readers."));
    xexit = new QPushButton(QStringLiteral("Exit"), this);
    xexit->setToolTip(QStringLiteral("Exit and return to main program."));
    auto *bottom = new QHBoxLayout;
    bottom->addWidget(new QLabel(QStringLiteral("Offline response delay time"), this));
    bottom->addWidget(setime);
    bottom->addWidget(new QLabel(QStringLiteral("second(s)"), this));
    bottom->addStretch();
    bottom->addWidget(xupload);
    bottom->addWidget(xexit);

    auto *layout = new QVBoxLayout(this);
    layout->addLayout(lists);
    layout->addLayout(bottom);
    resize(640, 420);

    connect(badd, &QPushButton::clicked, this, &TOfflineAcc::baddClick);
    connect(bremove, &QPushButton::clicked, this, &TOfflineAcc::bremoveClick);
    // The row double-clicked is the one that moves, whatever was current before.
    connect(dbgnonmember, &QTableView::doubleClicked, this, [this](const QModelIndex &index) {
        dbgnonmember->setCurrentIndex(index);
        baddClick();
    });
    connect(dbgmember, &QTableView::doubleClicked, this, [this](const QModelIndex &index) {
        dbgmember->setCurrentIndex(index);
        bremoveClick();
    });
    connect(xupload, &QPushButton::clicked, this, &TOfflineAcc::xuploadClick);
    connect(xexit, &QPushButton::clicked, this, &QDialog::reject);
    // An invalid current index gives row -1, which fill bounds to 0, so both lists start on their
    // first row.
    RefreshLists();
}

TOfflineAcc::~TOfflineAcc() = default;

void TOfflineAcc::RefreshLists()
{
    fill(m_members, dbgmember, true, dbgmember->currentIndex().row());
    fill(m_nonMembers, dbgnonmember, false, dbgnonmember->currentIndex().row());
    // The titles are rewritten with the new counts, replacing the names set at construction.
    GroupBox1->setTitle(QStringLiteral("Allowed Member (%1 records)").arg(m_members->rowCount()));
    GroupBox2->setTitle(QStringLiteral("Denied Member (%1 records)").arg(m_nonMembers->rowCount()));
}

// The current row stays where it was, so a card after card can be moved with one key.
void TOfflineAcc::fill(QStandardItemModel *model, QTableView *view, bool members, int keepRow)
{
    // clear() drops the header labels too, hence they are set again on each fill.
    model->clear();
    model->setHorizontalHeaderLabels({QStringLiteral("CARDNO"), QStringLiteral("NAME")});
    for (const auto &[card, name] : StaffTable(m_sysdat).offlineNames(members)) {
        auto *number = new QStandardItem(QString::number(card));
        // The card number is kept under Qt::UserRole so move() reads the number rather than
        // parsing the shown text.
        number->setData(card, Qt::UserRole);
        model->appendRow({number, new QStandardItem(name)});
    }
    if (model->rowCount() > 0)
        view->setCurrentIndex(model->index(qBound(0, keepRow, model->rowCount() - 1), 0));
}

void TOfflineAcc::move(QTableView *from, bool toMembers)
{
    const auto *model = static_cast<const QStandardItemModel *>(from->model());
    if (model->rowCount() == 0)
        return;
    // With no current row, index -1, the first row is taken.
    const int row = qMax(0, from->currentIndex().row());
    const qint64 card = model->index(row, 0).data(Qt::UserRole).toLongLong();
    // A row that cannot be changed stays where it is; the lists show the truth.
    CardChanges changes(m_sysdat);
    const CardChangeResult result = changes.setOffline(card, toMembers);
    // Every refusal is logged; only one from a CardChanges whose isCentral() is true is also shown
    // in a message box.
    if (result.outcome != CardChangeResult::Outcome::Done)
        qCWarning(lcReader).noquote() << "card" << card << (toMembers ? "not added to" : "not removed from")
                                      << "the offline table:" << result.message;
    // Refused centrally, nothing moved: the operator must know why the card did not move.
    if (changes.isCentral() && result.outcome != CardChangeResult::Outcome::Done)
        MessageBoxes::Error(this, result.message);
    RefreshLists();
}

void TOfflineAcc::baddClick()
{
    // Add takes the current non-member and marks it offline; remove does the reverse from the
    // member grid.
    move(dbgnonmember, true);
}

void TOfflineAcc::bremoveClick()
{
    move(dbgmember, false);
}

void TOfflineAcc::xuploadClick()
{
    QList<OfflineMember> members;
    // Members are read from the database again rather than from the grid, so the upload sends what
    // is stored at this moment.
    for (const auto &[card, name] : StaffTable(m_sysdat).offlineNames(true))
        members << OfflineMember{card, name};
    // An empty refusal lets the list go out; otherwise nothing is sent and no confirmation is
    // asked.
    const QString refusal = OfflineUpload::refusal(members);
    if (!refusal.isEmpty()) {
        MessageBoxes::Error(this, refusal);
        return;
    }
    if (!MessageBoxes::ConfirmOkCancel(
            this, QStringLiteral("This action will overwrite all the authorization tables of the ZT series' readers. "
                                 "Are you sure?")))
        return;
    // The waits pump events: no second upload and no moves until this one is done.
    setEnabled(false);
    OfflineUpload upload(m_readers, &m_progress);
    // run() receives the member list and the spin box delay; its result carries the text shown in
    // either box.
    const OfflineUpload::Result result = upload.run(members, setime->value());
    // Re-enabled before any message box, so the dialog is usable again whatever the outcome.
    setEnabled(true);
    if (result.ok)
        MessageBoxes::Information(this, result.message);
    else
        MessageBoxes::Error(this, result.message);
}
