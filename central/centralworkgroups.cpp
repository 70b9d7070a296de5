/*
 * Writes workgroups, their sessions and holidays, and card membership to the central PostgreSQL
 * server. Each public method hands RunCentralCall a lambda that runs its statements on the server
 * connection and returns false with a reason in `error` on refusal. Writes that need a live
 * workgroup first take a share lock on its row through lockLiveWorkgroup. Ids of new rows come
 * back through RETURNING and are copied out only when the reply is ok. Updates compare old and new
 * values so an unchanged row is not rewritten.
 */
#include "centralworkgroups.h"

#include <QSqlQuery>
#include <QStringList>

#include <memory>

namespace {

// Runs `sql` with `values`; on failure false with the server's reason.
bool run(QSqlQuery &q, const QString &sql, const QVariantList &values, QString *error)
{
    // Binding is positional, so `values` must list one entry per '?' in `sql`, in order.
    if (!q.prepare(sql)) {
        *error = CentralErrorText(q.lastError());
        return false;
    }
    for (const QVariant &v : values)
        q.addBindValue(v);
    if (q.exec())
        return true;
    *error = CentralErrorText(q.lastError());
    return false;
}

// Holds the workgroup's row until the end of the transaction, so a removal
// made meanwhile cannot leave a live session under a tombstone.
bool lockLiveWorkgroup(QSqlDatabase &db, qint64 id, QString *error)
{
    QSqlQuery q(db);
    // FOR SHARE conflicts with UPDATE and DELETE of the row, so a removal from another station
    // waits until this transaction ends; a tombstoned or missing row returns no row at all.
    if (!run(q, QStringLiteral("SELECT 1 FROM workgroups WHERE id = ? AND NOT deleted FOR SHARE"), {id}, error))
        return false;
    if (q.next())
        return true;
    *error = QStringLiteral("workgroup %1 is not there (removed at another station?)").arg(id);
    return false;
}

// An INSERT ... RETURNING id: lastInsertId() could name a row a trigger wrote.
bool insertReturningId(QSqlDatabase &db, const QString &sql, const QVariantList &values, qint64 *id, QString *error)
{
    QSqlQuery q(db);
    if (!run(q, sql, values, error))
        return false;
    // RETURNING yields exactly one row per inserted row, so no row here means nothing came back.
    if (!q.next()) {
        *error = QStringLiteral("no id came back for the new row");
        return false;
    }
    *id = q.value(0).toLongLong();
    return true;
}

QVariant text(const QVariant &value)
{
    // A null value stays null but typed as text, so the bound parameter is a text null; anything
    // else is bound as its string form.
    return value.isNull() ? QVariant(QMetaType::fromType<QString>()) : QVariant(value.toString());
}

} // namespace

CentralWorkgroups::CentralWorkgroups(CentralConnInfo server, int deadlineMs)
    : m_server(std::move(server))
    , m_deadlineMs(deadlineMs)
{
}

CentralReply CentralWorkgroups::addWorkgroup(const QString &name, qint64 *id)
{
    // The lambda is captured by value, so the new id goes through a shared pointer that both it
    // and this method hold.
    auto made = std::make_shared<qint64>(0);
    // SHARE ROW EXCLUSIVE conflicts with itself, so a second station adding a workgroup waits here
    // until the first one's transaction ends and then finds its row by name.
    const CentralReply reply = RunCentralCall(m_server, m_deadlineMs, true, [name, made](QSqlDatabase &db, QString *error) {
        QSqlQuery q(db);
        // Two stations adding the same name at once would otherwise both pass their local check.
        if (!q.exec(QStringLiteral("LOCK TABLE workgroups IN SHARE ROW EXCLUSIVE MODE"))) {
            *error = CentralErrorText(q.lastError());
            return false;
        }
        if (!run(q, QStringLiteral("SELECT 1 FROM workgroups WHERE name = ? AND NOT deleted"), {name}, error))
            return false;
        if (q.next()) {
            *error = QStringLiteral("a workgroup named %1 is there already").arg(name);
            return false;
        }
        // Releases the SELECT's result before the insert runs on the same connection.
        q.finish();
        return insertReturningId(db, QStringLiteral("INSERT INTO workgroups (name) VALUES (?) RETURNING id"), {name},
                                 made.get(), error);
    });
    // The id is copied out only on success; on failure `*id` is left as it was.
    if (reply.ok() && id)
        *id = *made;
    return reply;
}

CentralReply CentralWorkgroups::renameWorkgroup(qint64 id, const QString &name)
{
    return RunCentralCall(m_server, m_deadlineMs, true, [id, name](QSqlDatabase &db, QString *error) {
        QSqlQuery q(db);
        if (!lockLiveWorkgroup(db, id, error))
            return false;
        // `name <> ?` makes a rename to the same name touch no row and still succeed; the
        // workgroup's liveness was checked by the lock above.
        return run(q, QStringLiteral("UPDATE workgroups SET name = ? WHERE id = ? AND name <> ?"), {name, id, name},
                   error);
    });
}

CentralReply CentralWorkgroups::removeWorkgroup(qint64 id)
{
    // No lock and no existence check: an id that is not there deletes nothing and the call still
    // succeeds.
    return RunCentralCall(m_server, m_deadlineMs, true, [id](QSqlDatabase &db, QString *error) {
        QSqlQuery q(db);
        // The delete trigger turns this into tombstones and frees the members.
        return run(q, QStringLiteral("DELETE FROM workgroups WHERE id = ?"), {id}, error);
    });
}

CentralReply CentralWorkgroups::addTime(const WorkgroupTimeRow &row, qint64 *id)
{
    auto made = std::make_shared<qint64>(0);
    // `row` is copied into the lambda; row.id is never bound, the server picks the new id.
    const CentralReply reply = RunCentralCall(m_server, m_deadlineMs, true, [row, made](QSqlDatabase &db, QString *error) {
        if (!lockLiveWorkgroup(db, row.groupId, error))
            return false;
        return insertReturningId(db,
                                 QStringLiteral("INSERT INTO workgroup_times (workgroup_id, timefrom, timeto, descx, day, "
                                                "cardno) VALUES (?, ?, ?, ?, ?, ?) RETURNING id"),
                                 {row.groupId, text(row.timeFrom), text(row.timeTo), row.description, row.day, row.cardNo},
                                 made.get(), error);
    });
    if (reply.ok() && id)
        *id = *made;
    return reply;
}

CentralReply CentralWorkgroups::updateTime(const WorkgroupTimeRow &row)
{
    return RunCentralCall(m_server, m_deadlineMs, true, [row](QSqlDatabase &db, QString *error) {
        if (!lockLiveWorkgroup(db, row.groupId, error))
            return false;
        QSqlQuery q(db);
        // An unchanged row keeps its version: stations need not fetch it again.
        if (!run(q,
                 QStringLiteral("UPDATE workgroup_times SET workgroup_id = ?, timefrom = ?, timeto = ?, descx = ?, "
                                "day = ?, cardno = ? WHERE id = ? AND NOT deleted AND (workgroup_id, timefrom, timeto, "
                                "descx, day, cardno) IS DISTINCT FROM (?, ?, ?, ?, ?, ?) RETURNING id"),
                 {row.groupId, text(row.timeFrom), text(row.timeTo), row.description, row.day, row.cardNo, row.id,
                  row.groupId, text(row.timeFrom), text(row.timeTo), row.description, row.day, row.cardNo},
                 error))
            return false;
        // A returned id means the row was live and is now changed.
        if (q.next())
            return true;
        // No row came back: either the row is live but already holds these values, which succeeds,
        // or it is missing or tombstoned, which is refused.
        QSqlQuery live(db);
        if (!run(live, QStringLiteral("SELECT 1 FROM workgroup_times WHERE id = ? AND NOT deleted"), {row.id}, error))
            return false;
        if (live.next())
            return true;
        *error = QStringLiteral("row %1 of the workgroup is not there (removed at another station?)").arg(row.id);
        return false;
    });
}

CentralReply CentralWorkgroups::removeTime(qint64 id)
{
    return RunCentralCall(m_server, m_deadlineMs, true, [id](QSqlDatabase &db, QString *error) {
        QSqlQuery q(db);
        // Like removeWorkgroup: a missing id deletes nothing and succeeds.
        return run(q, QStringLiteral("DELETE FROM workgroup_times WHERE id = ?"), {id}, error);
    });
}

CentralReply CentralWorkgroups::assign(const QList<qint64> &cardNos, qint64 groupId)
{
    // The card numbers go up as one text parameter, e.g. {12, 34, 56} becomes "12,34,56", which
    // the server splits back into a bigint array; an empty list gives "" and so an empty array.
    QStringList numbers;
    for (qint64 cardNo : cardNos)
        numbers << QString::number(cardNo);
    const QString list = numbers.join(QLatin1Char(','));
    return RunCentralCall(m_server, m_deadlineMs, true, [list, groupId](QSqlDatabase &db, QString *error) {
        // Group 0 means no workgroup, so there is no row to lock.
        if (groupId != 0 && !lockLiveWorkgroup(db, groupId, error))
            return false;
        // One statement for the whole list: a far server would not answer hundreds of round trips in time.
        QSqlQuery q(db);
        // Finds the first listed card that has no live row in cards; no row returned means every
        // card is registered.
        if (!run(q,
                 QStringLiteral("SELECT c.cardno FROM unnest(string_to_array(?, ',')::bigint[]) AS c(cardno) "
                                "WHERE NOT EXISTS (SELECT 1 FROM cards WHERE cards.cardno = c.cardno AND NOT deleted) "
                                "LIMIT 1"),
                 {list}, error))
            return false;
        // With list "5,7" and card 7 missing or tombstoned, the reply is "card 7 is not registered
        // there" and no card is changed.
        if (q.next()) {
            *error = QStringLiteral("card %1 is not registered there").arg(q.value(0).toLongLong());
            return false;
        }
        // A card already in the workgroup keeps its version.
        return run(q,
                   QStringLiteral("UPDATE cards SET timegrp = ? WHERE cardno = ANY(string_to_array(?, ',')::bigint[]) "
                                  "AND timegrp <> ?"),
                   {groupId, list, groupId}, error);
    });
}
