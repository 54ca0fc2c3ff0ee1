// What the process has one of: the terminal a signal handler gives back,
// the crash handlers, the signal pipe. A second owner while the first lives
// is an error, not a quiet take-over.
#include <gtest/gtest.h>

#include <unistd.h>

#include <csignal>
#include <stdexcept>
#include <string>

#include "terminal/device/session.h"
#include "terminal/device/signals.h"
#include "tests/support/test_support.h"

namespace {

// A byte stream a session takes without terminal modes.
using testing_support::Pipe;

void (*crash_handler())(int) {
    struct sigaction now {};
    ::sigaction(SIGSEGV, nullptr, &now);
    return now.sa_handler;
}

TEST(OneOwner, ASecondSessionCannotTakeATerminalWhileTheFirstHasIt) {
    Pipe a, b;
    term::Session first(a.in(), a.out()), second(b.in(), b.out());
    std::string error;
    ASSERT_TRUE(first.take(error)) << error;
    EXPECT_FALSE(second.take(error));
    EXPECT_EQ(error, "another session has a terminal taken");
    EXPECT_FALSE(second.taken());
    EXPECT_TRUE(first.take(error)) << "taking again after a stop is the same owner";

    first.give_back();
    error.clear();
    EXPECT_TRUE(second.take(error)) << error;
}

TEST(OneOwner, CrashHandlersComeWithTheNamedCallOnlyAndForOneSessionAtATime) {
    // The default, or a sanitizer's.
    const auto before = crash_handler();
    Pipe a, b;
    {
        term::Session first(a.in(), a.out());
        std::string error;
        ASSERT_TRUE(first.take(error)) << error;
        EXPECT_EQ(crash_handler(), before) << "taking the terminal installs no handler";
        first.give_back();

        ASSERT_TRUE(first.give_back_on_crash_and_exit());
        EXPECT_NE(crash_handler(), before);
        term::Session second(b.in(), b.out());
        EXPECT_FALSE(second.give_back_on_crash_and_exit());
    }
    EXPECT_EQ(crash_handler(), before) << "the session's end puts the handlers back";
    term::Session third(b.in(), b.out());
    EXPECT_TRUE(third.give_back_on_crash_and_exit());
}

TEST(OneOwner, ASecondSignalPipeWhileOneLivesIsAnError) {
    {
        const term::SignalPipe first;
        EXPECT_THROW(term::SignalPipe second, std::logic_error);
        EXPECT_GE(first.fd(), 0) << "the first is untouched";
    }
    const term::SignalPipe after;
    EXPECT_GE(after.fd(), 0);
}

}  // namespace
