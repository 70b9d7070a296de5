#pragma once

#include "centralsession.h"
#include "centralstatus.h"
#include "conninfo.h"
#include "workerdatabase.h"

#include <QObject>
#include <QTimer>

#include <memory>
#include <optional>

// Sends the station's history up: the local outbox, in order, in batches, each
// batch with a compare-and-set of the station's cursor in the same server
// transaction, so a batch is taken exactly once even when the reply to its
// COMMIT is lost (the cursor is read from the server at every connect). Lives
// on a worker thread of its own with its own connections; the door never waits
// for it.
class CentralForwarder final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(CentralForwarder)
public:
    CentralForwarder(CentralConnInfo info, QString stationId, QString attendancePath);
    ~CentralForwarder() override;

    static constexpr int BatchRows = 250;
    static constexpr int BatchGapMs = 10;
    static constexpr int TrimEveryBatches = 80;
    // How often the outbox is looked at when nothing woke the forwarder.
    static constexpr int IdleMs = 250;
    // How often an idle forwarder tells the server it is complete, and measures the clocks.
    static constexpr int HeartbeatMs = 3000;
    static constexpr int MaxRetryMs = 5000;

    // On the forwarder's thread.
    void start();
    void wake();
    void stop();
    // From any thread: the call under way is cut, no new one starts.
    void abort() { m_session.abort(); }

Q_SIGNALS:
    // connected, reason, waiting, lastSync and clockOffsetMs are filled.
    void reported(const CentralStatus &status);
    // A failure worth a line in the log (the link logs changes of state itself).
    void problem(const QString &text);

private:
    void tick();
    // Turns on the outbox of the attendance file, noting its earlier records once.
    bool startRecording();
    bool connectServer();
    // Closes the connection; only when no query of it is alive.
    void lose(const QString &reason);
    bool fail(const QString &reason);
    // One batch; false on failure. `more` when the outbox had a full batch.
    bool forwardBatch(bool *more);
    bool heartbeat();
    std::optional<qint64> measureClock();
    bool openLocal();
    void report();
    qint64 waitingLocally();

    const QString m_stationId;
    const QString m_attPath;
    WorkerDatabase m_local;
    CentralSession m_session;
    // A child, so it moves to the worker thread with its owner.
    QTimer m_timer{this};
    QString m_epoch;
    qint64 m_cursor = 0;
    qint64 m_lastHeartbeat = 0;
    int m_retryMs = 0;
    qint64 m_nextTry = 0;
    CentralStatus m_status;
    bool m_stopped = false;
    bool m_recording = false;
    int m_batchesSinceTrim = 0;
    bool m_draining = false;
    QString m_failure;
};
