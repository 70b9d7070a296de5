#include "rightsfollower.h"

#include "centralapplied.h"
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

QString errorOf(const QSqlQuery &q)
{
    const QSqlError e = q.lastError();
    return e.databaseText().trimmed().isEmpty() ? e.text() : e.databaseText().trimmed();
}

const QString NotificationChannel = QStringLiteral("punchkeep_cards");

struct CentralCard
{
    qint64 cardNo = 0;
    QString name;
    QByteArray photo;
    bool offline = false;
    bool deleted = false;
};

struct CentralRight
{
    qint64 cardNo = 0;
    int port = 0;
    bool allowed = false;
};

} // namespace

RightsFollower::RightsFollower(CentralConnInfo info, QString stationId, QString systemPath)
    : m_stationId(std::move(stationId))
    , m_sysPath(std::move(systemPath))
    , m_local(QStringLiteral("central-follower-src-%1").arg(quintptr(this), 0, 16), m_sysPath,
              DatabaseFile::Kind::System)
    , m_session(std::move(info), QStringLiteral("central-follower-%1").arg(quintptr(this), 0, 16))
{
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
    YieldToTheDoor();
    m_timer.start(0);
}

void RightsFollower::stop()
{
    m_stopped = true;
    m_timer.stop();
    m_session.close();
    m_local.close();
}

void RightsFollower::pollNow()
{
    if (!m_stopped && m_connected)
        m_timer.start(0);
}

bool RightsFollower::fail(const QString &reason)
{
    m_failure = reason;
    return false;
}

void RightsFollower::lose()
{
    m_session.close();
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
    int nextMs = PollMs;
    if (!m_session.isOpen()) {
        if (connectServer()) {
            m_retryMs = 0;
            m_connected = true;
            m_lastReason.clear();
            Q_EMIT connectedChanged(true, QString());
        } else {
            lose();
            m_retryMs = m_retryMs == 0 ? 500 : qMin(m_retryMs * 2, MaxRetryMs);
            nextMs = m_retryMs;
        }
    }
    // Right after a connect too: what changed while it was down is learnt now.
    if (m_session.isOpen() && !follow()) {
        lose();
        nextMs = 500;
    }
    if (!m_stopped)
        m_timer.start(nextMs);
}

bool RightsFollower::openLocal()
{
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
    if (!m_session.guarded([&] { return bool(schema = CentralSchema::ensure(db)); }, &error))
        return fail(schema ? error : schema.errorString());
    QSqlDriver *driver = db.driver();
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
    // lacks, with its own rights on them; a card the site has wins.
    QSqlDatabase local = m_local.db();
    QSqlQuery rows(local);
    rows.setForwardOnly(true);
    if (!rows.exec(QStringLiteral("SELECT CARDNO, NAME, PHOTO, OFFLINE, COM1, COM2, COM3, COM4, COM5, COM6, COM7, COM8 "
                                  "FROM staffs")))
        return fail(errorOf(rows));
    QList<QVariantList> cards;
    while (rows.next()) {
        QVariantList card;
        for (int i = 0; i < 12; ++i)
            card << rows.value(i);
        cards << card;
    }
    rows.finish();
    if (cards.isEmpty())
        return true;
    QSqlDatabase db = m_session.db();
    QString error;
    QString refused;
    int added = 0;
    const bool ok = m_session.guarded(
        [&] {
            if (!db.transaction())
                return false;
            QSqlQuery card(db);
            QSqlQuery right(db);
            if (!card.prepare(QStringLiteral("INSERT INTO cards (cardno, name, photo, offline) VALUES (?, ?, ?, ?) "
                                             "ON CONFLICT (cardno) DO NOTHING"))
                || !right.prepare(QStringLiteral("INSERT INTO rights (cardno, station_id, port, allowed) "
                                                 "VALUES (?, ?, ?, ?) ON CONFLICT DO NOTHING"))) {
                refused = errorOf(card.lastError().isValid() ? card : right);
                return false;
            }
            for (const QVariantList &c : cards) {
                card.addBindValue(c.at(0).toLongLong());
                card.addBindValue(c.at(1).toString());
                card.addBindValue(c.at(2).isNull() ? QVariant(QMetaType(QMetaType::QByteArray)) : c.at(2).toByteArray());
                card.addBindValue(c.at(3).toInt() != 0);
                if (!card.exec()) {
                    refused = errorOf(card);
                    return false;
                }
                added += card.numRowsAffected() > 0 ? 1 : 0;
                for (int port = 1; port <= 8; ++port) {
                    right.addBindValue(c.at(0).toLongLong());
                    right.addBindValue(m_stationId);
                    right.addBindValue(port);
                    right.addBindValue(c.at(3 + port).toInt() != 0);
                    if (!right.exec()) {
                        refused = errorOf(right);
                        return false;
                    }
                }
            }
            return db.commit();
        },
        &error);
    if (!ok) {
        db.rollback();
        return fail(!error.isEmpty() ? error : !refused.isEmpty() ? refused : db.lastError().text());
    }
    qCInfo(lcCentral).noquote() << "station" << m_stationId << "met site" << site << "and brought" << added
                                << "card(s) it lacked";
    return true;
}

bool RightsFollower::follow()
{
    if (!openLocal())
        return false;
    QSqlDatabase local = m_local.db();
    QString localError;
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
    bool ok = m_session.guarded(
        [&] { return q.exec(QStringLiteral("SELECT site::text FROM punchkeep_schema WHERE id = 1")) && q.next(); }, &error);
    if (!ok)
        return fail(error.isEmpty() ? errorOf(q) : error);
    site = q.value(0).toString();
    q.finish();
    // Another site or another slice of it: everything is taken afresh.
    const bool afresh = mark.site != site || mark.station != m_stationId;
    if (mark.site != site && !seed(site))
        return false;

    qint64 version = 0;
    QList<CentralCard> cards;
    QList<CentralRight> rights;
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
            if (version > from) {
                if (!q.exec(QStringLiteral("SELECT cardno, name, photo, offline, deleted FROM cards "
                                           "WHERE version > %1 ORDER BY version")
                                .arg(from)))
                    return false;
                while (q.next())
                    cards.append({q.value(0).toLongLong(), q.value(1).toString(), q.value(2).toByteArray(),
                                  q.value(3).toBool(), q.value(4).toBool()});
                QSqlQuery r(db);
                r.setForwardOnly(true);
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
    if (!afresh && version <= from)
        return true;

    // All in one local transaction with the mark, so a crash leaves either the
    // old state and mark or the new ones.
    QSqlQuery w(local);
    auto failLocal = [&](const QSqlQuery &failed) {
        const QString why = errorOf(failed);
        QSqlQuery(local).exec(QStringLiteral("ROLLBACK"));
        Q_EMIT problem(QStringLiteral("cannot apply the central cards to the local table: ") + why);
        return fail(why);
    };
    if (!w.exec(QStringLiteral("BEGIN IMMEDIATE")))
        return failLocal(w);
    if (afresh) {
        // Only the site's cards stay, and only the rights it gives this station.
        if (!w.exec(QStringLiteral("CREATE TEMP TABLE IF NOT EXISTS central_cards (CARDNO INTEGER PRIMARY KEY)"))
            || !w.exec(QStringLiteral("DELETE FROM temp.central_cards")))
            return failLocal(w);
        QSqlQuery keep(local);
        keep.prepare(QStringLiteral("INSERT OR IGNORE INTO temp.central_cards (CARDNO) VALUES (?)"));
        for (const CentralCard &c : cards) {
            if (c.deleted)
                continue;
            keep.addBindValue(c.cardNo);
            if (!keep.exec())
                return failLocal(keep);
        }
        if (!w.exec(QStringLiteral("DELETE FROM staffs WHERE CARDNO NOT IN (SELECT CARDNO FROM temp.central_cards)"))
            || !w.exec(QStringLiteral("UPDATE staffs SET COM1 = 0, COM2 = 0, COM3 = 0, COM4 = 0, COM5 = 0, COM6 = 0, "
                                      "COM7 = 0, COM8 = 0")))
            return failLocal(w);
    }
    QSqlQuery upsert(local);
    QSqlQuery remove(local);
    upsert.prepare(QStringLiteral("INSERT INTO staffs (CARDNO, NAME, PHOTO, OFFLINE) VALUES (?, ?, ?, ?) "
                                  "ON CONFLICT (CARDNO) DO UPDATE SET NAME = excluded.NAME, PHOTO = excluded.PHOTO, "
                                  "OFFLINE = excluded.OFFLINE"));
    remove.prepare(QStringLiteral("DELETE FROM staffs WHERE CARDNO = ?"));
    for (const CentralCard &c : cards) {
        if (c.deleted) {
            remove.addBindValue(c.cardNo);
            if (!remove.exec())
                return failLocal(remove);
            continue;
        }
        upsert.addBindValue(c.cardNo);
        upsert.addBindValue(c.name.left(StaffNameLength));
        upsert.addBindValue(c.photo.isEmpty() ? QVariant(QMetaType(QMetaType::QByteArray)) : c.photo);
        upsert.addBindValue(c.offline ? 1 : 0);
        if (!upsert.exec())
            return failLocal(upsert);
    }
    std::array<QSqlQuery, 8> setRight{QSqlQuery(local), QSqlQuery(local), QSqlQuery(local), QSqlQuery(local),
                                      QSqlQuery(local), QSqlQuery(local), QSqlQuery(local), QSqlQuery(local)};
    for (int port = 1; port <= 8; ++port)
        setRight[port - 1].prepare(QStringLiteral("UPDATE staffs SET COM%1 = ? WHERE CARDNO = ?").arg(port));
    for (const CentralRight &r : rights) {
        if (r.port < 1 || r.port > 8)
            continue;
        QSqlQuery &set = setRight[r.port - 1];
        set.addBindValue(r.allowed ? 1 : 0);
        set.addBindValue(r.cardNo);
        if (!set.exec())
            return failLocal(set);
    }
    if (!CentralApplied::write(local, {site, m_stationId, version}, &localError)) {
        QSqlQuery(local).exec(QStringLiteral("ROLLBACK"));
        return fail(localError);
    }
    if (!w.exec(QStringLiteral("COMMIT")))
        return failLocal(w);
    qCInfo(lcCentral).noquote() << QStringLiteral("cards and rights up to version %1 applied: %2 card change(s), "
                                                  "%3 right change(s)%4")
                                       .arg(version)
                                       .arg(cards.size())
                                       .arg(rights.size())
                                       .arg(afresh ? QStringLiteral(", taken afresh") : QString());
    Q_EMIT applied(int(cards.size()), int(rights.size()), version);
    return true;
}
