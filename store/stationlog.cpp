/*
 * Routes every Qt message of the process into one log file in the program folder and, when asked,
 * to stderr. A single function-static LogState holds the folder, options, open file and the
 * handler that was in place before; its mutex serialises all messages and the install, uninstall
 * and filePath calls. handleMessage formats a line, then writeLine opens the file on first use and
 * rotates it once the next line would push it past maxFileBytes. install must come before any
 * message reaches the file.
 */
#include "stationlog.h"

#include <QDateTime>
#include <QDir>
#include <QFile>

#include <mutex>

#include <sys/stat.h>

namespace {

struct LogState
{
    std::mutex mutex;
    QString folder;
    StationLog::Options options;
    QFile file;
    // Limits the stderr complaint to one per install; install resets it.
    bool failedOnce = false;
    // The handler found when this one was first installed, put back by uninstall.
    QtMessageHandler previous = nullptr;
    bool installed = false;
};

LogState &state()
{
    // A function-local static, built on first use in a thread-safe way, so messages sent before or
    // during static initialisation still find the state.
    static LogState s;
    return s;
}

const char *levelName(QtMsgType type)
{
    switch (type) {
    case QtDebugMsg: return "debug";
    case QtInfoMsg: return "info";
    case QtWarningMsg: return "warning";
    case QtCriticalMsg: return "critical";
    case QtFatalMsg: return "fatal";
    }
    // Reached only for a message type outside the listed enumerators.
    return "message";
}

// ISO 8601 local time with milliseconds and the offset spelt out (+00:00, never Z),
// so lines from before and after a daylight-saving change sort and compare.
QString timeStamp(const QDateTime &now)
{
    // Offset in seconds: -18000 gives 300 minutes and "-05:00"; +19800 gives 330 minutes and
    // "+05:30".
    const int offset = now.offsetFromUtc();
    const int minutes = qAbs(offset) / 60;
    return now.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz")) + (offset < 0 ? QLatin1Char('-') : QLatin1Char('+'))
        + QStringLiteral("%1:%2").arg(minutes / 60, 2, 10, QLatin1Char('0')).arg(minutes % 60, 2, 10, QLatin1Char('0'));
}

QString rotatedName(const QString &path, int n)
{
    // Number 0 is the live file itself, so the rotated files are path.1, path.2 and so on.
    return n == 0 ? path : path + QLatin1Char('.') + QString::number(n);
}

// Called with the mutex held.
bool openFile(LogState &s)
{
    if (s.file.isOpen())
        return true;
    // The path is built anew on every open, so a folder changed by install takes effect at the
    // next message.
    s.file.setFileName(QDir(s.folder).filePath(StationLog::fileName()));
    if (!s.file.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Text))
        return false;
    // The log names cards and people: it is the station user's alone, like the databases.
    ::fchmod(s.file.handle(), 0600);
    return true;
}

// With keptFiles 3: path.2 is removed, path.1 becomes path.2, the live file becomes path.1, and a
// new empty live file is opened. With keptFiles 1 the removal hits the live file itself and the
// loop does not run.
void rotate(LogState &s)
{
    const QString path = s.file.fileName();
    s.file.close();
    QFile::remove(rotatedName(path, s.options.keptFiles - 1));
    for (int n = s.options.keptFiles - 2; n >= 0; --n)
        QFile::rename(rotatedName(path, n), rotatedName(path, n + 1));
    openFile(s);
}

void writeLine(LogState &s, const QByteArray &line)
{
    if (!openFile(s)) {
        // Said once on stderr: a log that cannot be written must not itself go unseen.
        if (!s.failedOnce) {
            s.failedOnce = true;
            std::fprintf(stderr, "punchkeep: cannot write the log %s: %s\n",
                         qPrintable(s.file.fileName()), qPrintable(s.file.errorString()));
        }
        return;
    }
    // The size > 0 test lets a line longer than maxFileBytes go into an empty file instead of
    // rotating before every write.
    if (s.file.size() + line.size() > s.options.maxFileBytes && s.file.size() > 0)
        rotate(s);
    s.file.write(line);
    // Flushed at each line so the file is complete up to the last message, even before an abort.
    s.file.flush();
}

void handleMessage(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    const QString stamp = timeStamp(QDateTime::currentDateTime());
    const char *category = context.category && *context.category ? context.category : "default";
    // A line reads like "<stamp> warning default: text".
    const QByteArray line = stamp.toUtf8() + ' ' + levelName(type) + ' ' + category + ": " + message.toUtf8() + '\n';
    LogState &s = state();
    {
        // The lock keeps lines from several threads whole and in the same order on stderr and in
        // the file.
        std::lock_guard lock(s.mutex);
        if (s.options.toStderr) {
            std::fwrite(line.constData(), 1, size_t(line.size()), stderr);
            std::fflush(stderr);
        }
        writeLine(s, line);
    }
    // Abort comes after the lock is released and the line is flushed.
    if (type == QtFatalMsg)
        std::abort();
}

} // namespace

namespace StationLog {

void install(const QString &programFolder, const Options &options)
{
    LogState &s = state();
    {
        std::lock_guard lock(s.mutex);
        // Closing makes the next message reopen the file in the new folder.
        s.file.close();
        s.folder = programFolder;
        s.options = options;
        // keptFiles below 1 is raised to 1, so rotate always has a live file to work with.
        s.options.keptFiles = qMax(1, s.options.keptFiles);
        s.failedOnce = false;
    }
    // Installing only once keeps previous from becoming handleMessage itself, which uninstall
    // would otherwise restore.
    if (!s.installed) {
        s.previous = qInstallMessageHandler(handleMessage);
        s.installed = true;
    }
}

void uninstall()
{
    LogState &s = state();
    if (!s.installed)
        return;
    qInstallMessageHandler(s.previous);
    s.installed = false;
    std::lock_guard lock(s.mutex);
    s.file.close();
    s.folder.clear();
}

QString filePath()
{
    LogState &s = state();
    std::lock_guard lock(s.mutex);
    // Empty after uninstall, which clears the folder.
    return s.folder.isEmpty() ? QString() : QDir(s.folder).filePath(fileName());
}

} // namespace StationLog
