#pragma once

#include <QFile>
#include <QString>
#include <QTextStream>

// Where a benchmark prints its figures.
inline QTextStream &out()
{
    static QTextStream s(stdout);
    return s;
}

// The machine's load over the last 1, 5 and 15 minutes, printed beside the
// figures: they mean little on a machine busy with other work.
inline QString loadAverage()
{
    QFile f(QStringLiteral("/proc/loadavg"));
    return f.open(QIODevice::ReadOnly) ? QString::fromLatin1(f.readAll()).section(QLatin1Char(' '), 0, 2)
                                       : QStringLiteral("?");
}
