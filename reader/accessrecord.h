#pragma once

#include <array>
#include <cstdint>

// The record a ZT series reader keeps per card of its offline table: two zero
// bytes, the card number in three bytes (high first) and a check byte that
// makes the four card bytes sum to 0 modulo 256.
using AccessRecord = std::array<char, 6>;

// Cards above this would lose their high bits and open the door as another card.
inline constexpr int MaxAccessCard = 0xFFFFFF;

constexpr bool FitsAccessRecord(long long card)
{
    return card >= 0 && card <= MaxAccessCard;
}

constexpr AccessRecord MakeAccessRecord(int card)
{
    const auto high = uint8_t(card >> 16);
    const auto middle = uint8_t(card >> 8);
    const auto low = uint8_t(card);
    const auto check = uint8_t(256 - ((high + middle + low) & 0xFF));
    return {0, 0, char(high), char(middle), char(low), char(check)};
}
