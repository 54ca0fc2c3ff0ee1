// SIGINT and SIGTERM in the window. SDL turns both into SDL_QUIT, which does
// not say which came; a handler put in front of SDL's notes it and then
// calls SDL's.
#pragma once

#include <csignal>

namespace window {

// The signal noted since hook_signals, 0 if none.
int noted_signal();

// Puts the noting handler in front of SDL's; false when SDL installed
// none (nothing is changed then).
bool hook_signals();
// Gives SDL its handlers back.
void unhook_signals();

// Holds SIGINT and SIGTERM back from before SDL installs its handlers until
// the noting handler is in front of them: one that came in between would
// otherwise reach SDL alone and pass for a closed window. The video
// driver's start (the X input method, say) makes that gap tens of
// milliseconds.
class HoldSignals {
public:
    HoldSignals();
    ~HoldSignals();
    HoldSignals(const HoldSignals&) = delete;
    HoldSignals& operator=(const HoldSignals&) = delete;

private:
    sigset_t old_;
};

}  // namespace window
