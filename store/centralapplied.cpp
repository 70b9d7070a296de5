/*
 * Reads and writes the single row, ID 1, of central_applied on the caller's connection. Errors go
 * to the optional error pointer. Neither function begins or ends a transaction.
 */
#include "centralapplied.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

namespace CentralApplied {

std::optional<CentralAppliedMark> read(QSqlDatabase db, QString *error)
{
    QSqlQuery q(db);
    if (!q.exec(QStringLiteral("SELECT SITE, STATION, VERSION FROM central_applied WHERE ID = 1"))) {
        if (error)
            *error = q.lastError().text();
        return std::nullopt;
    }
    // With no row, an error met while stepping is reported as it is; otherwise the missing row
    // itself is named.
    if (!q.next()) {
        if (error)
            *error = q.lastError().isValid() ? q.lastError().text() : QStringLiteral("the central mark row is missing");
        return std::nullopt;
    }
    CentralAppliedMark mark{q.value(0).toString(), q.value(1).toString(), q.value(2).toLongLong()};
    // finish() ends the read so no statement stays open on the connection.
    q.finish();
    return mark;
}

bool write(QSqlDatabase db, const CentralAppliedMark &mark, QString *error)
{
    QSqlQuery q(db);
    // The row is made by the schema, but a file mended by hand may lack it.
    q.prepare(QStringLiteral("INSERT INTO central_applied (ID, SITE, STATION, VERSION) VALUES (1, ?, ?, ?) "
                             "ON CONFLICT (ID) DO UPDATE SET SITE = excluded.SITE, STATION = excluded.STATION, "
                             "VERSION = excluded.VERSION"));
    // A null QString would bind as SQL NULL, so an empty text is bound in its place, as BoundText
    // does elsewhere.
    q.addBindValue(mark.site.isNull() ? QStringLiteral("") : mark.site);
    q.addBindValue(mark.station.isNull() ? QStringLiteral("") : mark.station);
    q.addBindValue(mark.version);
    if (!q.exec()) {
        if (error)
            *error = q.lastError().text();
        return false;
    }
    return true;
}

} // namespace CentralApplied
