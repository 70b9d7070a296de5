#pragma once

#include "names.h"
#include "status.h"
#include "swiperow.h"

#include <QAbstractTableModel>
#include <QHash>
#include <QSqlDatabase>

#include <map>
#include <optional>
#include <vector>

class QTimer;

// The record grid's rows: table recorder in time order, oldest first. Rows are
// read a page at a time around the rows being shown; a station that has run for
// years holds millions of them, so nothing here walks the whole table on the
// caller's time.
class RecordListModel final : public QAbstractTableModel
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(RecordListModel)
public:
    enum Column { DateTime, CardInformation, Mode, Reader, Lock, ColumnCount };

    explicit RecordListModel(QObject *parent = nullptr);
    ~RecordListModel() override;

    // Shows the rows of att's table recorder, names from src's table staffs.
    Status open(QSqlDatabase att, QSqlDatabase src);
    void close();
    // Reads the table afresh after a change made around the model (erase, format).
    Status reload();
    // Reads the card-to-name lookup afresh after staff records changed.
    void refreshNames();
    // Labels of the Reader and Lock columns; the owner keeps them current.
    void setPortLabels(const PortLabels *labels);
    // Repaints the Reader and Lock columns after reader descriptions changed.
    void portLabelsChanged();

    qint64 recordCount() const { return m_count; }
    // The row at a grid position; nullopt outside 0..count-1 or on a read error.
    std::optional<SwipeRow> recordAt(int row) const;
    // Stores a new swipe and shows it: the grid position it took (the last one
    // unless the PC clock went back), or nullopt with errorString() set.
    std::optional<int> appendRow(SwipeRow &row);
    // Shows a row that the swipe handling stored itself; returns its position.
    int rowStored(const SwipeRow &row);
    // Changes the LOCK column of a shown row.
    bool setLock(int row, int lock);
    const QString &errorString() const { return m_error; }

    // "Card Information" of a card: its holder's name, or "[card]".
    // The text of a swipe's time in the grid.
    static QString timeText(const QDateTime &time);
    QString cardText(int cardNo) const;

    // What the model holds in memory: rows read ahead and keys known by grid
    // position. Both stay bounded however many swipes are appended.
    qsizetype heldRows() const;
    qsizetype knownKeys() const { return qsizetype(m_marks.size()); }

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    // Deletes the rows from the table (not their snapshot files).
    bool removeRows(int row, int count, const QModelIndex &parent = QModelIndex()) override;

private:
    struct Key
    {
        QString time; // SYSTIME as stored
        qint64 seq = 0;
    };
    struct Page
    {
        std::vector<SwipeRow> rows;
        quint64 lastUse = 0;
    };

    void forgetRows();
    const Page *page(qint64 pageNo) const;
    bool fetchPage(qint64 pageNo) const;
    void dropPagesFrom(qint64 pageNo);
    void forgetPageMarks(qint64 pageNo) const;
    void shiftMarks(qint64 fromRow, qint64 by);
    void walkMarks();

    QSqlDatabase m_att;
    QSqlDatabase m_src;
    const PortLabels *m_labels = nullptr;
    PortLabels m_defaultLabels;
    QHash<int, QString> m_names;
    qint64 m_count = 0;
    mutable QString m_error;
    mutable std::map<qint64, Page> m_pages;
    mutable quint64 m_useClock = 0;
    // Known keys by grid position: edges of the pages held and every
    // kMarkStride-th row once the idle walk or a page read has passed it. A
    // page is read from the nearest known key, so a jump costs at most half a
    // stride of index steps.
    mutable std::map<qint64, Key> m_marks;
    qint64 m_walkedTo = -1;
    QTimer *m_walkTimer = nullptr;
};
