#include "schemaversion.h"

#include "logcategories.h"

#include <QString>

#include <functional>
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

// The statement of a trigger as stored in the file; empty when there is none.
QString storedTrigger(sqlite3 *db, const QString &name)
{
    sqlite3_stmt *stmt = nullptr;
    sqlite3_prepare_v2(db, "SELECT sql FROM sqlite_master WHERE type = 'trigger' AND name = ?", -1, &stmt, nullptr);
    sqlite3_bind_text(stmt, 1, name.toUtf8().constData(), -1, SQLITE_TRANSIENT);
    QString stored;
    if (sqlite3_step(stmt) == SQLITE_ROW)
        stored = QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(stmt, 0)));
    sqlite3_finalize(stmt);
    return stored;
}

QString triggerName(const char *statement)
{
    return QString::fromUtf8(statement).section(QLatin1Char(' '), 2, 2).section(QLatin1Char('\n'), 0, 0);
}

// Why a trigger is not the station's own; empty when it is.
QString triggerFault(sqlite3 *db, const char *statement)
{
    const QString name = triggerName(statement);
    const QString stored = storedTrigger(db, name);
    if (stored.isEmpty())
        return QStringLiteral("trigger %1 is missing").arg(name);
    if (normalised(stored) != normalised(QString::fromUtf8(statement)))
        return QStringLiteral("trigger %1 is not the station's").arg(name);
    return QString();
}

std::optional<qint64> singleInteger(sqlite3 *db, const char *sql)
{
    sqlite3_stmt *stmt = nullptr;
    sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr);
    std::optional<qint64> value;
    if (sqlite3_step(stmt) == SQLITE_ROW && sqlite3_column_type(stmt, 0) == SQLITE_INTEGER)
        value = sqlite3_column_int64(stmt, 0);
    sqlite3_finalize(stmt);
    return value;
}

// The count row's number; nullopt when there is no row or no whole number in it.
std::optional<qint64> storedCount(sqlite3 *db)
{
    return singleInteger(db, "SELECT RECORDS FROM recorder_count WHERE ID = 1");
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
        if (const QString fault = triggerFault(db, trigger); !fault.isEmpty())
            return fault;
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

const char *const kOutboxUpdatesTrigger =
    "CREATE TRIGGER recorder_outbox_update AFTER UPDATE ON recorder\n"
    "WHEN (SELECT FORWARDING FROM central_link WHERE ID = 1)\n"
    "BEGIN INSERT INTO outbox (OP, SEQ) SELECT 3, OLD.SEQ WHERE OLD.SEQ <> NEW.SEQ;\n"
    "INSERT INTO outbox (OP, SEQ) VALUES (CASE WHEN OLD.SEQ <> NEW.SEQ THEN 1 ELSE 2 END, NEW.SEQ); END;";
const char *const kOutboxInsertsTrigger = "CREATE TRIGGER recorder_outbox_insert AFTER INSERT ON recorder\n"
                                          "WHEN (SELECT FORWARDING FROM central_link WHERE ID = 1)\n"
                                          "BEGIN INSERT INTO outbox (OP, SEQ) VALUES (1, NEW.SEQ); END;";

bool forwardingOn(sqlite3 *db)
{
    return singleInteger(db, "SELECT FORWARDING FROM central_link WHERE ID = 1").value_or(0) != 0;
}

bool outboxHasColumns(sqlite3 *db)
{
    return hasColumn(db, "outbox", "ID") && hasColumn(db, "outbox", "OP") && hasColumn(db, "outbox", "SEQ");
}

bool linkHasColumns(sqlite3 *db)
{
    return hasColumn(db, "central_link", "ID") && hasColumn(db, "central_link", "EPOCH")
        && hasColumn(db, "central_link", "FORWARDING");
}

// Why the outbox of the attendance file cannot be trusted to hold every change
// of table recorder; empty when it can.
QString outboxFault(sqlite3 *db)
{
    if (!hasTable(db, "outbox"))
        return QStringLiteral("table outbox is missing");
    if (!outboxHasColumns(db))
        return QStringLiteral("table outbox lacks its columns");
    if (!hasTable(db, "central_link"))
        return QStringLiteral("table central_link is missing");
    if (!linkHasColumns(db))
        return QStringLiteral("table central_link lacks its columns");
    if (!singleInteger(db, "SELECT count(*) FROM central_link WHERE ID = 1").value_or(0))
        return QStringLiteral("the central link row is missing");
    for (const char *trigger : {kOutboxInsertsTrigger, kOutboxUpdatesTrigger, OutboxDeletesTrigger()}) {
        if (const QString fault = triggerFault(db, trigger); !fault.isEmpty())
            return fault;
    }
    return QString();
}

// Makes the outbox, the link row and the triggers again where they are missing
// or not the station's. Waiting entries and the epoch are kept where their
// tables are sound. Changes made while the triggers were gone are unknown: with
// forwarding on, every row not waiting already goes up again as an insert,
// which the central server takes as a repeat of what it has.
Status rebuildOutbox(sqlite3 *db, bool *requeued)
{
    *requeued = false;
    const bool triggersWereSound = triggerFault(db, kOutboxInsertsTrigger).isEmpty()
        && triggerFault(db, kOutboxUpdatesTrigger).isEmpty() && triggerFault(db, OutboxDeletesTrigger()).isEmpty();
    if (hasTable(db, "outbox") && !outboxHasColumns(db)) {
        if (const Status st = exec(db, "DROP TABLE outbox"); !st)
            return st;
    }
    if (hasTable(db, "central_link") && !linkHasColumns(db)) {
        if (const Status st = exec(db, "DROP TABLE central_link"); !st)
            return st;
    }
    Status st = exec(db,
                     "DROP TRIGGER IF EXISTS recorder_outbox_insert;\n"
                     "DROP TRIGGER IF EXISTS recorder_outbox_update;\n"
                     "DROP TRIGGER IF EXISTS recorder_outbox_delete;\n"
                     "CREATE TABLE IF NOT EXISTS outbox (\n"
                     "  ID  INTEGER PRIMARY KEY AUTOINCREMENT,\n"
                     "  OP  INTEGER NOT NULL,\n"
                     "  SEQ INTEGER NOT NULL\n"
                     ");\n"
                     "CREATE TABLE IF NOT EXISTS central_link (\n"
                     "  ID         INTEGER PRIMARY KEY CHECK (ID = 1),\n"
                     "  EPOCH      TEXT,\n"
                     "  FORWARDING INTEGER NOT NULL DEFAULT 0\n"
                     ");\n"
                     "INSERT OR IGNORE INTO central_link (ID, EPOCH, FORWARDING) VALUES (1, NULL, 0);\n");
    for (const char *trigger : {kOutboxInsertsTrigger, kOutboxUpdatesTrigger, OutboxDeletesTrigger()}) {
        if (st)
            st = exec(db, trigger);
    }
    if (st && !triggersWereSound && forwardingOn(db)) {
        st = exec(db, "INSERT INTO outbox (OP, SEQ) SELECT 1, SEQ FROM recorder "
                      "WHERE SEQ NOT IN (SELECT SEQ FROM outbox) ORDER BY SEQ");
        *requeued = st.ok();
    }
    return st;
}

// Version 3: the attendance file notes every change of table recorder in an
// outbox while forwarding to a central server is on, in the transaction of the
// change itself, so a row and its note are durable together. The system file
// notes which central cards and rights its staff mirror.
Status toVersion3(sqlite3 *db)
{
    if (hasTable(db, "recorder")) {
        if (outboxFault(db).isEmpty())
            return Status::success(); // a `.dump` copy holds them already
        bool requeued = false;
        return rebuildOutbox(db, &requeued);
    }
    return exec(db,
                "CREATE TABLE IF NOT EXISTS central_applied (\n"
                "  ID      INTEGER PRIMARY KEY CHECK (ID = 1),\n"
                "  SITE    TEXT    NOT NULL DEFAULT '',\n"
                "  STATION TEXT    NOT NULL DEFAULT '',\n"
                "  VERSION INTEGER NOT NULL DEFAULT 0\n"
                ");\n"
                "INSERT OR IGNORE INTO central_applied (ID) VALUES (1);\n");
}

using Step = Status (*)(sqlite3 *);
// kSteps[i] brings a file from version i + 1 to version i + 2.
constexpr Step kSteps[] = {toVersion2, toVersion3};
static_assert(std::size(kSteps) == kCurrent - 1);

} // namespace

const char *OutboxDeletesTrigger()
{
    return "CREATE TRIGGER recorder_outbox_delete AFTER DELETE ON recorder\n"
           "WHEN (SELECT FORWARDING FROM central_link WHERE ID = 1)\n"
           "BEGIN INSERT INTO outbox (OP, SEQ) VALUES (3, OLD.SEQ); END;";
}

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

namespace {

// Mends what `findFault` finds, under the write lock and looked at again
// there: another station may have mended it meanwhile. `mended` gets the fault.
Status mendUnderLock(sqlite3 *db, const QString &what, QString (*findFault)(sqlite3 *),
                     const std::function<Status()> &mend, QString *mended)
{
    Status st = exec(db, "BEGIN IMMEDIATE");
    if (!st)
        return Status::failure(QStringLiteral("Cannot repair %1: %2").arg(what, st.errorString()));
    *mended = findFault(db);
    if (!mended->isEmpty())
        st = mend();
    if (st)
        st = exec(db, "COMMIT");
    if (!st) {
        exec(db, "ROLLBACK");
        return Status::failure(QStringLiteral("Cannot repair %1 (%2): %3").arg(what, *mended, st.errorString()));
    }
    return st;
}

QString fileName(sqlite3 *db)
{
    return QString::fromUtf8(sqlite3_db_filename(db, "main"));
}

} // namespace

Status CheckRecordCounter(sqlite3 *db)
{
    if (!hasTable(db, "recorder") || counterFault(db).isEmpty())
        return Status::success();
    QString fault;
    const Status st = mendUnderLock(db, QStringLiteral("the record count"), counterFault,
                                    [db] { return rebuildCounter(db); }, &fault);
    if (st && !fault.isEmpty())
        qCWarning(lcStore).noquote() << QStringLiteral("%1: the record count was not kept (%2); recounted %3 record(s) "
                                                       "and restored its triggers")
                                            .arg(fileName(db), fault, QString::number(storedCount(db).value_or(-1)));
    return st;
}

Status CheckOutbox(sqlite3 *db)
{
    if (!hasTable(db, "recorder") || outboxFault(db).isEmpty())
        return Status::success();
    QString fault;
    bool requeued = false;
    const Status st = mendUnderLock(db, QStringLiteral("the central outbox"), outboxFault,
                                    [db, &requeued] { return rebuildOutbox(db, &requeued); }, &fault);
    if (st && !fault.isEmpty())
        qCWarning(lcStore).noquote() << QStringLiteral("%1: the central outbox was not kept (%2); restored it%3")
                                            .arg(fileName(db), fault,
                                                 requeued ? QStringLiteral(" and queued every record not waiting "
                                                                           "to go to the central server again")
                                                          : QString());
    return st;
}

} // namespace SchemaVersion
