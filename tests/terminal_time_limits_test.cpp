// A run's time limits on a clock the test moves: which limit is reached
// when, and the deadline the host's poll loop wakes for.
#include <gtest/gtest.h>

#include <chrono>
#include <optional>

#include "terminal/time_limits.h"

namespace {

using namespace std::chrono_literals;
using Clock = term::RunTimer::Clock;
using term::TimeUp;

const Clock::time_point kStart = Clock::time_point{} + 1000s;

struct Case {
    const char* name;
    term::TimeLimits limits;
    std::optional<Clock::duration> key;  // a key this long after the start
    Clock::duration at;                  // the time looked at, from the start
    TimeUp reached;
    std::optional<Clock::duration> deadline;  // from the start
};

TEST(RunTimer, ReachesTheFirstLimitAndKeysHoldOffOnlyTheIdleOne) {
    const Case cases[] = {
        {"no limits", {0s, 0s}, std::nullopt, 100000s, TimeUp::no, std::nullopt},
        {"idle, not yet", {600s, 0s}, std::nullopt, 599s, TimeUp::no, 600s},
        {"idle from the start", {600s, 0s}, std::nullopt, 600s, TimeUp::idle, 600s},
        {"idle from the last key", {600s, 0s}, 500s, 1099s, TimeUp::no, 1100s},
        {"idle after the last key", {600s, 0s}, 500s, 1100s, TimeUp::idle, 1100s},
        {"whole run, a key just before", {0s, 60s}, 59s, 60s, TimeUp::total, 60s},
        {"both, the idle one first", {10s, 60s}, std::nullopt, 10s, TimeUp::idle, 10s},
        {"both, a key moves the idle past the end", {10s, 60s}, 55s, 61s, TimeUp::total, 60s},
        {"both at once: the whole run's", {60s, 60s}, std::nullopt, 60s, TimeUp::total, 60s},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        term::RunTimer timer(c.limits, kStart);
        if (c.key) timer.key_at(kStart + *c.key);
        EXPECT_EQ(timer.reached(kStart + c.at), c.reached);
        const std::optional<Clock::time_point> deadline = timer.deadline();
        ASSERT_EQ(deadline.has_value(), c.deadline.has_value());
        if (deadline) {
            EXPECT_EQ(*deadline - kStart, *c.deadline);
        }
    }
}

}  // namespace
