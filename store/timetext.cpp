#include "timetext.h"

namespace {
const QString kDbTimeFormat = QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz");
}

QString ToDbTime(const QDateTime &time)
{
    return time.toString(kDbTimeFormat);
}

QDateTime FromDbTime(const QString &text)
{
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
