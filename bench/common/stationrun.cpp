/*
 * Runs the punchkeep station as a child process in a private temporary run folder, for benchmarks.
 * prepare() copies the program and the cached databases there, writes a reader row for each port
 * from 1 to 8, sets card rights and, when m_forwarding is on, the forwarding setup, and records
 * the highest recorder SEQ. start() then launches that copy and stop() ends it. storedPerPort()
 * and outboxEntries() read the run's attend.mdb directly, so their figures count only what came
 * after prepare().
 */
#include "stationrun.h"

#include "readertable.h"
#include "tdsrc.h"

#include <QDir>
#include <QFile>
#include <QSqlError>
#include <QSettings>
#include <QSqlQuery>

#include <algorithm>
#include <csignal>
#include <sqlite3.h>

namespace {

// Pairs of numbers from a query with two bound values, read-only; empty with error on failure.
QList<std::pair<qint64, qint64>> attendancePairs(const QString &file, const char *sql, qint64 first, qint64 second,
                                                 QString &error)
{
    // The error text is set only when opening or preparing fails; both handles are released on
    // every path.
    QList<std::pair<qint64, qint64>> out;
    sqlite3 *db = nullptr;
    sqlite3_stmt *stmt = nullptr;
    if (sqlite3_open_v2(QFile::encodeName(file).constData(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK ||
        sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr) != SQLITE_OK) {
        error = QString::fromUtf8(sqlite3_errmsg(db));
    } else {
        sqlite3_bind_int64(stmt, 1, first);
        sqlite3_bind_int64(stmt, 2, second);
        while (sqlite3_step(stmt) == SQLITE_ROW)
            out.append({sqlite3_column_int64(stmt, 0), sqlite3_column_int64(stmt, 1)});
    }
    sqlite3_finalize(stmt);
    sqlite3_close(db);
    return out;
}

} // namespace

// The XXXXXX in the template is replaced by a unique suffix when the temporary run folder is made.
StationRun::StationRun(const QString &binFolder, const QString &cacheFolder, const QString &workFolder)
    : m_bin(binFolder)
    , m_cache(cacheFolder)
    , m_dir(workFolder + QStringLiteral("/run-XXXXXX"))
{
}

StationRun::~StationRun()
{
    // This runs before the members are destroyed, so a station still running is killed before its
    // run folder is removed.
    if (m_station.state() != QProcess::NotRunning) {
        m_station.kill();
        m_station.waitForFinished(10000);
    }
}

bool StationRun::prepare(const QList<ReaderRow> &readers, const QList<CardRights> &cards)
{
    if (!m_dir.isValid()) {
        m_error = QStringLiteral("cannot create a run folder: %1").arg(m_dir.errorString());
        return false;
    }
    const QDir run(m_dir.path());
    // The station takes the folder of its own executable as the program folder.
    const QList<std::pair<QString, QString>> copies = {
        {m_bin + QStringLiteral("/punchkeep"), run.filePath(QStringLiteral("punchkeep"))},
        {m_cache + QStringLiteral("/attend.mdb"), run.filePath(QStringLiteral("attend.mdb"))},
        {m_cache + QStringLiteral("/sysdat.mdb"), run.filePath(QStringLiteral("sysdat.mdb"))},
        {m_cache + QStringLiteral("/attend-b.mdb"), run.filePath(QStringLiteral("attend-b.mdb"))},
        {m_cache + QStringLiteral("/sysdat-b.mdb"), run.filePath(QStringLiteral("sysdat-b.mdb"))},
    };
    for (const auto &[from, to] : copies) {
        if (!QFile::copy(from, to)) {
            m_error = QStringLiteral("cannot copy %1 to %2").arg(from, to);
            return false;
        }
    }
    for (const char *sub : {"photos", "config", "runtime"})
        run.mkpath(QLatin1String(sub));
    // Owner-only access, as an XDG runtime folder must have.
    QFile::setPermissions(run.filePath(QStringLiteral("runtime")),
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

    Tdsrc ds(run.path());
    if (const Status st = ds.open(); !st) {
        m_error = st.errorString();
        return false;
    }
    ReaderTable table(ds.src());
    // Each port from 1 to 8 gets a row: the caller's row for that port when given, else a default
    // door named by its number, with model 1.
    for (int port = 1; port <= 8; ++port) {
        const auto given = std::find_if(readers.begin(), readers.end(), [port](const ReaderRow &r) { return r.port == port; });
        ReaderRow row;
        if (given != readers.end()) {
            row = *given;
        } else {
            row.port = port;
            row.desc = QStringLiteral("Bench door %1").arg(port);
            row.model = 1;
        }
        if (row.device.isNull())
            row.device = QLatin1String(""); // the column takes no NULL
        if (!table.save(row)) {
            m_error = table.errorString();
            return false;
        }
    }
    QSqlQuery q(ds.src());
    q.prepare(QStringLiteral("UPDATE staffs SET COM1 = ?, COM2 = ?, COM3 = ?, COM4 = ?, COM5 = ?, COM6 = ?, "
                             "COM7 = ?, COM8 = ? WHERE CARDNO = ?"));
    // Each card's port flags bind COM1 onward in order, then the card number; a row count other
    // than 1 means the card has no staff row.
    for (const CardRights &rights : cards) {
        for (bool may : rights.ports)
            q.addBindValue(may ? 1 : 0);
        q.addBindValue(rights.card);
        if (!q.exec() || q.numRowsAffected() != 1) {
            m_error = QStringLiteral("card %1 is not registered in the cached folder %2")
                          .arg(rights.card)
                          .arg(q.lastError().text());
            return false;
        }
    }
    // The flag alone: as if the forwarder had caught up, so a large cached
    // table is not queued first. A station forwards only with a server set up:
    // this one is a socket folder that does not exist, as a server away.
    if (m_forwarding) {
        // The settings file sits under the config folder that start() passes as XDG_CONFIG_HOME,
        // so the launched station reads it.
        QSettings settings(run.filePath(QStringLiteral("config/Kelvoran/Punchkeep.conf")), QSettings::IniFormat);
        settings.setValue(QStringLiteral("CentralHost"), run.filePath(QStringLiteral("no-server")));
        settings.setValue(QStringLiteral("CentralUser"), QStringLiteral("bench"));
        settings.setValue(QStringLiteral("CentralStationId"), QStringLiteral("bench"));
        settings.sync();
    }
    QSqlQuery forward(ds.att());
    if (m_forwarding && !forward.exec(QStringLiteral("UPDATE central_link SET FORWARDING = 1 WHERE ID = 1"))) {
        m_error = forward.lastError().text();
        return false;
    }
    // The highest SEQ before the run; storedPerPort() counts only rows above it.
    QSqlQuery last(QStringLiteral("SELECT COALESCE(MAX(SEQ), 0) FROM recorder"), ds.att());
    m_lastSeq = last.next() ? last.value(0).toLongLong() : 0;
    // The files close when ds goes, after the queries that use them.
    return true;
}

bool StationRun::start(const QStringList &wrapper)
{
    const QDir run(m_dir.path());
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), run.filePath(QStringLiteral("config")));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), run.filePath(QStringLiteral("runtime")));
    m_station.setProcessEnvironment(env);
    // Standard output and standard error share station.log, with the error channel opened for
    // appending.
    m_station.setStandardOutputFile(run.filePath(QStringLiteral("station.log")));
    m_station.setStandardErrorFile(run.filePath(QStringLiteral("station.log")), QIODevice::Append);
    const QString program = run.filePath(QStringLiteral("punchkeep"));
    // With a wrapper, its first entry is launched, given the remaining entries followed by the
    // station's path as arguments.
    if (wrapper.isEmpty())
        m_station.start(program, {});
    else
        m_station.start(wrapper.front(), wrapper.mid(1) << program);
    if (!m_station.waitForStarted(30000)) {
        m_error = m_station.errorString();
        return false;
    }
    return true;
}

bool StationRun::stop()
{
    // A station that has already exited reports only whether it ended normally.
    if (m_station.state() == QProcess::NotRunning)
        return m_station.exitStatus() == QProcess::NormalExit;
    ::kill(pid_t(m_station.processId()), SIGTERM);
    if (m_station.waitForFinished(60000))
        return m_station.exitStatus() == QProcess::NormalExit;
    m_error = QStringLiteral("the station did not exit within a minute");
    m_station.kill();
    m_station.waitForFinished(10000);
    return false;
}

QMap<int, qint64> StationRun::storedPerPort(int exceptCard) const
{
    QMap<int, qint64> counts;
    // Counts the rows stored since prepare(), grouped by reader and leaving out exceptCard; ports
    // with no rows are absent from the map.
    const auto pairs =
        attendancePairs(QDir(m_dir.path()).filePath(QStringLiteral("attend.mdb")),
                        "SELECT READER, COUNT(*) FROM recorder WHERE SEQ > ?1 AND CARDNO <> ?2 GROUP BY READER",
                        m_lastSeq, exceptCard, m_error);
    for (const auto &[port, n] : pairs)
        counts[int(port)] = n;
    return counts;
}

qint64 StationRun::outboxEntries() const
{
    // The helper reads two columns, so the query adds a dummy sum of the two bound zeros; -1 means
    // the file or the query could not be opened.
    const auto pairs = attendancePairs(QDir(m_dir.path()).filePath(QStringLiteral("attend.mdb")),
                                       "SELECT count(*), ?1 + ?2 FROM outbox", 0, 0, m_error);
    return pairs.isEmpty() ? -1 : pairs.front().first;
}
