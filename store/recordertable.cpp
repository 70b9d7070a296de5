/*
 * Wraps table recorder of swipes. It offers single-row reads, an insert and a lock update that
 * reuse prepared statements kept in the object, and a bulk delete that works around the database's
 * row-counter and outbox triggers. A failing call stores the driver's error text in m_error and
 * returns an empty or false result. A query that only finds nothing leaves m_error as it was.
 */
#include "recordertable.h"

#include "schemaversion.h"
#include "timetext.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

namespace {
// Every SELECT shares this list, so rowOf can read the columns by position 0 to 7.
const QString kColumns = QStringLiteral("SEQ, SYSTIME, SITE, MAKER, CARDNO, MODE, READER, LOCK");

SwipeRow rowOf(const QSqlQuery &q)
{
    return RecorderTable::fromColumns(q.value(0).toLongLong(), q.value(1).toString(), q.value(2),
                                      q.value(3).toInt(), q.value(4).toInt(), q.value(5).toInt(),
                                      q.value(6).toInt(), q.value(7).toInt());
}
} // namespace

SwipeRow RecorderTable::fromColumns(qint64 seq, const QString &time, const QVariant &site, int maker,
                                    int cardNo, int mode, int reader, int lock)
{
    SwipeRow r;
    r.seq = seq;
    r.time = FromDbTime(time);
    // A NULL SITE leaves r.site empty rather than 0.
    if (!site.isNull())
        r.site = site.toInt();
    r.maker = maker;
    r.cardNo = cardNo;
    r.mode = mode;
    r.reader = reader;
    r.lock = lock;
    return r;
}

qint64 RecorderTable::count() const
{
    QSqlQuery q(m_db);
    // A negative count can only come from a counter another tool broke; the
    // station's own connection mends that at open, a read-only one counts instead.
    if (q.exec(QStringLiteral("SELECT RECORDS FROM recorder_count WHERE ID = 1")) && q.next() && q.value(0).toLongLong() >= 0)
        return q.value(0).toLongLong();
    // A file opened read-only may not have been upgraded to keep the counter yet.
    if (!q.exec(QStringLiteral("SELECT count(*) FROM recorder")) || !q.next()) {
        m_error = q.lastError().text();
        // On failure this returns 0, which a caller can tell from an empty table only through
        // errorString.
        return 0;
    }
    return q.value(0).toLongLong();
}

std::optional<SwipeRow> RecorderTable::newest() const
{
    QSqlQuery q(m_db);
    // Rows with the same SYSTIME are ordered by SEQ, so the later insert wins a tie.
    if (!q.exec(QStringLiteral("SELECT %1 FROM recorder ORDER BY SYSTIME DESC, SEQ DESC LIMIT 1").arg(kColumns))) {
        m_error = q.lastError().text();
        return std::nullopt;
    }
    if (!q.next())
        return std::nullopt;
    return rowOf(q);
}

std::optional<SwipeRow> RecorderTable::bySeq(qint64 seq) const
{
    QSqlQuery q(m_db);
    q.prepare(QStringLiteral("SELECT %1 FROM recorder WHERE SEQ = ?").arg(kColumns));
    q.addBindValue(seq);
    if (!q.exec()) {
        m_error = q.lastError().text();
        return std::nullopt;
    }
    if (!q.next())
        return std::nullopt;
    return rowOf(q);
}

QSqlQuery *RecorderTable::prepared(std::optional<QSqlQuery> &slot, const QString &sql)
{
    if (!slot) {
        slot.emplace(m_db);
        if (!slot->prepare(sql)) {
            m_error = slot->lastError().text();
            slot.reset(); // compiled again next time
            return nullptr;
        }
    }
    return &*slot;
}

std::optional<qint64> RecorderTable::append(const SwipeRow &row)
{
    QSqlQuery *prepared = this->prepared(m_append, QStringLiteral("INSERT INTO recorder (SYSTIME, SITE, MAKER, CARDNO, "
                                                                  "MODE, READER, LOCK) VALUES (?, ?, ?, ?, ?, ?, ?)"));
    if (!prepared)
        return std::nullopt;
    QSqlQuery &q = *prepared;
    q.bindValue(0, ToDbTime(row.time));
    // A missing site is bound as a NULL of integer type.
    q.bindValue(1, row.site ? QVariant(*row.site) : QVariant(QMetaType(QMetaType::Int)));
    q.bindValue(2, row.maker);
    q.bindValue(3, row.cardNo);
    q.bindValue(4, row.mode);
    q.bindValue(5, row.reader);
    q.bindValue(6, row.lock);
    if (!q.exec()) {
        m_error = q.lastError().text();
        return std::nullopt;
    }
    // The new SEQ comes from the driver's last insert id.
    return q.lastInsertId().toLongLong();
}

bool RecorderTable::setLock(qint64 seq, int lock)
{
    QSqlQuery *prepared = this->prepared(m_setLock, QStringLiteral("UPDATE recorder SET LOCK = ? WHERE SEQ = ?"));
    if (!prepared)
        return false;
    QSqlQuery &q = *prepared;
    q.bindValue(0, lock);
    q.bindValue(1, seq);
    if (!q.exec()) {
        m_error = q.lastError().text();
        return false;
    }
    // Returns false both when the statement fails and when no row has that SEQ; only the first
    // case sets errorString.
    return q.numRowsAffected() == 1;
}

bool RecorderTable::remove(qint64 seq)
{
    QSqlQuery q(m_db);
    q.prepare(QStringLiteral("DELETE FROM recorder WHERE SEQ = ?"));
    q.addBindValue(seq);
    if (!q.exec()) {
        m_error = q.lastError().text();
        return false;
    }
    // As with setLock, a SEQ with no row returns false without an error text.
    return q.numRowsAffected() == 1;
}

std::optional<qint64> RecorderTable::removeBefore(const QString &limit, qint64 *kept)
{
    if (kept)
        *kept = 0;
    // Counting a million deletes one by one costs more than the deletes, and
    // keeps SQLite from emptying the table in one step: the count is settled
    // once instead, all inside one savepoint so that it stays exact. The
    // outbox's delete trigger is set aside for the same reason; its notes are
    // written in one statement instead.
    QSqlQuery q(m_db);
    // Each probe only decides whether its step runs, and a failed probe counts as absent. finish
    // frees the query before the next exec.
    const bool counted = q.exec(QStringLiteral("SELECT 1 FROM recorder_count"));
    q.finish();
    const bool noted = q.exec(QStringLiteral("SELECT 1 FROM sqlite_master WHERE type = 'trigger' "
                                             "AND name = 'recorder_outbox_delete'"))
        && q.next();
    q.finish();
    const bool forwarding = q.exec(QStringLiteral("SELECT FORWARDING FROM central_link WHERE ID = 1")) && q.next()
        && q.value(0).toLongLong() != 0;
    q.finish();
    const auto fail = [&](const QSqlQuery &failed) -> std::optional<qint64> {
        m_error = failed.lastError().text();
        // Rolling back to the savepoint also brings back the dropped triggers, because SQLite
        // keeps schema changes inside the transaction. The savepoint is then released.
        QSqlQuery(m_db).exec(QStringLiteral("ROLLBACK TO recorder_bulk_delete"));
        QSqlQuery(m_db).exec(QStringLiteral("RELEASE recorder_bulk_delete"));
        return std::nullopt;
    };
    if (!q.exec(QStringLiteral("SAVEPOINT recorder_bulk_delete"))) {
        m_error = q.lastError().text();
        return std::nullopt;
    }
    // With the per-row delete triggers dropped, the single DELETE below makes neither a counter
    // update nor an outbox note for each row.
    if (counted && !q.exec(QStringLiteral("DROP TRIGGER IF EXISTS recorder_count_delete")))
        return fail(q);
    if (noted && !q.exec(QStringLiteral("DROP TRIGGER IF EXISTS recorder_outbox_delete")))
        return fail(q);
    QStringList conditions;
    if (!limit.isNull())
        conditions << QStringLiteral("SYSTIME < :limit");
    if (forwarding) {
        // A row still waiting to go up stays until the central server has it;
        // the notes of this erase are left out, they are written first.
        if (!q.exec(QStringLiteral("SELECT coalesce(max(ID), 0) FROM outbox")) || !q.next())
            return fail(q);
        // This is read before the erase writes its own notes. Only entries already waiting protect
        // a row, since the new delete notes get higher IDs.
        const qint64 lastWaiting = q.value(0).toLongLong();
        q.finish();
        conditions << QStringLiteral("SEQ NOT IN (SELECT SEQ FROM outbox WHERE ID <= %1)").arg(lastWaiting);
    }
    const QString where = conditions.isEmpty() ? QString() : QStringLiteral(" WHERE ") + conditions.join(QStringLiteral(" AND "));
    const auto run = [&](const QString &sql) {
        q.prepare(sql + where);
        if (!limit.isNull())
            q.bindValue(QStringLiteral(":limit"), limit);
        return q.exec();
    };
    // This runs with the same WHERE as the delete, so exactly the rows about to go get an OP 3
    // note, and they get it before they vanish.
    if (forwarding && !run(QStringLiteral("INSERT INTO outbox (OP, SEQ) SELECT 3, SEQ FROM recorder")))
        return fail(q);
    if (!run(QStringLiteral("DELETE FROM recorder")))
        return fail(q);
    // Read straight after the DELETE, before another statement replaces the affected-row count.
    const qint64 erased = q.numRowsAffected();
    if (counted) {
        q.prepare(QStringLiteral("UPDATE recorder_count SET RECORDS = RECORDS - ? WHERE ID = 1"));
        q.addBindValue(erased);
        // The counter drops by the whole erase at once. The per-row trigger is then recreated from
        // the same text the schema check compares against.
        if (!q.exec() || !q.exec(QString::fromLatin1(SchemaVersion::CountDeletesTrigger())))
            return fail(q);
    }
    if (noted && !q.exec(QString::fromLatin1(SchemaVersion::OutboxDeletesTrigger())))
        return fail(q);
    // kept is filled only while forwarding; otherwise it stays 0.
    if (forwarding && kept) {
        // What is left in the range is what waits.
        q.prepare(QStringLiteral("SELECT count(*) FROM recorder")
                  + (limit.isNull() ? QString() : QStringLiteral(" WHERE SYSTIME < :limit")));
        if (!limit.isNull())
            q.bindValue(QStringLiteral(":limit"), limit);
        if (!q.exec() || !q.next())
            return fail(q);
        *kept = q.value(0).toLongLong();
        q.finish();
    }
    if (!q.exec(QStringLiteral("RELEASE recorder_bulk_delete")))
        return fail(q);
    // erased counts recorder rows only, not the outbox notes written for them.
    return erased;
}
