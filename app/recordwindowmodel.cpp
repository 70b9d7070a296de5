/*
 * Shows at most kRows consecutive rows of a RecordListModel, starting at m_offset, and forwards
 * data and header requests to the list at m_offset + row. While the list fits in the window, list
 * inserts and removes are passed on row for row. Otherwise the window keeps its size, shifts its
 * offset so the same swipes stay in view, and repaints with dataChanged. offsetChanged reports
 * each change of the list row on the first line.
 */
#include "recordwindowmodel.h"

#include "recordlistmodel.h"

#include <algorithm>

RecordWindowModel::RecordWindowModel(RecordListModel *records, QObject *parent)
    : QAbstractTableModel(parent)
    , m_records(records)
    , m_rows(std::min(kRows, records->rowCount()))
{
    connect(records, &QAbstractItemModel::rowsAboutToBeInserted, this,
            [this](const QModelIndex &, int first, int last) { recordsAboutToBeInserted(first, last); });
    connect(records, &QAbstractItemModel::rowsInserted, this,
            [this](const QModelIndex &, int first, int last) { recordsInserted(first, last); });
    connect(records, &QAbstractItemModel::rowsAboutToBeRemoved, this,
            [this](const QModelIndex &, int first, int last) { recordsAboutToBeRemoved(first, last); });
    connect(records, &QAbstractItemModel::rowsRemoved, this,
            [this](const QModelIndex &, int first, int last) { recordsRemoved(first, last); });
    connect(records, &QAbstractItemModel::dataChanged, this, &RecordWindowModel::recordsChanged);
    connect(records, &QAbstractItemModel::headerDataChanged, this, &QAbstractItemModel::headerDataChanged);
    connect(records, &QAbstractItemModel::modelAboutToBeReset, this, [this] { beginResetModel(); });
    // After a list reset the window returns to the top; offsetChanged follows endResetModel, and
    // only if the offset moved.
    connect(records, &QAbstractItemModel::modelReset, this, [this] {
        const bool moved = m_offset != 0;
        m_offset = 0;
        m_rows = std::min(kRows, listCount());
        endResetModel();
        if (moved)
            Q_EMIT offsetChanged(m_offset);
    });
}

int RecordWindowModel::listCount() const
{
    return m_records->rowCount();
}

int RecordWindowModel::clampOffset(int first, int count) const
{
    // Example: with 1000 rows the offset is clamped to 0..488; with 300 rows only 0 is possible.
    return std::clamp(first, 0, count - std::min(kRows, count));
}

void RecordWindowModel::setOffset(int first)
{
    first = clampOffset(first, listCount());
    if (first == m_offset)
        return;
    m_offset = first;
    contentChanged();
    Q_EMIT offsetChanged(m_offset);
}

int RecordWindowModel::toRecord(int windowRow) const
{
    // Example: at offset 1000, window row 5 is list row 1005.
    return windowRow >= 0 && windowRow < m_rows ? m_offset + windowRow : -1;
}

int RecordWindowModel::toWindow(int record) const
{
    const int row = record - m_offset;
    return record >= 0 && row >= 0 && row < m_rows ? row : -1;
}

int RecordWindowModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : m_rows;
}

int RecordWindowModel::columnCount(const QModelIndex &parent) const
{
    return m_records->columnCount(parent);
}

QVariant RecordWindowModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_rows)
        return {};
    return m_records->data(m_records->index(m_offset + index.row(), index.column()), role);
}

QVariant RecordWindowModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    return m_records->headerData(section, orientation, role);
}

// The lines keep their places while the view's rows stay put, so a change
// that only moves texts among the window's lines repaints them all instead of
// reaching the view as inserts and removes.
void RecordWindowModel::contentChanged()
{
    if (m_rows > 0)
        Q_EMIT dataChanged(index(0, 0), index(m_rows - 1, columnCount() - 1), {Qt::DisplayRole});
}

void RecordWindowModel::recordsAboutToBeInserted(int first, int last)
{
    // listCount() is still the old count here, so the sum is the count after the insert; the
    // change is mirrored only if that fits in kRows.
    if (listCount() + (last - first + 1) <= kRows) {
        m_mirroring = true;
        beginInsertRows(QModelIndex(), first, last);
    }
}

void RecordWindowModel::recordsInserted(int first, int last)
{
    const int n = last - first + 1;
    if (m_mirroring) {
        m_mirroring = false;
        m_rows += n;
        endInsertRows();
        return;
    }
    const int before = m_offset;
    // Example: at offset 1000, one row inserted at 10 moves the offset to 1001.
    if (first < m_offset)
        m_offset += n; // the same swipes stay in view
    const int rows = std::min(kRows, listCount());
    // Reached when the list grows past kRows, for example from 510 to 515: the window grows to 512
    // and repaints because texts shifted.
    if (rows > m_rows) {
        beginInsertRows(QModelIndex(), m_rows, rows - 1);
        m_rows = rows;
        endInsertRows();
        contentChanged();
    } else if (first >= m_offset && first < m_offset + m_rows) {
        contentChanged();
    }
    if (m_offset != before)
        Q_EMIT offsetChanged(m_offset);
}

void RecordWindowModel::recordsAboutToBeRemoved(int first, int last)
{
    // The count is taken before removal; the change is mirrored when the old list fits in the
    // window, since window rows then equal list rows.
    if (listCount() <= kRows) {
        m_mirroring = true;
        beginRemoveRows(QModelIndex(), first, last);
    }
}

void RecordWindowModel::recordsRemoved(int first, int last)
{
    const int n = last - first + 1;
    if (m_mirroring) {
        m_mirroring = false;
        m_rows -= n;
        endRemoveRows();
        return;
    }
    const int before = m_offset;
    // Example: at offset 1000, removing 990..1004 sets the offset to 990.
    if (last < m_offset)
        m_offset -= n;
    else if (first < m_offset)
        m_offset = first;
    m_offset = clampOffset(m_offset, listCount());
    const int rows = std::min(kRows, listCount());
    if (rows < m_rows) {
        beginRemoveRows(QModelIndex(), rows, m_rows - 1);
        m_rows = rows;
        endRemoveRows();
    }
    // A removal wholly in front of the window leaves the same swipes on the same lines.
    if (last >= before)
        contentChanged();
    if (m_offset != before)
        Q_EMIT offsetChanged(m_offset);
}

void RecordWindowModel::recordsChanged(const QModelIndex &topLeft, const QModelIndex &bottomRight,
                                       const QList<int> &roles)
{
    // Intersects the changed list range with the window and translates it to window rows; columns
    // pass through unchanged.
    const int top = std::max(topLeft.row(), m_offset);
    const int bottom = std::min(bottomRight.row(), m_offset + m_rows - 1);
    if (top <= bottom)
        Q_EMIT dataChanged(index(top - m_offset, topLeft.column()), index(bottom - m_offset, bottomRight.column()),
                           roles);
}
