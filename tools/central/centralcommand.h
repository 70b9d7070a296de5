#pragma once

#include <QList>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>

#include <functional>

// One subcommand of punchkeep-central. A group of commands lives in its own
// file and hands its table to main.cpp.
struct CentralCommand
{
    QString name;
    QString arguments; // as the usage shows them, e.g. "CONNINFO"
    QString summary;
    // Gets the arguments after the command's name; returns the exit code.
    std::function<int(const QStringList &)> run;
};

namespace CentralExit {
inline constexpr int Done = 0;
inline constexpr int Failure = 1;
inline constexpr int Usage = 2;
} // namespace CentralExit

// Thrown by a command to end with that exit code and message on stderr.
struct CentralCommandError
{
    int exitCode;
    QString text;
};

// The commands of the central schema: init, upgrade, status.
QList<CentralCommand> SchemaCommands();
// The commands of cards and rights: card.
QList<CentralCommand> CardCommands();

// An open connection for one command, closed when it goes. A connection string
// that libpq cannot read is a usage error; a server that cannot be reached a failure.
class CommandConnection
{
public:
    explicit CommandConnection(const QString &conninfo);
    ~CommandConnection();
    CommandConnection(const CommandConnection &) = delete;
    CommandConnection &operator=(const CommandConnection &) = delete;

    QSqlDatabase db() const { return m_db; }
    const QString &describe() const { return m_describe; }

private:
    QSqlDatabase m_db;
    QString m_describe;
};

// The single CONNINFO argument of a command, or a usage error.
QString ConnInfoArgument(const QString &command, const QStringList &arguments);

// Prints a line on standard output.
void PrintLine(const QString &line);
