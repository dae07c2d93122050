/*
 * Keeps armed timers in two containers that must change together: an ordered set of due counts and
 * a map from record offset to the timer's values.
 */
#include "guestos/src/timer_set.h"

#include <algorithm>

#include "guestos/src/guest_clock.h"
#include "guestos/src/rdram.h"

namespace guestos {

void TimerSet::add(const ActiveTimer& timer) {
    const uint32_t place = rdram_offset(timer.timer);
    auto found = timers_.find(place);
    if (found != timers_.end()) {
        // The old key contains the old due count, so it has to go before the entry is overwritten.
        order_.erase(Key{found->second.due, place});
        found->second = timer;
    } else {
        timers_.emplace(place, timer);
    }
    order_.insert(Key{timer.due, place});
}

ActiveTimer TimerSet::take_earliest() {
    const Key first = *order_.begin();
    order_.erase(order_.begin());
    auto found = timers_.find(first.second);
    const ActiveTimer timer = found->second;
    timers_.erase(found);
    return timer;
}

int64_t timer_remaining_ns(uint64_t due, uint64_t now_elapsed_ns) {
    // Both values are capped at INT64_MAX, so the signed difference cannot overflow.
    const uint64_t due_ns = std::min<uint64_t>(elapsed_ns_from_count(due), INT64_MAX);
    return static_cast<int64_t>(due_ns) - static_cast<int64_t>(std::min<uint64_t>(now_elapsed_ns, INT64_MAX));
}

std::optional<ActiveTimer> timer_after_firing(const ActiveTimer& fired, uint64_t count_now) {
    if (fired.interval == 0) {
        return std::nullopt;
    }
    ActiveTimer next = fired;
    // Counted from now, not from the old due: interval 100, due 1000, fired at 1007 gives 1107.
    next.due = count_after(count_now, fired.interval);
    return next;
}

} // namespace guestos
