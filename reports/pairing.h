#pragma once

#include "swipe.h"
#include "swipesource.h"

#include <optional>

// An IN and an OUT taken from one day's swipes; a missing side is empty.
struct SwipePair
{
    std::optional<Swipe> in;
    std::optional<Swipe> out;

    bool complete() const { return in && out; }
};

// Consecutive pairing: the current swipe is the IN and the next one of the same
// day, whatever its mode, the OUT. Consumes one or two swipes. Needs !atEnd().
SwipePair NextPair(SwipeSource &records);

// One pair for the whole day of the current swipe, consuming the day. With
// byMode clear: first and last swipe of the day. With byMode set: the first IN
// and the last OUT after it; CLOCK swipes and OUTs before the IN are skipped.
// Needs !atEnd().
SwipePair DayPair(SwipeSource &records, bool byMode);
