// The system clock, overridable for tests.
#include "common/clock.h"

#include <atomic>

namespace {
// Readings come from the system's real-time clock unless a fixed time has been set; the flag alone
// decides which source answers.
std::atomic<bool> gFixed{false};
rcClockTime gFixedTime{};
}  // namespace

rcClockTime rcClockNow() {
    if (gFixed.load()) return gFixedTime;
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    return {ts.tv_sec, static_cast<unsigned>(ts.tv_nsec / 1000000)};
}

void rcClockSet(rcClockTime t) {
    // Stored before the flag, so a reader that sees the flag set finds this time.
    gFixedTime = t;
    gFixed.store(true);
}

void rcClockReset() { gFixed.store(false); }

std::tm rcClockLocal(std::time_t seconds) {
    std::tm tm{};
    localtime_r(&seconds, &tm);
    return tm;
}
