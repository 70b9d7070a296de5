#pragma once

#include <QDateTime>
#include <QObject>
#include <QString>
#include <QTimer>

#include <atomic>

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
    // Set by the capture control's frame callback, from its own thread.
    std::atomic<bool> &snapshotDone() { return m_snapshotDone; }
    // The snapshot folder; snapshot file names are made in it.
    QString photosFolder() const;

    void OnCardCode(int port, int flag, int maker, int code);
    void OnBypass(int port, int state);
    void OnPowerup(int port);

    void ReleaseLockFor(int port);
    void RestoreLockFor(int port);
    // Waits up to one second for the snapshot, the event loop running meanwhile.
    void WaitForSnapshot();
    void RecordBypass(int port);

    bool repeatShotsRunning() const { return motiontimer.isActive(); }

private:
    struct Verdict
    {
        QString name;
        bool known = false;
    };
    Verdict judgeRegisteredCard(const StaffRow &staff, SwipeRow &row, TRfidReader *reporter);
    void queueMail(const QString &name, bool known, int card, const QDateTime &t, int mode, int port);
    void requestStill(int card, const QDateTime &t);
    void motiontimerTimer();

    Tdsrc &m_ds;
    ReaderArray &m_readers;
    StationPanes &m_panes;
    StillCapture *m_camera = nullptr;
    std::atomic<bool> m_snapshotDone{false};
    int m_motionPort = 1;
    QTimer motiontimer;
};
