#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>

// Locale data the pattern language draws on: names and separators.
struct DateTimeNames
{
    QStringList shortMonths; // 12 entries, January first
    QStringList longMonths;
    QStringList shortDays;   // 7 entries, Monday first
    QStringList longDays;
    QString dateSeparator = QStringLiteral("/");
    QString timeSeparator = QStringLiteral(":");

    // The user's locale, falling back to English names where the locale has none.
    static const DateTimeNames &system();
    static DateTimeNames english();
};

// Turns a date-time into text by the station's pattern language ("dd/mmm/yyyy ddd  AM/PM hh:mm:ss").
QString FormatDateTime(const QString &pattern, const QDateTime &time,
                       const DateTimeNames &names = DateTimeNames::system());
QString FormatDateTime(const QString &pattern, QDate date,
                       const DateTimeNames &names = DateTimeNames::system());
QString FormatDateTime(const QString &pattern, QTime time,
                       const DateTimeNames &names = DateTimeNames::system());
