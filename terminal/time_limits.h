// How long a run in the terminal may go on: a limit on the time since the
// last key (idle) and one on the whole run, each off at zero. It is told
// the time by the host's poll loop; it reads no clock of its own.
#pragma once

#include <chrono>
#include <optional>

namespace term {

struct TimeLimits {
    std::chrono::seconds idle{0};   // no key for this long ends the run
    std::chrono::seconds total{0};  // the run ends this long after it began
};

// The limit a run has reached.
enum class TimeUp { no, idle, total };

// The exit status of a run a limit ended.
inline constexpr int kIdleStatus = 4;
inline constexpr int kTotalStatus = 5;

class RunTimer {
public:
    using Clock = std::chrono::steady_clock;

    RunTimer(const TimeLimits& limits, Clock::time_point start)
        : limits_(limits), start_(start), last_key_(start) {}

    // A key came at now: the idle time starts again.
    void key_at(Clock::time_point now) { last_key_ = now; }
    // When the first limit is reached as things stand; none with no limit.
    std::optional<Clock::time_point> deadline() const;
    // The limit reached by now, the whole run's first when both are.
    TimeUp reached(Clock::time_point now) const;

private:
    TimeLimits limits_;
    Clock::time_point start_, last_key_;
};

}  // namespace term
