#pragma once

#include "centralsession.h"
#include "conninfo.h"
#include "workerdatabase.h"

#include <QObject>
#include <QTimer>

// Brings the site's cards, and this station's slice of the rights, down into
// the local table staffs, where the door reads them as it always has. It
// listens for the server's notice of a change and also polls, every few
// seconds and after every reconnect, since notices sent while the connection
// was down are lost. Lives on a worker thread of its own with its own connections.
class RightsFollower final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(RightsFollower)
public:
    RightsFollower(CentralConnInfo info, QString stationId, QString systemPath);
    ~RightsFollower() override;

    static constexpr int PollMs = 3000;
    static constexpr int MaxRetryMs = 5000;

    // On the follower's thread.
    void start();
    void stop();
    void pollNow();
    // From any thread: the call under way is cut, no new one starts.
    void abort() { m_session.abort(); }

Q_SIGNALS:
    void connectedChanged(bool connected, const QString &reason);
    // Cards changed and rights changed in one application of the server's changes.
    void applied(int cards, int rights, qint64 version);
    void problem(const QString &text);

private:
    void tick();
    bool connectServer();
    bool follow();
    bool seed(const QString &site);
    bool openLocal();
    bool fail(const QString &reason);
    void lose();

    const QString m_stationId;
    const QString m_sysPath;
    WorkerDatabase m_local;
    CentralSession m_session;
    // A child, so it moves to the worker thread with its owner.
    QTimer m_timer{this};
    int m_retryMs = 0;
    bool m_connected = false;
    bool m_stopped = false;
    QString m_failure;
    QString m_lastReason;
};
