/*
 * Turns the swipes of a SwipeSource into IN/OUT pairs, either two consecutive swipes or one pair
 * per day, and advances the source past every swipe it examines.
 */
#include "pairing.h"

SwipePair NextPair(SwipeSource &records)
{
    SwipePair pair;
    pair.in = records.current();
    records.next();
    if (!records.atEnd() && SameDay(records.current().stamp, pair.in->stamp)) {
        pair.out = records.current();
        records.next();
    }
    return pair;
}

SwipePair DayPair(SwipeSource &records, bool byMode)
{
    SwipePair pair;
    const qint64 day = records.current().stamp;
    if (!byMode) {
        pair.in = records.current();
        records.next();
        while (!records.atEnd() && SameDay(records.current().stamp, day)) {
            pair.out = records.current();
            records.next();
        }
        return pair;
    }
    while (!records.atEnd() && SameDay(records.current().stamp, day)) {
        const Swipe &s = records.current();
        // Mode 1 counts as IN and mode 2 as OUT. A later OUT replaces an earlier one, and a day
        // without any IN gives an empty pair.
        if (s.mode == 1 && !pair.in)
            pair.in = s;
        else if (s.mode == 2 && pair.in)
            pair.out = s;
        records.next();
    }
    return pair;
}
