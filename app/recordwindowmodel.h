#pragma once

#include <QAbstractTableModel>

class RecordListModel;

// A window of at most kRows consecutive lines of the record list, the part the
// grid's view holds. A view keeps per-row state for every row of its model and
// walks it on each insert; with millions of swipes that cost grows with the
// table, so the view sees this window and a scroll bar of its own moves it.
// With kRows lines or fewer the window is the whole list, row for row.
class RecordWindowModel final : public QAbstractTableModel
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(RecordWindowModel)
public:
    static constexpr int kRows = 512;

    explicit RecordWindowModel(RecordListModel *records, QObject *parent = nullptr);

    RecordListModel &records() const { return *m_records; }
    // The list row shown on the window's first line.
    int offset() const { return m_offset; }
    // Moves the window to start at `first` as far as the list allows.
    void setOffset(int first);
    // The list row of a window row, and back; -1 when outside.
    int toRecord(int windowRow) const;
    int toWindow(int record) const;

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

Q_SIGNALS:
    // The window now starts at another list row (moved, or shifted by rows
    // stored or deleted in front of it).
    void offsetChanged(int offset);

private:
    int listCount() const;
    int clampOffset(int first, int count) const;
    void contentChanged();
    void recordsAboutToBeInserted(int first, int last);
    void recordsInserted(int first, int last);
    void recordsAboutToBeRemoved(int first, int last);
    void recordsRemoved(int first, int last);
    void recordsChanged(const QModelIndex &topLeft, const QModelIndex &bottomRight, const QList<int> &roles);

    RecordListModel *m_records;
    int m_offset = 0;
    int m_rows = 0; // lines in the window
    // Set between the list's "about to" and "done" signals of a change that
    // the window passes on row for row (the list is no longer than the window).
    bool m_mirroring = false;
};
