/*
 * Builds the fixed-width text pieces of an attendance line: a mode tag, right padding, a span
 * shown either as a clock time or as an unbounded hour total, and the widest rendering of a record
 * format.
 */
#include "reporttexts.h"

#include "patternformat.h"
#include "swipe.h"

#include <QTime>

QString ModeTag(int mode)
{
    switch (mode) {
    case 0:
        return QStringLiteral("[CLOCK]");
    case 1:
        return QStringLiteral("[IN]   ");
    case 2:
        return QStringLiteral("[OUT]  ");
    default:
        return QStringLiteral("[");
    }
}

QString PadRight(const QString &text, int width)
{
    return text.size() >= width ? text : text.leftJustified(width, QLatin1Char(' '));
}

QString DifferenceText(qint64 spanMs)
{
    // Shown as a time of day, so a whole day or more wraps as a clock would.
    const qint64 ms = ((spanMs % kMsPerDay) + kMsPerDay) % kMsPerDay;
    return FormatDateTime(QStringLiteral("(HH:mm:ss)"), QTime::fromMSecsSinceStartOfDay(int(ms)));
}

QString HoursTotalText(qint64 spanMs)
{
    // Milliseconds below a second are dropped and hours are not wrapped, so 90000000 ms gives
    // 90000 s and shows as "25:00:00 ".
    const qint64 secs = spanMs / 1000;
    return QStringLiteral("%1:%2:%3 ")
        .arg(secs / 3600, 2, 10, QLatin1Char('0'))
        .arg((secs / 60) % 60, 2, 10, QLatin1Char('0'))
        .arg(secs % 60, 2, 10, QLatin1Char('0'));
}

int RecordFormatWidth(const QString &format, const DateTimeNames &names)
{
    qsizetype width = 0;
    // Midnight, noon and the last second of the day stand for both halves of the day, so the
    // result is the widest of three renderings through the same FormatDateTime call and names.
    for (const QTime t : {QTime(0, 0), QTime(12, 0), QTime(23, 59, 59)})
        width = qMax(width, FormatDateTime(format, t, names).size());
    return int(width);
}
