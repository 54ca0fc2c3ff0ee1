// The host's one sleep: it wakes for the terminal's input and for the
// signal pipe, telling the two apart, and sleeps out its timeout when
// neither comes; on an epoll set, and on ppoll() where epoll cannot watch
// the input (a plain file).
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <string>

#include "terminal/device/input_wait.h"
#include "tests/support/test_support.h"

namespace {

using testing_support::Pipe;

constexpr timespec kFiveMs{0, 5'000'000};

TEST(InputWait, WakesForInputOrASignalAndSleepsOutItsTimeout) {
    Pipe input, signals;
    term::InputWait wait(input.in(), signals.in());
    bool ready_input = true;

    const auto before = std::chrono::steady_clock::now();
    EXPECT_EQ(wait.wait(&kFiveMs, ready_input), 0);
    EXPECT_GE(std::chrono::steady_clock::now() - before, std::chrono::milliseconds(5));
    EXPECT_FALSE(ready_input);

    ASSERT_EQ(::write(signals.out(), "\x0f", 1), 1);
    EXPECT_EQ(wait.wait(nullptr, ready_input), 1);
    EXPECT_FALSE(ready_input) << "a signal is no input";

    ASSERT_EQ(::write(input.out(), "k", 1), 1);
    EXPECT_EQ(wait.wait(nullptr, ready_input), 2);
    EXPECT_TRUE(ready_input);

    // The writing end gone: an end to read, as poll() tells it.
    char byte = 0;
    ASSERT_EQ(::read(input.in(), &byte, 1), 1);
    input.close_out();
    EXPECT_EQ(wait.wait(&kFiveMs, ready_input), 2);
    EXPECT_TRUE(ready_input);
}

// A plain file, which epoll refuses and poll() always finds readable.
TEST(InputWait, AnInputEpollCannotWatchIsPolled) {
    const testing_support::TempDir dir;
    const std::string path = dir.file("plain");
    const int file = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(file, 0);
    Pipe signals;
    {
        term::InputWait wait(file, signals.in());
        bool ready_input = false;
        EXPECT_EQ(wait.wait(&kFiveMs, ready_input), 1);
        EXPECT_TRUE(ready_input);
    }
    ::close(file);
}

}  // namespace
