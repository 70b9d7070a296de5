#pragma once

#include "centralschema.h"
#include "conninfo.h"
#include "pgcluster.h"

#include <QProcess>
#include <QSqlDatabase>
#include <QString>

#include <memory>

// A QPSQL connection of the given name to a test cluster; invalid with `error` set on failure.
inline QSqlDatabase OpenCentral(const PgCluster &cluster, const QString &name, QString *error)
{
    const std::optional<CentralConnInfo> info = CentralConnInfo::parse(cluster.connInfo(), error);
    if (!info)
        return QSqlDatabase();
    return info->open(name, 10, error);
}

// Closes and forgets a connection made by OpenCentral.
class CentralConnection
{
public:
    CentralConnection(const PgCluster &cluster, const QString &name) : m_name(name)
    {
        m_db = OpenCentral(cluster, name, &m_error);
    }
    ~CentralConnection()
    {
        m_db = QSqlDatabase();
        QSqlDatabase::removeDatabase(m_name);
    }
    CentralConnection(const CentralConnection &) = delete;
    CentralConnection &operator=(const CentralConnection &) = delete;

    bool isOpen() const { return m_db.isOpen(); }
    QSqlDatabase db() const { return m_db; }
    const QString &errorString() const { return m_error; }

private:
    QString m_name;
    QString m_error;
    QSqlDatabase m_db;
};

// A started throw-away cluster and one connection to it, the central schema
// made when asked for.
class CentralServer
{
public:
    enum class Schema { Empty, Made };
    explicit CentralServer(const QString &connectionName) : m_name(connectionName) {}

    bool start(Schema schema);
    PgCluster &cluster() { return m_cluster; }
    QSqlDatabase db() const { return m_conn ? m_conn->db() : QSqlDatabase(); }
    const QString &errorString() const { return m_error; }

private:
    QString m_name;
    PgCluster m_cluster;
    std::unique_ptr<CentralConnection> m_conn;
    QString m_error;
};

inline bool CentralServer::start(Schema schema)
{
    if (!m_cluster.start()) {
        m_error = m_cluster.errorString();
        return false;
    }
    m_conn = std::make_unique<CentralConnection>(m_cluster, m_name);
    if (!m_conn->isOpen()) {
        m_error = m_conn->errorString();
        return false;
    }
    if (schema == Schema::Made) {
        const Status st = CentralSchema::ensure(m_conn->db());
        if (!st) {
            m_error = st.errorString();
            return false;
        }
    }
    return true;
}

// What a tool of the program folder said and how it ended.
struct ToolOutcome
{
    int exitCode = -1; // -1: it crashed or did not end in time
    QString out;
    QString err;
};

// Runs a program of the build's program folder, in UTC so times read alike everywhere.
inline ToolOutcome RunTool(const QString &program, const QStringList &arguments)
{
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("TZ"), QStringLiteral("UTC"));
    p.setProcessEnvironment(env);
    p.start(qEnvironmentVariable("PUNCHKEEP_BIN_DIR") + QLatin1Char('/') + program, arguments);
    ToolOutcome o;
    if (!p.waitForFinished(120000)) {
        p.kill();
        p.waitForFinished();
        return o;
    }
    o.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    o.out = QString::fromUtf8(p.readAllStandardOutput());
    o.err = QString::fromUtf8(p.readAllStandardError());
    return o;
}
