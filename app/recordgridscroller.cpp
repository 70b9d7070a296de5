#include "recordgridscroller.h"

#include "recordlistmodel.h"
#include "recordwindowmodel.h"

#include <QCoreApplication>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QScopedValueRollback>
#include <QScrollBar>
#include <QTableView>
#include <QTimer>

#include <algorithm>

namespace {

// Lines kept in the window above and below the lines in view, so that a key
// or a page step lands inside the window before it is moved again.
constexpr int kMargin = RecordWindowModel::kRows / 4;

} // namespace

RecordGridScroller::RecordGridScroller(QTableView *grid, QScrollBar *bar, RecordWindowModel *window, QObject *parent)
    : QObject(parent)
    , m_grid(grid)
    , m_gridObject(grid)
    , m_viewport(grid->viewport())
    , m_bar(bar)
    , m_window(window)
    , m_recentre(new QTimer(this))
{
    m_grid->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_grid->setVerticalScrollMode(QAbstractItemView::ScrollPerItem);
    m_bar->setOrientation(Qt::Vertical);
    m_bar->setSingleStep(1);
    // The window is moved after the view has finished its own step, never in
    // the middle of one.
    m_recentre->setSingleShot(true);
    m_recentre->setInterval(0);
    connect(m_recentre, &QTimer::timeout, this, &RecordGridScroller::recentre);

    connect(m_grid->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            &RecordGridScroller::viewCurrentChanged);
    QScrollBar *inner = m_grid->verticalScrollBar();
    connect(inner, &QScrollBar::valueChanged, this, &RecordGridScroller::viewScrolled);
    connect(inner, &QScrollBar::rangeChanged, this, &RecordGridScroller::updateBar);
    connect(m_bar, &QScrollBar::valueChanged, this, [this](int top) {
        if (!m_syncing)
            scrollToRecord(top);
    });
    m_modelLinks = {
        connect(m_window, &RecordWindowModel::offsetChanged, this,
                [this] {
                    syncSelection();
                    updateBar();
                }),
        connect(&m_window->records(), &QAbstractItemModel::rowsInserted, this,
                [this](const QModelIndex &, int first, int last) { recordsInserted(first, last); }),
        connect(&m_window->records(), &QAbstractItemModel::rowsRemoved, this,
                [this](const QModelIndex &, int first, int last) { recordsRemoved(first, last); }),
        connect(&m_window->records(), &QAbstractItemModel::modelReset, this,
                [this] {
                    m_current = m_announced = -1;
                    updateBar();
                }),
    };
    m_grid->installEventFilter(this);
    m_grid->viewport()->installEventFilter(this);
    // Signals of the models may outlive the grid; nothing is left to drive then.
    connect(m_grid, &QObject::destroyed, this, [this] {
        m_gridObject = m_viewport = nullptr;
        for (const QMetaObject::Connection &link : std::as_const(m_modelLinks))
            disconnect(link);
        m_recentre->stop();
    });
    updateBar();
}

int RecordGridScroller::recordCount() const
{
    return m_window->records().rowCount();
}

int RecordGridScroller::currentRecord() const
{
    return m_current >= 0 && m_current < recordCount() ? m_current : -1;
}

int RecordGridScroller::topRecord() const
{
    return m_window->offset() + m_grid->verticalScrollBar()->value();
}

int RecordGridScroller::visibleRows() const
{
    const int lineHeight = std::max(1, m_grid->verticalHeader()->defaultSectionSize());
    return std::max(1, m_grid->viewport()->height() / lineHeight);
}

void RecordGridScroller::setCurrentRecord(int record)
{
    if (record < 0 || record >= recordCount())
        return;
    m_current = record;
    reveal(record);
    syncSelection();
    announce();
}

// Whether the window holds the lines in view from `top` with room to move on,
// or as close to the list's ends as they are.
bool RecordGridScroller::windowFits(int top) const
{
    const int offset = m_window->offset();
    const int rows = m_window->rowCount();
    const int first = top - offset;
    const bool roomAbove = offset == 0 ? first >= 0 : first >= kMargin;
    const bool roomBelow = offset + rows >= recordCount() ? first < std::max(rows, 1)
                                                          : first + visibleRows() <= rows - kMargin;
    return roomAbove && roomBelow;
}

// Moves the window, when it must, so that `top` sits about in its middle, and
// the view to show the lines from `top`.
void RecordGridScroller::scrollToRecord(int top)
{
    top = std::clamp(top, 0, std::max(0, recordCount() - 1));
    if (!windowFits(top))
        m_window->setOffset(top - (RecordWindowModel::kRows - visibleRows()) / 2);
    // The view learns its new row count only at its next layout; the scroll
    // range must be right before the value is set.
    m_grid->doItemsLayout();
    {
        const QScopedValueRollback guard(m_syncing, true);
        m_grid->verticalScrollBar()->setValue(top - m_window->offset());
    }
    updateBar();
}

void RecordGridScroller::reveal(int record)
{
    const int top = topRecord();
    const int shown = visibleRows();
    int wanted = top;
    if (record < top)
        wanted = record;
    else if (record >= top + shown)
        wanted = record - shown + 1;
    if (wanted != top || m_window->toWindow(record) < 0)
        scrollToRecord(wanted);
}

// Puts the view's current line and selection on m_current, or clears them
// while that row is outside the window. The view is not scrolled by this.
void RecordGridScroller::syncSelection()
{
    const QScopedValueRollback guard(m_syncing, true);
    QItemSelectionModel *selection = m_grid->selectionModel();
    const int row = m_window->toWindow(currentRecord());
    const bool autoScroll = m_grid->hasAutoScroll();
    m_grid->setAutoScroll(false);
    if (row >= 0) {
        const QModelIndex index = m_window->index(row, 0);
        if (selection->currentIndex() != index || !selection->isRowSelected(row))
            selection->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    } else if (selection->currentIndex().isValid() || selection->hasSelection()) {
        selection->clear();
    }
    m_grid->setAutoScroll(autoScroll);
}

void RecordGridScroller::updateBar()
{
    const QScopedValueRollback guard(m_syncing, true);
    const int shown = visibleRows();
    const int last = std::max(0, recordCount() - shown);
    m_bar->setRange(0, last);
    m_bar->setPageStep(shown);
    m_bar->setValue(topRecord());
    m_bar->setVisible(last > 0);
}

void RecordGridScroller::announce()
{
    if (m_current == m_announced)
        return;
    m_announced = m_current;
    if (m_current >= 0)
        Q_EMIT currentRecordChanged(m_current);
}

void RecordGridScroller::viewCurrentChanged()
{
    if (m_syncing)
        return;
    const QModelIndex current = m_grid->currentIndex();
    if (!current.isValid())
        return;
    m_current = m_window->toRecord(current.row());
    announce();
}

void RecordGridScroller::viewScrolled()
{
    if (m_syncing)
        return;
    updateBar();
    m_recentre->start();
}

void RecordGridScroller::recentre()
{
    const int top = topRecord();
    if (!windowFits(top))
        scrollToRecord(top);
}

void RecordGridScroller::recordsInserted(int first, int last)
{
    const int n = last - first + 1;
    if (m_current >= first)
        m_current += n;
    if (m_announced >= first)
        m_announced += n;
    syncSelection();
    updateBar();
}

void RecordGridScroller::recordsRemoved(int first, int last)
{
    const int n = last - first + 1;
    const auto shifted = [&](int row) {
        if (row > last)
            return row - n;
        if (row >= first) // gone: the following line, or the new last one
            return std::min(first, recordCount() - 1);
        return row;
    };
    m_current = shifted(m_current);
    m_announced = shifted(m_announced);
    syncSelection();
    updateBar();
}

bool RecordGridScroller::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::Wheel && watched == m_viewport && m_bar) {
        // The outer bar knows the whole list; it turns the wheel into lines.
        QCoreApplication::sendEvent(m_bar, event);
        return true;
    }
    if (event->type() != QEvent::KeyPress || watched != m_gridObject)
        return false;
    const auto *key = static_cast<QKeyEvent *>(event);
    switch (key->key()) {
    case Qt::Key_Home:
        // Whole lines are selected, so Home and End go to the first and the
        // last record, with or without Ctrl.
        setCurrentRecord(0);
        return true;
    case Qt::Key_End:
        setCurrentRecord(recordCount() - 1);
        return true;
    case Qt::Key_Up:
    case Qt::Key_Down:
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
        // Scrolled away from the current line: the step starts from it again.
        if (currentRecord() >= 0) {
            reveal(currentRecord());
            syncSelection();
        }
        return false;
    default:
        return false;
    }
}
