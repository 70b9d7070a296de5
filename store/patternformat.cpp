#include "patternformat.h"

#include <QLocale>

namespace {

QStringList localeNames(const QLocale &locale, bool months, QLocale::FormatType type)
{
    QStringList out;
    const int count = months ? 12 : 7;
    for (int i = 1; i <= count; ++i)
        out << (months ? locale.monthName(i, type) : locale.dayName(i, type));
    return out;
}

bool allPresent(const QStringList &names)
{
    for (const QString &n : names)
        if (n.isEmpty())
            return false;
    return true;
}

QString separatorIn(const QString &format, const QString &candidates, const QString &fallback)
{
    for (const QChar c : format)
        if (candidates.contains(c))
            return QString(c);
    return fallback;
}

QString padded(int value, int width)
{
    return QStringLiteral("%1").arg(value, width, 10, QLatin1Char('0'));
}

int runLength(const QString &p, int i)
{
    const QChar c = p.at(i).toLower();
    int n = 1;
    while (i + n < p.size() && p.at(i + n).toLower() == c)
        ++n;
    return n;
}

bool startsAmPm(const QString &p, int i)
{
    return p.mid(i, 5).compare(QLatin1String("am/pm"), Qt::CaseInsensitive) == 0;
}

// Does the hour token ending before `from` read on the 12-hour clock because an
// AM/PM follows it? Only the first 'a' outside quotes before the next 'h' counts.
bool amPmFollows(const QString &p, int from)
{
    QChar quote;
    for (int i = from; i < p.size(); ++i) {
        const QChar c = p.at(i);
        if (!quote.isNull()) {
            if (c == quote)
                quote = QChar();
            continue;
        }
        if (c == QLatin1Char('\'') || c == QLatin1Char('"')) {
            quote = c;
            continue;
        }
        const QChar lc = c.toLower();
        if (lc == QLatin1Char('h'))
            return false;
        if (lc == QLatin1Char('a'))
            return startsAmPm(p, i);
    }
    return false;
}

} // namespace

DateTimeNames DateTimeNames::english()
{
    const QLocale c = QLocale::c();
    DateTimeNames n;
    n.shortMonths = localeNames(c, true, QLocale::ShortFormat);
    n.longMonths = localeNames(c, true, QLocale::LongFormat);
    n.shortDays = localeNames(c, false, QLocale::ShortFormat);
    n.longDays = localeNames(c, false, QLocale::LongFormat);
    return n;
}

const DateTimeNames &DateTimeNames::system()
{
    static const DateTimeNames names = [] {
        const QLocale loc = QLocale::system();
        DateTimeNames n = english();
        const auto take = [](QStringList &target, QStringList candidate) {
            if (allPresent(candidate))
                target = std::move(candidate);
        };
        take(n.shortMonths, localeNames(loc, true, QLocale::ShortFormat));
        take(n.longMonths, localeNames(loc, true, QLocale::LongFormat));
        take(n.shortDays, localeNames(loc, false, QLocale::ShortFormat));
        take(n.longDays, localeNames(loc, false, QLocale::LongFormat));
        n.dateSeparator = separatorIn(loc.dateFormat(QLocale::ShortFormat), QStringLiteral("/-."), QStringLiteral("/"));
        n.timeSeparator = separatorIn(loc.timeFormat(QLocale::ShortFormat), QStringLiteral(":."), QStringLiteral(":"));
        return n;
    }();
    return names;
}

QString FormatDateTime(const QString &p, const QDateTime &time, const DateTimeNames &names)
{
    const QDate date = time.date();
    const QTime tod = time.time();
    QString out;
    out.reserve(p.size() + 8);
    bool amPmSeen = false;
    bool lastWasHour = false;
    int i = 0;
    while (i < p.size()) {
        const QChar c = p.at(i);
        const QChar lc = c.toLower();
        if (c == QLatin1Char('\'') || c == QLatin1Char('"')) {
            const int end = p.indexOf(c, i + 1);
            const int stop = end < 0 ? p.size() : end;
            out += p.mid(i + 1, stop - i - 1);
            i = stop + 1;
            continue;
        }
        if (lc == QLatin1Char('a') && startsAmPm(p, i)) {
            const bool lower = c.isLower();
            const QString word = tod.hour() < 12 ? QStringLiteral("AM") : QStringLiteral("PM");
            out += lower ? word.toLower() : word;
            amPmSeen = true;
            lastWasHour = false;
            i += 5;
            continue;
        }
        if (c == QLatin1Char('/')) {
            out += names.dateSeparator;
            ++i;
            continue;
        }
        if (c == QLatin1Char(':')) {
            out += names.timeSeparator;
            ++i;
            continue;
        }
        const int n = runLength(p, i);
        switch (lc.unicode()) {
        case 'd':
            if (n <= 2)
                out += n == 1 ? QString::number(date.day()) : padded(date.day(), 2);
            else
                out += (n == 3 ? names.shortDays : names.longDays).value(date.dayOfWeek() - 1);
            i += qMin(n, 4);
            lastWasHour = false;
            continue;
        case 'm':
            if (n <= 2 && lastWasHour)
                out += n == 1 ? QString::number(tod.minute()) : padded(tod.minute(), 2);
            else if (n <= 2)
                out += n == 1 ? QString::number(date.month()) : padded(date.month(), 2);
            else
                out += (n == 3 ? names.shortMonths : names.longMonths).value(date.month() - 1);
            i += qMin(n, 4);
            lastWasHour = false;
            continue;
        case 'y':
            out += n <= 2 ? padded(date.year() % 100, 2) : padded(date.year(), 4);
            i += n;
            lastWasHour = false;
            continue;
        case 'h': {
            const int len = qMin(n, 2);
            int hour = tod.hour();
            if (amPmSeen || amPmFollows(p, i + len)) {
                hour %= 12;
                if (hour == 0)
                    hour = 12;
            }
            out += len == 1 ? QString::number(hour) : padded(hour, 2);
            i += len;
            lastWasHour = true;
            continue;
        }
        case 'n':
            out += n == 1 ? QString::number(tod.minute()) : padded(tod.minute(), 2);
            i += qMin(n, 2);
            lastWasHour = false;
            continue;
        case 's':
            out += n == 1 ? QString::number(tod.second()) : padded(tod.second(), 2);
            i += qMin(n, 2);
            lastWasHour = false;
            continue;
        case 'z':
            out += n < 3 ? QString::number(tod.msec()) : padded(tod.msec(), 3);
            i += qMin(n, 3);
            lastWasHour = false;
            continue;
        default:
            out += c;
            ++i;
            continue;
        }
    }
    return out;
}

QString FormatDateTime(const QString &pattern, QDate date, const DateTimeNames &names)
{
    return FormatDateTime(pattern, QDateTime(date, QTime(0, 0)), names);
}

QString FormatDateTime(const QString &pattern, QTime time, const DateTimeNames &names)
{
    return FormatDateTime(pattern, QDateTime(QDate(1899, 12, 30), time), names);
}
