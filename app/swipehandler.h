#pragma once

#include "swipestore.h"

#include <QDateTime>
#include <QObject>
#include <QString>
#include <QTimer>

#include <vector>

class ReaderArray;
class StationPanes;
class StillCapture;
struct StaffRow;
class Tdsrc;
class TRfidReader;
struct SwipeRow;

// The station's main job: every card read is stored, judged (access rights on
// the reporting and the lock port, anti-passback) and answered; bypass presses
// release their lock and store shots; a mail row is queued for supervisors.
class SwipeHandler final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(SwipeHandler)
public:
    SwipeHandler(Tdsrc &ds, ReaderArray &readers, StationPanes &panes, QObject *parent = nullptr);

    // The capture control once one runs; without it no still is requested.
    void setCamera(StillCapture *camera) { m_camera = camera; }
    // The capture control has written a still file (queued from its thread).
    void stillWritten(const QString &path);
    // The snapshot folder; snapshot file names are made in it.
    QString photosFolder() const;

    void OnCardCode(int port, int flag, int maker, int code);
    void OnBypass(int port, int state);
    void OnPowerup(int port);

    void ReleaseLockFor(int port);
    void RestoreLockFor(int port);
    // Shows the swipe's snapshot once the still is written, or after one
    // second without it. A swipe that arrives meanwhile is handled at once and
    // its snapshot, being newer, is settled first, as a nested wait would.
    void awaitSnapshot(int card, const QDateTime &time);
    void RecordBypass(int port);

    bool repeatShotsRunning() const { return motiontimer.isActive(); }
    bool snapshotPending() const { return !m_snapshotWaits.empty(); }
    static constexpr int SnapshotWaitMs = 1000;

    // Where the door writes, and the swipes waiting to be written.
    SwipeStore &store() { return m_store; }

Q_SIGNALS:
    // A swipe's row is on disk (at once, or later from the waiting swipes).
    void rowStored(const SwipeRow &row);

private:
    struct Verdict
    {
        QString name;
        bool known = false;
    };
    Verdict judgeRegisteredCard(const StaffRow &staff, SwipeRow &row, TRfidReader *reporter,
                                SwipeStore::Outcome stored);
    void queueMail(const QString &name, bool known, int card, const QDateTime &t, int mode, int port);
    void requestStill(int card, const QDateTime &t);
    void settleSnapshots();
    void motiontimerTimer();

    struct SnapshotWait
    {
        quint64 id = 0;
        int card = 0;
        QDateTime time;
        bool expired = false;
    };

    Tdsrc &m_ds;
    ReaderArray &m_readers;
    StationPanes &m_panes;
    SwipeStore m_store;
    StillCapture *m_camera = nullptr;
    // The newest requested still is on disk.
    bool m_snapshotDone = false;
    std::vector<SnapshotWait> m_snapshotWaits; // oldest first
    quint64 m_nextWait = 0;
    int m_motionPort = 1;
    QTimer motiontimer;
};
