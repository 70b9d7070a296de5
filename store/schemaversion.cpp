#include "schemaversion.h"

#include <QString>

#include <iterator>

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

// Version 2: the attendance file keeps its row count in a counter row, so that
// start-up reads one row instead of a whole index. The triggers run inside the
// transaction of every insert and delete, so the count stays exact after a crash.
Status toVersion2(sqlite3 *db)
{
    if (!hasTable(db, "recorder"))
        return Status::success(); // the system file has nothing to count
    const Status st = exec(db,
                "CREATE TABLE recorder_count (\n"
                "  ID      INTEGER PRIMARY KEY CHECK (ID = 1),\n"
                "  RECORDS INTEGER NOT NULL\n"
                ");\n"
                "INSERT INTO recorder_count (ID, RECORDS) SELECT 1, count(*) FROM recorder;\n"
                "CREATE TRIGGER recorder_count_insert AFTER INSERT ON recorder\n"
                "BEGIN UPDATE recorder_count SET RECORDS = RECORDS + 1 WHERE ID = 1; END;\n");
    return st ? exec(db, CountDeletesTrigger()) : st;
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

} // namespace SchemaVersion
