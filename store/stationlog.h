#pragma once

#include <QString>

#include <cstdio>

// The station log: every Qt message, from any thread, written with an ISO time
// stamp and UTC offset to punchkeep.log in the program folder (kept to a few
// files of bounded size, the oldest dropped), and to stderr when asked.
namespace StationLog {

struct Options
{
    qint64 maxFileBytes = 1024 * 1024;
    int keptFiles = 3; // punchkeep.log, punchkeep.log.1, punchkeep.log.2
    bool toStderr = false;
};

// Installs the handler for the whole process; the file is opened on the first
// message. A second call moves the log to another folder.
void install(const QString &programFolder, const Options &options = {});
// Restores Qt's own handler and closes the file.
void uninstall();
// Where the current log file is, empty while none is installed.
QString filePath();

// The log's file name in a program folder.
inline QString fileName() { return QStringLiteral("punchkeep.log"); }

} // namespace StationLog
