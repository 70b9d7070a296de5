/*
 * Wraps one named PostgreSQL connection with a watchdog thread that can cut calls. open() and
 * close() manage the connection and record its socket; beginCall() and endCall() bracket each
 * call, and the watchdog shuts the socket down when a call outlives the limit. abort() cuts at
 * once and makes later opens fail. Shutting the socket makes libpq's blocking read fail, so the
 * call returns with an error. Every field the watchdog reads is guarded by m_mutex.
 */
#include "centralsession.h"

#include "logcategories.h"

#include <QSqlDriver>
#include <QVariant>

#include <libpq-fe.h>

#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

int socketOf(const QSqlDatabase &db)
{
    const QVariant handle = db.driver() ? db.driver()->handle() : QVariant();
    // Any other handle gives -1, which leaves the watchdog nothing to cut.
    if (!handle.isValid() || qstrcmp(handle.typeName(), "PGconn*") != 0)
        return -1;
    PGconn *conn = *static_cast<PGconn *const *>(handle.constData());
    return conn ? PQsocket(conn) : -1;
}

} // namespace

CentralSession::CentralSession(CentralConnInfo info, QString connectionName, int callLimitMs)
    : m_info(std::move(info))
    , m_name(std::move(connectionName))
    , m_limit(callLimitMs)
{
    // Runs from construction until the destructor sets m_quit.
    m_watchdog = std::thread([this] { watch(); });
}

CentralSession::~CentralSession()
{
    // Gives up the socket before the watchdog ends, so it can never shut a closed one.
    close();
    {
        std::lock_guard lock(m_mutex);
        m_quit = true;
    }
    m_wake.notify_all();
    m_watchdog.join();
}

bool CentralSession::open(QString *error)
{
    close();
    {
        std::lock_guard lock(m_mutex);
        // After abort() a stopping worker never connects again.
        if (m_aborted) {
            if (error)
                *error = QStringLiteral("stopping");
            return false;
        }
    }
    QSqlDatabase db = m_info.open(m_name, 3, error);
    if (!db.isOpen()) {
        // The handle is dropped before removeDatabase, which wants no copy of the connection left
        // in use.
        db = QSqlDatabase();
        QSqlDatabase::removeDatabase(m_name);
        return false;
    }
    std::lock_guard lock(m_mutex);
    m_socket = socketOf(db);
    m_cut = false;
    m_open = true;
    return true;
}

void CentralSession::close()
{
    {
        // The socket number is given up before libpq closes it, so the
        // watchdog never shuts a socket that has been reused for something else.
        std::lock_guard lock(m_mutex);
        m_socket = -1;
        m_inCall = false;
    }
    if (QSqlDatabase::contains(m_name)) {
        QSqlDatabase::database(m_name, false).close();
        QSqlDatabase::removeDatabase(m_name);
    }
    m_open = false;
}

QSqlDatabase CentralSession::db() const
{
    return QSqlDatabase::database(m_name, false);
}

void CentralSession::beginCall()
{
    std::lock_guard lock(m_mutex);
    m_inCall = true;
    m_callStart = std::chrono::steady_clock::now();
    // A call begun after abort() is cut at once.
    if (m_aborted && m_socket >= 0) {
        ::shutdown(m_socket, SHUT_RDWR);
        m_cut = true;
    }
}

bool CentralSession::endCall()
{
    std::lock_guard lock(m_mutex);
    m_inCall = false;
    // False when the call was cut, so the caller can tell a cut from a server error.
    return !m_cut;
}

void CentralSession::abort()
{
    std::lock_guard lock(m_mutex);
    m_aborted = true;
    if (m_socket >= 0) {
        ::shutdown(m_socket, SHUT_RDWR);
        m_cut = true;
    }
}

void CentralSession::watch()
{
    std::unique_lock lock(m_mutex);
    while (!m_quit) {
        // Checked every 100 ms, so a 5000 ms limit cuts a call between about 5000 and 5100 ms.
        m_wake.wait_for(lock, std::chrono::milliseconds(100));
        if (m_inCall && !m_cut && m_socket >= 0 && std::chrono::steady_clock::now() - m_callStart > m_limit) {
            ::shutdown(m_socket, SHUT_RDWR);
            m_cut = true;
        }
    }
}

void YieldToTheDoor()
{
    // On Linux the nice value belongs to the thread: only this worker is lowered.
    const pid_t thread = pid_t(::syscall(SYS_gettid));
    // Nice value 10 lowers this worker below the threads that serve the doors.
    if (::setpriority(PRIO_PROCESS, id_t(thread), 10) != 0)
        qCDebug(lcCentral) << "worker priority unchanged:" << qt_error_string(errno);
}
