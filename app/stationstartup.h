#pragma once

#include "singleinstance.h"
#include "status.h"
#include "tdsrc.h"

#include <QString>
#include <QStringList>

#include <memory>

// What both station programs, with and without a window, take from their
// command line: the program folder (default: the folder of the program file).
struct StationArguments
{
    QString folder;   // absolute, with a trailing separator
    QString error;    // set when the line is not understood; nothing runs then
    bool help = false;
    QString helpText;
};

StationArguments ParseStationArguments(const QStringList &arguments, const QString &defaultFolder,
                                       const QString &description);

// A program folder named on the command line gets the blank database copies
// from beside the program file when it has none, so its databases can be made
// and formatted like those of the program's own folder.
Status ProvideBlankCopies(const QString &folder, const QString &programFolder);

// How a running station names itself in the lock file, for a refused start.
QString StationHolderText(const QString &program);

// The steps before a station runs, the same for both programs: the command
// line, one station per program folder, the log, the databases.
class StationLaunch
{
public:
    enum class Outcome { Ready, Help, BadArguments, OtherStationRuns, DatabasesFailed };

    StationLaunch(QString program, QString description, bool logToStderr);
    Outcome prepare(const QStringList &arguments, const QString &programFolder);
    // The help text, the argument error, who holds the folder, or why the databases failed.
    const QString &message() const { return m_message; }
    // The process's exit code for an outcome other than Ready.
    static int exitCode(Outcome outcome);
    const QString &folder() const { return m_args.folder; }
    Tdsrc &dataModule() const { return *m_ds; }

private:
    QString m_program;
    QString m_description;
    bool m_logToStderr = false;
    StationArguments m_args;
    QString m_message;
    std::unique_ptr<SingleInstance> m_instance;
    std::unique_ptr<Tdsrc> m_ds;
};
