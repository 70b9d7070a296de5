#include "timetext.h"

namespace {
const QString kDbTimeFormat = QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz");
}

QString ToDbTime(const QDateTime &time)
{
    return time.toString(kDbTimeFormat);
}

namespace {

// The digits at [from, from + n) as a number; -1 when any is no digit.
int digitsAt(const QString &text, int from, int n)
{
    int v = 0;
    for (int i = from; i < from + n; ++i) {
        const char16_t c = text.at(i).unicode();
        if (c < u'0' || c > u'9')
            return -1;
        v = v * 10 + (c - u'0');
    }
    return v;
}

// The stored form "yyyy-MM-dd HH:mm:ss.zzz" read by hand: a year of records
// read back through QDateTime::fromString spends most of its time parsing.
QDateTime fastDbTime(const QString &text)
{
    if (text.size() != 23 || text.at(4) != u'-' || text.at(7) != u'-' || text.at(10) != u' ' || text.at(13) != u':'
        || text.at(16) != u':' || text.at(19) != u'.')
        return QDateTime();
    const QDate date(digitsAt(text, 0, 4), digitsAt(text, 5, 2), digitsAt(text, 8, 2));
    const QTime time(digitsAt(text, 11, 2), digitsAt(text, 14, 2), digitsAt(text, 17, 2), digitsAt(text, 20, 3));
    if (!date.isValid() || !time.isValid() || digitsAt(text, 0, 4) < 0)
        return QDateTime();
    return QDateTime(date, time);
}

} // namespace

QDateTime FromDbTime(const QString &text)
{
    if (QDateTime fast = fastDbTime(text); fast.isValid())
        return fast;
    QDateTime t = QDateTime::fromString(text, kDbTimeFormat);
    if (!t.isValid())
        t = QDateTime::fromString(text, QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    if (!t.isValid())
        t = QDateTime(QDate::fromString(text, QStringLiteral("yyyy-MM-dd")), QTime(0, 0));
    return t;
}

QString DbDayStart(QDate day)
{
    return ToDbTime(QDateTime(day, QTime(0, 0)));
}
