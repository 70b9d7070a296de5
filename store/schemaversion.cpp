#include "schemaversion.h"

#include "logcategories.h"

#include <QString>

#include <iterator>
#include <optional>

#include <sqlite3.h>

namespace SchemaVersion {

namespace {

Status exec(sqlite3 *db, const char *sql)
{
    char *message = nullptr;
    if (sqlite3_exec(db, sql, nullptr, nullptr, &message) == SQLITE_OK)
        return Status::success();
    const QString reason = message ? QString::fromUtf8(message) : QString::fromUtf8(sqlite3_errmsg(db));
    sqlite3_free(message);
    return Status::failure(reason);
}

bool hasTable(sqlite3 *db, const char *table)
{
    return sqlite3_table_column_metadata(db, "main", table, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr)
        == SQLITE_OK;
}

bool hasColumn(sqlite3 *db, const char *table, const char *column)
{
    return sqlite3_table_column_metadata(db, "main", table, column, nullptr, nullptr, nullptr, nullptr, nullptr)
        == SQLITE_OK;
}

bool counterHasColumns(sqlite3 *db)
{
    return hasColumn(db, "recorder_count", "ID") && hasColumn(db, "recorder_count", "RECORDS");
}

// Statement text as SQLite keeps it in sqlite_master, compared without regard
// to spacing, case or a closing semicolon.
QString normalised(QString sql)
{
    sql = sql.simplified().toLower();
    while (sql.endsWith(QLatin1Char(';')))
        sql.chop(1);
    return sql.trimmed();
}

const char *const kCountInsertsTrigger = "CREATE TRIGGER recorder_count_insert AFTER INSERT ON recorder\n"
                                         "BEGIN UPDATE recorder_count SET RECORDS = RECORDS + 1 WHERE ID = 1; END;";

// The count row's number; nullopt when there is no row or no whole number in it.
std::optional<qint64> storedCount(sqlite3 *db)
{
    sqlite3_stmt *stmt = nullptr;
    sqlite3_prepare_v2(db, "SELECT RECORDS FROM recorder_count WHERE ID = 1", -1, &stmt, nullptr);
    std::optional<qint64> count;
    if (sqlite3_step(stmt) == SQLITE_ROW && sqlite3_column_type(stmt, 0) == SQLITE_INTEGER)
        count = sqlite3_column_int64(stmt, 0);
    sqlite3_finalize(stmt);
    return count;
}

// Why the counter of table recorder cannot be trusted; empty when it can. Only
// what is cheap is checked: the table's shape, both triggers as written here,
// and a count row that is not negative. Counting the rows would cost what the
// counter is there to save.
QString counterFault(sqlite3 *db)
{
    if (!hasTable(db, "recorder_count"))
        return QStringLiteral("table recorder_count is missing");
    if (!counterHasColumns(db))
        return QStringLiteral("table recorder_count lacks its columns");
    for (const char *trigger : {kCountInsertsTrigger, CountDeletesTrigger()}) {
        const QString wanted = QString::fromUtf8(trigger);
        const QString name = wanted.section(QLatin1Char(' '), 2, 2);
        sqlite3_stmt *stmt = nullptr;
        sqlite3_prepare_v2(db, "SELECT sql FROM sqlite_master WHERE type = 'trigger' AND name = ?", -1, &stmt, nullptr);
        sqlite3_bind_text(stmt, 1, name.toUtf8().constData(), -1, SQLITE_TRANSIENT);
        QString stored;
        const bool found = sqlite3_step(stmt) == SQLITE_ROW;
        if (found)
            stored = QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(stmt, 0)));
        sqlite3_finalize(stmt);
        if (!found)
            return QStringLiteral("trigger %1 is missing").arg(name);
        if (normalised(stored) != normalised(wanted))
            return QStringLiteral("trigger %1 is not the station's").arg(name);
    }
    const std::optional<qint64> count = storedCount(db);
    if (!count)
        return QStringLiteral("the count row is missing");
    if (*count < 0)
        return QStringLiteral("the count is %1").arg(*count);
    return QString();
}

// Builds the counter afresh from the rows the table holds: the counter holds
// nothing but that count, so dropping a malformed one loses nothing.
Status rebuildCounter(sqlite3 *db)
{
    if (hasTable(db, "recorder_count") && !counterHasColumns(db)) {
        const Status st = exec(db, "DROP TABLE recorder_count");
        if (!st)
            return st;
    }
    Status st = exec(db,
                     "DROP TRIGGER IF EXISTS recorder_count_insert;\n"
                     "DROP TRIGGER IF EXISTS recorder_count_delete;\n"
                     "CREATE TABLE IF NOT EXISTS recorder_count (\n"
                     "  ID      INTEGER PRIMARY KEY CHECK (ID = 1),\n"
                     "  RECORDS INTEGER NOT NULL\n"
                     ");\n"
                     "INSERT OR REPLACE INTO recorder_count (ID, RECORDS) SELECT 1, count(*) FROM recorder;\n");
    if (st)
        st = exec(db, kCountInsertsTrigger);
    return st ? exec(db, CountDeletesTrigger()) : st;
}

// Version 2: the attendance file keeps its row count in a counter row, so that
// start-up reads one row instead of a whole index. The triggers run inside the
// transaction of every insert and delete, so the count stays exact after a crash.
// A file copied by `sqlite3 .dump` has the counter but no version: a sound
// counter is kept as it is.
Status toVersion2(sqlite3 *db)
{
    if (!hasTable(db, "recorder"))
        return Status::success(); // the system file has nothing to count
    return counterFault(db).isEmpty() ? Status::success() : rebuildCounter(db);
}

using Step = Status (*)(sqlite3 *);
// kSteps[i] brings a file from version i + 1 to version i + 2.
constexpr Step kSteps[] = {toVersion2};
static_assert(std::size(kSteps) == kCurrent - 1);

} // namespace

const char *CountDeletesTrigger()
{
    return "CREATE TRIGGER recorder_count_delete AFTER DELETE ON recorder\n"
           "BEGIN UPDATE recorder_count SET RECORDS = RECORDS - 1 WHERE ID = 1; END;";
}

Status NewerThanKnown(int version)
{
    return Status::failure(QStringLiteral("The file was made by a newer version of Punchkeep (schema version %1; "
                                          "this program knows versions up to %2). It is left as it is.")
                               .arg(version)
                               .arg(kCurrent));
}

int Stored(sqlite3 *db, QString *error)
{
    sqlite3_stmt *stmt = nullptr;
    int version = -1;
    if (sqlite3_prepare_v2(db, "PRAGMA user_version", -1, &stmt, nullptr) == SQLITE_OK && sqlite3_step(stmt) == SQLITE_ROW)
        version = sqlite3_column_int(stmt, 0);
    else if (error)
        *error = QString::fromUtf8(sqlite3_errmsg(db));
    sqlite3_finalize(stmt);
    return version;
}

Status Upgrade(sqlite3 *db)
{
    QString error;
    int version = Stored(db, &error);
    if (version < 0)
        return Status::failure(error);
    if (version > kCurrent)
        return NewerThanKnown(version);
    if (version == kCurrent)
        return Status::success();

    Status st = exec(db, "BEGIN IMMEDIATE");
    if (!st)
        return st;
    // Another process may have upgraded the file while this one waited for the lock.
    version = Stored(db, &error);
    if (version < 0)
        st = Status::failure(error);
    else if (version > kCurrent)
        st = NewerThanKnown(version);
    // A file that never set its version holds the tables of version 1.
    for (int v = qMax(version, 1); st && v < kCurrent; ++v)
        st = kSteps[v - 1](db);
    if (st)
        st = exec(db, QStringLiteral("PRAGMA user_version = %1").arg(kCurrent).toUtf8().constData());
    if (st)
        st = exec(db, "COMMIT");
    if (!st) {
        exec(db, "ROLLBACK");
        if (version > kCurrent)
            return st;
        return Status::failure(QStringLiteral("Cannot upgrade the file to schema version %1: %2")
                                   .arg(kCurrent)
                                   .arg(st.errorString()));
    }
    return Status::success();
}

Status CheckRecordCounter(sqlite3 *db)
{
    if (!hasTable(db, "recorder") || counterFault(db).isEmpty())
        return Status::success();
    Status st = exec(db, "BEGIN IMMEDIATE");
    if (!st)
        return Status::failure(QStringLiteral("Cannot repair the record count: %1").arg(st.errorString()));
    // Looked at again under the write lock: another station may have mended it meanwhile.
    const QString fault = counterFault(db);
    if (!fault.isEmpty())
        st = rebuildCounter(db);
    if (st)
        st = exec(db, "COMMIT");
    if (!st) {
        exec(db, "ROLLBACK");
        return Status::failure(QStringLiteral("Cannot repair the record count (%1): %2").arg(fault, st.errorString()));
    }
    if (!fault.isEmpty())
        qCWarning(lcStore).noquote() << QStringLiteral("%1: the record count was not kept (%2); recounted %3 record(s) "
                                                       "and restored its triggers")
                                            .arg(QString::fromUtf8(sqlite3_db_filename(db, "main")), fault,
                                                 QString::number(storedCount(db).value_or(-1)));
    return Status::success();
}

} // namespace SchemaVersion
