/*
 * A shared steady-clock alias and a duration-to-milliseconds converter for benchmarks.
 */
#pragma once

#include "benchprint.h"

#include <chrono>

using BenchClock = std::chrono::steady_clock;

inline double ms(BenchClock::duration d)
{
    return std::chrono::duration<double, std::milli>(d).count();
}
