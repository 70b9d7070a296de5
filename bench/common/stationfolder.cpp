/*
 * Builds and caches station folders for benchmarks. cachedStationFolder generates a folder once
 * per row count, and small read-only queries through integers pick cards from it. Generation
 * writes the staff with punchkeep-gendata, then the swipes directly through SQLite.
 */
#include "stationfolder.h"

#include "benchsupport.h"
#include "timetext.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QProcess>

#include <sqlite3.h>
#include <vector>

namespace {

// Integers of the first column of a read-only query with one bound integer.
std::vector<int> integers(const QString &file, const char *sql, int bound)
{
    // On any failure the list comes back empty; finalize and close accept null handles, so the
    // cleanup runs on every path.
    std::vector<int> values;
    sqlite3 *db = nullptr;
    sqlite3_stmt *stmt = nullptr;
    if (sqlite3_open_v2(QFile::encodeName(file).constData(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK
        && sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr) == SQLITE_OK) {
        sqlite3_bind_int(stmt, 1, bound);
        while (sqlite3_step(stmt) == SQLITE_ROW)
            values.push_back(sqlite3_column_int(stmt, 0));
    }
    sqlite3_finalize(stmt);
    sqlite3_close(db);
    return values;
}

// Staff made by punchkeep-gendata, then exactly `rows` swipes of them by bound
// inserts in one transaction, 15 s apart and ending an hour ago.
bool generateFolder(const QString &bin, const QString &folder, qint64 rows)
{
    QDir(folder).removeRecursively();
    QDir().mkpath(folder);
    // With --days 0, gendata writes the staff only; the swipes come from the loop below.
    const int rc = QProcess::execute(bin + QStringLiteral("/punchkeep-gendata"),
                                     {QStringLiteral("--folder"), folder, QStringLiteral("--persons"), QStringLiteral("1000"),
                                      QStringLiteral("--days"), QStringLiteral("0")});
    if (rc != 0) {
        out() << "punchkeep-gendata failed (" << rc << ")\n";
        return false;
    }
    const std::vector<int> cards =
        integers(folder + QStringLiteral("/sysdat.mdb"), "SELECT CARDNO FROM staffs WHERE ?1 = ?1 ORDER BY CARDNO", 0);
    if (cards.empty()) {
        out() << "no staff in " << folder << "\n";
        return false;
    }

    struct Door { int mode, lock; };
    // Row i takes the mode and lock at index i % 4 of this table and is stored as reader number i
    // % 4 + 1.
    constexpr Door doors[] = {{1, 1}, {2, 1}, {0, 0}, {1, 4}};
    sqlite3 *db = nullptr;
    sqlite3_stmt *stmt = nullptr;
    if (sqlite3_open_v2(QFile::encodeName(folder + QStringLiteral("/attend.mdb")).constData(), &db, SQLITE_OPEN_READWRITE,
                        nullptr) != SQLITE_OK)
        return false;
    // Durability is off and one transaction wraps all the inserts; a failed run is not used, as
    // its folder is never renamed into place.
    sqlite3_exec(db, "PRAGMA synchronous=OFF; BEGIN", nullptr, nullptr, nullptr);
    sqlite3_prepare_v2(db, "INSERT INTO recorder (SYSTIME, SITE, MAKER, CARDNO, MODE, READER, LOCK) VALUES (?, 255, 0, ?, ?, ?, ?)",
                       -1, &stmt, nullptr);
    // Rows are 15 s apart, so starting 3600 + 15 * rows seconds back puts the last one about an
    // hour ago; for 1000 rows the first lies 18600 s back.
    const QDateTime first = QDateTime::currentDateTime().addSecs(-3600 - 15 * rows);
    quint32 random = 12345;
    bool ok = true;
    for (qint64 i = 0; i < rows && ok; ++i) {
        random = random * 1664525u + 1013904223u;
        const int reader = int(i % 4);
        // random >> 22 keeps 10 bits, adding 0 to 1023 ms of jitter to each 15 s step.
        const QByteArray time = ToDbTime(first.addMSecs(i * 15000 + (random >> 22))).toLatin1();
        // SQLITE_TRANSIENT makes SQLite copy the text, since time is destroyed at the end of the
        // iteration.
        sqlite3_bind_text(stmt, 1, time.constData(), int(time.size()), SQLITE_TRANSIENT);
        sqlite3_bind_int(stmt, 2, cards[(random >> 8) % cards.size()]);
        sqlite3_bind_int(stmt, 3, doors[reader].mode);
        sqlite3_bind_int(stmt, 4, reader + 1);
        sqlite3_bind_int(stmt, 5, doors[reader].lock);
        ok = sqlite3_step(stmt) == SQLITE_DONE;
        sqlite3_reset(stmt);
        if (i > 0 && i % 1000000 == 0)
            out() << "  " << i << " rows\n" << Qt::flush;
    }
    sqlite3_finalize(stmt);
    if (!ok)
        out() << "insert failed: " << sqlite3_errmsg(db) << "\n";
    // COMMIT runs only after every insert succeeded; the checkpoint then moves the write-ahead log
    // into attend.mdb.
    ok = ok && sqlite3_exec(db, "COMMIT; PRAGMA wal_checkpoint(TRUNCATE)", nullptr, nullptr, nullptr) == SQLITE_OK;
    sqlite3_close(db);
    return ok;
}

} // namespace

QString cachedStationFolder(const QString &bin, const QString &cache, qint64 rows)
{
    const QString folder = QStringLiteral("%1/swipes-%2").arg(cache).arg(rows);
    if (QFile::exists(folder + QStringLiteral("/attend.mdb")))
        return folder;
    out() << "generating " << rows << " rows into " << folder << " (once)\n" << Qt::flush;
    const auto t0 = BenchClock::now();
    const QString part = folder + QStringLiteral(".part");
    // The folder is built under a .part name and renamed only when complete, so the existence
    // check above never takes a half-made folder.
    if (!generateFolder(bin, part, rows) || !QDir().rename(part, folder))
        return QString();
    out() << "  done in " << std::chrono::duration_cast<std::chrono::seconds>(BenchClock::now() - t0).count() << " s\n";
    return folder;
}

QList<int> cardsWithPhoto(const QString &folder, int count)
{
    // Cards with a photo, so that the station shows one after each swipe.
    const std::vector<int> cards = integers(folder + QStringLiteral("/sysdat.mdb"),
                                            "SELECT CARDNO FROM staffs WHERE PHOTO IS NOT NULL ORDER BY CARDNO LIMIT ?1",
                                            count);
    return QList<int>(cards.begin(), cards.end());
}

bool isRegistered(const QString &folder, int card)
{
    return !integers(folder + QStringLiteral("/sysdat.mdb"), "SELECT 1 FROM staffs WHERE CARDNO = ?1", card).empty();
}
