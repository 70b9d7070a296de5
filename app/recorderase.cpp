#include "recorderase.h"

#include "filesweep.h"
#include "recordertable.h"
#include "snapshotname.h"
#include "timetext.h"

#include <QDir>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

namespace {

// A big delete touches pages all over both indexes; with SQLite's small
// default cache it writes most of them again and again.
constexpr int kEraseCacheKiB = 65536;

EraseOutcome failed(QSqlDatabase &db, const QString &reason)
{
    db.rollback();
    EraseOutcome out;
    out.errorString = reason;
    return out;
}

QString firstTwoDigits(QSqlDatabase &db, const QString &aggregate)
{
    QSqlQuery q(QStringLiteral("SELECT substr(%1(SYSTIME), 1, 2) FROM recorder").arg(aggregate), db);
    return q.next() ? q.value(0).toString() : QString();
}

// The snapshot files of the folder that belong to rows about to be erased. A
// name holds the card and the second of its row(s), the year in two digits, so
// each file is looked up in the (CARDNO, SYSTIME) index once per century the
// table spans: the work follows the number of files, not of rows.
std::optional<QStringList> snapshotsOfErasedRows(QSqlDatabase &db, const QDir &photos, const QString &limit,
                                                 QString &error)
{
    QStringList doomed;
    const QStringList present = photos.entryList({QStringLiteral("*.jpg")}, QDir::Files | QDir::Hidden | QDir::System);
    if (present.isEmpty())
        return doomed;
    const QString oldest = firstTwoDigits(db, QStringLiteral("min"));
    const QString newest = firstTwoDigits(db, QStringLiteral("max"));
    if (oldest.size() != 2 || newest.size() != 2)
        return doomed; // no rows
    QSqlQuery q(db);
    q.prepare(QStringLiteral("SELECT EXISTS (SELECT 1 FROM recorder WHERE CARDNO = ? AND SYSTIME >= ? AND SYSTIME < ?%1)")
                  .arg(limit.isNull() ? QString() : QStringLiteral(" AND SYSTIME < ?")));
    for (const QString &name : present) {
        const std::optional<SnapshotNameParts> parts = ParseSnapshotBaseName(name);
        if (!parts)
            continue;
        const QString &s = parts->stamp; // yyMMdd-hhmmss
        const QString rest = QStringLiteral("%1-%2-%3 %4:%5:%6")
                                 .arg(s.mid(0, 2), s.mid(2, 2), s.mid(4, 2), s.mid(7, 2), s.mid(9, 2), s.mid(11, 2));
        for (int century = oldest.toInt(); century <= newest.toInt(); ++century) {
            // Every stored time of that second starts with `from`; '/' follows '.' in text order.
            const QString from = QString::number(century) + rest;
            q.addBindValue(parts->cardNo);
            q.addBindValue(from);
            q.addBindValue(from + QLatin1Char('/'));
            if (!limit.isNull())
                q.addBindValue(limit);
            if (!q.exec() || !q.next()) {
                error = q.lastError().text();
                return std::nullopt;
            }
            if (q.value(0).toBool()) {
                doomed << photos.filePath(name);
                break;
            }
        }
    }
    return doomed;
}

} // namespace

EraseOutcome EraseAttendanceRecords(QSqlDatabase att, const QString &photosFolder, std::optional<QDate> before)
{
    const QString limit = before ? DbDayStart(*before) : QString();
    if (!att.transaction())
        return failed(att, att.lastError().text());
    QString error;
    const std::optional<QStringList> doomed = snapshotsOfErasedRows(att, QDir(photosFolder), limit, error);
    if (!doomed)
        return failed(att, error);

    QSqlQuery q(att);
    int cacheKiB = 0;
    if (q.exec(QStringLiteral("PRAGMA cache_size")) && q.next())
        cacheKiB = q.value(0).toInt();
    q.exec(QStringLiteral("PRAGMA cache_size = -%1").arg(kEraseCacheKiB));
    RecorderTable table(att);
    const std::optional<qint64> erased = table.removeBefore(limit);
    q.exec(QStringLiteral("PRAGMA cache_size = %1").arg(cacheKiB));
    if (!erased)
        return failed(att, table.errorString());
    EraseOutcome out;
    out.rowsErased = *erased;
    if (!att.commit())
        return failed(att, att.lastError().text());
    // Files go only once the rows are gone for good.
    out.filesDeleted = DeleteFiles(*doomed);
    out.ok = true;
    return out;
}
