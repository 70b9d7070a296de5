/*
 * Renders dates and times by a pattern language made of letter runs (d, m, y, h, n, s, z), AM/PM
 * markers, quoted literals and the / and : separators. format walks the pattern once, measures
 * each run of one letter without regard to case, and appends the matching field. It takes names
 * and separators from a DateTimeNames, which is filled once from the system locale, with English
 * names for any list the locale leaves blank. The three FormatDateTime overloads split their input
 * into a day and a time of day before calling format.
 */
#include "patternformat.h"

#include <QLocale>

namespace {

QStringList localeNames(const QLocale &locale, bool months, QLocale::FormatType type)
{
    QStringList out;
    // QLocale numbers months and days from 1, January or Monday, so the loop starts there.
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
    // The first candidate found in the locale's format wins; for example "dd.MM.yyyy" with
    // candidates "/-." gives ".".
    return fallback;
}

// Lower case of the pattern's ASCII letters; no other character is a token.
char16_t lowerAscii(QChar c)
{
    const char16_t u = c.unicode();
    return u >= u'A' && u <= u'Z' ? char16_t(u + 32) : u;
}

// The value in decimal, zero-padded to `width`. Built by hand: reports format
// hundreds of thousands of times, and QString::arg costs an allocation each.
void appendPadded(QString &out, int value, int width)
{
    if (value < 0) {
        // Negative values take the arg path, which places the sign and the zero padding.
        out += QStringLiteral("%1").arg(value, width, 10, QLatin1Char('0'));
        return;
    }
    // Twelve slots hold every digit of a non-negative int.
    char16_t digits[12];
    int n = 0;
    do {
        digits[n++] = char16_t(u'0' + value % 10);
        value /= 10;
    } while (value > 0);
    // Width 2 with value 7 gives "07"; a value with more digits than the width is written whole.
    for (int i = n; i < width; ++i)
        out += QLatin1Char('0');
    while (n > 0)
        out += QChar(digits[--n]);
}

void appendNumber(QString &out, int value)
{
    appendPadded(out, value, 1);
}

int runLength(QStringView p, int i)
{
    const char16_t c = lowerAscii(p.at(i));
    int n = 1;
    // For "ddMM" at index 0 this gives 2, because the run stops at the first different letter.
    while (i + n < p.size() && lowerAscii(p.at(i + n)) == c)
        ++n;
    return n;
}

bool startsAmPm(QStringView p, int i)
{
    return p.mid(i, 5).compare(QLatin1String("am/pm"), Qt::CaseInsensitive) == 0;
}

// Does the hour token ending before `from` read on the 12-hour clock because an
// AM/PM follows it? Only the first 'a' outside quotes before the next 'h' counts.
bool amPmFollows(QStringView p, int from)
{
    QChar quote;
    for (int i = from; i < p.size(); ++i) {
        const QChar c = p.at(i);
        // Inside quotes nothing counts until the same quote character closes them.
        if (!quote.isNull()) {
            if (c == quote)
                quote = QChar();
            continue;
        }
        if (c == QLatin1Char('\'') || c == QLatin1Char('"')) {
            quote = c;
            continue;
        }
        const char16_t lc = lowerAscii(c);
        if (lc == u'h')
            return false;
        if (lc == u'a')
            return startsAmPm(p, i);
    }
    return false;
}

// The pattern language over a calendar day and a time of day, kept apart so
// that no local date-time (and no time-zone lookup) is built per call.
QString format(QStringView p, QDate date, QTime tod, const DateTimeNames &names)
{
    QString out;
    out.reserve(p.size() + 16);
    bool amPmSeen = false;
    bool lastWasHour = false;
    int i = 0;
    while (i < p.size()) {
        const QChar c = p.at(i);
        const char16_t lc = lowerAscii(c);
        if (c == QLatin1Char('\'') || c == QLatin1Char('"')) {
            // An unclosed quote copies the rest of the pattern literally, and an empty pair such
            // as '' adds nothing.
            const qsizetype end = p.indexOf(c, i + 1);
            const int stop = end < 0 ? int(p.size()) : int(end);
            out += p.mid(i + 1, stop - i - 1);
            i = stop + 1;
            continue;
        }
        if (lc == u'a' && startsAmPm(p, i)) {
            // The case of the first letter decides: "am/pm" writes am or pm, while "AM/PM" or
            // "Am/pm" writes AM or PM.
            const bool lower = c.isLower();
            if (tod.hour() < 12)
                out += lower ? QLatin1String("am") : QLatin1String("AM");
            else
                out += lower ? QLatin1String("pm") : QLatin1String("PM");
            amPmSeen = true;
            // An hour token after this marker uses the 12-hour clock through amPmSeen, without
            // searching ahead.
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
        // Each case below consumes at most the length it understands and leaves the rest for the
        // next pass. For example, "ddddd" writes the long day name and then a one-digit day.
        const int n = runLength(p, i);
        switch (lc) {
        case u'd':
            if (n <= 2)
                appendPadded(out, date.day(), n);
            else
                out += (n == 3 ? names.shortDays : names.longDays).value(date.dayOfWeek() - 1);
            i += qMin(n, 4);
            lastWasHour = false;
            continue;
        case u'm':
            // Minutes are written when "m" or "mm" follows an hour token. Separators and plain
            // characters in between keep that reading, so "hh:mm" gives the minute; any other
            // field token clears it.
            if (n <= 2 && lastWasHour)
                appendPadded(out, tod.minute(), n);
            else if (n <= 2)
                appendPadded(out, date.month(), n);
            else
                out += (n == 3 ? names.shortMonths : names.longMonths).value(date.month() - 1);
            i += qMin(n, 4);
            lastWasHour = false;
            continue;
        case u'y':
            if (n <= 2)
                appendPadded(out, date.year() % 100, 2);
            else
                appendPadded(out, date.year(), 4);
            i += n;
            lastWasHour = false;
            continue;
        case u'h': {
            const int len = qMin(n, 2);
            int hour = tod.hour();
            // On the 12-hour clock, 13 becomes 1 and 0 becomes 12. Only two h are consumed per
            // pass, so "hhh" writes the hour twice.
            if (amPmSeen || amPmFollows(p, i + len)) {
                hour %= 12;
                if (hour == 0)
                    hour = 12;
            }
            appendPadded(out, hour, len);
            i += len;
            lastWasHour = true;
            continue;
        }
        case u'n':
            appendPadded(out, tod.minute(), qMin(n, 2));
            i += qMin(n, 2);
            lastWasHour = false;
            continue;
        case u's':
            appendPadded(out, tod.second(), qMin(n, 2));
            i += qMin(n, 2);
            lastWasHour = false;
            continue;
        case u'z':
            if (n < 3)
                appendNumber(out, tod.msec());
            else
                appendPadded(out, tod.msec(), 3);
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
    // Built once on first use as a function-local static, so the locale is not read again while
    // the program runs.
    static const DateTimeNames names = [] {
        const QLocale loc = QLocale::system();
        DateTimeNames n = english();
        const auto take = [](QStringList &target, QStringList candidate) {
            // A locale list with any empty name is dropped whole, so one list never mixes names
            // from two languages.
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

QString FormatDateTime(const QString &pattern, const QDateTime &time, const DateTimeNames &names)
{
    return format(pattern, time.date(), time.time(), names);
}

QString FormatDateTime(const QString &pattern, QDate date, const DateTimeNames &names)
{
    return format(pattern, date, QTime(0, 0), names);
}

QString FormatDateTime(const QString &pattern, QTime time, const DateTimeNames &names)
{
    // An invalid time reads as midnight, as it always has.
    return format(pattern, QDate(1899, 12, 30), time.isValid() ? time : QTime(0, 0), names);
}
