/*
 * Builds the station's parts and wires their signals to Station's own, so a window or the program
 * without one only listens to Station. start() and stop() are guarded by m_started and m_stopped:
 * each does its work once, and stop() only after start(). The mail timer is stopped while a pass
 * runs and is armed again from MailRun::finished. formatDatabases closes the readers, central
 * link, swipe store and data module before the files are replaced, then reopens them in that
 * order.
 */
#include "station.h"

#include "capturesession.h"
#include "centraloutbox.h"
#include "centrallink.h"
#include "databasefile.h"
#include "logcategories.h"
#include "mailrun.h"
#include "privatefiles.h"
#include "readerarray.h"
#include "rfidreader.h"
#include "settingvalues.h"
#include "swipehandler.h"
#include "tdsrc.h"

#include <QDir>

#include <climits>
#include <exception>

// What a swipe shows goes to the window when there is one; a station
// without a screen shows nothing and loses nothing by it.
class Station::ForwardingPanes final : public StationPanes
{
public:
    // Set by setPanes(); while it is nullptr every forwarded call is dropped.
    StationPanes *view = nullptr;
    void recordStored(const SwipeRow &row) override
    {
        if (view)
            view->recordStored(row);
    }
    void UpdateRecordCount() override
    {
        if (view)
            view->UpdateRecordCount();
    }
    void ShowStaffPhoto(int card) override
    {
        if (view)
            view->ShowStaffPhoto(card);
    }
    void ShowSnapshot(int card, const QDateTime &time) override
    {
        if (view)
            view->ShowSnapshot(card, time);
    }
    void alert() override
    {
        if (view)
            view->alert();
    }
};

// m_swipes is given references to *m_readers and *m_panes, which exist by then because members are
// built in declaration order. The central link gets the two database file paths rather than the
// open data module.
Station::Station(Tdsrc &ds, std::unique_ptr<DeviceCatalog> cameras, QObject *parent)
    : QObject(parent)
    , m_ds(ds)
    , m_camera(std::make_unique<CaptureSession>(std::move(cameras)))
    , m_panes(std::make_unique<ForwardingPanes>())
    , m_readers(std::make_unique<ReaderArray>())
    , m_swipes(std::make_unique<SwipeHandler>(ds, *m_readers, *m_panes))
    , m_mail(std::make_unique<MailRun>(ds))
    , m_central(std::make_unique<CentralLink>(ds.filePath(DatabaseFile::attendanceFile()),
                                              ds.filePath(DatabaseFile::systemFile())))
{
    connect(m_central.get(), &CentralLink::statusChanged, this, &Station::centralStatusChanged);
    connect(m_central.get(), &CentralLink::cardsChanged, this, &Station::cardsChanged);
    connect(m_readers.get(), &ReaderArray::portFailed, this, [this](int port, const QString &reason) {
        qCWarning(lcReader).noquote() << QStringLiteral("COM") + QString::number(port) << "failed:" << reason;
        Q_EMIT portFailed(port, reason);
    });
    connect(m_readers.get(), &ReaderArray::portRecovered, this, [this](int port) {
        // The device path is read when the port comes back, so the log shows where it reopened.
        const QString device = m_readers->reader(port)->DevicePath();
        qCInfo(lcReader).noquote() << QStringLiteral("COM") + QString::number(port) << "open again on" << device;
        Q_EMIT portRecovered(port, device);
    });
    connect(m_swipes.get(), &SwipeHandler::rowStored, this, &Station::rowStored);
    // Each stored row also wakes the central link, so forwarding need not wait for its own
    // schedule.
    connect(m_swipes.get(), &SwipeHandler::rowStored, m_central.get(), &CentralLink::wake);
    connect(&m_swipes->store(), &SwipeStore::pendingChanged, this, &Station::swipesWaitingChanged);
    connect(&m_swipes->store(), &SwipeStore::swipeRefused, this, [this](int refused) {
        // The refusal signal carries only the refused count; the pending count and reason are read
        // from the store at that moment.
        Q_EMIT storeFailed(storeFailureText(m_swipes->store().pending(), m_swipes->store().reason(), refused));
    });
    m_swipes->setCamera(m_camera.get());
    // Stills written by the camera go to the swipe handler, which was given the camera just
    // before.
    connect(m_camera.get(), &CaptureSession::stillWritten, m_swipes.get(), &SwipeHandler::stillWritten);
    connect(m_camera.get(), &CaptureSession::deviceLost, this, [this](const QString &reason) {
        qCWarning(lcCamera).noquote() << "webcam lost:" << reason;
        Q_EMIT webcamLost(reason);
    });
    connect(m_mail.get(), &MailRun::statusChanged, this, &Station::mailStatus);
    // The timer is armed again when a pass ends; because emailtimerTimer stops it first, passes
    // never overlap.
    connect(m_mail.get(), &MailRun::finished, this, &Station::ArmEmailTimer);
    connect(&m_emailTimer, &QTimer::timeout, this, &Station::emailtimerTimer);
}

Station::~Station()
{
    // stop() does nothing when the station never started or was already stopped, so destroying it
    // after an explicit stop does no second shutdown.
    stop();
}

void Station::setPanes(StationPanes *panes)
{
    m_panes->view = panes;
}

QString Station::photosFolder() const
{
    return m_ds.photosFolder();
}

void Station::start()
{
    // m_started stays true after stop(), so start() runs at most once for each Station object.
    if (m_started)
        return;
    m_started = true;
    m_stopped = false;
    qCInfo(lcApp).noquote() << "station started on" << QDir::toNativeSeparators(m_ds.programFolder());
    const QString photos = photosFolder();
    // A photos folder that cannot be made is reported, but the readers, mail timer and central
    // link still start.
    if (!PrivateFiles::EnsureFolder(photos)) {
        qCCritical(lcApp).noquote() << "cannot create the photos folder" << photos;
        Q_EMIT problem(QStringLiteral("Cannot create ") + photos);
    }
    LoadReaders();
    ArmEmailTimer();
    m_central->start(m_ds.att());
}

CentralStatus Station::centralStatus() const
{
    return m_central->status();
}

void Station::restartCentralLink()
{
    // Before start() or after stop() this does nothing, so a settings change on a stopped station
    // leaves the link down.
    if (m_started && !m_stopped)
        m_central->start(m_ds.att());
}

void Station::stop()
{
    // Without this guard a second call would close the swipe store again and stop the central link
    // twice.
    if (!m_started || m_stopped)
        return;
    m_stopped = true;
    // The timer stops first so no mail pass begins during shutdown. The readers close before the
    // last flush, so they take no new swipes while it runs.
    m_emailTimer.stop();
    stopWebcam();
    CloseAllReaders();
    // One more try for the swipes that wait, then they are counted as lost.
    m_swipes->store().flushFor(StopFlushMs);
    // The store closes only after the flush has had its StopFlushMs.
    m_swipes->store().close();
    m_central->stop();
    qCInfo(lcApp) << "station stopped";
}

void Station::LoadReaders()
{
    // When the table does not hold eight ports, the problem is reported and the ports are still
    // logged and their labels refreshed.
    if (!m_readers->LoadReaders(m_ds.src())) {
        qCCritical(lcReader) << "table reader does not hold the eight ports; no reader configured";
        Q_EMIT problem(QStringLiteral("Database error. Please re-format the database."));
    }
    // All eight ports are checked, but only those that are connected are logged.
    logOpenPorts({1, 2, 3, 4, 5, 6, 7, 8});
    refreshPortLabels();
}

void Station::logOpenPorts(const QList<int> &ports) const
{
    for (int port : ports) {
        const TRfidReader *r = m_readers->reader(port);
        // A port with no reader object gives nullptr and is skipped.
        if (r && r->Connected())
            qCInfo(lcReader).noquote() << QStringLiteral("COM") + QString::number(port) << "open on" << r->DevicePath();
    }
}

void Station::ApplyReaderRow(int port)
{
    m_readers->ApplyReaderRow(m_ds.src(), port);
    refreshPortLabels();
}

// changed is indexed by port number, 1 to 8, and index 0 is never read.
void Station::applyChangedReaders(const std::array<bool, 9> &changed)
{
    QStringList ports;
    for (int port = 1; port <= 8; ++port) {
        if (!changed[port])
            continue;
        // The port is closed before its row is applied, so it opens again with the new settings.
        m_readers->CloseReader(port);
        m_readers->ApplyReaderRow(m_ds.src(), port);
        ports << QStringLiteral("COM") + QString::number(port);
        logOpenPorts({port});
    }
    if (!ports.isEmpty())
        qCInfo(lcReader).noquote() << "reader setup applied to" << ports.join(QStringLiteral(", "));
    refreshPortLabels();
}

void Station::CloseAllReaders()
{
    m_readers->CloseAllReaders();
}

void Station::reloadSettings()
{
    // nullopt means the reader table could not be read as eight ports, and the readers are left as
    // they are. An empty list is logged as none.
    const std::optional<QList<int>> changed = m_readers->reloadChanged(m_ds.src());
    if (!changed) {
        qCCritical(lcReader) << "table reader does not hold the eight ports; the readers stay as they are";
    } else {
        QStringList ports;
        for (int port : *changed)
            ports << QStringLiteral("COM") + QString::number(port);
        qCInfo(lcApp).noquote() << "settings read again; reader rows changed:"
                                << (ports.isEmpty() ? QStringLiteral("none") : ports.join(QStringLiteral(", ")));
        logOpenPorts(*changed);
    }
    refreshPortLabels();
    // The mail settings may be mended: a back-off after failures ends.
    m_mail->settingsConfirmed();
    // The interval and the enabled flag are read again, and then the central link restarts with
    // the new settings.
    ArmEmailTimer();
    restartCentralLink();
}

void Station::refreshPortLabels()
{
    // The labels are copied before the signal, so listeners read the new ones from portLabels().
    m_portLabels = m_readers->portLabels();
    Q_EMIT portLabelsChanged();
}

void Station::ArmEmailTimer()
{
    // The setting is in minutes. For example, 30 gives 1,800,000 ms, and zero or below gives one
    // second. From 35,792 minutes up the product passes INT_MAX and is capped there.
    const int minutes = Setting::EmailIntervalsForTimer.get();
    // A stray huge value must not wrap round into a negative interval.
    m_emailTimer.setInterval(minutes <= 0 ? 1000 : int(qMin<qint64>(qint64(minutes) * 60000, INT_MAX)));
    // A pass under way arms the timer itself when it ends, so passes never overlap.
    if (!m_stopped && Setting::EmailEnabled.get() && !m_mail->isRunning())
        m_emailTimer.start();
    else
        m_emailTimer.stop();
}

void Station::emailtimerTimer()
{
    // Stopping first keeps the timer from firing again while the pass runs; the pass's finished
    // signal calls ArmEmailTimer to restart it.
    m_emailTimer.stop();
    // The pass runs on its own and re-arms the timer when it ends.
    m_mail->start();
}

void Station::mailStatus(const QString &text)
{
    // The reason behind "Email sent failure." for whoever has to mend it, kept
    // through the retries until a mail goes out; the mail run logs each failure.
    Q_EMIT mailStatusChanged(text, m_mail->lastError());
}

FormatOutcome Station::formatDatabases()
{
    qCInfo(lcStore) << "formatting the databases";
    // The blank copy does not forward; a station that did goes on with its new history.
    bool forwarding = false;
    {
        // Read before the connections go: the outbox must not hold one of them.
        CentralOutbox outbox(m_ds.att());
        // When the outbox cannot tell, forwarding stays false and is not turned on again after the
        // format.
        forwarding = outbox.forwarding();
        if (!outbox.errorString().isEmpty())
            qCWarning(lcCentral).noquote() << "cannot tell whether attend.mdb forwards to the central server:"
                                           << outbox.errorString();
    }
    // Readers close first, then databasesClosing lets listeners let go of the databases. After
    // that the central link, the store and the data module close, so nothing holds a file while it
    // is replaced.
    CloseAllReaders();
    Q_EMIT databasesClosing();
    m_central->stop();
    m_swipes->store().close();
    m_ds.close();
    const FormatOutcome outcome = FormatDatabases(m_ds.programFolder());
    if (!outcome.attendanceFormatted)
        qCCritical(lcStore).noquote() << "attend.mdb not formatted:" << outcome.attendanceError;
    if (!outcome.systemFormatted)
        qCCritical(lcStore).noquote() << "sysdat.mdb not formatted:" << outcome.systemError;
    // When reopening fails, the readers are not loaded, the central link stays stopped and
    // databasesReopened is not sent; the outcome is still returned.
    if (const Status st = m_ds.open(); !st) {
        qCCritical(lcStore).noquote() << "databases cannot be opened after the format:" << st.errorString();
        Q_EMIT problem(st.errorString());
        return outcome;
    }
    // Forwarding and the epoch are handled only when the attendance file was formatted; a format
    // of the system file alone skips this.
    if (outcome.attendanceFormatted) {
        CentralOutbox after(m_ds.att());
        if (forwarding && !after.setForwarding(true))
            qCCritical(lcCentral).noquote() << "forwarding to the central server not turned on again after the format:"
                                            << after.errorString();
        const QString epoch = after.epoch();
        if (epoch.isEmpty())
            qCCritical(lcCentral).noquote() << "attend.mdb has no epoch after the format:" << after.errorString();
        else
            qCInfo(lcCentral).noquote() << "attend.mdb begins a new history, epoch" << epoch;
    }
    LoadReaders();
    // A formatted attendance file has a new epoch: its rows never meet the old ones centrally.
    restartCentralLink();
    Q_EMIT databasesReopened();
    return outcome;
}

EraseOutcome Station::eraseRecords(std::optional<QDate> before)
{
    // An empty before erases every row; otherwise it is the cut-off date, which the log shows in
    // ISO form.
    const EraseOutcome outcome = EraseAttendanceRecords(m_ds.att(), photosFolder(), before);
    const QString scope = before ? QStringLiteral("before ") + before->toString(Qt::ISODate) : QStringLiteral("all");
    if (outcome.ok)
        qCInfo(lcStore).noquote() << "attendance records erased," << scope + QLatin1Char(':') << outcome.rowsErased << "rows,"
                                  << outcome.filesDeleted << "snapshots"
                                  << (outcome.rowsKept > 0 ? QStringLiteral("; ") + ErasedKeptText(outcome) : QString());
    else
        qCWarning(lcStore).noquote() << "attendance records not erased," << scope + QLatin1Char(':') << outcome.errorString;
    return outcome;
}

Station::WebcamStart Station::startWebcam(QSize size)
{
    try {
        // Without a device nothing else is set up and no setting is changed.
        if (!m_camera->InitDevices())
            return WebcamStart::NoDevice;
        // The requested format is in place before the first device opens.
        m_camera->SetVideoFormat(size.width(), size.height(), 30, 24);
        const QString source = Setting::CamSource.get();
        // The devices are selected even when no source is chosen, and only then is NoneChosen
        // returned.
        m_camera->SelectDevices(source, QString());
        if (source.isEmpty())
            return WebcamStart::NoneChosen;
        // Previewing is returned whether or not the preview is running; the log records which.
        qCInfo(lcCamera).noquote() << "webcam" << source << (m_camera->previewing() ? "previewing" : "not previewing");
        return WebcamStart::Previewing;
    } catch (const std::exception &e) {
        const QString reason = QString::fromLocal8Bit(e.what());
        qCWarning(lcCamera).noquote() << "webcam cannot start, its choice is cleared:" << reason;
        Setting::CamSource.set(QString());
        Q_EMIT webcamFailed(reason);
        return WebcamStart::Failed;
    }
}

void Station::stopWebcam()
{
    m_camera->stopPreview();
}

int Station::swipesWaiting() const
{
    return m_swipes->store().pending();
}

// Example: waiting 1, reason R and refused 2 give "1 swipe waiting to be stored: R; 2 swipes
// refused, no room to keep them". When refused is zero the second part is left off.
QString Station::storeFailureText(int waiting, const QString &reason, int refused)
{
    QString text = QString::number(waiting) + (waiting == 1 ? QStringLiteral(" swipe") : QStringLiteral(" swipes"))
        + QStringLiteral(" waiting to be stored: ") + reason;
    if (refused > 0)
        text += QStringLiteral("; ") + QString::number(refused)
            + (refused == 1 ? QStringLiteral(" swipe") : QStringLiteral(" swipes"))
            + QStringLiteral(" refused, no room to keep them");
    return text;
}

void Station::swipesWaitingChanged(int waiting, const QString &reason)
{
    // Zero means the queue has drained, so recovery is announced instead of a failure.
    if (waiting == 0) {
        qCInfo(lcSwipe) << "every waiting swipe is stored";
        Q_EMIT storeRecovered();
        return;
    }
    // The refused count is read from the store here, because this signal carries only the waiting
    // count and the reason.
    Q_EMIT storeFailed(storeFailureText(waiting, reason, m_swipes->store().refused()));
}
