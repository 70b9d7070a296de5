// The record grid, its photo and snapshot panes, record maintenance and the
// clock face of the main window.
#include "tpunchkeep.h"

#include "jpegimage.h"
#include "messageboxes.h"
#include "station.h"
#include "recordgridscroller.h"
#include "recordlistmodel.h"
#include "recordwindowmodel.h"
#include "snapshotname.h"
#include "stafftable.h"
#include "tdsrc.h"
#include "trecdel.h"

#include <QApplication>
#include <QFile>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QPixmap>
#include <QTableView>

void TPunchkeep::setupRecordList()
{
    m_records = new RecordListModel(this);
    m_records->setPortLabels(&m_portLabels);
    if (m_ds.isOpen())
        m_records->open(m_ds.att(), m_ds.src());
    // The grid holds a window of the list, however long the list grows; the
    // bar beside it scrolls over the whole list.
    m_recordWindow = new RecordWindowModel(m_records, this);
    // The caption follows the list, whatever changed it.
    for (const auto signal : {&QAbstractItemModel::rowsInserted, &QAbstractItemModel::rowsRemoved})
        connect(m_records, signal, this, &TPunchkeep::UpdateRecordCount);
    connect(m_records, &QAbstractItemModel::modelReset, this, &TPunchkeep::UpdateRecordCount);
    QAbstractItemModel *titles = info->model();
    info->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    info->verticalHeader()->setDefaultSectionSize(info->fontMetrics().height() + 4);
    info->setModel(m_recordWindow);
    if (titles && titles->parent() == info)
        delete titles;
    info->horizontalHeader()->setHighlightSections(false);
    info->setWordWrap(false);
    info->setTextElideMode(Qt::ElideNone); // texts are clipped at the cell's edge
    m_gridScroller = new RecordGridScroller(info, infoScroll, m_recordWindow, this);
    // The panes follow the current line, whether it moved by keys, mouse or code.
    connect(m_gridScroller, &RecordGridScroller::currentRecordChanged, this, &TPunchkeep::showRecordPanes);
    // A click on the current line shows its panes again (a snapshot may have arrived since).
    connect(info, &QAbstractItemView::pressed, this,
            [this](const QModelIndex &index) { showRecordPanes(m_recordWindow->toRecord(index.row())); });

    PopupMenu2 = new QMenu(this);
    associateCard = PopupMenu2->addAction(QStringLiteral("Associate Information to the Card"));
    PopupMenu2->addSeparator();
    N5 = PopupMenu2->addAction(QStringLiteral("Delete this Attendance Record"), this, &TPunchkeep::N5Click);
    info->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(info, &QWidget::customContextMenuRequested, this,
            [this](const QPoint &pos) { PopupMenu2->popup(info->viewport()->mapToGlobal(pos)); });

    for (QAction *erase : {xdelete, trayDelete}) {
        erase->setEnabled(true);
        connect(erase, &QAction::triggered, this, &TPunchkeep::xdeleteClick);
    }
    clearPanes();
    selectRecord(int(m_records->recordCount()) - 1);
    connect(&m_station, &Station::databasesClosing, this, [this] { m_records->close(); });
    connect(&m_station, &Station::databasesReopened, this, [this] {
        m_records->open(m_ds.att(), m_ds.src());
        // Rows a held file kept: the newest is the current line, as at start-up.
        selectRecord(int(m_records->recordCount()) - 1);
    });
}

RecordListModel &TPunchkeep::recordList() const
{
    return *m_records;
}

int TPunchkeep::currentRecord() const
{
    return m_gridScroller->currentRecord();
}

void TPunchkeep::selectRecord(int row)
{
    m_gridScroller->setCurrentRecord(row);
}

void TPunchkeep::showRecordPanes(int row)
{
    const std::optional<SwipeRow> record = m_records->recordAt(row);
    if (!record) {
        clearPanes();
        return;
    }
    ShowStaffPhoto(record->cardNo);
    ShowSnapshot(record->cardNo, record->time);
}

void TPunchkeep::ShowStaffPhoto(int card)
{
    if (m_records->recordCount() == 0) {
        xphoto->hide();
        return;
    }
    const std::optional<StaffRow> staff = StaffTable(m_ds.src()).findByCard(card);
    if (!staff) {
        xphoto->hide();
        return;
    }
    // A swipe shows its holder's photo and then the grid's new line shows it
    // again: the same picture is decoded once.
    if (xphoto->isVisibleTo(gbphoto) && staff->photo == m_shownPhoto)
        return;
    // An empty photo shows as an empty picture; one that is no bitmap hides the pane.
    QPixmap photo;
    if (!staff->photo.isEmpty() && !photo.loadFromData(staff->photo, "BMP")) {
        m_shownPhoto.clear();
        xphoto->hide();
        return;
    }
    m_shownPhoto = staff->photo;
    xphoto->setPixmap(photo);
    xphoto->show();
}

void TPunchkeep::ShowSnapshot(int card, const QDateTime &time)
{
    const QString path = SnapshotFileName(photosFolder(), card, time);
    if (!QFile::exists(path)) {
        gbcap->hide();
        return;
    }
    // A file that is there but does not decode shows nothing rather than an old picture.
    const QImage image = DecodeJpegFile(path, nullptr, imgcapture->size());
    if (image.isNull()) {
        imgcapture->clear();
        gbcap->hide();
        return;
    }
    imgcapture->setPixmap(QPixmap::fromImage(image));
    gbcap->show();
}

void TPunchkeep::recordStored(const SwipeRow &row)
{
    selectRecord(m_records->rowStored(row));
}

void TPunchkeep::alert()
{
    QApplication::beep();
}


void TPunchkeep::N5Click()
{
    int row = currentRecord();
    if (m_records->recordCount() == 0 || row < 0) {
        MessageBoxes::Information(this, QStringLiteral("No record to delete."));
        return;
    }
    const std::optional<SwipeRow> record = m_records->recordAt(row);
    if (!record)
        return;
    if (!MessageBoxes::ConfirmOkCancel(this, QStringLiteral("Are you sure to delete this record.")))
        return;
    // A swipe stored during the question becomes the current line; the record
    // deleted stays the one asked about, one line further down if the swipe
    // sorted in before it.
    const auto sameRecord = [&](int r) {
        const std::optional<SwipeRow> at = m_records->recordAt(r);
        return at && at->seq == record->seq;
    };
    if (!sameRecord(row) && !sameRecord(++row))
        return;
    if (!m_records->removeRow(row)) {
        MessageBoxes::Error(this, QStringLiteral("Fail to update the database record. Please retry.\n") + m_records->errorString());
        return;
    }
    QFile::remove(SnapshotFileName(photosFolder(), record->cardNo, record->time));
    // The following line, or the new last one, becomes current.
    const int next = std::min(row, m_records->rowCount() - 1);
    if (next < 0) {
        clearPanes();
        return;
    }
    selectRecord(next);
    showRecordPanes(next);
}

void TPunchkeep::xdeleteClick()
{
    TRecDel dialog(this);
    if (dialog.exec() != QDialog::Accepted)
        return;
    if (!MessageBoxes::WarnYesNo(this, QStringLiteral("This action will erase the attendance records. Are you sure?")))
        return;
    info->hide();
    clearPanes();
    const EraseOutcome outcome = m_station.eraseRecords(dialog.eraseBefore());
    m_records->reload();
    UpdateRecordCount();
    if (!outcome.ok)
        MessageBoxes::Error(this, QStringLiteral("Fail to update the database record. Please retry.\n") + outcome.errorString);
    else if (outcome.rowsKept > 0)
        MessageBoxes::Information(this, ErasedKeptText(outcome) + QLatin1Char('.'));
    if (m_records->rowCount() > 0) {
        // The first remaining record: the one the erase stopped at.
        selectRecord(0);
        showRecordPanes(0);
    }
    info->show();
}
