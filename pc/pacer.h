// The program's pace in real time, and the clock a host reads it on. Its waits (a fade's delay between steps)
// are counted from the previous wait's deadline, not from when the program
// asks, so time spent drawing does not stretch a fade. A wait counts from
// now instead when it is the first, when a wait for a key came between, or
// when the previous deadline is long past: the program was stopped, or a
// write was stuck, and is not to catch up with a burst.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <utility>

namespace pc {

class Pacer {
public:
    using Clock = std::chrono::steady_clock;

    // A deadline further back than this is not caught up with.
    static constexpr Clock::duration kLongPast = std::chrono::milliseconds(250);

    using Now = std::function<Clock::time_point()>;

    // now: the clock the waits are counted on, and the host's clock.
    explicit Pacer(Now now) : now_(std::move(now)) {}

    Clock::time_point now() const { return now_(); }

    // The deadline of a wait of ms milliseconds the program asks for now.
    Clock::time_point deadline_of(int ms);
    // The program waited for a key: that time is no part of its pace.
    void waited_for_key() { deadline_.reset(); }

private:
    Now now_;
    std::optional<Clock::time_point> deadline_;  // the last wait's; none: not paced
};

}  // namespace pc
