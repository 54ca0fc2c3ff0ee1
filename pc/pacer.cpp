/*
 * Chains each wait's deadline to the last one.
 */
#include "pc/pacer.h"

#include <algorithm>

namespace pc {

Pacer::Clock::time_point Pacer::deadline_of(int ms) {
    const Clock::time_point now = now_();
    // Asked 20 ms late, a 55 ms wait ends 35 ms from now.
    if (!deadline_ || now - *deadline_ > kLongPast) deadline_ = now;
    *deadline_ += std::chrono::milliseconds(std::max(ms, 0));
    return *deadline_;
}

}  // namespace pc
