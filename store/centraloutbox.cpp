/*
 * Keeps the outbox of recorder changes and the single central_link row (ID 1) that holds the
 * file's epoch and the forwarding flag. Every write starts with begin(), which takes the write
 * lock at once, and ends in commit() or in fail() with a rollback. Reads run outside any
 * transaction through singleValue() or next(). Every public call clears m_error first, directly or
 * through begin(), so errorString() speaks only of that call.
 */
#include "centraloutbox.h"

#include "recordertable.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QUuid>
#include <QVariant>

bool CentralOutbox::begin()
{
    m_error.clear();
    QSqlQuery q(m_db);
    // A deferred transaction that reads first cannot take the write lock once
    // another connection has written; the busy timeout only helps before.
    if (!q.exec(QStringLiteral("BEGIN IMMEDIATE")))
        return fail(q.lastError().text(), false);
    return true;
}

bool CentralOutbox::commit()
{
    QSqlQuery q(m_db);
    if (!q.exec(QStringLiteral("COMMIT")))
        return fail(q.lastError().text(), true);
    return true;
}

// Always returns false so callers can end with return fail(...). An empty driver reason is
// replaced, so a failure through here never leaves errorString() empty. The ROLLBACK's own result
// is ignored.
bool CentralOutbox::fail(const QString &reason, bool rollback)
{
    m_error = reason.isEmpty() ? QStringLiteral("unknown database error") : reason;
    if (rollback)
        QSqlQuery(m_db).exec(QStringLiteral("ROLLBACK"));
    return false;
}

// Gives the first column of the first row as an integer. No row counts as a failure, named as the
// missing central_link row.
std::optional<qint64> CentralOutbox::singleValue(const QString &sql)
{
    QSqlQuery q(m_db);
    if (!q.exec(sql)) {
        m_error = q.lastError().text();
        return std::nullopt;
    }
    if (!q.next()) {
        m_error = QStringLiteral("the central link row is missing");
        return std::nullopt;
    }
    const qint64 value = q.value(0).toLongLong();
    q.finish();
    return value;
}

// Reads first without a transaction, so an existing epoch costs no lock. Only a missing or empty
// epoch leads to the write path below.
QString CentralOutbox::epoch()
{
    m_error.clear();
    const QString read = QStringLiteral("SELECT EPOCH FROM central_link WHERE ID = 1");
    {
        QSqlQuery q(m_db);
        if (!q.exec(read)) {
            m_error = q.lastError().text();
            return QString();
        }
        if (q.next() && !q.value(0).isNull() && !q.value(0).toString().isEmpty())
            return q.value(0).toString();
    }
    if (!begin())
        return QString();
    QSqlQuery q(m_db);
    // Set only where none is: another connection may have made it meanwhile.
    q.prepare(QStringLiteral("UPDATE central_link SET EPOCH = ? WHERE ID = 1 AND (EPOCH IS NULL OR EPOCH = '')"));
    q.addBindValue(QUuid::createUuid().toString(QUuid::WithoutBraces));
    if (!q.exec()) {
        fail(q.lastError().text(), true);
        return QString();
    }
    QString epoch;
    // Reads again inside the same transaction. If another connection set the epoch first, the
    // UPDATE changed nothing, and this returns theirs.
    if (!q.exec(read) || !q.next()) {
        fail(q.lastError().isValid() ? q.lastError().text() : QStringLiteral("the central link row is missing"), true);
        return QString();
    }
    epoch = q.value(0).toString();
    q.finish();
    return commit() ? epoch : QString();
}

qint64 CentralOutbox::highestId()
{
    m_error.clear();
    // AUTOINCREMENT keeps the last id given in sqlite_sequence, also once the entry is gone.
    const std::optional<qint64> given =
        singleValue(QStringLiteral("SELECT coalesce(max(seq), 0) FROM sqlite_sequence WHERE name = 'outbox'"));
    // Gives -1 when the query fails. A file that never had an entry gives 0 through coalesce.
    return given.value_or(-1);
}

// Unlike epoch(), this overwrites whatever epoch is there and leaves the outbox as it is.
QString CentralOutbox::renewEpoch()
{
    m_error.clear();
    if (!begin())
        return QString();
    QSqlQuery q(m_db);
    const QString epoch = QUuid::createUuid().toString(QUuid::WithoutBraces);
    q.prepare(QStringLiteral("UPDATE central_link SET EPOCH = ? WHERE ID = 1"));
    q.addBindValue(epoch);
    if (!q.exec()) {
        fail(q.lastError().text(), true);
        return QString();
    }
    return commit() ? epoch : QString();
}

bool CentralOutbox::forwarding()
{
    m_error.clear();
    // A failed read gives 0 through value_or, so the flag reads as off; only errorString() tells
    // this from a real off.
    return singleValue(QStringLiteral("SELECT FORWARDING FROM central_link WHERE ID = 1")).value_or(0) != 0;
}

bool CentralOutbox::setForwarding(bool on)
{
    if (!begin())
        return false;
    QSqlQuery q(m_db);
    if (!q.exec(QStringLiteral("SELECT FORWARDING FROM central_link WHERE ID = 1")))
        return fail(q.lastError().text(), true);
    if (!q.next())
        return fail(QStringLiteral("the central link row is missing"), true);
    const bool was = q.value(0).toLongLong() != 0;
    q.finish();
    // There is nothing to change, yet it still commits so the write lock is released.
    if (was == on)
        return commit();
    // The earlier history goes first, in the order it was stored; whatever
    // waited from an earlier time on is in it already.
    const QStringList steps = on
        ? QStringList{QStringLiteral("DELETE FROM outbox"),
                      QStringLiteral("INSERT INTO outbox (OP, SEQ) SELECT 1, SEQ FROM recorder ORDER BY SEQ"),
                      QStringLiteral("UPDATE central_link SET FORWARDING = 1 WHERE ID = 1")}
        : QStringList{QStringLiteral("DELETE FROM outbox"), QStringLiteral("UPDATE central_link SET FORWARDING = 0 WHERE ID = 1")};
    // The steps run in order in one transaction, and the first failure rolls all of them back,
    // flag included. For example, turning on with recorder SEQs 5, 7 and 9 empties the outbox,
    // then adds three Insert entries in that order; their ids continue above any given before.
    for (const QString &step : steps) {
        if (!q.exec(step))
            return fail(q.lastError().text(), true);
    }
    return commit();
}

qint64 CentralOutbox::waiting()
{
    m_error.clear();
    return singleValue(QStringLiteral("SELECT count(*) FROM outbox")).value_or(-1);
}

qint64 CentralOutbox::lastId()
{
    m_error.clear();
    return singleValue(QStringLiteral("SELECT coalesce(max(ID), 0) FROM outbox")).value_or(-1);
}

QList<OutboxEntry> CentralOutbox::next(qint64 afterId, int limit)
{
    m_error.clear();
    QList<OutboxEntry> entries;
    // A limit of 0 or less returns empty without touching the database, so errorString() stays
    // empty.
    if (limit <= 0)
        return entries;
    QSqlQuery q(m_db);
    q.setForwardOnly(true);
    // The LEFT JOIN keeps entries whose recorder row is gone. r.SEQ is then NULL and row stays
    // empty, while seq keeps the outbox's SEQ.
    q.prepare(QStringLiteral("SELECT o.ID, o.OP, o.SEQ, r.SEQ, r.SYSTIME, r.SITE, r.MAKER, r.CARDNO, r.MODE, r.READER, r.LOCK "
                             "FROM outbox o LEFT JOIN recorder r ON r.SEQ = o.SEQ "
                             "WHERE o.ID > ? ORDER BY o.ID LIMIT ?"));
    q.addBindValue(afterId);
    q.addBindValue(limit);
    if (!q.exec()) {
        m_error = q.lastError().text();
        return entries;
    }
    while (q.next()) {
        OutboxEntry e;
        e.id = q.value(0).toLongLong();
        e.op = q.value(1).toInt();
        e.seq = q.value(2).toLongLong();
        if (!q.value(3).isNull())
            e.row = RecorderTable::fromColumns(q.value(3).toLongLong(), q.value(4).toString(), q.value(5),
                                               q.value(6).toInt(), q.value(7).toInt(), q.value(8).toInt(),
                                               q.value(9).toInt(), q.value(10).toInt());
        entries << e;
    }
    // An error while stepping drops what was already read, so a partial batch is never returned as
    // if complete.
    if (q.lastError().isValid()) {
        m_error = q.lastError().text();
        entries.clear();
    }
    q.finish();
    return entries;
}

bool CentralOutbox::discardUpTo(qint64 id)
{
    if (!begin())
        return false;
    QSqlQuery q(m_db);
    // Deletes by id, not by count. Passing the last id of a batch removes that batch and every
    // older entry.
    q.prepare(QStringLiteral("DELETE FROM outbox WHERE ID <= ?"));
    q.addBindValue(id);
    if (!q.exec())
        return fail(q.lastError().text(), true);
    return commit();
}
