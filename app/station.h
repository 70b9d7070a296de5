#pragma once

#include "centralstatus.h"
#include "databaseformat.h"
#include "devicecatalog.h"
#include "names.h"
#include "recorderase.h"
#include "stationpanes.h"

#include <QDate>
#include <QObject>
#include <QSize>
#include <QTimer>

#include <array>
#include <memory>
#include <optional>

class CaptureSession;
class CentralLink;
class MailRun;
class ReaderArray;
class SwipeHandler;
class Tdsrc;

// The running station, with or without a window: the readers and the swipe
// handling over the two databases, the mail queue's timer, the webcam's
// capture session, and the commands that change them (reader setup, format,
// erase). A window shows it through StationPanes and its signals; without
// one the swipes are handled all the same.
class Station final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(Station)
public:
    // The data module is opened by the caller and outlives the station.
    explicit Station(Tdsrc &ds, std::unique_ptr<DeviceCatalog> cameras = MakeV4l2DeviceCatalog(),
                     QObject *parent = nullptr);
    // Closes the readers (relocking PL doors) and stops the webcam and the mail.
    ~Station() override;

    // Start-up: photos folder, readers from table reader, the mail timer. Once;
    // a failure the operator must see comes as problem().
    void start();
    bool started() const { return m_started; }
    // Shutdown: every port closed (doors relocked), the webcam and the mail
    // timer stopped. Unsent mail stays queued.
    void stop();

    // The window that shows what a swipe does; nullptr when none does.
    void setPanes(StationPanes *panes);

    Tdsrc &dataModule() const { return m_ds; }
    ReaderArray &readers() const { return *m_readers; }
    SwipeHandler &swipes() const { return *m_swipes; }
    CaptureSession &camera() const { return *m_camera; }
    MailRun &mail() const { return *m_mail; }
    CentralLink &central() const { return *m_central; }
    CentralStatus centralStatus() const;
    const PortLabels &portLabels() const { return m_portLabels; }
    QString photosFolder() const;

    // Readers: all from the table, one port, or the ports a setup changed.
    void LoadReaders();
    void ApplyReaderRow(int port);
    void applyChangedReaders(const std::array<bool, 9> &changed);
    void CloseAllReaders();
    // Someone else changed the settings (a desktop station on the same
    // folder): ports whose row differs are opened anew, the mail timer re-armed.
    void reloadSettings();
    // The central server settings changed: the link starts again with them.
    void restartCentralLink();

    // The mail timer from the settings; a pass under way re-arms it when it ends.
    void ArmEmailTimer();
    void emailtimerTimer();
    bool emailTimerActive() const { return m_emailTimer.isActive(); }
    int emailTimerInterval() const { return m_emailTimer.interval(); }

    // Format Database: ports and connections closed, both files restored from
    // their blank copies, reopened and the readers loaded again.
    FormatOutcome formatDatabases();
    EraseOutcome eraseRecords(std::optional<QDate> before);

    enum class WebcamStart { NoDevice, NoneChosen, Previewing, Failed };
    // The chosen webcam previews at that size. Failed: the choice is
    // forgotten and webcamFailed() sent.
    WebcamStart startWebcam(QSize size);
    void stopWebcam();

    // Swipes kept in memory until the attendance file takes them.
    int swipesWaiting() const;
    static QString storeFailureText(int waiting, const QString &reason, int refused = 0);
    // How long a stopping station tries once more to store the waiting swipes.
    static constexpr int StopFlushMs = 3000;

Q_SIGNALS:
    // A swipe's row is on disk (after the reader has its answer).
    void rowStored(const SwipeRow &row);
    // Swipes wait to be stored (or were refused for want of room): the text says how many and why.
    void storeFailed(const QString &text);
    // Every waiting swipe is stored.
    void storeRecovered();
    void portFailed(int port, const QString &reason);
    void portRecovered(int port, const QString &device);
    void portLabelsChanged();
    void mailStatusChanged(const QString &text, const QString &reason);
    void webcamLost(const QString &reason);
    void webcamFailed(const QString &reason);
    void databasesClosing();
    void databasesReopened();
    // A failure the operator must be told of now (a message box in a window).
    void problem(const QString &message);
    // The link to the central server changed state (connected, waiting, clock).
    void centralStatusChanged(const CentralStatus &status);
    // Cards or rights came from the central server: shown names may be stale.
    void cardsChanged();

private:
    class ForwardingPanes;
    void swipesWaitingChanged(int waiting, const QString &reason);
    void refreshPortLabels();
    void logOpenPorts(const QList<int> &ports) const;
    void mailStatus(const QString &text);

    Tdsrc &m_ds;
    // In this order, so each goes before what it uses.
    std::unique_ptr<CaptureSession> m_camera;
    std::unique_ptr<ForwardingPanes> m_panes;
    std::unique_ptr<ReaderArray> m_readers;
    std::unique_ptr<SwipeHandler> m_swipes;
    std::unique_ptr<MailRun> m_mail;
    std::unique_ptr<CentralLink> m_central;
    QTimer m_emailTimer;
    PortLabels m_portLabels;
    bool m_started = false;
    bool m_stopped = false;
};
