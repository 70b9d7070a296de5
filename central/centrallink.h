#pragma once

#include "centralstatus.h"

#include <QObject>
#include <QSqlDatabase>
#include <QThread>

#include <memory>

class CentralForwarder;
class RightsFollower;

// The station's link to the central server: the forwarder and the rights
// follower, each on a worker thread of its own, started when the settings name
// a server. Lives on the GUI thread and never calls the server itself, so
// nothing here can keep a door waiting.
class CentralLink final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(CentralLink)
public:
    CentralLink(QString attendancePath, QString systemPath, QObject *parent = nullptr);
    ~CentralLink() override;

    // From the settings: with a server named, the attendance file records its
    // changes for the server and both workers start; without one the file stops
    // recording them and nothing runs. `att` is the caller's connection to the file.
    void start(QSqlDatabase att);
    // Both workers stopped and joined; a call to a silent server is cut first.
    // Also joins the workers a restart left to end on their own.
    void stop();
    bool running() const { return m_forwarder != nullptr; }

    // A swipe was stored: the forwarder looks at the outbox now rather than at its next turn.
    void wake();
    CentralStatus status() const { return m_status; }

Q_SIGNALS:
    void statusChanged(const CentralStatus &status);
    // The follower changed table staffs: names and photos shown may be stale.
    void cardsChanged();

private:
    void forwarderReported(const CentralStatus &s);
    void followerConnected(bool connected, const QString &reason);
    void logProblem(const QString &text);
    void publish();
    // Ends the workers. Joined, or left to end on their own (a restart must not
    // keep the doors waiting for a connect to a silent server); a worker left
    // behind meets its successor only at the station's cursor, whose
    // compare-and-set lets one of them move it.
    void retire(bool join);

    const QString m_attPath;
    const QString m_sysPath;
    QThread *m_forwarderThread = nullptr;
    QThread *m_followerThread = nullptr;
    QList<QThread *> m_retiring;
    CentralForwarder *m_forwarder = nullptr;
    RightsFollower *m_follower = nullptr;
    CentralStatus m_status;
    CentralStatus m_logged;
    bool m_forwarderUp = false;
    QString m_forwarderReason;
    bool m_followerUp = false;
    QString m_followerReason;
    QString m_lastProblem;
};
