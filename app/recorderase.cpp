#include "recorderase.h"

#include "filesweep.h"
#include "recordertable.h"
#include "snapshotname.h"
#include "timetext.h"

#include <QDir>
#include <QSqlError>
#include <QSet>
#include <QSqlQuery>
#include <QVariant>

namespace {

// A big delete touches pages all over both indexes; with SQLite's small
// default cache it writes most of them again and again.
constexpr int kEraseCacheKiB = 65536;

EraseOutcome failed(QSqlDatabase &db, const QString &reason)
{
    QSqlQuery(db).exec(QStringLiteral("ROLLBACK"));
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
// The snapshot files of rows the erase keeps because they still wait to go to
// the central server; their number follows the outbox, not the table.
std::optional<QSet<QString>> snapshotsOfWaitingRows(QSqlDatabase &db, const QString &limit, QString &error)
{
    QSet<QString> kept;
    QSqlQuery q(db);
    q.setForwardOnly(true);
    q.prepare(QStringLiteral("SELECT r.CARDNO, r.SYSTIME FROM recorder r WHERE r.SEQ IN (SELECT SEQ FROM outbox)%1")
                  .arg(limit.isNull() ? QString() : QStringLiteral(" AND r.SYSTIME < ?")));
    if (!limit.isNull())
        q.addBindValue(limit);
    if (!q.exec()) {
        error = q.lastError().text();
        return std::nullopt;
    }
    while (q.next())
        kept.insert(SnapshotBaseName(q.value(0).toLongLong(), FromDbTime(q.value(1).toString())));
    return kept;
}

std::optional<QStringList> snapshotsOfErasedRows(QSqlDatabase &db, const QDir &photos, const QString &limit,
                                                 QString &error)
{
    QStringList doomed;
    const QStringList present = photos.entryList({QStringLiteral("*.jpg")}, QDir::Files | QDir::Hidden | QDir::System);
    if (present.isEmpty())
        return doomed;
    // Two swipes of a second share a file: one that stays keeps it.
    const std::optional<QSet<QString>> kept = snapshotsOfWaitingRows(db, limit, error);
    if (!kept)
        return std::nullopt;
    const QString oldest = firstTwoDigits(db, QStringLiteral("min"));
    const QString newest = firstTwoDigits(db, QStringLiteral("max"));
    if (oldest.size() != 2 || newest.size() != 2)
        return doomed; // no rows
    QSqlQuery q(db);
    q.prepare(QStringLiteral("SELECT EXISTS (SELECT 1 FROM recorder WHERE CARDNO = ? AND SYSTIME >= ? AND SYSTIME < ?%1)")
                  .arg(limit.isNull() ? QString() : QStringLiteral(" AND SYSTIME < ?")));
    for (const QString &name : present) {
        const std::optional<SnapshotNameParts> parts = ParseSnapshotBaseName(name);
        if (!parts || kept->contains(name))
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
    // Read first, then write: a deferred transaction could not take the write
    // lock once the door or the forwarder had written in between.
    if (QSqlQuery begin(att); !begin.exec(QStringLiteral("BEGIN IMMEDIATE")))
        return failed(att, begin.lastError().text());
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
    qint64 kept = 0;
    const std::optional<qint64> erased = table.removeBefore(limit, &kept);
    q.exec(QStringLiteral("PRAGMA cache_size = %1").arg(cacheKiB));
    if (!erased)
        return failed(att, table.errorString());
    EraseOutcome out;
    out.rowsErased = *erased;
    out.rowsKept = kept;
    if (!q.exec(QStringLiteral("COMMIT")))
        return failed(att, q.lastError().text());
    // Files go only once the rows are gone for good.
    out.filesDeleted = DeleteFiles(*doomed);
    out.ok = true;
    return out;
}

QString ErasedKeptText(const EraseOutcome &outcome)
{
    if (outcome.rowsKept <= 0)
        return QString();
    return QString::number(outcome.rowsKept)
        + (outcome.rowsKept == 1 ? QStringLiteral(" record not yet on the central server was kept")
                                 : QStringLiteral(" records not yet on the central server were kept"));
}
