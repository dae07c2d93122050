// The Timer Thread's active timers and the arithmetic around them, kept apart from the
// thread and the clock so that it can be checked without either.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <unordered_map>
#include <utility>

namespace guestos {

// One armed timer as the Timer Thread keeps it: its own copies of the record's values,
// taken when osSetTimer armed it. The guest record is written by osSetTimer only.
struct ActiveTimer {
    uint32_t timer = 0;    // guest address of the OSTimer record
    uint64_t due = 0;      // count at which it fires
    uint64_t interval = 0; // counts between firings, 0 for a one-shot timer
    uint32_t queue = 0;    // guest message queue
    uint32_t message = 0;  // message word
};

// Timers ordered by due count, ties by the record's place in guest memory; a record is
// present at most once, and adding it again replaces its entry.
class TimerSet {
public:
    void add(const ActiveTimer& timer);
    bool empty() const { return order_.empty(); }
    size_t size() const { return order_.size(); }
    // Removes and returns the earliest timer; the set must not be empty.
    ActiveTimer take_earliest();

private:
    using Key = std::pair<uint64_t, uint32_t>; // due, RDRAM offset of the record
    std::set<Key> order_;
    std::unordered_map<uint32_t, ActiveTimer> timers_; // by RDRAM offset of the record
};

// `count_now` plus `delay`, held at the largest count: a timer set that far ahead never
// fires, where a wrapped sum would fire at once.
constexpr uint64_t count_after(uint64_t count_now, uint64_t delay) {
    return delay > UINT64_MAX - count_now ? UINT64_MAX : count_now + delay;
}

// Due count of a timer armed at `count_now`: the countdown when non-zero, else the interval.
constexpr uint64_t timer_due(uint64_t countdown, uint64_t interval, uint64_t count_now) {
    return count_after(count_now, countdown != 0 ? countdown : interval);
}

// Nanoseconds from `now_elapsed_ns` (since process start) until the timer's due count.
int64_t timer_remaining_ns(uint64_t due, uint64_t now_elapsed_ns);

// How long the Timer Thread waits for an action before the timer fires: whole
// milliseconds, truncated (so a timer can fire up to a millisecond early).
constexpr uint64_t timer_wait_ms(int64_t remaining_ns) {
    return remaining_ns > 0 ? static_cast<uint64_t>(remaining_ns) / 1000000u : 0u;
}

// What stays armed after a timer fired at `count_now`: a periodic timer due again one
// interval later, nothing for a one-shot timer.
std::optional<ActiveTimer> timer_after_firing(const ActiveTimer& fired, uint64_t count_now);

} // namespace guestos
