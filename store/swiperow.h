#pragma once

#include <QDateTime>

#include <optional>

// One row of table recorder: a card swipe or a bypass event.
struct SwipeRow
{
    qint64 seq = 0;
    QDateTime time;
    std::optional<int> site; // 255 for swipes, empty for bypass rows
    int maker = 0;
    int cardNo = 0;
    int mode = 0;   // 0 CLOCK, 1 IN, 2 OUT
    int reader = 0; // port 1..8
    int lock = 0;   // 0 none, else the port whose lock was released
};
