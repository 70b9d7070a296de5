#pragma once

#include "swiperow.h"

// A card swipe as a reader in mode IN on COM2 reports it.
inline SwipeRow doorSwipe(int card, const QDateTime &time)
{
    SwipeRow r;
    r.time = time;
    r.site = 255;
    r.maker = 12;
    r.cardNo = card;
    r.mode = 1;
    r.reader = 2;
    return r;
}
