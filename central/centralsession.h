#pragma once

#include "conninfo.h"

#include <QSqlDatabase>
#include <QString>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

// One worker thread's connection to the central server, with a watchdog. A
// query to a server that hangs (stopped, or its host gone) can block for many
// seconds whatever TCP does; the watchdog cuts such a call by shutting the
// connection's socket, the call fails, and the worker connects anew.
// Open, use and close it on one thread; abort() and the watchdog act from others.
class CentralSession
{
public:
    // A call that has not returned after callLimitMs is cut.
    CentralSession(CentralConnInfo info, QString connectionName, int callLimitMs = 5000);
    ~CentralSession();
    CentralSession(const CentralSession &) = delete;
    CentralSession &operator=(const CentralSession &) = delete;

    bool open(QString *error);
    void close();
    bool isOpen() const { return m_open; }
    QSqlDatabase db() const;
    const QString &connectionName() const { return m_name; }
    const CentralConnInfo &info() const { return m_info; }

    // Marks a call to the server: between begin and end the watchdog watches.
    // end() is false when the call was cut (its result means nothing then).
    void beginCall();
    bool endCall();

    // Cuts the call under way at once, and every later one until close():
    // a stopping station does not wait for the server.
    void abort();

    // A call under the watchdog: false (with the reason) when it failed or was cut.
    template <typename Call>
    bool guarded(Call &&call, QString *error)
    {
        beginCall();
        const bool ok = call();
        const bool whole = endCall();
        if (!whole && error)
            *error = QStringLiteral("the server did not answer within %1 s").arg(m_limit.count() / 1000.0);
        return ok && whole;
    }

private:
    void watch();

    const CentralConnInfo m_info;
    const QString m_name;
    const std::chrono::milliseconds m_limit;
    bool m_open = false;

    // Shared with the watchdog and abort().
    std::mutex m_mutex;
    std::condition_variable m_wake;
    int m_socket = -1;
    std::chrono::steady_clock::time_point m_callStart{};
    bool m_inCall = false;
    bool m_cut = false;
    bool m_aborted = false;
    bool m_quit = false;
    std::thread m_watchdog;
};

// Lowers the calling thread's scheduling priority (its nice value), so that a
// worker of the central link never takes a core from the door's thread.
void YieldToTheDoor();
