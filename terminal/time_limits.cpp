/*
 * Works out when each limit ends from the start and the last key; a key moves only the idle end.
 */
#include "terminal/time_limits.h"

#include <algorithm>

namespace term {

std::optional<RunTimer::Clock::time_point> RunTimer::deadline() const {
    std::optional<Clock::time_point> first;
    if (limits_.idle.count() > 0) first = last_key_ + limits_.idle;
    if (limits_.total.count() > 0) {
        const Clock::time_point end = start_ + limits_.total;
        first = first ? std::min(*first, end) : end;
    }
    return first;
}

// Already true at the very moment deadline() names, so a poll that wakes exactly then ends the
// run.
TimeUp RunTimer::reached(Clock::time_point now) const {
    if (limits_.total.count() > 0 && now >= start_ + limits_.total) return TimeUp::total;
    if (limits_.idle.count() > 0 && now >= last_key_ + limits_.idle) return TimeUp::idle;
    return TimeUp::no;
}

}  // namespace term
