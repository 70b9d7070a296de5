#pragma once

#include "swiperow.h"

#include <QDateTime>

// What a swipe shows on the station: the new or changed record line, the count,
// the holder's photo, the snapshot and the PC's alert sound.
class StationPanes
{
public:
    virtual ~StationPanes() = default;
    virtual void recordStored(const SwipeRow &row) = 0;
    virtual void UpdateRecordCount() = 0;
    virtual void ShowStaffPhoto(int card) = 0;
    virtual void ShowSnapshot(int card, const QDateTime &time) = 0;
    virtual void alert() = 0;
};
