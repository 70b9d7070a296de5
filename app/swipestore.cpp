/*
 * Carries swipe rows and anti-passback states into the two SQLite files over connections this
 * store owns, falling back to in-memory queues when a write fails. append writes a row at once
 * only while nothing waits; otherwise the row joins m_queue and the retry timer calls flush every
 * 250 ms. flush writes the waiting states, then all waiting rows, each in one transaction with
 * lock waits turned off. open needs files the data module has already opened, and append opens
 * them on first use. Each successful write counts towards a passive WAL checkpoint, run soon or
 * after a one-second pause.
 */
#include "swipestore.h"

#include "apbtable.h"
#include "databasefile.h"
#include "logcategories.h"
#include "recordertable.h"
#include "tdsrc.h"

#include <QElapsedTimer>
#include <QSqlError>
#include <QSqlQuery>
#include <QThread>

#include <atomic>

namespace {

// The counter is shared by every prefix, so the first store gets "door-att-1" and "door-src-2".
// Each store's connections therefore never share a name with another's.
QString uniqueName(const char *prefix)
{
    static std::atomic<int> counter{0};
    return QString::fromLatin1(prefix) + QLatin1Char('-') + QString::number(++counter);
}

Status openDoorConnection(const QString &name, const QString &path, bool attendance)
{
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
    db.setDatabaseName(path);
    db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=") + QString::number(SwipeStore::BusyTimeoutMs));
    if (!db.open())
        return Status::failure(db.lastError().text());
    QSqlQuery q(db);
    // The file was opened and checked by the data module; these only set the
    // door's own connection up.
    const QStringList pragmas = attendance
        ? QStringList{QStringLiteral("PRAGMA synchronous=FULL"), QStringLiteral("PRAGMA wal_autocheckpoint=0"),
                      QStringLiteral("PRAGMA journal_size_limit=8388608")}
        : QStringList{QStringLiteral("PRAGMA synchronous=FULL")};
    // The attendance file gets full syncs and no automatic checkpoint, since noteWritten and
    // checkpoint drive it. Its kept journal is capped at 8388608 bytes; the system file only gets
    // full syncs.
    for (const QString &pragma : pragmas) {
        if (!q.exec(pragma))
            return Status::failure(q.lastError().text());
        q.finish();
    }
    return Status::success();
}

// Sets both door connections to give up on a lock at once, and back.
class BusyTimeout
{
public:
    BusyTimeout(QSqlDatabase att, QSqlDatabase src) : m_dbs{att, src} { set(0); }
    ~BusyTimeout() { set(SwipeStore::BusyTimeoutMs); }
    BusyTimeout(const BusyTimeout &) = delete;
    BusyTimeout &operator=(const BusyTimeout &) = delete;

private:
    void set(int ms)
    {
        for (QSqlDatabase &db : m_dbs) {
            QSqlQuery q(db);
            q.exec(QStringLiteral("PRAGMA busy_timeout = ") + QString::number(ms));
            q.finish();
        }
    }
    // Handles to the same named connections that attendance() and system() return.
    QSqlDatabase m_dbs[2];
};

} // namespace

SwipeStore::SwipeStore(Tdsrc &ds, QObject *parent)
    : QObject(parent)
    , m_ds(ds)
    , m_attName(uniqueName("door-att"))
    , m_srcName(uniqueName("door-src"))
{
    // Ticks while rows or states wait; flush stops the timer once both are empty.
    m_retry.setInterval(RetryIntervalMs);
    connect(&m_retry, &QTimer::timeout, this, [this] { flush(); });
    // noteWritten restarts it after each write, so it fires only after IdleCheckpointMs without
    // one.
    m_idleCheckpoint.setSingleShot(true);
    m_idleCheckpoint.setInterval(IdleCheckpointMs);
    connect(&m_idleCheckpoint, &QTimer::timeout, this, &SwipeStore::checkpoint);
}

SwipeStore::~SwipeStore()
{
    close();
}

Status SwipeStore::open()
{
    // A reopen starts from scratch: earlier connections are checkpointed and removed first.
    close();
    Status st = openDoorConnection(m_attName, m_ds.filePath(DatabaseFile::attendanceFile()), true);
    if (st)
        st = openDoorConnection(m_srcName, m_ds.filePath(DatabaseFile::systemFile()), false);
    // If either file fails, both connections are removed again, so m_open holds only with both
    // open.
    if (!st) {
        close();
        return st;
    }
    m_open = true;
    // m_recorder is non-null exactly while m_open holds; append and setLock rely on that.
    m_recorder = std::make_unique<RecorderTable>(attendance());
    // Rows queued while closed resume their way to the file.
    if (!m_queue.empty())
        m_retry.start();
    return st;
}

void SwipeStore::close()
{
    m_retry.stop();
    m_idleCheckpoint.stop();
    // Checkpoints while the connection still exists.
    if (m_open)
        checkpoint();
    m_open = false;
    // Statement handles are dropped before removeDatabase, so none outlives its connection.
    m_recorder.reset(); // its statements before their connection
    for (const QString &name : {m_attName, m_srcName}) {
        if (!QSqlDatabase::contains(name))
            continue;
        // Passing false fetches the connection without opening it just to close it.
        QSqlDatabase::database(name, false).close();
        QSqlDatabase::removeDatabase(name);
    }
}

QSqlDatabase SwipeStore::attendance() const
{
    // Passing false returns the connection as it stands, without reopening it.
    return QSqlDatabase::database(m_attName, false);
}

QSqlDatabase SwipeStore::system() const
{
    return QSqlDatabase::database(m_srcName, false);
}

SwipeStore::Outcome SwipeStore::append(SwipeRow &row)
{
    // Opened with the first swipe after the data module opened its files.
    if (!m_open && m_ds.isOpen()) {
        // A failed open is only logged; the row then takes the queued path with the reason "the
        // database is closed".
        if (const Status st = open(); !st)
            qCCritical(lcSwipe).noquote() << "the door's connections cannot be opened:" << st.errorString();
    }
    // Nothing overtakes a swipe that waits: the file gets them in order, from
    // the retry timer, so this swipe's answer does not wait for a try.
    if (m_queue.empty()) {
        // A direct write is tried only when nothing waits. A missing seq falls through to the
        // queue.
        if (const std::optional<qint64> seq = m_open ? m_recorder->append(row) : std::nullopt) {
            row.seq = *seq;
            noteWritten();
            return Outcome::Stored;
        }
        m_reason = m_open ? m_recorder->errorString() : QStringLiteral("the database is closed");
        qCCritical(lcSwipe).noquote() << "swipe of card" << row.cardNo << "on"
                                      << QStringLiteral("COM") + QString::number(row.reader)
                                      << "not stored, kept until the file takes it:" << m_reason;
    }
    // Applies both to a row whose direct write failed and to one behind others. With 10000
    // waiting, the next row is refused and m_refused keeps counting until a flush empties the
    // queue.
    if (int(m_queue.size()) >= m_capacity) {
        ++m_refused;
        qCCritical(lcSwipe).noquote() << "swipe of card" << row.cardNo << "refused:" << m_capacity
                                      << "swipes wait to be stored already";
        Q_EMIT swipeRefused(m_refused);
        return Outcome::Refused;
    }
    // A seq of 0 marks a row the file has not numbered yet; flush assigns the real one.
    row.seq = 0;
    m_queue.push_back(row);
    m_retry.start();
    Q_EMIT pendingChanged(pending(), m_reason);
    return Outcome::Queued;
}

bool SwipeStore::setLock(SwipeRow &row, int lockPort, Outcome stored)
{
    if (stored == Outcome::Queued) {
        row.lock = lockPort;
        // The caller holds a copy, so the queued row is matched by time, card and reader, newest
        // first. Queued returns true without touching disk, and false only when no copy matches.
        for (auto it = m_queue.rbegin(); it != m_queue.rend(); ++it) {
            if (it->time == row.time && it->cardNo == row.cardNo && it->reader == row.reader) {
                it->lock = lockPort;
                return true;
            }
        }
        return false;
    }
    // A stored row is changed through its seq.
    if (!m_open || !m_recorder->setLock(row.seq, lockPort)) {
        qCCritical(lcSwipe).noquote() << "grant of card" << row.cardNo << "not recorded, the door stays locked:"
                                      << (m_open ? m_recorder->errorString() : QStringLiteral("the database is closed"));
        return false;
    }
    row.lock = lockPort;
    return true;
}

std::optional<int> SwipeStore::apbState(int card, QString *error) const
{
    // Waiting states take precedence over the table, so a second swipe while the system file
    // refuses writes still sees the newest mode.
    if (const auto it = m_apbWaiting.constFind(card); it != m_apbWaiting.constEnd())
        return *it;
    ApbTable apb(system());
    const std::optional<int> state = apb.state(card);
    if (error)
        *error = apb.errorString();
    return state;
}

bool SwipeStore::setApbState(int card, int mode, Outcome swipe, QString *error)
{
    // A state waiting to be written is written after the ones before it.
    if (swipe != Outcome::Queued || m_apbWaiting.isEmpty()) {
        // A stored swipe tries the table and returns false on failure, keeping nothing. A queued
        // swipe goes straight behind already waiting states, or joins them after a failed try, so
        // states reach the file in order.
        ApbTable apb(system());
        if (apb.setState(card, mode))
            return true;
        if (error)
            *error = apb.errorString();
        if (swipe != Outcome::Queued)
            return false;
    }
    m_apbWrites.push_back(ApbWrite{card, mode});
    // The hash keeps only the newest mode per card, while the vector keeps every write in order.
    m_apbWaiting.insert(card, mode);
    m_retry.start();
    return true;
}

bool SwipeStore::flush()
{
    // When closed, the timer keeps ticking; the result is true only when both queues are empty.
    if (!m_open || (m_queue.empty() && m_apbWrites.empty())) {
        if (m_open)
            m_retry.stop();
        return m_queue.empty() && m_apbWrites.empty();
    }
    // A retry takes the file only when it is free at once: the main thread
    // does not stand still in a lock every time the timer ticks.
    const BusyTimeout noWait(attendance(), system());
    // States go first in their own transaction; any failure rolls them all back for the next tick,
    // independent of the rows.
    if (!m_apbWrites.empty()) {
        QSqlDatabase src = system();
        ApbTable apb(src);
        bool ok = src.transaction();
        for (const ApbWrite &w : m_apbWrites) {
            if (!ok)
                break;
            ok = apb.setState(w.card, w.mode);
        }
        if (ok && src.commit()) {
            m_apbWrites.clear();
            m_apbWaiting.clear();
        } else {
            src.rollback();
        }
    }
    if (!m_queue.empty()) {
        QSqlDatabase att = attendance();
        RecorderTable &recorder = *m_recorder;
        std::vector<SwipeRow> written;
        // Rows are written as copies in one transaction. Either all get seqs and are announced, or
        // none are and the queue stays whole.
        bool ok = att.transaction();
        if (!ok)
            m_reason = att.lastError().text();
        for (SwipeRow row : m_queue) {
            if (!ok)
                break;
            const std::optional<qint64> seq = recorder.append(row);
            ok = seq.has_value();
            if (!ok) {
                m_reason = recorder.errorString();
                break;
            }
            row.seq = *seq;
            written.push_back(row);
        }
        if (ok && !att.commit()) {
            ok = false;
            m_reason = att.lastError().text();
        }
        if (!ok) {
            att.rollback();
            Q_EMIT pendingChanged(pending(), m_reason);
            return false;
        }
        qCInfo(lcSwipe) << written.size() << "waiting swipe(s) stored";
        m_queue.clear();
        // The refused count restarts once the queue is empty.
        m_refused = 0;
        noteWritten();
        // Announced only after the commit, oldest first, with the seqs the file gave.
        for (const SwipeRow &row : written)
            Q_EMIT rowStored(row);
        Q_EMIT pendingChanged(0, QString());
    }
    // Also reached when rows succeeded but states failed; the timer then keeps running.
    const bool done = m_queue.empty() && m_apbWrites.empty();
    if (done)
        m_retry.stop();
    return done;
}

// Blocks the calling thread, retrying every 125 ms until flush reports nothing left or ms passes.
// Rows still waiting are logged as lost; waiting states are not counted in the result.
int SwipeStore::flushFor(int ms)
{
    QElapsedTimer waited;
    waited.start();
    while (!flush() && waited.elapsed() < ms)
        QThread::msleep(RetryIntervalMs / 2);
    if (!m_queue.empty())
        qCCritical(lcSwipe) << m_queue.size() << "swipe(s) could not be stored before the station stopped and are lost:"
                            << m_reason;
    return int(m_queue.size());
}

void SwipeStore::noteWritten()
{
    // The checkpoint copies the log back into the file and syncs it: it runs
    // once the answers are out, when swipes pause, or soon when the log grows.
    if (++m_framesSinceCheckpoint >= CheckpointPages / 5)
        QTimer::singleShot(0, this, &SwipeStore::checkpoint);
    else
        m_idleCheckpoint.start();
}

void SwipeStore::checkpoint()
{
    m_idleCheckpoint.stop();
    // Resets even when closed, so a reopened store starts its count from zero.
    m_framesSinceCheckpoint = 0;
    if (!m_open)
        return;
    QSqlQuery q(attendance());
    // PASSIVE never waits for readers or writers; what it cannot copy now waits for the next one.
    if (!q.exec(QStringLiteral("PRAGMA wal_checkpoint(PASSIVE)")))
        qCDebug(lcStore).noquote() << "checkpoint of attend.mdb put off:" << q.lastError().text();
    q.finish();
}
