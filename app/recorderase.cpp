#include "recorderase.h"

#include "filesweep.h"
#include "snapshotname.h"
#include "timetext.h"

#include <QDir>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

namespace {

EraseOutcome failed(QSqlDatabase &db, const QString &reason)
{
    db.rollback();
    QSqlQuery(QStringLiteral("DROP TABLE IF EXISTS temp.snapshot_files"), db);
    EraseOutcome out;
    out.errorString = reason;
    return out;
}

} // namespace

EraseOutcome EraseAttendanceRecords(QSqlDatabase att, const QString &photosFolder, std::optional<QDate> before)
{
    const QString where = before ? QStringLiteral(" WHERE SYSTIME < ?") : QString();
    const QString limit = before ? DbDayStart(*before) : QString();
    const QDir photos(photosFolder);
    // Only names present in the folder can be deleted, and a folder holds far
    // fewer snapshots than the table holds rows: the matching runs inside
    // SQLite over the rows being erased, against this list of present names.
    const QStringList present = photos.entryList({QStringLiteral("*.jpg")}, QDir::Files | QDir::Hidden | QDir::System);

    if (!att.transaction())
        return failed(att, att.lastError().text());
    QSqlQuery q(att);
    QStringList doomed;
    if (!present.isEmpty()) {
        if (!q.exec(QStringLiteral("CREATE TEMP TABLE snapshot_files (NAME TEXT PRIMARY KEY) WITHOUT ROWID")))
            return failed(att, q.lastError().text());
        q.prepare(QStringLiteral("INSERT OR IGNORE INTO temp.snapshot_files (NAME) VALUES (?)"));
        for (const QString &name : present) {
            q.addBindValue(name);
            if (!q.exec())
                return failed(att, q.lastError().text());
        }
        // CROSS JOIN keeps the rows as the outer loop: one probe of the name list per row.
        q.prepare(QStringLiteral("SELECT DISTINCT f.NAME FROM recorder CROSS JOIN temp.snapshot_files AS f "
                                 "ON f.NAME = %1%2")
                      .arg(SnapshotBaseNameSql(), before ? QStringLiteral(" AND SYSTIME < ?") : QString()));
        if (before)
            q.addBindValue(limit);
        if (!q.exec())
            return failed(att, q.lastError().text());
        while (q.next())
            doomed << photos.filePath(q.value(0).toString());
        q.finish();
        if (!q.exec(QStringLiteral("DROP TABLE temp.snapshot_files")))
            return failed(att, q.lastError().text());
    }
    q.prepare(QStringLiteral("DELETE FROM recorder") + where);
    if (before)
        q.addBindValue(limit);
    if (!q.exec())
        return failed(att, q.lastError().text());
    EraseOutcome out;
    out.rowsErased = q.numRowsAffected();
    if (!att.commit())
        return failed(att, att.lastError().text());
    // Files go only once the rows are gone for good.
    out.filesDeleted = DeleteFiles(doomed);
    out.ok = true;
    return out;
}
