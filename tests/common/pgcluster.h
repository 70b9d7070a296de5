/*
 * Builds a disposable PostgreSQL cluster in a temporary folder for one test and drives it only
 * through external processes. start() runs initdb, appends socket-only settings to
 * postgresql.conf, starts the server with pg_ctl and creates database punchkeep. Server commands
 * go through run(), which switches to user postgres via runuser when the test runs as root;
 * failures are stored through fail() for errorString(). psql() and query() send SQL over the Unix
 * socket, while stopServer, startServer, freeze, thaw and terminateClients let tests cut or stall
 * the server. m_started tells the destructor whether a server still needs stopping.
 */
#pragma once

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QThread>

#include <csignal>

#include <pwd.h>
#include <unistd.h>

// A throw-away PostgreSQL cluster for one test: its own folder, reachable only
// through a socket in that folder, stopped and removed at the end. initdb and
// postgres refuse to run as root, so as root they run as user postgres.
class PgCluster
{
public:
    // Server binaries are looked for only at this fixed path; available() checks initdb there.
    static QString binDir() { return QStringLiteral("/usr/lib/postgresql/15/bin"); }
    static bool available() { return QFile::exists(binDir() + QStringLiteral("/initdb")); }

    // The folder, data directory included, is deleted when the object goes.
    PgCluster() { m_dir.setAutoRemove(true); }
    ~PgCluster()
    {
        // The destructor body runs before m_dir is destroyed, so the server is ended immediately,
        // without waiting for sessions, while its folder still exists.
        if (m_started)
            pgCtl({QStringLiteral("stop"), QStringLiteral("-m"), QStringLiteral("immediate")});
    }
    PgCluster(const PgCluster &) = delete;
    PgCluster &operator=(const PgCluster &) = delete;

    // Creates the cluster and starts it; false with errorString() on failure.
    bool start()
    {
        if (!m_dir.isValid())
            return fail(QStringLiteral("no temporary folder"));
        if (::geteuid() == 0) {
            const passwd *pg = ::getpwnam("postgres");
            if (!pg)
                return fail(QStringLiteral("there is no user postgres"));
            if (::chown(QFile::encodeName(m_dir.path()).constData(), pg->pw_uid, pg->pw_gid) != 0)
                return fail(QStringLiteral("cannot hand the folder to postgres"));
        }
        // trust authentication lets psql connect as postgres without a password; --no-sync skips
        // flushing the new files to disk.
        if (!run(binDir() + QStringLiteral("/initdb"),
                 {QStringLiteral("-D"), dataDir(), QStringLiteral("-U"), QStringLiteral("postgres"), QStringLiteral("-A"),
                  QStringLiteral("trust"), QStringLiteral("-E"), QStringLiteral("UTF8"),
                  QStringLiteral("--locale=C.UTF-8"), QStringLiteral("--no-sync")}))
            return false;
        // listen_addresses '' turns off TCP, so the server is reachable only through its socket in
        // m_dir. The fixed port therefore does not clash between clusters in different folders.
        // Appended lines override earlier settings in the file.
        const QString conf = QStringLiteral("listen_addresses = ''\nport = %1\nunix_socket_directories = '%2'\n"
                                            "fsync = off\nfull_page_writes = off\nmax_connections = 50\n")
                                 .arg(port())
                                 .arg(m_dir.path());
        // The folder belongs to postgres now; root may still append to its files.
        QFile file(dataDir() + QStringLiteral("/postgresql.conf"));
        if (!file.open(QIODevice::Append) || file.write(conf.toUtf8()) < 0)
            return fail(QStringLiteral("cannot write postgresql.conf"));
        file.close();
        // CREATE DATABASE is routed by psql() to database postgres, since punchkeep does not exist
        // yet.
        return startServer() && psql(QStringLiteral("CREATE DATABASE punchkeep"));
    }
    bool startServer()
    {
        // -w waits, up to 30 s, until the server accepts connections; the server log goes into the
        // cluster folder.
        m_started = pgCtl({QStringLiteral("start"), QStringLiteral("-w"), QStringLiteral("-t"), QStringLiteral("30"),
                           QStringLiteral("-l"), m_dir.filePath(QStringLiteral("log"))});
        return m_started;
    }
    // mode: fast or immediate.
    bool stopServer(const QString &mode = QStringLiteral("fast"))
    {
        const bool ok = pgCtl({QStringLiteral("stop"), QStringLiteral("-w"), QStringLiteral("-m"), mode});
        // m_started becomes false only on a successful stop, so after a failed one the destructor
        // still tries.
        m_started = !ok;
        return ok;
    }
    // Stops or continues the postmaster and every backend, as a hung server would.
    void freeze() { signalAll(SIGSTOP); }
    void thaw() { signalAll(SIGCONT); }
    // Ends every session of the database's clients, as an administrator might.
    bool terminateClients()
    {
        // Skips psql's own session, which would otherwise end itself mid-command.
        return psql(QStringLiteral("SELECT pg_terminate_backend(pid) FROM pg_stat_activity "
                                   "WHERE datname = 'punchkeep' AND pid <> pg_backend_pid()"));
    }

    QString socketDir() const { return m_dir.path(); }
    int port() const { return 5432; }
    QString connInfo(const QString &database = QStringLiteral("punchkeep")) const
    {
        return QStringLiteral("host=%1 port=%2 dbname=%3 user=postgres").arg(socketDir()).arg(port()).arg(database);
    }

    // Runs SQL through psql; the output, unaligned and without headers, in `out`.
    bool psql(const QString &sql, QString *out = nullptr, const QString &database = QStringLiteral("punchkeep"))
    {
        // A database cannot be created from inside itself, so that statement runs in postgres.
        const QString db = sql.startsWith(QLatin1String("CREATE DATABASE")) ? QStringLiteral("postgres") : database;
        QProcess p;
        // -X skips psqlrc, -A -t give bare unaligned rows, and ON_ERROR_STOP makes any SQL error a
        // non-zero exit.
        p.start(QStringLiteral("psql"), {QStringLiteral("-X"), QStringLiteral("-q"), QStringLiteral("-A"),
                                         QStringLiteral("-t"), QStringLiteral("-v"), QStringLiteral("ON_ERROR_STOP=1"),
                                         QStringLiteral("-h"), socketDir(), QStringLiteral("-p"), QString::number(port()),
                                         QStringLiteral("-U"), QStringLiteral("postgres"), QStringLiteral("-d"), db,
                                         QStringLiteral("-c"), sql});
        if (!p.waitForFinished(60000) || p.exitCode() != 0)
            return fail(QString::fromUtf8(p.readAllStandardError()));
        if (out)
            *out = QString::fromUtf8(p.readAllStandardOutput()).trimmed();
        return true;
    }
    QString query(const QString &sql)
    {
        QString out;
        // Failure is ignored here: the result is then empty, and e.g. an empty count(*) result
        // reads as 0 through toInt().
        psql(sql, &out);
        return out;
    }

    const QString &errorString() const { return m_error; }

private:
    QString dataDir() const { return m_dir.filePath(QStringLiteral("data")); }
    bool fail(const QString &why)
    {
        m_error = why;
        return false;
    }
    bool pgCtl(QStringList args)
    {
        args.prepend(dataDir());
        args.prepend(QStringLiteral("-D"));
        return run(binDir() + QStringLiteral("/pg_ctl"), args);
    }
    bool run(const QString &program, const QStringList &args)
    {
        QProcess p;
        p.setProcessChannelMode(QProcess::MergedChannels);
        // As root, the command runs as runuser -u postgres -- program args.
        if (::geteuid() == 0)
            p.start(QStringLiteral("runuser"), QStringList{QStringLiteral("-u"), QStringLiteral("postgres"),
                                                           QStringLiteral("--"), program} + args);
        else
            p.start(program, args);
        // A timeout, a crash or a non-zero exit all fail, with the merged output as the error
        // text.
        if (!p.waitForFinished(120000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
            return fail(program + QStringLiteral(": ") + QString::fromUtf8(p.readAll()));
        return true;
    }
    void signalAll(int sig)
    {
        QFile pidFile(dataDir() + QStringLiteral("/postmaster.pid"));
        if (!pidFile.open(QIODevice::ReadOnly))
            return;
        // The first line of postmaster.pid holds the postmaster's pid.
        const pid_t postmaster = pid_t(pidFile.readLine().trimmed().toInt());
        // The backends and helpers are the postmaster's children.
        QDir proc(QStringLiteral("/proc"));
        for (const QString &entry : proc.entryList(QDir::Dirs)) {
            bool ok = false;
            const pid_t pid = pid_t(entry.toInt(&ok));
            if (!ok)
                continue;
            QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
            if (!stat.open(QIODevice::ReadOnly))
                continue;
            const QByteArray text = stat.readAll();
            // Splitting after the last ')' skips the command name, which may contain spaces or
            // parentheses; the fields then start with state, and field 1 is the parent pid.
            const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
            // Only direct children of the postmaster are signalled here.
            if (fields.size() > 1 && pid_t(fields.at(1).toInt()) == postmaster)
                ::kill(pid, sig);
        }
        ::kill(postmaster, sig);
    }

    // QTemporaryDir replaces XXXXXX to make the folder name unique.
    QTemporaryDir m_dir{QDir::tempPath() + QStringLiteral("/pk-pg-XXXXXX")};
    bool m_started = false;
    QString m_error;
};
