#include "swipehandler.h"

#include "apbtable.h"
#include "logcategories.h"
#include "mailqueue.h"
#include "names.h"
#include "patternformat.h"
#include "readerarray.h"
#include "rfidreader.h"
#include "settingvalues.h"
#include "snapshotname.h"
#include "stafftable.h"
#include "stationpanes.h"
#include "stillcapture.h"
#include "tdsrc.h"


SwipeHandler::SwipeHandler(Tdsrc &ds, ReaderArray &readers, StationPanes &panes, QObject *parent)
    : QObject(parent)
    , m_ds(ds)
    , m_readers(readers)
    , m_panes(panes)
    , m_store(ds)
{
    connect(&m_store, &SwipeStore::rowStored, this, [this](const SwipeRow &row) {
        m_panes.recordStored(row);
        m_panes.UpdateRecordCount();
        Q_EMIT rowStored(row);
    });
    connect(&readers, &ReaderArray::cardRead, this, &SwipeHandler::OnCardCode);
    connect(&readers, &ReaderArray::bypassChanged, this, &SwipeHandler::OnBypass);
    connect(&readers, &ReaderArray::poweredUp, this, &SwipeHandler::OnPowerup);
    connect(&motiontimer, &QTimer::timeout, this, &SwipeHandler::motiontimerTimer);
}

QString SwipeHandler::photosFolder() const
{
    return m_ds.photosFolder();
}

void SwipeHandler::OnCardCode(int port, int /*flag*/, int maker, int code)
{
    TRfidReader *reporter = m_readers.reader(port);
    if (!reporter)
        return;
    // One instant for the row, the snapshot name, the mail and the shown snapshot.
    const QDateTime t = QDateTime::currentDateTime();
    const int mode = reporter->Mode;
    const bool capture = reporter->Capture;
    Verdict verdict{QString::number(code), false};

    SwipeRow row;
    row.time = t;
    row.site = 255;
    row.maker = maker;
    row.cardNo = code;
    row.mode = mode;
    row.reader = port;
    row.lock = 0;
    if (capture)
        requestStill(code, t);
    // The row is on disk, or kept in order to be written, before the reader
    // hears anything back; the door never waits for a file that will not take it.
    const SwipeStore::Outcome stored = m_store.append(row);
    if (stored == SwipeStore::Outcome::Refused) {
        // Nothing can keep it: the card does not pass.
        reporter->SignalDenied();
        return;
    }
    reporter->Beep();
    m_panes.alert();
    StaffTable staff(m_store.system());
    const std::optional<StaffRow> holder = staff.findByCard(code);
    if (holder) {
        verdict = judgeRegisteredCard(*holder, row, reporter, stored);
    } else if (staff.errorString().isEmpty()) {
        reporter->SignalUnknown();
        RestoreLockFor(port);
    } else {
        qCCritical(lcSwipe).noquote() << "card" << code << "stored but not judged, the staff table cannot be read:"
                                      << staff.errorString();
    }
    // The reader has its answer before the grid is touched: a grid over
    // years of records must not slow the door down. A waiting row is shown
    // once it is written.
    if (stored == SwipeStore::Outcome::Stored) {
        m_panes.recordStored(row);
        Q_EMIT rowStored(row);
    }
    queueMail(verdict.name, verdict.known, code, t, mode, port);
    m_panes.UpdateRecordCount();
    m_panes.ShowStaffPhoto(code);
    if (capture)
        awaitSnapshot(code, t);
    else
        m_panes.ShowSnapshot(code, t);
}

SwipeHandler::Verdict SwipeHandler::judgeRegisteredCard(const StaffRow &staff, SwipeRow &row, TRfidReader *reporter,
                                                        SwipeStore::Outcome stored)
{
    const int lockPort = reporter->Lock;
    TRfidReader *lockReader = m_readers.reader(lockPort);
    bool granted = staff.mayPass(row.reader) && lockPort > 0 && staff.mayPass(lockPort);
    const Verdict verdict{staff.name, true};
    // Every registered card hears it was recognised before the decision is complete.
    reporter->SignalAccepted();

    if (granted && lockReader && lockReader->Apb) {
        QString error;
        const std::optional<int> state = m_store.apbState(row.cardNo, &error);
        if (!error.isEmpty()) {
            qCCritical(lcSwipe).noquote() << "anti-passback state of card" << row.cardNo
                                          << "cannot be read, no lock command sent:" << error;
            return verdict; // the state cannot be read: no lock command, no denial
        }
        if (state && *state == row.mode) {
            granted = false; // the same lock twice in a row in the same mode
        } else if (state) {
            // A failed update still lets the card pass.
            if (!m_store.setApbState(row.cardNo, row.mode, stored, &error))
                qCWarning(lcSwipe).noquote() << "anti-passback state of card" << row.cardNo << "not updated:" << error;
        } else if (!m_store.setApbState(row.cardNo, row.mode, stored, &error)) {
            qCCritical(lcSwipe).noquote() << "anti-passback state of card" << row.cardNo
                                          << "cannot be written, no lock command sent:" << error;
            return verdict;
        }
    }

    if (!granted) {
        reporter->SignalDenied();
        return verdict;
    }
    // The grant is recorded even when the lock's reader is not enabled.
    if (m_store.setLock(row, lockPort, stored))
        ReleaseLockFor(row.reader);
    return verdict;
}

void SwipeHandler::queueMail(const QString &name, bool known, int card, const QDateTime &t, int mode, int port)
{
    if (!Setting::EmailEnabled.get())
        return;
    if (Setting::EmailStaffOnly.get() && !known)
        return;
    const PortLabels labels = m_readers.portLabels();
    const TRfidReader *reporter = m_readers.reader(port);
    const QString crlf = QStringLiteral("\r\n");
    const QString body = name + QStringLiteral(" [") + QString::number(card) + QStringLiteral("]") + crlf
        + FormatDateTime(QStringLiteral("MMMM d, yyyy dddd  AM/PMhh:mm:ss"), t) + crlf + ModeName(mode) + crlf
        + labels.label(port) + crlf + labels.label(reporter ? reporter->Lock : 0) + crlf;
    const QString title = QStringLiteral("[") + FormatDateTime(QStringLiteral("yyyy/mm/dd AM/PMHH:mm:ss"), t)
        + QStringLiteral("] ") + name;
    MailQueue queue(m_store.system());
    if (!queue.append(title, body, SnapshotFileName(photosFolder(), card, t)))
        qCWarning(lcMail).noquote() << "mail of card" << card << "not queued:" << queue.errorString();
}

void SwipeHandler::requestStill(int card, const QDateTime &t)
{
    if (!m_camera)
        return;
    m_camera->SetStillFileName(SnapshotFileName(photosFolder(), card, t));
    m_snapshotDone = false;
    m_camera->GrabStill(100);
}

void SwipeHandler::stillWritten(const QString &path)
{
    // A still of a request already replaced is not the one waited for.
    if (!m_camera || path != m_camera->StillFileName())
        return;
    m_snapshotDone = true;
    settleSnapshots();
}

void SwipeHandler::ReleaseLockFor(int port)
{
    const TRfidReader *reporter = m_readers.reader(port);
    TRfidReader *lockReader = reporter ? m_readers.reader(reporter->Lock) : nullptr;
    if (lockReader && lockReader->Enable)
        lockReader->ReleaseLock();
}

void SwipeHandler::RestoreLockFor(int port)
{
    const TRfidReader *reporter = m_readers.reader(port);
    TRfidReader *lockReader = reporter ? m_readers.reader(reporter->Lock) : nullptr;
    if (lockReader && lockReader->Enable)
        lockReader->RestoreLock();
}

void SwipeHandler::awaitSnapshot(int card, const QDateTime &time)
{
    if (m_snapshotDone && m_snapshotWaits.empty()) {
        m_panes.ShowSnapshot(card, time);
        return;
    }
    const quint64 id = ++m_nextWait;
    m_snapshotWaits.push_back(SnapshotWait{id, card, time, false});
    // Precise: a coarse timer may end the second up to 5 % early.
    QTimer::singleShot(SnapshotWaitMs, Qt::PreciseTimer, this, [this, id, card, time] {
        for (SnapshotWait &wait : m_snapshotWaits) {
            if (wait.id == id)
                wait.expired = true;
        }
        // Frames had stopped: one coming later must not be stored under this swipe's name.
        if (m_camera)
            m_camera->CancelStill(SnapshotFileName(photosFolder(), card, time));
        settleSnapshots();
    });
}

void SwipeHandler::settleSnapshots()
{
    // Newest first, and an older wait only once every newer one is settled.
    while (!m_snapshotWaits.empty() && (m_snapshotDone || m_snapshotWaits.back().expired)) {
        const SnapshotWait wait = m_snapshotWaits.back();
        m_snapshotWaits.pop_back();
        m_panes.ShowSnapshot(wait.card, wait.time);
    }
}

void SwipeHandler::OnBypass(int port, int state)
{
    TRfidReader *reporter = m_readers.reader(port);
    if (!reporter)
        return;
    if (state != 0) {
        motiontimer.stop();
        return;
    }
    reporter->SignalAccepted();
    TRfidReader *bypassLock = m_readers.reader(reporter->Bypass);
    if (bypassLock && bypassLock->Enable) {
        reporter->Beep();
        bypassLock->ReleaseLock();
    }
    RecordBypass(port);
}

void SwipeHandler::RecordBypass(int port)
{
    TRfidReader *reporter = m_readers.reader(port);
    if (!reporter)
        return;
    m_motionPort = port;
    const QDateTime t = QDateTime::currentDateTime();
    if (reporter->Motion >= 0) {
        SwipeRow row;
        row.time = t;
        row.mode = reporter->Mode;
        row.reader = port;
        // Bypass shots are asked for whatever the reader's card capture says.
        requestStill(0, t);
        // A shot that waits to be stored is shown once it is written.
        if (m_store.append(row) == SwipeStore::Outcome::Stored) {
            m_panes.recordStored(row);
            Q_EMIT rowStored(row);
            m_panes.ShowStaffPhoto(0);
            if (reporter->Capture)
                awaitSnapshot(0, t);
            else
                m_panes.ShowSnapshot(0, t);
        }
    }
    const TRfidReader *motionReader = m_readers.reader(m_motionPort);
    if (motionReader && motionReader->Motion > 0) {
        motiontimer.start(motionReader->Motion * 1000);
    } else {
        motiontimer.stop();
    }
}

void SwipeHandler::motiontimerTimer()
{
    RecordBypass(m_motionPort);
}

void SwipeHandler::OnPowerup(int /*port*/)
{
    motiontimer.stop();
}
