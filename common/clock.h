// The one clock of the system: local time with milliseconds. Tests may fix it.
#pragma once

#include <ctime>

struct rcClockTime {
    std::time_t seconds;
    unsigned milliseconds;
};

rcClockTime rcClockNow();
// Fixes the clock at a time (tests); rcClockReset goes back to the real clock.
void rcClockSet(rcClockTime t);
void rcClockReset();
// Local broken-down time of a clock value.
std::tm rcClockLocal(std::time_t seconds);
