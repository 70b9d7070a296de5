/*
 * Shared helpers for the central commands: a database connection that lives as long as the
 * command, the check for a single connection-string argument, and line output. CommandConnection
 * parses the string, opens the database under one fixed connection name, and removes that name
 * again when opening fails or the object is destroyed.
 */
#include "centralcommand.h"

#include "conninfo.h"

#include <cstdio>

namespace {
// Connect timeout in seconds, passed to open.
constexpr int kConnectSeconds = 10;
const QString kConnectionName = QStringLiteral("punchkeep-central");
} // namespace

CommandConnection::CommandConnection(const QString &conninfo)
{
    QString error;
    const std::optional<CentralConnInfo> info = CentralConnInfo::parse(conninfo, &error);
    if (!info)
        throw CentralCommandError{CentralExit::Usage, QStringLiteral("'%1' is no connection string: %2").arg(conninfo, error)};
    m_describe = info->describe();
    m_db = info->open(kConnectionName, kConnectSeconds, &error);
    if (!m_db.isOpen()) {
        // The handle is dropped before removeDatabase, so no copy of this connection is still held
        // when its name is removed.
        m_db = QSqlDatabase();
        QSqlDatabase::removeDatabase(kConnectionName);
        throw CentralCommandError{CentralExit::Failure,
                                  QStringLiteral("cannot connect to %1: %2").arg(m_describe, error)};
    }
}

CommandConnection::~CommandConnection()
{
    // The destructor keeps the same order: close, drop the handle, then remove the name.
    m_db.close();
    m_db = QSqlDatabase();
    QSqlDatabase::removeDatabase(kConnectionName);
}

QString ConnInfoArgument(const QString &command, const QStringList &arguments)
{
    // Zero arguments and two or more are both usage errors.
    if (arguments.size() != 1)
        throw CentralCommandError{CentralExit::Usage, QStringLiteral("%1 takes one argument, the connection string "
                                                                     "(e.g. \"host=db.example dbname=punchkeep user=punchkeep\")")
                                                          .arg(command)};
    return arguments.first();
}

void PrintLine(const QString &line)
{
    std::fputs(line.toUtf8().constData(), stdout);
    std::fputc('\n', stdout);
}
