/*
 * Decides how long a present waits and supplies the clock for that wait, a single shared instance
 * made on first use.
 */
#include "ro64/render/present_pacing.h"

#include "ro64/common/system/precise_sleep.h"
#include "ro64/common/system/steady_clock.h"

namespace RO64 {

namespace {

class SystemPresentClock : public PresentClock {
public:
    int64_t now() override { return steadyClockNow(); }
    void sleepUntil(int64_t deadline) override { preciseSleepUntil(deadline); }
};

} // namespace

PresentClock& systemPresentClock() {
    static SystemPresentClock clock;
    return clock;
}

std::optional<int64_t> presentDeadline(int64_t lastPresentTime, uint32_t targetRate, uint32_t gameRate) {
    if (lastPresentTime == 0 || targetRate == 0 || targetRate <= gameRate) {
        return std::nullopt;
    }
    // Integer division drops the fraction: a target of 120 above a game rate of 60 gives
    // lastPresentTime plus 8333333 ns.
    return lastPresentTime + int64_t(1000000000) / int64_t(targetRate);
}

} // namespace RO64
