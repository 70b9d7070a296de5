#pragma once

#include "status.h"
#include "swiperow.h"

#include <QHash>
#include <QObject>
#include <QSqlDatabase>
#include <QString>
#include <QTimer>

#include <deque>
#include <memory>
#include <optional>
#include <vector>

class RecorderTable;
class Tdsrc;

// Where the door writes: connections of their own to both files that give up
// on a lock within a few milliseconds, so a reader's answer never waits for
// another program's transaction, a full disk or a read-only file. A swipe the
// file does not take is kept in memory, in order with its own time and its
// anti-passback state, and written as soon as the file takes writes again.
// The attendance file's checkpoint runs after the answers, not inside an insert.
class SwipeStore final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(SwipeStore)
public:
    static constexpr int Capacity = 10000;
    static constexpr int BusyTimeoutMs = 40;
    static constexpr int RetryIntervalMs = 250;
    // WAL frames (pages) after which a checkpoint is due even without a pause.
    static constexpr int CheckpointPages = 1000;
    static constexpr int IdleCheckpointMs = 1000;

    explicit SwipeStore(Tdsrc &ds, QObject *parent = nullptr);
    ~SwipeStore() override;

    // Opens the door's connections over the data module's (open) files.
    Status open();
    void close();
    bool isOpen() const { return m_open; }
    QSqlDatabase attendance() const;
    QSqlDatabase system() const;

    enum class Outcome { Stored, Queued, Refused };
    // Stores the row (its seq set) when nothing waits and the file takes it;
    // else keeps it behind the others; Refused when the queue is full.
    Outcome append(SwipeRow &row);
    // The grant of a stored row goes into its LOCK column; a queued row's is
    // kept with it. False when the stored row cannot be changed.
    bool setLock(SwipeRow &row, int lockPort, Outcome stored);

    // Anti-passback state of a card, the states waiting to be written first.
    std::optional<int> apbState(int card, QString *error) const;
    // Writes the state; for a queued swipe it waits with the swipe when the
    // file will not take it. False (with error) when it can be neither.
    bool setApbState(int card, int mode, Outcome swipe, QString *error);

    int pending() const { return int(m_queue.size()); }
    // How many swipes may wait; Capacity unless a test makes room for fewer.
    void setCapacity(int capacity) { m_capacity = capacity; }
    int refused() const { return m_refused; }
    const QString &reason() const { return m_reason; }

    // Writes what waits; the shutdown gives it up to `ms`. Returns what is left.
    int flushFor(int ms);

Q_SIGNALS:
    // A waiting swipe is now on disk, oldest first.
    void rowStored(const SwipeRow &row);
    // The number of swipes waiting and why the file does not take them; 0 when none wait.
    void pendingChanged(int pending, const QString &reason);
    // A swipe was refused because the queue is full; `refused` counts them while it stays full.
    void swipeRefused(int refused);

private:
    struct ApbWrite
    {
        int card = 0;
        int mode = 0;
    };
    bool flush();
    void noteWritten();
    void checkpoint();

    Tdsrc &m_ds;
    bool m_open = false;
    QString m_attName;
    QString m_srcName;
    // Kept while the connections are open, so an insert is compiled once.
    std::unique_ptr<RecorderTable> m_recorder;
    std::deque<SwipeRow> m_queue;
    std::vector<ApbWrite> m_apbWrites;
    QHash<int, int> m_apbWaiting; // card -> newest state not yet written
    QString m_reason;
    int m_refused = 0;
    int m_capacity = Capacity;
    int m_framesSinceCheckpoint = 0;
    QTimer m_retry;
    QTimer m_idleCheckpoint;
};
