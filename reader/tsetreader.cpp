/*
 * Builds the reader setup dialog: a grid with one row per stored reader, filled from the reader
 * table, plus a status for ports 1 to 8 taken from the live readers. Each row is edited in
 * Tcommedit. An accepted edit is saved to the database at once and marks the port in m_changed;
 * ApplyChangedReaders later closes and reloads the marked ports. The grid reloads on opening,
 * after each edit, and whenever ReaderArray reports a port failing or recovering. Window geometry
 * and column widths are restored from settings on opening and saved in the destructor.
 */
#include "tsetreader.h"

#include "readerarray.h"
#include "readergridmodel.h"
#include "rfidreader.h"
#include "serialdevices.h"
#include "settingvalues.h"
#include "tcommedit.h"
#include "tdsrc.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QMenu>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QStyle>
#include <QTableView>
#include <QVBoxLayout>

namespace {

// Stored widths of the grid columns, in grid order.
const SettingValue<int> *const kWidths[ReaderGridModel::ColumnCount] = {
    &Setting::SetupWidthPortNo, &Setting::SetupWidthEnable,  &Setting::SetupWidthDesc,    &Setting::SetupWidthMode,
    &Setting::SetupWidthLock,   &Setting::SetupWidthBypass,  &Setting::SetupWidthRelease, &Setting::SetupWidthApb,
    &Setting::SetupWidthModel,  &Setting::SetupWidthCapture, &Setting::SetupWidthMotion,  &Setting::SetupWidthDevice,
    &Setting::SetupWidthStatus,
};

// Titles of the lock lists: the row's description of each port, "DENIED" for none.
QStringList lockTitles(const QList<ReaderRow> &rows, const PortLabels &labels)
{
    // The list index is the port number, so titles[i] belongs to port i for ports 0 to 8. A port
    // with no table row falls back to its label.
    QStringList titles;
    for (int port = 0; port <= 8; ++port) {
        // Linear search; if two rows share a port, the first one wins.
        const auto it = std::find_if(rows.begin(), rows.end(), [port](const ReaderRow &r) { return r.port == port; });
        titles << (it != rows.end() ? it->desc : labels.label(port));
    }
    return titles;
}

} // namespace

TSetReader::TSetReader(Tdsrc &ds, ReaderArray &readers, QWidget *parent)
    : QDialog(parent)
    , m_ds(ds)
    , m_readers(readers)
{
    setWindowTitle(QStringLiteral("Setup"));
    auto *layout = new QVBoxLayout(this);
    ports = new QTableView(this);
    m_model = new ReaderGridModel(this);
    ports->setModel(m_model);
    ports->setSelectionBehavior(QAbstractItemView::SelectRows);
    ports->setSelectionMode(QAbstractItemView::SingleSelection);
    ports->setEditTriggers(QAbstractItemView::NoEditTriggers);
    ports->verticalHeader()->hide();
    ports->setToolTip(QStringLiteral("Double click to edit the pointed record."));
    ports->setContextMenuPolicy(Qt::CustomContextMenu);
    // Status, the last column, takes what room is left: a reason cut to
    // "/dev/tty…" tells nothing.
    ports->horizontalHeader()->setStretchLastSection(true);
    layout->addWidget(ports);

    xedit = new QPushButton(QStringLiteral("Edit"), this);
    xedit->setToolTip(QStringLiteral("Edit the current record."));
    xconfirm = new QPushButton(QStringLiteral("Confirm"), this);
    xconfirm->setToolTip(QStringLiteral("Exit and activate the changes."));
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(xedit);
    buttons->addWidget(xconfirm);
    layout->addLayout(buttons);

    connect(xedit, &QPushButton::clicked, this, &TSetReader::xeditClick);
    connect(xconfirm, &QPushButton::clicked, this, &QDialog::accept);
    connect(ports, &QTableView::doubleClicked, this, &TSetReader::xeditClick);
    auto *popup = new QMenu(this);
    popup->addAction(QStringLiteral("Edit record"), this, &TSetReader::xeditClick);
    connect(ports, &QWidget::customContextMenuRequested, this,
            [this, popup](const QPoint &pos) { popup->popup(ports->viewport()->mapToGlobal(pos)); });

    // A port that fails or comes back while the grid is open shows it at once.
    connect(&m_readers, &ReaderArray::portFailed, this, &TSetReader::reload);
    connect(&m_readers, &ReaderArray::portRecovered, this, &TSetReader::reload);
    // Rows must be loaded before restoreLayout, because fitting columns to their contents and
    // widenStatus both measure the loaded texts; on an empty model only the headers would be
    // measured.
    reload();
    restoreLayout();
    // Gives xeditClick a current row to act on right away. With no rows nothing is current, and
    // Edit does nothing.
    ports->selectRow(0);
}

TSetReader::~TSetReader()
{
    // Saving from the destructor stores the layout however the dialog is closed, by Confirm or
    // otherwise.
    saveLayout();
}

void TSetReader::reload()
{
    QStringList statuses;
    QList<bool> failed;
    // Statuses and failure flags are built for ports 1 to 8 in port order and passed to the model
    // beside the table rows.
    for (int port = 1; port <= 8; ++port) {
        const QString failure = m_readers.failure(port);
        const TRfidReader *r = m_readers.reader(port);
        // A failure text wins over "open". A port that has neither failed nor connected gets an
        // empty status.
        QString status = !failure.isEmpty() ? failure : r->Connected() ? QStringLiteral("open") : QString();
        // Said in the row: the port is not given up, it opens when the device appears.
        if (!failure.isEmpty() && m_readers.awaitingDevice(port))
            status += QStringLiteral("; still enabled, opens when the device appears");
        statuses << status;
        failed << !failure.isEmpty();
    }
    // The current row is kept across the model reset. qMin clamps it when rows went away: row 7
    // with only 5 rows left selects row 4.
    const int current = ports->currentIndex().isValid() ? ports->currentIndex().row() : 0;
    m_model->setRows(ReaderTable(m_ds.src()).all(), m_readers.portLabels(), statuses, failed);
    ports->selectRow(qMin(current, m_model->rowCount() - 1));
    // Status texts change on every reload, so the Status column is widened again each time.
    widenStatus();
}

void TSetReader::widenStatus()
{
    // However narrow it was left, a reason reads whole, scrolled to if need be.
    QHeaderView *header = ports->horizontalHeader();
    QFont bold = ports->font();
    bold.setBold(true); // as a failure is drawn
    const QFontMetrics metrics(bold);
    int wanted = 0;
    for (int row = 0; row < m_model->rowCount(); ++row)
        wanted = qMax(wanted, metrics.horizontalAdvance(m_model->index(row, ReaderGridModel::Status).data().toString()));
    // The column only ever grows, so a width the user set wider is kept. Example: longest text 200
    // px and a focus margin of 1 give 200 + 2 + 8 = 210.
    wanted += 2 * ports->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, ports) + 8;
    if (header->sectionSize(ReaderGridModel::Status) < wanted)
        header->resizeSection(ReaderGridModel::Status, wanted);
}

void TSetReader::xeditClick()
{
    const QModelIndex current = ports->currentIndex();
    if (!current.isValid())
        return;
    // Editing goes by port number rather than grid row, so editPort reads the row afresh from the
    // database.
    editPort(m_model->rowAt(current.row()).port);
}

void TSetReader::editPort(int port)
{
    // The editor starts from the stored row, not from the grid's copy. A port with no row does
    // nothing.
    const QList<ReaderRow> rows = ReaderTable(m_ds.src()).all();
    const auto it = std::find_if(rows.begin(), rows.end(), [port](const ReaderRow &r) { return r.port == port; });
    if (it == rows.end())
        return;
    // The lock titles and the serial device list are taken when the editor opens, not refreshed
    // while it is open.
    Tcommedit editor(*it, lockTitles(rows, m_readers.portLabels()), ListSerialDevices(), this);
    if (editor.exec() != QDialog::Accepted)
        return;
    // The port is marked on any accepted edit, before saving. ApplyChangedReaders then reloads it
    // from the database whatever the save returned.
    m_changed[port] = true;
    const ReaderRow edited = editor.row();
    // A row the database refuses stays as it was.
    if (ReaderTable(m_ds.src()).save(edited)) {
        // Only the description reaches the live reader now; every other field waits for
        // ApplyChangedReaders.
        if (TRfidReader *r = m_readers.reader(port))
            r->Desc = edited.desc;
    }
    reload();
}

void TSetReader::restoreLayout()
{
    const int top = Setting::SetupFormTop.get();
    const int left = Setting::SetupFormLeft.get();
    // Never stored yet, the window is made wide enough for every column, the
    // Status one last, as far as the screen allows; columns then fit their
    // texts so that the most of them shows.
    const bool firstOpening = !Setting::SetupFormWidth.isStored();
    QHeaderView *header = ports->horizontalHeader();
    // Each column takes its stored width first. If none is stored, it is fitted to its contents on
    // the first opening and set to its default otherwise.
    for (int c = 0; c < ReaderGridModel::ColumnCount; ++c) {
        if (kWidths[c]->isStored())
            header->resizeSection(c, kWidths[c]->get());
        else if (firstOpening)
            ports->resizeColumnToContents(c);
        else
            header->resizeSection(c, kWidths[c]->defaultValue());
    }
    // Only the width is computed on the first opening; position and height come from the settings,
    // which fall back to their own values when nothing is stored.
    const int width = firstOpening ? fittingWidth() : Setting::SetupFormWidth.get();
    const int height = Setting::SetupFormHeight.get();
    setGeometry(left, top, width, height);
    // A stored Status width may be narrower than the current texts, so it is widened again after
    // restoring.
    widenStatus();
}

int TSetReader::fittingWidth() const
{
    const QMargins margins = layout()->contentsMargins();
    const int wanted = ports->horizontalHeader()->length() + 2 * ports->frameWidth()
                       + ports->verticalScrollBar()->sizeHint().width() + margins.left() + margins.right();
    const QScreen *screen = this->screen();
    // With no screen, the room is set to the wanted width, so nothing caps it.
    const int room = screen ? screen->availableGeometry().width() : wanted;
    // Clamped between 640 and the available width. Wanted 935 in 1920 gives 935; wanted 500 gives
    // 640; wanted 2500 in 1920 gives 1920.
    return qMax(640, qMin(wanted, room));
}

void TSetReader::saveLayout()
{
    // A maximized geometry is not stored, so the next opening keeps the last normal size. Column
    // widths are stored either way.
    if (!isMaximized()) {
        const QRect g = geometry();
        Setting::SetupFormTop.set(g.top());
        Setting::SetupFormLeft.set(g.left());
        Setting::SetupFormWidth.set(g.width());
        Setting::SetupFormHeight.set(g.height());
    }
    for (int c = 0; c < ReaderGridModel::ColumnCount; ++c)
        kWidths[c]->set(ports->horizontalHeader()->sectionSize(c));
}

void ApplyChangedReaders(ReaderArray &readers, Tdsrc &ds, const std::array<bool, 9> &changed)
{
    // Index 0 of changed is never read; only ports 1 to 8 are applied.
    for (int port = 1; port <= 8; ++port) {
        if (!changed[port])
            continue;
        // The port is closed before the row is applied, so it reopens with the stored settings.
        readers.CloseReader(port);
        readers.ApplyReaderRow(ds.src(), port);
    }
}
