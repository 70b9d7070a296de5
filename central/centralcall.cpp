/*
 * Runs one PostgreSQL call per worker thread and waits for it with a deadline. RunWithDeadline
 * starts the thread and spins a local event loop until the thread finishes or the timer fires. A
 * thread still running at the deadline is handed to Stragglers, which joins it when the
 * application shuts down. The worker and the waiter share a CentralCallState and a CentralReply
 * through shared pointers. The worker records its socket and asks before committing; the waiter,
 * at its deadline, cuts the socket and learns whether the commit had begun. That decides between
 * Unconfirmed and Unreachable.
 */
#include "centralcall.h"

#include "logcategories.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QMutex>
#include <QSqlDriver>
#include <QSqlError>
#include <QThread>
#include <QTimer>
#include <QVariant>

#include <libpq-fe.h>
#include <sys/socket.h>

#include <atomic>
#include <memory>
#include <vector>

namespace {

// Calls whose waiter gave up. Each ends soon (a cut connection, or the
// connect timeout); they are joined before the application's plugins go,
// since a thread still inside the PostgreSQL driver would then crash.
class Stragglers
{
public:
    static Stragglers &instance()
    {
        static Stragglers s;
        return s;
    }
    // Finished threads are pruned on each adoption. The join-all routine is registered only on the
    // first one and runs when the core application is destroyed.
    void adopt(QThread *thread)
    {
        QMutexLocker lock(&m_mutex);
        sweep();
        m_threads.emplace_back(thread);
        if (!m_routineAdded) {
            m_routineAdded = true;
            qAddPostRoutine([] { instance().joinAll(); });
        }
    }

private:
    void sweep()
    {
        // Only threads that have ended are erased; waiting on them returns at once. The unique_ptr
        // deletes each QThread.
        std::erase_if(m_threads, [](const std::unique_ptr<QThread> &t) { return t->isFinished() && t->wait(); });
    }
    void joinAll()
    {
        // Blocks until every straggler ends, which is bounded by the cut socket or the connect
        // timeout.
        QMutexLocker lock(&m_mutex);
        for (const auto &thread : m_threads)
            thread->wait();
        m_threads.clear();
    }

    QMutex m_mutex;
    std::vector<std::unique_ptr<QThread>> m_threads;
    bool m_routineAdded = false;
};

PGconn *pgConnection(const QSqlDatabase &db)
{
    const QVariant handle = db.driver() ? db.driver()->handle() : QVariant();
    // The PostgreSQL driver's handle holds the PGconn pointer under one of two type names. Any
    // other driver, or no driver at all, yields null.
    if (!handle.isValid() || (qstrcmp(handle.typeName(), "PGconn*") != 0 && qstrcmp(handle.typeName(), "pg_conn*") != 0))
        return nullptr;
    return *static_cast<PGconn *const *>(handle.data());
}

bool connectionBroken(const QSqlDatabase &db)
{
    PGconn *conn = pgConnection(db);
    // A connection whose PGconn cannot be found counts as broken, so a body's failure is then
    // reported as Unreachable.
    return !conn || PQstatus(conn) == CONNECTION_BAD;
}

QString secondsText(int ms)
{
    // Rounds up to whole seconds: 1500 gives "2", 5000 gives "5" and 1 gives "1".
    return QString::number((ms + 999) / 1000);
}

} // namespace

QString CentralErrorText(const QSqlError &error)
{
    const QString text = error.databaseText().trimmed();
    // Keeps only the first line of the server's text, dropping any detail lines. If the server
    // gave no text, the driver's own text is used.
    return (text.isEmpty() ? error.text() : text.section(QLatin1Char('\n'), 0, 0)).trimmed();
}

QString CentralReply::operatorMessage() const
{
    switch (outcome) {
    case Outcome::Done:
        return {};
    case Outcome::Unreachable:
        return QStringLiteral("The central server cannot be reached: ") + reason + QStringLiteral(". Nothing was changed.");
    case Outcome::Refused:
        return QStringLiteral("The central server refused the change: ") + reason + QStringLiteral(". Nothing was changed.");
    case Outcome::Unconfirmed:
        return QStringLiteral("The central server did not confirm the change: ") + reason
               + QStringLiteral(". It may still have taken it; this station follows the server once it answers.");
    }
    // Reached only for a value outside the enum.
    return reason;
}

bool CentralCallState::connected(int socket)
{
    std::lock_guard lock(m_mutex);
    m_socket = socket;
    // The socket is stored under the lock, so abandon() can cut it. If the waiter has already
    // given up, the worker stops before its first query.
    return !m_abandoned;
}

bool CentralCallState::beginCommit()
{
    std::lock_guard lock(m_mutex);
    // This shares the mutex with abandon(), so exactly one side wins. Either the worker sees the
    // abandonment and rolls back, or the waiter sees that the commit is under way and reports
    // Unconfirmed.
    m_committing = !m_abandoned;
    return m_committing;
}

bool CentralCallState::abandon()
{
    std::lock_guard lock(m_mutex);
    m_abandoned = true;
    // A read from a hung server blocks for good; a shut-down socket ends it at once.
    if (m_socket >= 0)
        ::shutdown(m_socket, SHUT_RDWR);
    return m_committing;
}

bool RunWithDeadline(std::function<void()> work, int deadlineMs)
{
    // The thread has no parent. It is deleted below when it finishes in time, and is otherwise
    // owned by Stragglers.
    auto *thread = QThread::create(std::move(work));
    QEventLoop loop;
    QTimer deadline;
    deadline.setSingleShot(true);
    // The queued connection delivers the quit into this thread's loop. If the work ends before
    // exec, the check below skips the loop entirely.
    QObject::connect(thread, &QThread::finished, &loop, &QEventLoop::quit, Qt::QueuedConnection);
    QObject::connect(&deadline, &QTimer::timeout, &loop, &QEventLoop::quit);
    thread->start();
    deadline.start(deadlineMs);
    if (!thread->isFinished())
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    // This is checked again rather than trusting which signal ended the loop, so a thread that
    // ended just as the timer fired still counts as finished.
    if (thread->isFinished()) {
        thread->wait();
        delete thread;
        return true;
    }
    Stragglers::instance().adopt(thread);
    return false;
}

CentralReply RunCentralCall(const CentralConnInfo &server, int deadlineMs, bool transaction, CentralCallBody body)
{
    static std::atomic<quint64> calls{0};
    // Every call gets a unique connection name, because QSqlDatabase names are process-wide. The
    // counter is atomic because calls may come from several threads.
    const QString name = QStringLiteral("punchkeep-central-call-%1").arg(++calls);
    // These are shared pointers because an abandoned worker keeps writing to them after this
    // function has returned.
    auto state = std::make_shared<CentralCallState>();
    auto reply = std::make_shared<CentralReply>();
    // The waiter gives up first, so a hung server always reads the same.
    const int connectSeconds = (deadlineMs + 999) / 1000 + 1;

    const auto work = [server, name, state, reply, transaction, connectSeconds, body = std::move(body)] {
        {
            QString error;
            QSqlDatabase db = server.open(name, connectSeconds, &error);
            const auto fail = [&](const QString &why) {
                *reply = CentralReply::failed(connectionBroken(db) ? CentralReply::Outcome::Unreachable
                                                                   : CentralReply::Outcome::Refused,
                                              why);
            };
            // Without a PGconn the socket is -1, and abandon() then has nothing to cut.
            PGconn *conn = db.isOpen() ? pgConnection(db) : nullptr;
            if (!db.isOpen()) {
                *reply = CentralReply::failed(CentralReply::Outcome::Unreachable, error);
            } else if (!state->connected(conn ? PQsocket(conn) : -1)) {
                *reply = CentralReply::failed(CentralReply::Outcome::Unreachable, QStringLiteral("no answer in time"));
            } else if (transaction && !db.transaction()) {
                // The lambda `fail` chooses between Unreachable and Refused by whether the
                // connection broke.
                fail(CentralErrorText(db.lastError()));
            } else if (QString why; !body(db, &why)) {
                if (transaction)
                    db.rollback();
                fail(why);
            } else if (transaction && !state->beginCommit()) {
                // The waiter gave up before COMMIT, so the change is rolled back. The waiter
                // ignores this reply, because it has already returned its own.
                db.rollback();
                *reply = CentralReply::failed(CentralReply::Outcome::Unreachable, QStringLiteral("no answer in time"));
            } else if (transaction && !db.commit()) {
                // A COMMIT without an answer may have been carried out all the same.
                const bool broken = connectionBroken(db);
                *reply = CentralReply::failed(broken ? CentralReply::Outcome::Unconfirmed : CentralReply::Outcome::Refused,
                                              CentralErrorText(db.lastError()));
            }
            db.close();
        }
        QSqlDatabase::removeDatabase(name);
    };

    // When this returns true the worker has been joined, so reading the reply cannot race with it.
    if (RunWithDeadline(work, deadlineMs)) {
        if (!reply->ok())
            qCWarning(lcCentral).noquote() << "central server" << server.describe() << ":" << reply->reason;
        return *reply;
    }
    const QString why = QStringLiteral("no answer within ") + secondsText(deadlineMs) + QStringLiteral(" s");
    // Cuts the socket, so a worker blocked on a read returns soon and ends.
    const bool committing = state->abandon();
    qCWarning(lcCentral).noquote() << "central server" << server.describe() << ":" << why
                                   << (committing ? "while committing" : "");
    return CentralReply::failed(committing ? CentralReply::Outcome::Unconfirmed : CentralReply::Outcome::Unreachable, why);
}
