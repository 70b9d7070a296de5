#include "processprobe.h"

#include <QDir>
#include <QFile>

#include <unistd.h>

namespace {

QByteArray procFile(qint64 pid, const char *name)
{
    QFile f(QStringLiteral("/proc/%1/%2").arg(pid).arg(QLatin1String(name)));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The kB figure of a "Name:   123 kB" line of /proc/<pid>/status.
qint64 statusKiB(const QByteArray &status, const char *name)
{
    const QByteArray key = QByteArray(name) + ':';
    for (const QByteArray &line : status.split('\n')) {
        if (line.startsWith(key))
            return line.mid(key.size()).trimmed().split(' ').value(0).toLongLong();
    }
    return 0;
}

} // namespace

ProcessProbe ProcessProbe::read(qint64 pid)
{
    ProcessProbe p;
    const QByteArray status = procFile(pid, "status");
    const QByteArray stat = procFile(pid, "stat");
    // The command name in parentheses may hold blanks; the fields follow the last ')'.
    const qsizetype close = stat.lastIndexOf(')');
    if (status.isEmpty() || close < 0)
        return p;
    const QList<QByteArray> fields = stat.mid(close + 2).split(' ');
    // Fields 14, 15 (utime, stime) and 20 (num_threads) of proc(5); the list starts at field 3.
    if (fields.size() < 18)
        return p;
    const double tick = double(::sysconf(_SC_CLK_TCK));
    p.cpuSeconds = double(fields[11].toLongLong() + fields[12].toLongLong()) / tick;
    p.threads = fields[17].toInt();
    p.rssKiB = statusKiB(status, "VmRSS");
    p.rssAnonKiB = statusKiB(status, "RssAnon");
    p.descriptors = int(QDir(QStringLiteral("/proc/%1/fd").arg(pid)).entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::System).size());
    p.valid = true;
    return p;
}
