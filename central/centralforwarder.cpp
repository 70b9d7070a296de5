#include "centralforwarder.h"

#include "centralcall.h"
#include "centraloutbox.h"
#include "centralschema.h"
#include "databasefile.h"
#include "logcategories.h"
#include "tdsrc.h"
#include "timetext.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QSqlError>
#include <QSqlQuery>
#include <QUuid>

#include <map>

namespace {

// A text literal for SQL. The station id and the epoch are checked before they
// get here; with standard_conforming_strings (the default) doubling ' is enough.
QString literal(const QString &text)
{
    QString quoted = text;
    quoted.replace(QLatin1Char('\''), QStringLiteral("''"));
    return QLatin1Char('\'') + quoted + QLatin1Char('\'');
}

QString intOrNull(const std::optional<int> &v)
{
    return v ? QString::number(*v) : QStringLiteral("NULL");
}

// The server's own words for a failed query.
QString errorOf(const QSqlQuery &q)
{
    return CentralErrorText(q.lastError());
}

qint64 nowMs()
{
    return QDateTime::currentMSecsSinceEpoch();
}

// The station clock as SYSTIME holds it, for complete_until.
QString stationNow()
{
    return literal(ToDbTime(QDateTime::currentDateTime()));
}

} // namespace

CentralForwarder::CentralForwarder(CentralConnInfo info, QString stationId, QString attendancePath)
    : m_stationId(std::move(stationId))
    , m_attPath(std::move(attendancePath))
    , m_local(QStringLiteral("central-forwarder-att-%1").arg(quintptr(this), 0, 16), m_attPath,
              DatabaseFile::Kind::Attendance)
    , m_session(std::move(info), QStringLiteral("central-forwarder-%1").arg(quintptr(this), 0, 16))
{
    m_status.configured = true;
    m_status.stationId = m_stationId;
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, &CentralForwarder::tick);
}

CentralForwarder::~CentralForwarder()
{
    stop();
}

void CentralForwarder::start()
{
    m_stopped = false;
    // The door's thread comes first whenever the two want the same core.
    YieldToTheDoor();
    m_timer.start(0);
}

void CentralForwarder::wake()
{
    // While a backlog drains the next batch takes the new row along; waking
    // then would cut the breath the door gets between batches.
    if (!m_stopped && !m_draining && m_timer.remainingTime() != 0)
        m_timer.start(0);
}

void CentralForwarder::stop()
{
    m_stopped = true;
    m_timer.stop();
    m_session.close();
    m_local.close();
}

bool CentralForwarder::openLocal()
{
    const bool wasOpen = m_local.db().isOpen();
    const Status st = m_local.open();
    if (!st) {
        m_status.reason = st.errorString();
        return false;
    }
    // Its own writes (the outbox trimmed) need no wait for the disk: a trim lost
    // in a crash is done again from the server's cursor. Shorter commits hold
    // the file's write lock for less of the door's time.
    if (!wasOpen)
        QSqlQuery(m_local.db()).exec(QStringLiteral("PRAGMA synchronous=NORMAL"));
    return true;
}

qint64 CentralForwarder::waitingLocally()
{
    if (!openLocal())
        return m_status.waiting;
    CentralOutbox outbox(m_local.db());
    // Entries the server has may wait for their trim; with the cursor known,
    // what waits is what lies beyond it (ids are given in order), read off the key.
    const qint64 n = m_cursor > 0 ? outbox.lastId() : outbox.waiting();
    if (n < 0)
        return m_status.waiting;
    return m_cursor > 0 ? qMax<qint64>(0, n - m_cursor) : n;
}

void CentralForwarder::tick()
{
    if (m_stopped)
        return;
    int nextMs = IdleMs;
    if (!m_recording && !startRecording()) {
        report();
        m_timer.start(MaxRetryMs);
        return;
    }
    if (!m_session.isOpen() && nowMs() >= m_nextTry && !connectServer()) {
        lose(m_failure);
        m_retryMs = m_retryMs == 0 ? 500 : qMin(m_retryMs * 2, MaxRetryMs);
        m_nextTry = nowMs() + m_retryMs;
    }
    if (m_session.isOpen()) {
        bool more = false;
        QElapsedTimer batch;
        batch.start();
        if (forwardBatch(&more)) {
            // A backlog drains in steps with a breath twice as long as the step
            // between them, so the door gets the machine most of the time
            // (the server's own work for a batch runs at full priority).
            m_draining = more;
            if (more)
                nextMs = int(qBound(qint64(BatchGapMs), 2 * batch.elapsed(), qint64(IdleMs)));
            else if (nowMs() - m_lastHeartbeat >= HeartbeatMs)
                heartbeat();
        }
        if (!m_failure.isEmpty())
            lose(m_failure);
    }
    if (!m_session.isOpen()) {
        m_status.waiting = waitingLocally();
        nextMs = int(qBound(qint64(IdleMs), m_nextTry - nowMs(), qint64(MaxRetryMs)));
    }
    report();
    if (!m_stopped)
        m_timer.start(nextMs);
}

bool CentralForwarder::startRecording()
{
    if (!openLocal())
        return false;
    CentralOutbox outbox(m_local.db());
    if (outbox.forwarding()) {
        m_recording = true;
        return true;
    }
    if (!outbox.errorString().isEmpty() || !outbox.setForwarding(true)) {
        m_status.reason = QStringLiteral("cannot record changes for the central server: ") + outbox.errorString();
        Q_EMIT problem(m_status.reason);
        return false;
    }
    m_recording = true;
    m_status.waiting = outbox.waiting();
    qCInfo(lcCentral).noquote() << "attend.mdb records its changes for the central server from now on;"
                                << m_status.waiting << "earlier change(s) wait to go up";
    return true;
}

bool CentralForwarder::connectServer()
{
    QString error;
    if (!openLocal()) {
        fail(m_status.reason);
        return false;
    }
    CentralOutbox outbox(m_local.db());
    m_epoch = outbox.epoch();
    if (m_epoch.isEmpty() || QUuid::fromString(m_epoch).isNull()) {
        fail(QStringLiteral("the attendance file has no usable epoch: %1").arg(outbox.errorString()));
        return false;
    }
    if (!m_session.open(&error)) {
        fail(error);
        return false;
    }
    QSqlDatabase db = m_session.db();
    Status schema = Status::success();
    bool ok = m_session.guarded([&] { return bool(schema = CentralSchema::ensure(db)); }, &error);
    if (!ok) {
        fail(schema ? error : schema.errorString());
        return false;
    }
    QSqlQuery q(db);
    const QString key = QStringLiteral("station_id = %1 AND epoch = %2").arg(literal(m_stationId), literal(m_epoch));
    ok = m_session.guarded(
        [&] {
            return q.exec(QStringLiteral("INSERT INTO station_cursor (station_id, epoch) VALUES (%1, %2) "
                                         "ON CONFLICT DO NOTHING")
                              .arg(literal(m_stationId), literal(m_epoch)))
                && q.exec(QStringLiteral("SELECT forwarded FROM station_cursor WHERE ") + key) && q.next();
        },
        &error);
    if (!ok) {
        fail(error.isEmpty() ? errorOf(q) : error);
        return false;
    }
    m_cursor = q.value(0).toLongLong();
    q.finish();
    // The server has taken more of this epoch than the file ever noted: the file
    // was put back from an older copy, and its new SEQs would overwrite rows the
    // server holds. What it notes from now on goes up under an epoch of its own.
    const qint64 highest = outbox.highestId();
    if (highest >= 0 && m_cursor > highest) {
        const QString renewed = outbox.renewEpoch();
        if (renewed.isEmpty())
            return fail(QStringLiteral("attend.mdb is older than its history on the server and cannot take a new "
                                       "epoch: ") + outbox.errorString());
        qCWarning(lcCentral).noquote() << QStringLiteral("attend.mdb is older than its history on the server (outbox "
                                                         "entry %1 of %2 was taken, the file has noted %3; put back from "
                                                         "a copy?): its changes go up under the new epoch %4")
                                              .arg(QString::number(m_cursor), m_epoch, QString::number(highest),
                                                   renewed);
        m_epoch = renewed;
        if (!m_session.guarded(
                [&] {
                    return q.exec(QStringLiteral("INSERT INTO station_cursor (station_id, epoch) VALUES (%1, %2) "
                                                 "ON CONFLICT DO NOTHING")
                                      .arg(literal(m_stationId), literal(m_epoch)));
                },
                &error))
            return fail(error.isEmpty() ? errorOf(q) : error);
        m_cursor = 0;
    }
    // What the server has is gone from the outbox; what it lacks is sent again.
    if (!outbox.discardUpTo(m_cursor))
        Q_EMIT problem(QStringLiteral("cannot trim the outbox: ") + outbox.errorString());
    m_retryMs = 0;
    m_status.connected = true;
    m_status.reason.clear();
    m_lastHeartbeat = 0;
    qCInfo(lcCentral).noquote() << "forwarding to" << m_session.info().describe() << "as station" << m_stationId
                                << "epoch" << m_epoch << "from outbox entry" << m_cursor;
    return true;
}

void CentralForwarder::lose(const QString &reason)
{
    m_status.connected = false;
    m_status.reason = reason; // before the clear: it may be m_failure itself
    m_failure.clear();
    m_session.close();
}

bool CentralForwarder::fail(const QString &reason)
{
    // The connection is closed by tick(), once no query of it is left.
    m_failure = reason;
    return false;
}

std::optional<qint64> CentralForwarder::measureClock()
{
    QSqlQuery q(m_session.db());
    QString error;
    const qint64 before = nowMs();
    if (!m_session.guarded(
            [&] { return q.exec(QStringLiteral("SELECT (extract(epoch FROM clock_timestamp()) * 1000)::bigint")) && q.next(); },
            &error)) {
        fail(error.isEmpty() ? errorOf(q) : error);
        return std::nullopt;
    }
    const qint64 after = nowMs();
    return q.value(0).toLongLong() - (before + after) / 2;
}

bool CentralForwarder::heartbeat()
{
    const std::optional<qint64> offset = measureClock();
    if (!offset)
        return false;
    m_status.clockOffsetMs = offset;
    QSqlQuery q(m_session.db());
    QString error;
    // Only when nothing waits is the station's history complete up to now.
    const qint64 waiting = waitingLocally();
    const QString complete = waiting == 0 ? QStringLiteral(", complete_until = ") + stationNow() : QString();
    const bool ok = m_session.guarded(
        [&] {
            return q.exec(QStringLiteral("UPDATE station_cursor SET last_sync = now(), clock_offset_ms = %1%2 "
                                         "WHERE station_id = %3 AND epoch = %4")
                              .arg(*offset)
                              .arg(complete, literal(m_stationId), literal(m_epoch)));
        },
        &error);
    if (!ok) {
        fail(error.isEmpty() ? errorOf(q) : error);
        return false;
    }
    m_lastHeartbeat = nowMs();
    m_status.lastSync = QDateTime::currentDateTime();
    m_status.waiting = waiting;
    return true;
}

bool CentralForwarder::forwardBatch(bool *more)
{
    *more = false;
    if (!openLocal()) {
        Q_EMIT problem(QStringLiteral("cannot read the outbox: ") + m_status.reason);
        return false;
    }
    CentralOutbox outbox(m_local.db());
    const QString readAt = stationNow();
    const QList<OutboxEntry> entries = outbox.next(m_cursor, BatchRows);
    if (entries.isEmpty()) {
        if (!outbox.errorString().isEmpty())
            Q_EMIT problem(QStringLiteral("cannot read the outbox: ") + outbox.errorString());
        m_status.waiting = 0;
        return true;
    }
    // The last state of each row in the batch: later entries of a SEQ replace earlier ones.
    std::map<qint64, const OutboxEntry *> last;
    for (const OutboxEntry &e : entries)
        last[e.seq] = &e;
    QStringList live;
    QStringList gone;
    const QString offset = m_status.clockOffsetMs ? QString::number(*m_status.clockOffsetMs) : QStringLiteral("NULL");
    for (const auto &[seq, e] : last) {
        if (e->op == CentralOutbox::Delete) {
            gone << QString::number(seq);
        } else if (e->row) {
            const SwipeRow &r = *e->row;
            // An unreadable time travels as none, not as a guess.
            const QString time = r.time.isValid() ? literal(ToDbTime(r.time)) : QStringLiteral("NULL");
            live << QStringLiteral("(%1,%2,%3,%4,%5,%6,%7,%8)")
                        .arg(QString::number(seq), time, intOrNull(r.site), QString::number(r.maker),
                             QString::number(r.cardNo), QString::number(r.mode), QString::number(r.reader),
                             QString::number(r.lock));
        }
        // An insert or update whose row is gone already: its delete follows in the outbox.
    }
    const qint64 newCursor = entries.constLast().id;
    const bool drained = entries.size() < BatchRows;
    const QString station = literal(m_stationId);
    const QString epoch = literal(m_epoch);

    QSqlDatabase db = m_session.db();
    QSqlQuery q(db);
    QString error;
    bool casFailed = false;
    const bool ok = m_session.guarded(
        [&] {
            if (!db.transaction())
                return false;
            if (!live.isEmpty()
                && !q.exec(QStringLiteral(
                               "INSERT INTO recorder (station_id, epoch, seq, systime, site, maker, cardno, mode, reader, "
                               "lock, deleted, clock_offset_ms) "
                               "SELECT %1, %2::uuid, v.seq, v.systime::timestamp(3), v.site, v.maker, v.cardno, v.mode, "
                               "v.reader, v.lock, false, %3 "
                               "FROM (VALUES %4) AS v(seq, systime, site, maker, cardno, mode, reader, lock) "
                               "ON CONFLICT (station_id, epoch, seq) DO UPDATE SET systime = excluded.systime, "
                               "site = excluded.site, maker = excluded.maker, cardno = excluded.cardno, "
                               "mode = excluded.mode, reader = excluded.reader, lock = excluded.lock, "
                               "deleted = false")
                               .arg(station, epoch, offset, live.join(QLatin1Char(',')))))
                return false;
            // An erased row stays on the server as a tombstone.
            if (!gone.isEmpty()
                && !q.exec(QStringLiteral("INSERT INTO recorder (station_id, epoch, seq, deleted) "
                                          "SELECT %1, %2::uuid, s, true FROM unnest(ARRAY[%3]::bigint[]) AS s "
                                          "ON CONFLICT (station_id, epoch, seq) DO UPDATE SET deleted = true")
                               .arg(station, epoch, gone.join(QLatin1Char(',')))))
                return false;
            if (!q.exec(QStringLiteral("UPDATE station_cursor SET forwarded = %1, last_sync = now()%2 "
                                       "WHERE station_id = %3 AND epoch = %4 AND forwarded = %5")
                            .arg(QString::number(newCursor),
                                 drained ? QStringLiteral(", complete_until = ") + readAt : QString(), station, epoch,
                                 QString::number(m_cursor))))
                return false;
            if (q.numRowsAffected() != 1) {
                casFailed = true;
                return false;
            }
            return db.commit();
        },
        &error);
    if (!ok) {
        const QString why = casFailed ? QStringLiteral("another process moved this station's cursor")
                                      : !error.isEmpty()      ? error
                                      : q.lastError().isValid() ? errorOf(q)
                                                                : db.lastError().text();
        // Whether the server took the batch is read from the cursor at the next connect.
        db.rollback();
        qCWarning(lcCentral).noquote() << "forwarding" << entries.size() << "outbox entries failed:" << why;
        fail(why);
        return false;
    }
    m_cursor = newCursor;
    // A backlog is trimmed now and then rather than after every batch: each
    // trim takes the file's write lock the door needs, and the entries the
    // server has are skipped by id meanwhile.
    if ((drained || ++m_batchesSinceTrim >= TrimEveryBatches) && outbox.discardUpTo(newCursor))
        m_batchesSinceTrim = 0;
    else if (!outbox.errorString().isEmpty())
        Q_EMIT problem(QStringLiteral("cannot trim the outbox: ") + outbox.errorString());
    m_status.lastSync = QDateTime::currentDateTime();
    *more = !drained;
    m_status.waiting = waitingLocally();
    return true;
}

void CentralForwarder::report()
{
    Q_EMIT reported(m_status);
}
