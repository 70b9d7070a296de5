/*
 * Copies the central server's history into a new pair of local station files: cards go into the
 * system file and swipes into the attendance file. copyInto refuses a folder that already holds
 * either file, creates both from blanks, opens them under connection names unique to this call and
 * tunes them for bulk writing. copyInSnapshot then reads everything inside one read-only
 * repeatable-read server transaction: the schema version, each station's completeness, the cards
 * and the swipes. On any failure it rolls back the open local transaction and the server
 * transaction, stores the message and returns nullopt; LocalFiles removes both connections however
 * the call ends.
 */
#include "centralhistory.h"

#include "centralschema.h"
#include "databasefile.h"
#include "logcategories.h"
#include "tdsrc.h"
#include "timetext.h"

#include <QDir>
#include <QFileInfo>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlField>
#include <QSqlQuery>

#include <algorithm>
#include <array>
#include <atomic>
#include <tuple>

#include <sqlite3.h>

namespace {

// The local table's limit on a name.
constexpr int kNameLength = 28;

// The station's own text for a time, so SYSTIME reads as a station wrote it.
const QString kPgDbTime = QStringLiteral("'YYYY-MM-DD HH24:MI:SS.MS'");

// The driver's text for the query's last error, trimmed for use inside longer messages.
QString errorText(const QSqlQuery &q)
{
    return q.lastError().text().trimmed();
}

// Closes the local connections when the copy ends, however it ends.
class LocalFiles
{
public:
    // The process-wide counter gives each copy its own pair of connection names, so two copies
    // never share an entry in Qt's named-connection registry; the first copy gets suffix 1, the
    // next 2.
    LocalFiles()
    {
        static std::atomic<int> counter{0};
        const int n = ++counter;
        m_att = QStringLiteral("central-history-att-%1").arg(n);
        m_src = QStringLiteral("central-history-src-%1").arg(n);
    }
    // Runs when copyInto returns, after copyInSnapshot's copies of the handles are gone;
    // database(name, false) fetches the connection without opening it again before closing it.
    ~LocalFiles()
    {
        for (const QString &name : {m_att, m_src}) {
            if (QSqlDatabase::contains(name)) {
                QSqlDatabase::database(name, false).close();
                QSqlDatabase::removeDatabase(name);
            }
        }
    }
    LocalFiles(const LocalFiles &) = delete;
    LocalFiles &operator=(const LocalFiles &) = delete;

    const QString &att() const { return m_att; }
    const QString &src() const { return m_src; }

private:
    QString m_att;
    QString m_src;
};

// The swipes go in through SQLite's own statement: binding through Qt costs
// several times what the insert itself does, and a history has many rows.
class SwipeInsert
{
public:
    // Reaches the raw sqlite3 handle only when the driver reports the type "sqlite3*"; any other
    // driver leaves m_db null, and isPrepared() stays false.
    explicit SwipeInsert(const QSqlDatabase &db)
    {
        const QVariant handle = db.driver()->handle();
        if (handle.isValid() && qstrcmp(handle.typeName(), "sqlite3*") == 0)
            m_db = *static_cast<sqlite3 *const *>(handle.constData());
        if (!m_db) {
            m_error = QStringLiteral("no SQLite connection");
            return;
        }
        // A length of -1 makes SQLite read the SQL up to its terminating NUL.
        if (sqlite3_prepare_v2(m_db,
                               "INSERT INTO recorder (SYSTIME, SITE, MAKER, CARDNO, MODE, READER, LOCK) "
                               "VALUES (?, ?, ?, ?, ?, ?, ?)",
                               -1, &m_stmt, nullptr)
            != SQLITE_OK)
            m_error = QString::fromUtf8(sqlite3_errmsg(m_db));
    }
    ~SwipeInsert() { finish(); }
    SwipeInsert(const SwipeInsert &) = delete;
    SwipeInsert &operator=(const SwipeInsert &) = delete;

    bool isPrepared() const { return m_stmt; }
    // maker, cardno, mode, reader, lock
    bool insert(const QByteArray &time, std::optional<qint64> site, const std::array<qint64, 5> &numbers)
    {
        // SQLITE_TRANSIENT has SQLite copy the bytes at once, so the caller's temporary QByteArray
        // may go away before the step.
        sqlite3_bind_text(m_stmt, 1, time.constData(), int(time.size()), SQLITE_TRANSIENT);
        if (site)
            sqlite3_bind_int64(m_stmt, 2, *site);
        else
            sqlite3_bind_null(m_stmt, 2);
        // The five numbers fill parameters 3 to 7 in the order maker, cardno, mode, reader, lock.
        for (std::size_t i = 0; i < numbers.size(); ++i)
            sqlite3_bind_int64(m_stmt, int(i) + 3, numbers[i]);
        const int rc = sqlite3_step(m_stmt);
        // Reset after every step, failed or not, so the same statement can run for the next row;
        // every parameter is bound again on each call.
        sqlite3_reset(m_stmt);
        if (rc == SQLITE_DONE)
            return true;
        m_error = QString::fromUtf8(sqlite3_errmsg(m_db));
        return false;
    }
    void finish()
    {
        // Called explicitly once the rows are in and again by the destructor; the second call
        // passes a null statement, which sqlite3_finalize accepts as a no-op.
        sqlite3_finalize(m_stmt);
        m_stmt = nullptr;
    }
    const QString &errorString() const { return m_error; }

private:
    sqlite3 *m_db = nullptr;
    sqlite3_stmt *m_stmt = nullptr;
    QString m_error;
};

} // namespace

// Three cases: the server has no cursor for the station, it has one with no completion time, or it
// has a time, shown to the second.
QString StationCompleteness::describe() const
{
    if (!known)
        return QStringLiteral("Station %1: not known to the server").arg(stationId);
    if (!completeUntil)
        return QStringLiteral("Station %1: nothing received yet").arg(stationId);
    return QStringLiteral("Station %1: complete up to %2")
        .arg(stationId, completeUntil->toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")));
}

CentralHistory::CentralHistory(QSqlDatabase central, QStringList stations)
    : m_central(std::move(central))
    , m_stations(std::move(stations))
{
    // Each requested station then appears once in the result list and once in the SQL filter.
    m_stations.removeDuplicates();
}

// Stores the message and returns false, so callers can report and fail in one statement.
bool CentralHistory::fail(const QString &text)
{
    m_error = text;
    return false;
}

std::optional<CentralHistoryCopy> CentralHistory::copyInto(const QString &blankFolder, const QString &folder)
{
    // Cleared so a successful copy leaves no message from an earlier call.
    m_error.clear();
    const QDir target(folder);
    const QDir blanks(blankFolder);
    // Checked before anything is written, so existing station files are never mixed with the
    // central copy.
    for (const QString &file : {DatabaseFile::attendanceFile(), DatabaseFile::systemFile()}) {
        if (QFileInfo::exists(target.filePath(file))) {
            fail(QStringLiteral("%1 holds %2 already; the central history goes into a folder of its own.")
                     .arg(QDir::toNativeSeparators(target.absolutePath()), file));
            return std::nullopt;
        }
    }
    LocalFiles files;
    // Each pair is created from its blank if absent, then opened under its connection name:
    // attendance under att(), system under src().
    for (const auto &[file, blank, kind, name] :
         {std::tuple{DatabaseFile::attendanceFile(), DatabaseFile::attendanceBlank(), DatabaseFile::Kind::Attendance, files.att()},
          std::tuple{DatabaseFile::systemFile(), DatabaseFile::systemBlank(), DatabaseFile::Kind::System, files.src()}}) {
        Status st = DatabaseFile::EnsureFromBlank(target.filePath(file), blanks.filePath(blank));
        // The open is tried only if the file was made or already present.
        if (st)
            st = OpenStationDatabase(name, target.filePath(file), kind);
        if (!st) {
            fail(st.errorString());
            return std::nullopt;
        }
        // A copy made again from the server at need: waiting for the disk buys nothing.
        QSqlQuery pragmas(QSqlDatabase::database(name, false));
        // A negative cache_size counts KiB: -131072 gives each connection 128 MiB of page cache.
        pragmas.exec(QStringLiteral("PRAGMA synchronous=OFF"));
        // The card index takes the rows in no order: with the default cache every
        // insert reads back pages spilled to the WAL.
        pragmas.exec(QStringLiteral("PRAGMA cache_size=-131072"));
    }
    return copyInSnapshot(QSqlDatabase::database(files.att(), false), QSqlDatabase::database(files.src(), false));
}

std::optional<CentralHistoryCopy> CentralHistory::copyInSnapshot(QSqlDatabase att, QSqlDatabase src)
{
    // Forward-only, so the driver need not keep rows already read for going back.
    QSqlQuery central(m_central);
    central.setForwardOnly(true);
    // One snapshot: the cards, the cursors and the swipes agree with each other.
    if (!central.exec(QStringLiteral("BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY"))) {
        fail(QStringLiteral("Cannot read the central history: %1").arg(errorText(central)));
        return std::nullopt;
    }
    CentralHistoryCopy copy;
    QSqlDatabase local;
    // Every failure after BEGIN ends here: the active server query is finished before its
    // ROLLBACK, and the local transaction is rolled back only while `local` names one.
    const auto abandon = [&](const QString &text) -> std::optional<CentralHistoryCopy> {
        fail(text);
        central.finish();
        if (local.isValid())
            local.rollback();
        // A fresh query, since `central` holds the statement that failed.
        QSqlQuery(m_central).exec(QStringLiteral("ROLLBACK"));
        return std::nullopt;
    };
    // Station ids are text from the command line: quoted by the driver, never pasted.
    QStringList quotedStations;
    // formatValue quotes and escapes each id as a string literal.
    for (const QString &id : m_stations) {
        QSqlField field(QStringLiteral("station_id"), QMetaType(QMetaType::QString));
        field.setValue(id);
        quotedStations << m_central.driver()->formatValue(field);
    }
    // An empty list means every station and adds no filter; for stations A and B the filter is "
    // AND station_id IN ('A','B')", appended after a condition that is always true.
    const QString stationFilter =
        m_stations.isEmpty() ? QString() : QStringLiteral(" AND station_id IN (%1)").arg(quotedStations.join(QLatin1Char(',')));

    // Tables of another layout would be misread, not refused.
    QString versionError;
    const int version = CentralSchema::version(m_central, &versionError);
    // A negative version means no readable schema; a version above kCurrent is refused rather than
    // read.
    if (version < 0)
        return abandon(QStringLiteral("The server holds no central history that can be read: %1").arg(versionError));
    if (version > CentralSchema::kCurrent)
        return abandon(QStringLiteral("The central schema is version %1; this program reads versions up to %2.")
                           .arg(version)
                           .arg(CentralSchema::kCurrent));

    // Completeness first: it is what the copy promises.
    if (!central.exec(QStringLiteral("SELECT station_id, to_char(max(complete_until), %1) FROM station_cursor WHERE true%2 "
                                     "GROUP BY station_id ORDER BY station_id")
                          .arg(kPgDbTime, stationFilter)))
        return abandon(QStringLiteral("Cannot read the stations of the central history: %1").arg(errorText(central)));
    // One row per station that has cursors, sorted by id, with its latest complete_until written
    // in the station's own time text.
    QList<StationCompleteness> known;
    while (central.next()) {
        StationCompleteness s;
        s.stationId = central.value(0).toString();
        s.known = true;
        // A null maximum, when no cursor has a time, leaves completeUntil empty: "nothing received
        // yet".
        if (!central.isNull(1))
            s.completeUntil = FromDbTime(central.value(1).toString());
        known << s;
    }
    // With no filter the list is what the server knows; otherwise it follows the requested order,
    // and stations absent from the server get known = false.
    if (m_stations.isEmpty()) {
        copy.stations = known;
    } else {
        for (const QString &id : m_stations) {
            const auto it = std::find_if(known.cbegin(), known.cend(), [&id](const StationCompleteness &s) { return s.stationId == id; });
            copy.stations << (it != known.cend() ? *it : StationCompleteness{id, false, std::nullopt});
        }
    }

    // The cards: every person the history may name.
    local = src;
    // `local` is set first, so a failure from here on rolls this transaction back.
    if (!local.transaction())
        return abandon(QStringLiteral("Cannot write %1: %2").arg(src.databaseName(), src.lastError().text()));
    QSqlQuery insertCard(src);
    if (!insertCard.prepare(QStringLiteral("INSERT INTO staffs (CARDNO, NAME, PHOTO, OFFLINE) VALUES (?, ?, ?, ?)")))
        return abandon(QStringLiteral("Cannot write %1: %2").arg(src.databaseName(), errorText(insertCard)));
    // Names are cut to the local limit of 28 characters on the server, and deleted cards are
    // skipped.
    if (!central.exec(QStringLiteral("SELECT cardno, left(name, %1), photo, offline FROM cards WHERE NOT deleted ORDER BY cardno")
                          .arg(kNameLength)))
        return abandon(QStringLiteral("Cannot read the central cards: %1").arg(errorText(central)));
    while (central.next()) {
        insertCard.bindValue(0, central.value(0).toLongLong());
        insertCard.bindValue(1, central.value(1).toString());
        const QByteArray photo = central.value(2).toByteArray();
        // An empty photo is stored as a typed null, not as a zero-length blob.
        insertCard.bindValue(2, photo.isEmpty() ? QVariant(QMetaType(QMetaType::QByteArray)) : QVariant(photo));
        insertCard.bindValue(3, central.value(3).toBool() ? 1 : 0);
        if (!insertCard.exec())
            return abandon(QStringLiteral("Cannot copy card %1: %2").arg(central.value(0).toString(), errorText(insertCard)));
        ++copy.cards;
    }
    // next() returns false both at the end and on a read error; only lastError tells them apart.
    if (central.lastError().isValid())
        return abandon(QStringLiteral("Cannot read the central cards: %1").arg(errorText(central)));
    // The cards commit on their own: if the swipes fail later, the system file keeps them.
    if (!src.commit())
        return abandon(QStringLiteral("Cannot write %1: %2").arg(src.databaseName(), src.lastError().text()));

    // The swipes, streamed from one ordered query into one transaction.
    local = att;
    if (!local.transaction())
        return abandon(QStringLiteral("Cannot write %1: %2").arg(att.databaseName(), att.lastError().text()));
    // The indexes are made again after the rows, from their own text: sorting
    // once costs far less than keeping the card index in order row by row.
    QStringList indexes;
    {
        // Automatic indexes have a null sql and cannot be dropped, so only indexes with CREATE
        // text are saved and dropped, all inside the open transaction, so a rollback restores
        // them.
        QSqlQuery q(att);
        q.setForwardOnly(true);
        if (!q.exec(QStringLiteral("SELECT name, sql FROM sqlite_master WHERE type = 'index' AND tbl_name = 'recorder' "
                                   "AND sql IS NOT NULL")))
            return abandon(QStringLiteral("Cannot write %1: %2").arg(att.databaseName(), errorText(q)));
        QStringList names;
        while (q.next()) {
            names << q.value(0).toString();
            indexes << q.value(1).toString();
        }
        // Finished so the same query object can run the DROP statements.
        q.finish();
        for (const QString &name : names)
            if (!q.exec(QStringLiteral("DROP INDEX \"%1\"").arg(name)))
                return abandon(QStringLiteral("Cannot write %1: %2").arg(att.databaseName(), errorText(q)));
    }
    SwipeInsert insertSwipe(att);
    if (!insertSwipe.isPrepared())
        return abandon(QStringLiteral("Cannot write %1: %2").arg(att.databaseName(), insertSwipe.errorString()));
    // The five numbers turn nulls into 0 while site keeps its null; the order by time, then
    // station, epoch and seq makes the row order repeatable.
    if (!central.exec(QStringLiteral("SELECT to_char(systime, %1), site, coalesce(maker, 0), coalesce(cardno, 0), "
                                     "coalesce(mode, 0), coalesce(reader, 0), coalesce(lock, 0), station_id, seq "
                                     "FROM recorder WHERE NOT deleted%2 ORDER BY systime, station_id, epoch, seq")
                          .arg(kPgDbTime, stationFilter)))
        return abandon(QStringLiteral("Cannot read the central history: %1").arg(errorText(central)));
    while (central.next()) {
        // A swipe without a time is refused, not stored with an empty time.
        if (central.isNull(0))
            return abandon(QStringLiteral("Swipe %1 of station %2 on the server has no time.")
                               .arg(central.value(8).toString(), central.value(7).toString()));
        std::array<qint64, 5> numbers{};
        // Server columns 2 to 6 become numbers[0] to numbers[4].
        for (int i = 2; i <= 6; ++i)
            numbers[std::size_t(i - 2)] = central.value(i).toLongLong();
        if (!insertSwipe.insert(central.value(0).toString().toUtf8(),
                                central.isNull(1) ? std::nullopt : std::optional<qint64>(central.value(1).toLongLong()), numbers))
            return abandon(QStringLiteral("Cannot copy swipe %1 of station %2: %3")
                               .arg(central.value(8).toString(), central.value(7).toString(), insertSwipe.errorString()));
        ++copy.swipes;
    }
    // A connection lost halfway ends the rows early: that is a failure, not a shorter history.
    if (central.lastError().isValid())
        return abandon(QStringLiteral("Cannot read the central history: %1").arg(errorText(central)));
    // The prepared insert is released before the indexes are rebuilt and the transaction commits.
    insertSwipe.finish();
    // Each index is built again from its saved CREATE text in the same transaction, sorting the
    // rows once.
    for (const QString &index : indexes) {
        QSqlQuery q(att);
        if (!q.exec(index))
            return abandon(QStringLiteral("Cannot write %1: %2").arg(att.databaseName(), errorText(q)));
    }
    if (!att.commit())
        return abandon(QStringLiteral("Cannot write %1: %2").arg(att.databaseName(), att.lastError().text()));
    // Both local files are committed; nothing is left to roll back.
    local = QSqlDatabase();
    central.finish();
    // Ending the read-only snapshot changes nothing on the server, so a failed COMMIT is only
    // logged and the finished copy is still returned.
    if (!central.exec(QStringLiteral("COMMIT")))
        qCWarning(lcCentral).noquote() << QStringLiteral("Ending the read of the central history: %1").arg(errorText(central));
    qCDebug(lcCentral).noquote() << QStringLiteral("Copied %1 swipe(s) and %2 card(s) of the central history")
                                       .arg(copy.swipes)
                                       .arg(copy.cards);
    return copy;
}
