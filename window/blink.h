// The VGA's blink counter as the window keeps it: the cursor and the
// blinking characters toggle every 16 frames at 70.087 Hz (about 228 ms on,
// 228 ms off), counted from the window's start.
#pragma once

#include <chrono>

#include "picture/text_picture.h"

namespace window {

class BlinkClock {
public:
    using Clock = std::chrono::steady_clock;  // CLOCK_MONOTONIC

    // One blink half: 16 frames at 70.087 Hz.
    static constexpr std::chrono::nanoseconds kHalf{16'000'000'000'000LL / 70'087};

    void start(Clock::time_point t) { epoch_ = t; }

    picture::BlinkPhase phase_at(Clock::time_point t) const {
        const bool on = (t - epoch_) / kHalf % 2 == 0;
        return {on, on};
    }
    // When the phase after t begins.
    Clock::time_point next_change(Clock::time_point t) const { return epoch_ + ((t - epoch_) / kHalf + 1) * kHalf; }

private:
    Clock::time_point epoch_{};
};

}  // namespace window
