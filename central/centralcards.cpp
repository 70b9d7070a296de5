/*
 * Writes and reads cards and their per-station port rights on the central server. Each operation
 * wraps a query body in RunCentralCall: writes run inside a transaction, reads run without one.
 * Saving locks the card's row, then either inserts or revives a card that is missing or
 * tombstoned, or updates only the fields that differ. After that it upserts the rights of every
 * port that is set. Read results are gathered into shared holders on the worker thread and copied
 * to the caller only when the reply is Done.
 */
#include "centralcards.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

#include <memory>

namespace {

// Runs a prepared statement; on failure false with the server's reason.
bool exec(QSqlQuery &q, QString *error)
{
    if (q.exec())
        return true;
    *error = CentralErrorText(q.lastError());
    return false;
}

bool prepare(QSqlQuery &q, const QString &sql, QString *error)
{
    if (q.prepare(sql))
        return true;
    *error = CentralErrorText(q.lastError());
    return false;
}

QVariant bytes(const QByteArray &data)
{
    // An empty array is bound as a null QByteArray value, so the column gets NULL rather than zero
    // bytes.
    return data.isEmpty() ? QVariant(QMetaType::fromType<QByteArray>()) : QVariant(data);
}

bool saveRights(QSqlDatabase &db, qint64 cardNo, const QMap<QString, PortRights> &rights, QString *error)
{
    // One prepared statement is reused for every port, with four values bound again for each
    // execution.
    QSqlQuery q(db);
    // Only a right that changes takes a new version, so stations fetch no more than changed.
    if (!prepare(q,
                 QStringLiteral("INSERT INTO rights (cardno, station_id, port, allowed) VALUES (?, ?, ?, ?) "
                                "ON CONFLICT (cardno, station_id, port) DO UPDATE SET allowed = excluded.allowed "
                                "WHERE rights.allowed <> excluded.allowed"),
                 error))
        return false;
    // A blank station id fails the whole save, and the surrounding transaction is rolled back.
    for (auto station = rights.cbegin(); station != rights.cend(); ++station) {
        if (station.key().trimmed().isEmpty()) {
            *error = QStringLiteral("a right needs a station id");
            return false;
        }
        // Ports are numbered 1 to 8 on the server and indexed 0 to 7 in PortRights. Unset ports
        // are skipped: for example, true, unset, false writes only ports 1 and 3.
        for (int port = 1; port <= 8; ++port) {
            const std::optional<bool> allowed = station.value()[port - 1];
            if (!allowed)
                continue;
            q.addBindValue(cardNo);
            q.addBindValue(station.key());
            q.addBindValue(port);
            q.addBindValue(*allowed);
            if (!exec(q, error))
                return false;
        }
    }
    return true;
}

bool saveCardBody(QSqlDatabase &db, const CentralCardChange &change, QString *error)
{
    QSqlQuery q(db);
    // FOR UPDATE holds the row until the transaction ends, so two saves of the same card cannot
    // interleave their read and write.
    if (!prepare(q, QStringLiteral("SELECT deleted, name, photo, offline FROM cards WHERE cardno = ? FOR UPDATE"), error))
        return false;
    q.addBindValue(change.cardNo);
    if (!exec(q, error))
        return false;
    // A missing row and a tombstone are both treated as new, so a deleted card can be saved back
    // to life.
    const bool live = q.next() && !q.value(0).toBool();
    if (!live) {
        // A new or revived card must have a name that is not blank; otherwise nothing is written.
        if (!change.name || change.name->trimmed().isEmpty()) {
            *error = QStringLiteral("card %1 is not registered there; it needs a name").arg(change.cardNo);
            return false;
        }
        QSqlQuery insert(db);
        if (!prepare(insert,
                     QStringLiteral("INSERT INTO cards (cardno, name, photo, offline, deleted) VALUES (?, ?, ?, ?, false) "
                                    "ON CONFLICT (cardno) DO UPDATE SET name = excluded.name, photo = excluded.photo, "
                                    "offline = excluded.offline, deleted = false"),
                     error))
            return false;
        insert.addBindValue(change.cardNo);
        insert.addBindValue(*change.name);
        // A given photo wins over photoIfNew; an empty result is stored as NULL.
        insert.addBindValue(bytes(change.photo.value_or(change.photoIfNew)));
        insert.addBindValue(change.offline.value_or(change.offlineIfNew));
        if (!exec(insert, error))
            return false;
    } else {
        // Unset fields take the server's current values, so the comparison below only notices the
        // fields that were given.
        const QString name = change.name.value_or(q.value(1).toString());
        const QByteArray photo = change.photo.value_or(q.value(2).toByteArray());
        const bool offline = change.offline.value_or(q.value(3).toBool());
        // An unchanged card keeps its version: stations need not fetch it again.
        if (name != q.value(1).toString() || photo != q.value(2).toByteArray() || offline != q.value(3).toBool()) {
            QSqlQuery update(db);
            if (!prepare(update, QStringLiteral("UPDATE cards SET name = ?, photo = ?, offline = ? WHERE cardno = ?"),
                         error))
                return false;
            update.addBindValue(name);
            update.addBindValue(bytes(photo));
            update.addBindValue(offline);
            update.addBindValue(change.cardNo);
            if (!exec(update, error))
                return false;
        }
    }
    // Releases the SELECT's result set before more queries run on the connection. The row lock
    // itself stays until commit.
    q.finish();
    // Rights are saved on both paths, including when the card itself was unchanged.
    return saveRights(db, change.cardNo, change.rights, error);
}

} // namespace

CentralCards::CentralCards(CentralConnInfo server, int deadlineMs)
    : m_server(std::move(server))
    , m_deadlineMs(deadlineMs)
{
}

CentralReply CentralCards::saveCard(const CentralCardChange &change)
{
    return RunCentralCall(m_server, m_deadlineMs, true,
                          [change](QSqlDatabase &db, QString *error) { return saveCardBody(db, change, error); });
}

CentralReply CentralCards::deleteCard(qint64 cardNo)
{
    return RunCentralCall(m_server, m_deadlineMs, true, [cardNo](QSqlDatabase &db, QString *error) {
        QSqlQuery q(db);
        // The delete trigger turns this into a tombstone.
        if (!prepare(q, QStringLiteral("DELETE FROM cards WHERE cardno = ?"), error))
            return false;
        q.addBindValue(cardNo);
        // A number with no row deletes nothing and still counts as success.
        return exec(q, error);
    });
}

CentralReply CentralCards::deleteAllCards()
{
    return RunCentralCall(m_server, m_deadlineMs, true, [](QSqlDatabase &db, QString *error) {
        QSqlQuery q(db);
        return prepare(q, QStringLiteral("DELETE FROM cards"), error) && exec(q, error);
    });
}

CentralReply CentralCards::setOffline(qint64 cardNo, bool offline)
{
    return RunCentralCall(m_server, m_deadlineMs, true, [cardNo, offline](QSqlDatabase &db, QString *error) {
        QSqlQuery q(db);
        // A tombstone counts as not registered, the same as a missing row.
        if (!prepare(q, QStringLiteral("SELECT offline FROM cards WHERE cardno = ? AND NOT deleted FOR UPDATE"), error))
            return false;
        q.addBindValue(cardNo);
        if (!exec(q, error))
            return false;
        if (!q.next()) {
            *error = QStringLiteral("card %1 is not registered there").arg(cardNo);
            return false;
        }
        // Already in the wanted state, so nothing is written.
        if (q.value(0).toBool() == offline)
            return true;
        q.finish();
        QSqlQuery update(db);
        if (!prepare(update, QStringLiteral("UPDATE cards SET offline = ? WHERE cardno = ?"), error))
            return false;
        update.addBindValue(offline);
        update.addBindValue(cardNo);
        return exec(update, error);
    });
}

CentralReply CentralCards::readCard(qint64 cardNo, const QString &stationId, CentralCard *card)
{
    // The worker fills its own holder; `card` is touched only after a successful reply and may be
    // null.
    auto read = std::make_shared<CentralCard>();
    const CentralReply reply =
        RunCentralCall(m_server, m_deadlineMs, false, [cardNo, stationId, read](QSqlDatabase &db, QString *error) {
            QSqlQuery q(db);
            q.setForwardOnly(true);
            if (!prepare(q, QStringLiteral("SELECT deleted, name, photo, offline, version FROM cards WHERE cardno = ?"),
                         error))
                return false;
            q.addBindValue(cardNo);
            if (!exec(q, error))
                return false;
            // Without a row, `exists` stays false and the other fields keep their defaults, but
            // the rights are still read.
            if (q.next()) {
                read->exists = true;
                read->deleted = q.value(0).toBool();
                read->name = q.value(1).toString();
                read->photo = q.value(2).toByteArray();
                read->offline = q.value(3).toBool();
                read->version = q.value(4).toLongLong();
            }
            QSqlQuery rights(db);
            rights.setForwardOnly(true);
            if (!prepare(rights, QStringLiteral("SELECT port, allowed FROM rights WHERE cardno = ? AND station_id = ?"),
                         error))
                return false;
            rights.addBindValue(cardNo);
            rights.addBindValue(stationId);
            if (!exec(rights, error))
                return false;
            while (rights.next()) {
                const int port = rights.value(0).toInt();
                // Values outside 1 to 8 are ignored; for example, port 3 lands in index 2.
                if (port >= 1 && port <= 8)
                    read->rights[port - 1] = rights.value(1).toBool();
            }
            return true;
        });
    if (reply.ok() && card)
        *card = *read;
    return reply;
}

CentralReply CentralCards::stations(const QString &thisStation, QStringList *ids)
{
    auto found = std::make_shared<QStringList>();
    const CentralReply reply = RunCentralCall(m_server, m_deadlineMs, false, [found](QSqlDatabase &db, QString *error) {
        QSqlQuery q(db);
        q.setForwardOnly(true);
        // UNION drops duplicates, and ORDER BY 1 sorts the ids.
        if (!prepare(q,
                     QStringLiteral("SELECT station_id FROM station_cursor UNION SELECT station_id FROM rights "
                                    "ORDER BY 1"),
                     error) ||
            !exec(q, error))
            return false;
        while (q.next())
            found->append(q.value(0).toString());
        return true;
    });
    // The list is filled even when the call failed; it then holds only `thisStation`. With the
    // server listing A, B, C and `thisStation` B, the result is B, A, C.
    if (ids) {
        ids->clear();
        ids->append(thisStation);
        for (const QString &id : std::as_const(*found))
            if (id != thisStation)
                ids->append(id);
    }
    return reply;
}
