/*
 * Keeps the station's link to the central server on the GUI thread. start() reads the settings and
 * either turns change recording off or builds a forwarder and a rights follower, each moved to a
 * QThread of its own and started by a queued call. The workers answer only through signals:
 * forwarderReported() and followerConnected() merge their two states into one CentralStatus,
 * connected only while both are up, and publish() logs what changed and emits it. retire()
 * detaches and ends both workers, joining their threads or parking them in m_retiring, and stop()
 * joins whatever is left.
 */
#include "centrallink.h"

#include "centralforwarder.h"
#include "centraloutbox.h"
#include "conninfo.h"
#include "logcategories.h"
#include "rightsfollower.h"

CentralLink::CentralLink(QString attendancePath, QString systemPath, QObject *parent)
    : QObject(parent)
    , m_attPath(std::move(attendancePath))
    , m_sysPath(std::move(systemPath))
{
}

CentralLink::~CentralLink()
{
    // Joins every worker thread, including those a restart left to end on their own, before the
    // object is gone.
    stop();
}

void CentralLink::start(QSqlDatabase att)
{
    // A restart first retires the running workers without waiting for them, so it never blocks on
    // a worker stuck connecting to a silent server.
    retire(false);
    const CentralConnInfo info = CentralConnInfo::fromSettings();
    CentralOutbox outbox(att);
    // The status starts over so nothing from the earlier configuration carries into the new one;
    // m_logged still holds the old one, so publish() logs the difference.
    m_status = CentralStatus();
    // With no server named, recording left on by an earlier configuration is switched off, and the
    // status is published with configured false.
    if (!info.isConfigured()) {
        // Nothing would ever take the changes away.
        if (outbox.forwarding() && !outbox.setForwarding(false))
            qCWarning(lcCentral).noquote() << "cannot stop recording changes for a central server:" << outbox.errorString();
        publish();
        return;
    }
    // The forwarder turns the recording on, on its own thread: noting years of
    // earlier records once can hold the file for seconds, which the window and
    // the doors must not wait for.
    const QString stationId = CentralStationId();
    m_status.configured = true;
    // A faulty station id leaves configured true but starts no worker; its fault becomes the
    // reason shown.
    if (const QString fault = CentralStationIdFault(stationId); !fault.isEmpty()) {
        // Its rows would be filed under a name no report can tell apart.
        m_status.stationId = stationId;
        m_status.reason = fault;
        qCWarning(lcCentral).noquote() << "nothing goes to the central server:" << fault;
        publish();
        return;
    }
    m_status.stationId = stationId;
    m_status.reason = QStringLiteral("connecting");
    // The backlog is read from the outbox now, so the first published status shows it before the
    // forwarder has reported.
    m_status.waiting = outbox.waiting();
    qCInfo(lcCentral).noquote() << "central server" << info.describe() << "for station" << stationId;

    // Threads and workers get no parent: moveToThread needs a parentless object, and retire() or
    // stop() deletes them.
    m_forwarderThread = new QThread();
    m_forwarderThread->setObjectName(QStringLiteral("central-forwarder"));
    m_followerThread = new QThread();
    m_followerThread->setObjectName(QStringLiteral("central-follower"));
    m_forwarder = new CentralForwarder(info, stationId, m_attPath);
    m_forwarder->moveToThread(m_forwarderThread);
    // Connected before the threads start, so no early signal is lost; they cross threads, so they
    // are delivered queued.
    connect(m_forwarder, &CentralForwarder::reported, this, &CentralLink::forwarderReported);
    connect(m_forwarder, &CentralForwarder::problem, this, &CentralLink::logProblem);
    m_follower = new RightsFollower(info, stationId, m_sysPath);
    m_follower->moveToThread(m_followerThread);
    connect(m_follower, &RightsFollower::connectedChanged, this, &CentralLink::followerConnected);
    connect(m_follower, &RightsFollower::problem, this, &CentralLink::logProblem);
    connect(m_follower, &RightsFollower::applied, this, &CentralLink::cardsChanged);
    m_forwarderThread->start();
    m_followerThread->start();
    // Queued so that start() runs on the worker's own thread once its event loop is going.
    QMetaObject::invokeMethod(m_forwarder, &CentralForwarder::start, Qt::QueuedConnection);
    QMetaObject::invokeMethod(m_follower, &RightsFollower::start, Qt::QueuedConnection);
    publish();
}

void CentralLink::stop()
{
    retire(true);
    for (QThread *thread : std::as_const(m_retiring)) {
        thread->wait();
        delete thread;
    }
    m_retiring.clear();
}

void CentralLink::retire(bool join)
{
    // Nothing runs: a no-op, so start() and stop() may be called repeatedly and in any order.
    if (!m_forwarder)
        return;
    // A call to a silent server is cut, so the worker ends soon.
    m_forwarder->abort();
    m_follower->abort();
    // Cut first, so a late report from a retired worker never lands in its successor's status.
    disconnect(m_forwarder, nullptr, this, nullptr);
    disconnect(m_follower, nullptr, this, nullptr);
    for (const auto &[worker, thread] : {std::pair<QObject *, QThread *>{m_forwarder, m_forwarderThread},
                                         std::pair<QObject *, QThread *>{m_follower, m_followerThread}}) {
        // Deleted as its thread finishes, on that thread, which closes its connections there.
        QMetaObject::invokeMethod(
            worker,
            [worker, thread = thread] {
                worker->deleteLater();
                thread->quit();
            },
            Qt::QueuedConnection);
        // Joining blocks until the thread has ended; only then is deleting the QThread allowed.
        if (join) {
            thread->wait();
            delete thread;
        } else {
            m_retiring.append(thread);
            // The thread deletes itself once finished and leaves m_retiring, so stop() never waits
            // on it or deletes it a second time.
            connect(thread, &QThread::finished, this, [this, thread = thread] {
                m_retiring.removeOne(thread);
                thread->deleteLater();
            });
        }
    }
    m_forwarder = nullptr;
    m_follower = nullptr;
    m_forwarderThread = nullptr;
    m_followerThread = nullptr;
    // Both flags start down, so the next start's merge waits for each worker to report up again.
    m_forwarderUp = false;
    m_followerUp = false;
    qCInfo(lcCentral).noquote() << "central link stopped," << m_status.waiting << "change(s) waiting";
}

void CentralLink::wake()
{
    if (m_forwarder)
        QMetaObject::invokeMethod(m_forwarder, &CentralForwarder::wake, Qt::QueuedConnection);
}

void CentralLink::forwarderReported(const CentralStatus &s)
{
    // Ignores reports that arrive while no forwarder runs.
    if (!m_forwarder)
        return;
    m_status.waiting = s.waiting;
    m_status.lastSync = s.lastSync;
    m_status.clockOffsetMs = s.clockOffsetMs;
    // Connected only when both are up: with the forwarder up and the follower still connecting, it
    // stays false and the follower's reason is shown.
    m_status.connected = s.connected && m_followerUp;
    m_status.reason = !s.connected ? s.reason : !m_followerUp ? m_followerReason : QString();
    m_forwarderUp = s.connected;
    m_forwarderReason = s.reason;
    publish();
}

void CentralLink::followerConnected(bool connected, const QString &reason)
{
    m_followerUp = connected;
    // A follower that names no reason counts as still connecting.
    m_followerReason = reason.isEmpty() ? QStringLiteral("connecting") : reason;
    m_status.connected = m_forwarderUp && connected;
    m_status.reason = !m_forwarderUp ? m_forwarderReason : !connected ? m_followerReason : QString();
    publish();
}

void CentralLink::logProblem(const QString &text)
{
    // One text is logged once until a different one comes, so a server down for an hour gives one
    // warning rather than one per retry.
    if (text == m_lastProblem)
        return;
    m_lastProblem = text;
    qCWarning(lcCentral).noquote() << text;
}

void CentralLink::publish()
{
    // The log gets changes of state, not every report.
    if (m_status.configured && (m_status.connected != m_logged.connected || m_status.reason != m_logged.reason)) {
        if (m_status.connected)
            qCInfo(lcCentral).noquote() << "central server connected," << m_status.waiting << "change(s) waiting";
        else if (!m_status.reason.isEmpty() && m_status.reason != QLatin1String("connecting"))
            qCWarning(lcCentral).noquote() << "central server not reachable:" << m_status.reason + QLatin1Char(',')
                                           << m_status.waiting << "change(s) waiting";
    }
    // The offset's sign is flipped for display: an offset of -2500 ms is logged as 2.5 s.
    if (m_status.clockWarning() != m_logged.clockWarning() && m_status.clockOffsetMs) {
        if (m_status.clockWarning())
            qCWarning(lcCentral).noquote() << QStringLiteral("this station's clock is %1 s off the central server's")
                                                  .arg(double(-*m_status.clockOffsetMs) / 1000.0, 0, 'f', 1);
        else
            qCInfo(lcCentral).noquote() << "this station's clock agrees with the central server's again";
    }
    // Remembered so that the next call compares against what was published.
    m_logged = m_status;
    Q_EMIT statusChanged(m_status);
}
