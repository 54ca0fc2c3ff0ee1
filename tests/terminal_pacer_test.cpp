// The program's pace on a clock the test moves.
#include <gtest/gtest.h>

#include <chrono>

#include "pc/pacer.h"

namespace {

using namespace std::chrono_literals;
using Clock = pc::Pacer::Clock;

struct FakeClock {
    Clock::time_point now{};
};

TEST(Pacer, AWaitCountsFromThePreviousDeadlineSoDrawingDoesNotStretchAFade) {
    FakeClock clock;
    pc::Pacer pacer([&] { return clock.now; });
    const Clock::time_point start = clock.now;
    EXPECT_EQ(pacer.deadline_of(10), start + 10ms);
    // Drawing the next step took 3 ms past the deadline: the step still
    // ends 10 ms after the previous one did.
    clock.now = start + 13ms;
    EXPECT_EQ(pacer.deadline_of(10), start + 20ms);
    clock.now = start + 20ms;
    EXPECT_EQ(pacer.deadline_of(0), start + 20ms);
    EXPECT_EQ(pacer.deadline_of(-5), start + 20ms) << "a negative wait is none";
}

TEST(Pacer, AWaitForAKeyOrADeadlineLongPastStartsAfresh) {
    FakeClock clock;
    pc::Pacer pacer([&] { return clock.now; });
    pacer.deadline_of(10);
    clock.now += 2s;  // waiting for a key
    pacer.waited_for_key();
    EXPECT_EQ(pacer.deadline_of(10), clock.now + 10ms);

    // Stopped, or stuck on a write: no burst to catch up.
    const Clock::time_point deadline = clock.now + 10ms;
    clock.now = deadline + pc::Pacer::kLongPast + 1ms;
    EXPECT_EQ(pacer.deadline_of(10), clock.now + 10ms);
    // Just within: caught up with.
    const Clock::time_point next = clock.now + 10ms;
    clock.now = next + pc::Pacer::kLongPast;
    EXPECT_EQ(pacer.deadline_of(10), next + 10ms);
}

}  // namespace
