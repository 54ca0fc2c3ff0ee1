/*
 * Chains a handler in front of those already installed for SIGINT and SIGTERM. hook_signals saves
 * the existing actions in g_sdl_actions, note_signal records the signal and forwards it to the
 * saved action, and unhook_signals reinstates them, so it belongs only after a hook_signals that
 * returned true.
 */
#include "window/signals.h"

#include <pthread.h>
#include <signal.h>

namespace window {
namespace {

volatile std::sig_atomic_t g_signal = 0;
constexpr int kHookedSignals[] = {SIGINT, SIGTERM};
struct sigaction g_sdl_actions[2];

void note_signal(int sig, siginfo_t* info, void* context) {
    g_signal = sig;
    for (int i = 0; i < 2; ++i) {
        if (kHookedSignals[i] != sig) continue;
        const struct sigaction& sdl = g_sdl_actions[i];
        if (sdl.sa_flags & SA_SIGINFO)
            sdl.sa_sigaction(sig, info, context);
        else
            sdl.sa_handler(sig);
    }
}

bool is_function(const struct sigaction& action) {
    return (action.sa_flags & SA_SIGINFO) ||
           (action.sa_handler != SIG_DFL && action.sa_handler != SIG_IGN);
}

}  // namespace

int noted_signal() { return g_signal; }

bool hook_signals() {
    // Both signals are checked before either is changed. Finding note_signal already installed
    // also fails: saved as the action to forward to, it would call itself without end.
    for (int i = 0; i < 2; ++i) {
        struct sigaction current{};
        if (sigaction(kHookedSignals[i], nullptr, &current) != 0 || !is_function(current) ||
            ((current.sa_flags & SA_SIGINFO) && current.sa_sigaction == note_signal))
            return false;
    }
    g_signal = 0;
    for (int i = 0; i < 2; ++i) {
        struct sigaction mine{};
        mine.sa_sigaction = note_signal;
        mine.sa_flags = SA_SIGINFO;
        sigemptyset(&mine.sa_mask);
        sigaction(kHookedSignals[i], &mine, &g_sdl_actions[i]);
    }
    return true;
}

void unhook_signals() {
    for (int i = 0; i < 2; ++i) sigaction(kHookedSignals[i], &g_sdl_actions[i], nullptr);
}

HoldSignals::HoldSignals() {
    sigset_t set;
    sigemptyset(&set);
    for (int sig : kHookedSignals) sigaddset(&set, sig);
    pthread_sigmask(SIG_BLOCK, &set, &old_);
}

// Restores the saved mask instead of unblocking, so a signal the thread had blocked beforehand
// stays blocked.
HoldSignals::~HoldSignals() { pthread_sigmask(SIG_SETMASK, &old_, nullptr); }

}  // namespace window
