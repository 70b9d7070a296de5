#pragma once

#include <QDate>
#include <QTime>

#include <optional>

// Milliseconds in one day; times of day are counted in milliseconds so that the
// one-millisecond tolerance of the rules is plain integer comparison.
inline constexpr qint64 kMsPerDay = 86400000;

// One swipe as the attendance rules see it: wall-clock time cut to whole
// seconds and the mode. The time is kept as milliseconds since Julian day 0 in
// local wall-clock terms, so day arithmetic is immune to daylight-saving jumps.
struct Swipe
{
    qint64 stamp = 0;
    int mode = 0; // 0 CLOCK, 1 IN, 2 OUT

    static qint64 stampOf(QDate day, int msOfDay) { return day.toJulianDay() * kMsPerDay + msOfDay; }

    QDate date() const { return QDate::fromJulianDay(stamp / kMsPerDay); }
    int timeOfDay() const { return int(stamp % kMsPerDay); }
    QTime time() const { return QTime::fromMSecsSinceStartOfDay(timeOfDay()); }
    bool isSaturday() const { return date().dayOfWeek() == Qt::Saturday; }
};

inline bool SameDay(qint64 a, qint64 b)
{
    return a / kMsPerDay == b / kMsPerDay;
}

// Times of day less than a millisecond apart are equal; later means later by at
// least that much.
inline bool LaterTimeOfDay(int a, int b)
{
    return a - b >= 1;
}

inline int MsOfDay(QTime t)
{
    return t.isValid() ? t.msecsSinceStartOfDay() : 0;
}
