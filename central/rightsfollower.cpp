/*
 * Keeps the station's local card, rights and workgroup tables in step with the central server. A
 * single-shot timer drives tick(), which opens the CentralSession when it is closed (retrying with
 * a doubling delay), and then runs follow(). follow() reads the site and the mark of the changes
 * already applied, seeds the site when meeting it for the first time, and reads every changed row
 * above the mark in one read-only snapshot. It then writes them with the new mark in one local
 * transaction. A notification on the cards channel wakes tick() at once; connectedChanged, applied
 * and problem report to the owner.
 */
#include "rightsfollower.h"

#include "centralapplied.h"
#include "centralcall.h"
#include "centralschema.h"
#include "databasefile.h"
#include "logcategories.h"
#include "stafftable.h"
#include "tdsrc.h"

#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>

#include <array>

namespace {

// The server's own words for a failed query.
QString errorOf(const QSqlQuery &q)
{
    return CentralErrorText(q.lastError());
}

// A notification on this channel calls pollNow(), so a change at the site is followed without
// waiting for the next poll.
const QString NotificationChannel = QStringLiteral("punchkeep_cards");

struct CentralCard
{
    qint64 cardNo = 0;
    QString name;
    QByteArray photo;
    bool offline = false;
    bool deleted = false;
    qint64 timegrp = 0;
};

struct CentralWorkgroup
{
    qint64 id = 0;
    QString name;
    bool deleted = false;
};

// A timetbl row as the site keeps it.
struct CentralTime
{
    qint64 id = 0;
    qint64 workgroupId = 0;
    QVariant timeFrom;
    QVariant timeTo;
    QString description;
    int day = 0;
    qint64 cardNo = 0;
    bool deleted = false;
};

// Reads every row of a local query, then lets go of it, so no read snapshot stays open.
std::optional<QList<QVariantList>> readAll(QSqlDatabase db, const QString &sql, int columns, QString *error)
{
    // Forward-only keeps the driver from caching rows; the query ends when the function returns,
    // which releases the read.
    QSqlQuery q(db);
    q.setForwardOnly(true);
    if (!q.exec(sql)) {
        *error = errorOf(q);
        return std::nullopt;
    }
    QList<QVariantList> rows;
    while (q.next()) {
        QVariantList row;
        // `columns` must match the number of columns the SELECT lists.
        for (int i = 0; i < columns; ++i)
            row << q.value(i);
        rows << row;
    }
    return rows;
}

QVariant nullableText(const QVariant &value)
{
    // Same rule as text() in centralworkgroups.cpp: null stays a typed text null, other values
    // become strings.
    return value.isNull() ? QVariant(QMetaType::fromType<QString>()) : QVariant(value.toString());
}

struct CentralRight
{
    qint64 cardNo = 0;
    int port = 0;
    bool allowed = false;
};

} // namespace

// Both connection names carry this object's address in hex, so two followers never share a
// QSqlDatabase connection name.
RightsFollower::RightsFollower(CentralConnInfo info, QString stationId, QString systemPath)
    : m_stationId(std::move(stationId))
    , m_sysPath(std::move(systemPath))
    , m_local(QStringLiteral("central-follower-src-%1").arg(quintptr(this), 0, 16), m_sysPath,
              DatabaseFile::Kind::System)
    , m_session(std::move(info), QStringLiteral("central-follower-%1").arg(quintptr(this), 0, 16))
{
    // Single-shot: each tick chooses the delay to the next one itself.
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, &RightsFollower::tick);
}

RightsFollower::~RightsFollower()
{
    stop();
}

void RightsFollower::start()
{
    m_stopped = false;
    // YieldToTheDoor acts on the calling thread, so start() belongs on the thread the follower
    // runs on.
    YieldToTheDoor();
    // A 0 ms timeout runs the first tick as soon as the event loop gets to it.
    m_timer.start(0);
}

void RightsFollower::stop()
{
    // Set before the timer stops, so a tick already queued returns at once.
    m_stopped = true;
    m_timer.stop();
    m_session.close();
    m_local.close();
}

void RightsFollower::pollNow()
{
    // While disconnected this does nothing, so a notification cannot cut short the retry delay.
    if (!m_stopped && m_connected)
        m_timer.start(0);
}

bool RightsFollower::fail(const QString &reason)
{
    // Records why the step failed and returns false, so a caller can write `return fail(...)`;
    // lose() later reports the reason.
    m_failure = reason;
    return false;
}

void RightsFollower::lose()
{
    m_session.close();
    // connectedChanged(false) is emitted when the link was up or when the failure reason differs
    // from the last one reported, so the same failure repeated every retry is reported once.
    if (m_connected || m_failure != m_lastReason) {
        m_connected = false;
        Q_EMIT connectedChanged(false, m_failure);
    }
    m_lastReason = m_failure;
    m_failure.clear();
}

void RightsFollower::tick()
{
    if (m_stopped)
        return;
    // A pass with a working link waits PollMs before the next one.
    int nextMs = PollMs;
    if (!m_session.isOpen()) {
        if (connectServer()) {
            // A successful connect resets the backoff, so the next failed connect waits 500 ms
            // again.
            m_retryMs = 0;
            m_connected = true;
            m_lastReason.clear();
            Q_EMIT connectedChanged(true, QString());
        } else {
            lose();
            // The retry delay doubles from 500 ms: 500, 1000, 2000, 4000, and so on, until it
            // reaches MaxRetryMs.
            m_retryMs = m_retryMs == 0 ? 500 : qMin(m_retryMs * 2, MaxRetryMs);
            nextMs = m_retryMs;
        }
    }
    // Right after a connect too: what changed while it was down is learnt now.
    if (m_session.isOpen() && !follow()) {
        lose();
        // A failed follow on a working connect retries after 500 ms without touching the connect
        // backoff.
        nextMs = 500;
    }
    if (!m_stopped)
        m_timer.start(nextMs);
}

bool RightsFollower::openLocal()
{
    // A Status is true on success; otherwise its text becomes the failure.
    const Status st = m_local.open();
    return st ? true : fail(st.errorString());
}

bool RightsFollower::connectServer()
{
    QString error;
    if (!m_session.open(&error))
        return fail(error);
    QSqlDatabase db = m_session.db();
    Status schema = Status::success();
    // `schema` is set inside the guarded call. If it is still a success, the failure was a cut and
    // guarded's text explains it; otherwise the schema's own error does.
    if (!m_session.guarded([&] { return bool(schema = CentralSchema::ensure(db)); }, &error))
        return fail(schema ? error : schema.errorString());
    QSqlDriver *driver = db.driver();
    // The driver belongs to the connection just opened, so the subscription and the hookup below
    // are made again on every connect.
    if (!driver->subscribeToNotification(NotificationChannel))
        return fail(QStringLiteral("cannot listen for changes: ") + driver->lastError().text());
    connect(driver, &QSqlDriver::notification, this, [this](const QString &name) {
        if (name == NotificationChannel)
            pollNow();
    });
    qCInfo(lcCentral).noquote() << "following cards and rights of station" << m_stationId << "from"
                                << m_session.info().describe();
    return true;
}

bool RightsFollower::seed(const QString &site)
{
    // A station that meets the site for the first time brings the cards the site
    // lacks, with its own rights on them; a card the site has wins. Its
    // workgroups go up with their ids only when the site has none at all;
    // otherwise the site's replace them.
    QSqlDatabase local = m_local.db();
    QString localError;
    // The three local reads are chained: each runs only when the one before succeeded, so a set
    // `times` means all three are set.
    const auto cards = readAll(local,
                               QStringLiteral("SELECT CARDNO, NAME, PHOTO, OFFLINE, COM1, COM2, COM3, COM4, COM5, COM6, "
                                              "COM7, COM8, TIMEGRP FROM staffs"),
                               13, &localError);
    const auto groups = cards ? readAll(local, QStringLiteral("SELECT id, descx FROM idtbl"), 2, &localError)
                              : std::nullopt;
    const auto times = groups ? readAll(local,
                                        QStringLiteral("SELECT rowid, id, timefrom, timeto, descx, day, cardno "
                                                       "FROM timetbl"),
                                        7, &localError)
                              : std::nullopt;
    if (!times)
        return fail(localError);
    // A station with no cards, workgroups or times has nothing to bring.
    if (cards->isEmpty() && groups->isEmpty() && times->isEmpty())
        return true;
    QSqlDatabase db = m_session.db();
    QString error;
    QString refused;
    int added = 0;
    bool brought = false;
    const bool ok = m_session.guarded(
        [&] {
            if (!db.transaction())
                return false;
            QSqlQuery q(db);
            // Binds `values` in order to a prepared query and runs it, keeping the server's
            // refusal in `refused`.
            const auto run = [&](QSqlQuery &query, const QVariantList &values) {
                for (const QVariant &v : values)
                    query.addBindValue(v);
                if (query.exec())
                    return true;
                refused = errorOf(query);
                return false;
            };
            // Two stations meeting an empty site at once must not both bring theirs.
            if (!q.exec(QStringLiteral("LOCK TABLE workgroups, workgroup_times IN SHARE ROW EXCLUSIVE MODE"))
                || !q.exec(QStringLiteral("SELECT EXISTS (SELECT 1 FROM workgroups) OR EXISTS (SELECT 1 FROM "
                                          "workgroup_times)"))
                || !q.next()) {
                refused = errorOf(q);
                return false;
            }
            // The station's workgroups go up only when the site has no workgroups and no times at
            // all and the station has some.
            brought = !q.value(0).toBool() && (!groups->isEmpty() || !times->isEmpty());
            q.finish();
            if (brought) {
                QSqlQuery group(db);
                QSqlQuery time(db);
                if (!group.prepare(QStringLiteral("INSERT INTO workgroups (id, name) VALUES (?, ?)"))
                    || !time.prepare(QStringLiteral("INSERT INTO workgroup_times (id, workgroup_id, timefrom, timeto, "
                                                    "descx, day, cardno) VALUES (?, ?, ?, ?, ?, ?, ?)"))) {
                    // Reports the prepare that failed; the group query is checked first.
                    refused = errorOf(group.lastError().isValid() ? group : time);
                    return false;
                }
                for (const QVariantList &g : *groups)
                    if (!run(group, {g.at(0).toLongLong(), g.at(1).toString()}))
                        return false;
                for (const QVariantList &t : *times)
                    if (!run(time, {t.at(0).toLongLong(), t.at(1).toLongLong(), nullableText(t.at(2)),
                                    nullableText(t.at(3)), t.at(4).toString(), t.at(5).toInt(), t.at(6).toLongLong()}))
                        return false;
                // The site's next ids follow the ones brought.
                if (!q.exec(QStringLiteral("SELECT setval('workgroup_ids', GREATEST((SELECT max(id) FROM workgroups), "
                                           "(SELECT max(id) FROM workgroup_times), 1))"))) {
                    refused = errorOf(q);
                    return false;
                }
                q.finish();
            }
            QSqlQuery card(db);
            QSqlQuery right(db);
            QSqlQuery member(db);
            if (!card.prepare(QStringLiteral("INSERT INTO cards (cardno, name, photo, offline, timegrp) "
                                             "VALUES (?, ?, ?, ?, ?) ON CONFLICT (cardno) DO NOTHING"))
                || !right.prepare(QStringLiteral("INSERT INTO rights (cardno, station_id, port, allowed) "
                                                 "VALUES (?, ?, ?, ?) ON CONFLICT DO NOTHING"))
                || !member.prepare(QStringLiteral("UPDATE cards SET timegrp = ? WHERE cardno = ? AND timegrp = 0 "
                                                  "AND NOT deleted"))) {
                // Names whichever of the three prepares failed.
                refused = errorOf(card.lastError().isValid() ? card : right.lastError().isValid() ? right : member);
                return false;
            }
            for (const QVariantList &c : *cards) {
                // When the site's workgroups win, the station's group ids mean nothing there, so
                // cards go up in no workgroup (0).
                const qint64 timegrp = brought ? c.at(12).toLongLong() : 0;
                // Column 2 is the photo, kept as a typed null when there is none; column 3,
                // OFFLINE, is stored as a boolean. ON CONFLICT DO NOTHING lets a card the site has
                // keep its data.
                if (!run(card, {c.at(0).toLongLong(), c.at(1).toString(),
                                c.at(2).isNull() ? QVariant(QMetaType(QMetaType::QByteArray)) : c.at(2).toByteArray(),
                                c.at(3).toInt() != 0, timegrp}))
                    return false;
                // A card that hit the conflict affects no row, so `added` counts only the cards
                // the site lacked.
                added += card.numRowsAffected() > 0 ? 1 : 0;
                // A card the site has already is in none of the site's (so far empty) workgroups.
                if (timegrp != 0 && !run(member, {timegrp, c.at(0).toLongLong()}))
                    return false;
                // COM1 to COM8 are columns 4 to 11, so port p reads column 3 + p: port 1 reads
                // column 4, COM1. A right the site has already keeps its value.
                for (int port = 1; port <= 8; ++port)
                    if (!run(right, {c.at(0).toLongLong(), m_stationId, port, c.at(3 + port).toInt() != 0}))
                        return false;
            }
            return db.commit();
        },
        &error);
    if (!ok) {
        // Undoes whatever the transaction did, whether a statement was refused, the call was cut,
        // or commit failed.
        db.rollback();
        // A cut's text comes first, then the server's refusal, then the connection's last error.
        return fail(!error.isEmpty() ? error : !refused.isEmpty() ? refused : db.lastError().text());
    }
    qCInfo(lcCentral).noquote() << "station" << m_stationId << "met site" << site << "and brought" << added
                                << "card(s) it lacked"
                                << (brought ? QStringLiteral("and its %1 workgroup(s)").arg(groups->size())
                                            : QStringLiteral("and takes the site's workgroups"));
    return true;
}

bool RightsFollower::follow()
{
    // The local database is opened on every pass.
    if (!openLocal())
        return false;
    QSqlDatabase local = m_local.db();
    QString localError;
    // The mark names the site, the station and the version of the changes last applied locally.
    const std::optional<CentralAppliedMark> stored = CentralApplied::read(local, &localError);
    if (!stored)
        return fail(QStringLiteral("cannot read which central changes are applied: ") + localError);
    const CentralAppliedMark mark = *stored;
    QSqlDatabase db = m_session.db();
    QSqlQuery q(db);
    q.setForwardOnly(true);
    QString error;
    QString refused;
    QString site;
    qint64 workgroupsFrom = 0;
    bool ok = m_session.guarded(
        [&] {
            // The schema's single row names the site and the version from which workgroups are
            // kept at the site.
            return q.exec(QStringLiteral("SELECT site::text, workgroups_from FROM punchkeep_schema WHERE id = 1"))
                   && q.next();
        },
        &error);
    if (!ok)
        return fail(error.isEmpty() ? errorOf(q) : error);
    site = q.value(0).toString();
    workgroupsFrom = q.value(1).toLongLong();
    q.finish();
    // A station that kept its workgroups on its own so far meets them as it would a new site.
    const bool meet = mark.site != site || mark.version < workgroupsFrom;
    // Another site or another slice of it: everything is taken afresh.
    const bool afresh = meet || mark.station != m_stationId;
    if (meet && !seed(site))
        return false;

    qint64 version = 0;
    QList<CentralCard> cards;
    QList<CentralRight> rights;
    QList<CentralWorkgroup> groups;
    QList<CentralTime> times;
    // From 0 every row comes back, tombstones included; otherwise only rows changed after the
    // mark.
    const qint64 from = afresh ? 0 : mark.version;
    ok = m_session.guarded(
        [&] {
            // One snapshot: the counter and the rows agree.
            if (!q.exec(QStringLiteral("BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY")))
                return false;
            if (!q.exec(QStringLiteral("SELECT version FROM change_counter WHERE id = 1")) || !q.next())
                return false;
            version = q.value(0).toLongLong();
            q.finish();
            // When nothing is newer than the mark, no row is read, but the snapshot is still
            // closed by the COMMIT below.
            if (version > from) {
                // `from` is a number formatted into the SQL text. ORDER BY version makes later
                // changes to the same row come later in the list, so they are applied last.
                if (!q.exec(QStringLiteral("SELECT cardno, name, photo, offline, deleted, timegrp FROM cards "
                                           "WHERE version > %1 ORDER BY version")
                                .arg(from)))
                    return false;
                while (q.next())
                    cards.append({q.value(0).toLongLong(), q.value(1).toString(), q.value(2).toByteArray(),
                                  q.value(3).toBool(), q.value(4).toBool(), q.value(5).toLongLong()});
                if (!q.exec(QStringLiteral("SELECT id, name, deleted FROM workgroups WHERE version > %1 "
                                           "ORDER BY version")
                                .arg(from)))
                    return false;
                while (q.next())
                    groups.append({q.value(0).toLongLong(), q.value(1).toString(), q.value(2).toBool()});
                if (!q.exec(QStringLiteral("SELECT id, workgroup_id, timefrom, timeto, descx, day, cardno, deleted "
                                           "FROM workgroup_times WHERE version > %1 ORDER BY version")
                                .arg(from)))
                    return false;
                while (q.next())
                    times.append({q.value(0).toLongLong(), q.value(1).toLongLong(), q.value(2), q.value(3),
                                  q.value(4).toString(), q.value(5).toInt(), q.value(6).toLongLong(),
                                  q.value(7).toBool()});
                QSqlQuery r(db);
                r.setForwardOnly(true);
                // Rights are read only for this station's id.
                r.prepare(QStringLiteral("SELECT cardno, port, allowed FROM rights "
                                         "WHERE station_id = ? AND version > ? ORDER BY version"));
                r.addBindValue(m_stationId);
                r.addBindValue(from);
                if (!r.exec()) {
                    refused = errorOf(r);
                    return false;
                }
                while (r.next())
                    rights.append({r.value(0).toLongLong(), r.value(1).toInt(), r.value(2).toBool()});
            }
            return q.exec(QStringLiteral("COMMIT"));
        },
        &error);
    if (!ok)
        return fail(!error.isEmpty() ? error : !refused.isEmpty() ? refused : errorOf(q));
    q.finish();
    // Nothing new and no fresh start: no local write and no applied signal.
    if (!afresh && version <= from)
        return true;

    // All in one local transaction with the mark, so a crash leaves either the
    // old state and mark or the new ones.
    QSqlQuery w(local);
    // Rolls back on a separate query, reports the failure to the owner through problem, and
    // records it as the reason for lose().
    auto failLocal = [&](const QSqlQuery &failed) {
        const QString why = errorOf(failed);
        QSqlQuery(local).exec(QStringLiteral("ROLLBACK"));
        Q_EMIT problem(QStringLiteral("cannot apply the central cards to the local table: ") + why);
        return fail(why);
    };
    // IMMEDIATE takes SQLite's write lock at the start, so the whole application runs without
    // another writer in between.
    if (!w.exec(QStringLiteral("BEGIN IMMEDIATE")))
        return failLocal(w);
    if (afresh) {
        // Only the site's cards stay, and only the rights it gives this station.
        if (!w.exec(QStringLiteral("CREATE TEMP TABLE IF NOT EXISTS central_cards (CARDNO INTEGER PRIMARY KEY)"))
            || !w.exec(QStringLiteral("DELETE FROM temp.central_cards")))
            return failLocal(w);
        // A fresh read starts from 0, so `cards` holds every card of the site; the live ones are
        // kept in the temp table.
        QSqlQuery keep(local);
        keep.prepare(QStringLiteral("INSERT OR IGNORE INTO temp.central_cards (CARDNO) VALUES (?)"));
        for (const CentralCard &c : cards) {
            if (c.deleted)
                continue;
            keep.addBindValue(c.cardNo);
            if (!keep.exec())
                return failLocal(keep);
        }
        // Cards the site does not have go, and every right is cleared; the rights read from 0 then
        // set this station's rights again.
        if (!w.exec(QStringLiteral("DELETE FROM staffs WHERE CARDNO NOT IN (SELECT CARDNO FROM temp.central_cards)"))
            || !w.exec(QStringLiteral("UPDATE staffs SET COM1 = 0, COM2 = 0, COM3 = 0, COM4 = 0, COM5 = 0, COM6 = 0, "
                                      "COM7 = 0, COM8 = 0"))
            // Only the site's workgroups stay, under the site's ids.
            || !w.exec(QStringLiteral("DELETE FROM timetbl")) || !w.exec(QStringLiteral("DELETE FROM idtbl")))
            return failLocal(w);
    }
    QSqlQuery upsert(local);
    QSqlQuery remove(local);
    upsert.prepare(QStringLiteral("INSERT INTO staffs (CARDNO, NAME, PHOTO, OFFLINE, TIMEGRP) VALUES (?, ?, ?, ?, ?) "
                                  "ON CONFLICT (CARDNO) DO UPDATE SET NAME = excluded.NAME, PHOTO = excluded.PHOTO, "
                                  "OFFLINE = excluded.OFFLINE, TIMEGRP = excluded.TIMEGRP"));
    remove.prepare(QStringLiteral("DELETE FROM staffs WHERE CARDNO = ?"));
    // Changes are applied in version order; a tombstoned card is deleted locally.
    for (const CentralCard &c : cards) {
        if (c.deleted) {
            remove.addBindValue(c.cardNo);
            if (!remove.exec())
                return failLocal(remove);
            continue;
        }
        upsert.addBindValue(c.cardNo);
        // Names longer than the local column allows are cut to StaffNameLength characters.
        upsert.addBindValue(c.name.left(StaffNameLength));
        // An empty photo is stored as null.
        upsert.addBindValue(c.photo.isEmpty() ? QVariant(QMetaType(QMetaType::QByteArray)) : c.photo);
        upsert.addBindValue(c.offline ? 1 : 0);
        upsert.addBindValue(c.timegrp);
        if (!upsert.exec())
            return failLocal(upsert);
    }
    // Local ids are the site's ids, so reports and schedules name the same rows everywhere.
    QSqlQuery putGroup(local);
    QSqlQuery dropGroup(local);
    QSqlQuery putTime(local);
    QSqlQuery dropTime(local);
    putGroup.prepare(QStringLiteral("INSERT OR REPLACE INTO idtbl (id, descx) VALUES (?, ?)"));
    dropGroup.prepare(QStringLiteral("DELETE FROM idtbl WHERE id = ?"));
    putTime.prepare(QStringLiteral("INSERT OR REPLACE INTO timetbl (rowid, id, timefrom, timeto, descx, day, cardno) "
                                   "VALUES (?, ?, ?, ?, ?, ?, ?)"));
    dropTime.prepare(QStringLiteral("DELETE FROM timetbl WHERE rowid = ?"));
    for (const CentralWorkgroup &g : groups) {
        // A tombstone uses the delete, which binds only the id; a live row replaces any row with
        // that id.
        QSqlQuery &query = g.deleted ? dropGroup : putGroup;
        query.addBindValue(g.id);
        if (!g.deleted)
            query.addBindValue(g.name);
        if (!query.exec())
            return failLocal(query);
    }
    for (const CentralTime &t : times) {
        // Same as for workgroups: a tombstone binds only the rowid, a live row binds all seven
        // values.
        QSqlQuery &query = t.deleted ? dropTime : putTime;
        query.addBindValue(t.id);
        if (!t.deleted) {
            query.addBindValue(t.workgroupId);
            query.addBindValue(nullableText(t.timeFrom));
            query.addBindValue(nullableText(t.timeTo));
            query.addBindValue(t.description);
            query.addBindValue(t.day);
            query.addBindValue(t.cardNo);
        }
        if (!query.exec())
            return failLocal(query);
    }
    // A column name cannot be bound, so each of the eight ports gets its own prepared UPDATE.
    std::array<QSqlQuery, 8> setRight{QSqlQuery(local), QSqlQuery(local), QSqlQuery(local), QSqlQuery(local),
                                      QSqlQuery(local), QSqlQuery(local), QSqlQuery(local), QSqlQuery(local)};
    for (int port = 1; port <= 8; ++port)
        setRight[port - 1].prepare(QStringLiteral("UPDATE staffs SET COM%1 = ? WHERE CARDNO = ?").arg(port));
    for (const CentralRight &r : rights) {
        // Rights for ports outside 1 to 8 have no local column and are skipped.
        if (r.port < 1 || r.port > 8)
            continue;
        QSqlQuery &set = setRight[r.port - 1];
        set.addBindValue(r.allowed ? 1 : 0);
        set.addBindValue(r.cardNo);
        if (!set.exec())
            return failLocal(set);
    }
    // The new mark is written inside the same transaction, so it is committed together with the
    // rows it describes.
    if (!CentralApplied::write(local, {site, m_stationId, version}, &localError)) {
        QSqlQuery(local).exec(QStringLiteral("ROLLBACK"));
        return fail(localError);
    }
    if (!w.exec(QStringLiteral("COMMIT")))
        return failLocal(w);
    qCInfo(lcCentral).noquote() << QStringLiteral("cards and rights up to version %1 applied: %2 card change(s), "
                                                  "%3 right change(s), %4 workgroup change(s)%5")
                                       .arg(version)
                                       .arg(cards.size())
                                       .arg(rights.size())
                                       .arg(groups.size() + times.size())
                                       .arg(afresh ? QStringLiteral(", taken afresh") : QString());
    // Reports how many card and right changes were applied and the version now reached.
    Q_EMIT applied(int(cards.size()), int(rights.size()), version);
    return true;
}
