// The terminal host and session on a real pseudo-terminal: the modes while
// the program runs and after, keys through the decoder, the ends a signal
// or a lost terminal bring, and the notice for a terminal too small.
#include <gtest/gtest.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <functional>
#include <string>
#include <thread>

#include "terminal/host.h"
#include "terminal/device/session.h"
#include "terminal/device/signals.h"
#include "tests/support/pseudo_terminal.h"
#include "tests/support/test_support.h"

namespace {

using testing_support::HostOnPty;
using testing_support::PtyPair;

int ends_with(const std::function<void()>& call) {
    try {
        call();
    } catch (const pc::ProgramExit& end) {
        return end.status;
    }
    return -1;
}

TEST(TerminalSession, SetsRawModesAndGivesBackTheOriginalOnes) {
    PtyPair pty;
    termios before{};
    ASSERT_EQ(::tcgetattr(pty.slave(), &before), 0);
    {
        term::Session session(pty.slave(), pty.slave());
        std::string error;
        ASSERT_TRUE(session.take(error)) << error;
        termios raw{};
        ::tcgetattr(pty.slave(), &raw);
        EXPECT_EQ(raw.c_lflag & (ECHO | ICANON | ISIG | IEXTEN), 0u);
        EXPECT_EQ(raw.c_iflag & (IXON | ICRNL | ISTRIP | BRKINT), 0u);
        EXPECT_EQ(raw.c_oflag & OPOST, 0u);
        EXPECT_EQ(raw.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
        session.give_back();
        session.give_back();
    }
    termios after{};
    ::tcgetattr(pty.slave(), &after);
    EXPECT_EQ(after.c_lflag, before.c_lflag);
    EXPECT_EQ(after.c_iflag, before.c_iflag);
    EXPECT_EQ(after.c_oflag, before.c_oflag);
    // The alternate screen once in, once out: giving back twice sent nothing more.
    const std::string out = pty.take();
    EXPECT_EQ(out.find(term::Session::enter_sequence()), 0u);
    const std::string leave = term::Session::leave_sequence();
    EXPECT_EQ(out.size() - out.rfind(leave), leave.size());
    EXPECT_EQ(out.find(leave), out.rfind(leave));
}

// What the terminal had before, given back as found, goes right after the
// leave sequence's CAN, whatever sequences are set before or after it; and
// the session sends the leave whole.
TEST(TerminalSession, GivesBackWhatWasFoundAfterTheCanOfTheLeave) {
    PtyPair pty;
    term::Session session(pty.slave(), pty.slave());
    std::string error;
    ASSERT_TRUE(session.take(error)) << error;
    const std::string found = "\x1b]104;0\x1b\\\x1b[3 q";
    session.set_given_back(found);
    EXPECT_EQ(session.leave(), "\x18" + found + (term::Session::leave_sequence() + 1));
    session.set_sequences("\x1b[2J", "\x18\x1b[0m");
    EXPECT_EQ(session.leave(), "\x18" + found + "\x1b[0m");
    session.set_sequences("\x1b[2J", "\x1b[0m");  // no CAN: before the modes
    EXPECT_EQ(session.leave(), found + "\x1b[0m");
    session.set_sequences("\x1b[2J", "\x18\x1b[0m");
    session.give_back();
    const std::string out = pty.take();
    const std::string leave = "\x18" + found + "\x1b[0m";
    EXPECT_EQ(out.size() - out.rfind(leave), leave.size()) << testing::PrintToString(out);
}

// The size a terminal claims is believed up to the bound on both sides;
// beyond it the side is taken as the bound and the claim kept to tell.
struct ClaimedSize {
    int columns, rows;  // as the terminal claims it
    int taken_columns, taken_rows;
    bool too_large;
};

void PrintTo(const ClaimedSize& c, std::ostream* os) { *os << c.columns << " x " << c.rows; }

class TerminalSessionSize : public testing::TestWithParam<ClaimedSize> {};

TEST_P(TerminalSessionSize, IsBelievedUpToTheBound) {
    const ClaimedSize& c = GetParam();
    PtyPair pty(c.columns, c.rows);
    term::Session session(pty.slave(), pty.slave());
    int columns = 0, rows = 0;
    ASSERT_TRUE(session.size(columns, rows));
    EXPECT_EQ(columns, c.taken_columns);
    EXPECT_EQ(rows, c.taken_rows);
    int claimed_columns = 0, claimed_rows = 0;
    EXPECT_EQ(session.claimed_too_large(claimed_columns, claimed_rows), c.too_large);
    if (c.too_large) {
        EXPECT_EQ(claimed_columns, c.columns);
        EXPECT_EQ(claimed_rows, c.rows);
    }
}

constexpr int kMaxColumns = term::Session::kMaxColumns, kMaxRows = term::Session::kMaxRows;
INSTANTIATE_TEST_SUITE_P(Sizes, TerminalSessionSize,
                         testing::Values(ClaimedSize{80, 25, 80, 25, false},
                                         ClaimedSize{kMaxColumns, kMaxRows, kMaxColumns, kMaxRows, false},
                                         ClaimedSize{kMaxColumns + 1, 30, kMaxColumns, 30, true},
                                         ClaimedSize{100, kMaxRows + 1, 100, kMaxRows, true},
                                         ClaimedSize{40000, 40000, kMaxColumns, kMaxRows, true},
                                         ClaimedSize{65535, 65535, kMaxColumns, kMaxRows, true}));

TEST(TerminalHost, KeysComeDecodedAndInOrderWhateverTheyAre) {
    PtyPair pty;
    HostOnPty run(pty);
    // Up, Ctrl-C (a key: no signal from the keyboard), a terminal reply
    // that is no key, a lone Esc left to the ESC delay.
    pty.type("\x1b[Aq\x03\x1b[?62;22cz\x1b");
    run.host->wait_ms(5);  // typed while the program waits: kept
    std::string keys;
    for (int i = 0; i < 6; ++i) keys += static_cast<char>(run.host->read_key());
    EXPECT_EQ(keys, std::string("\0Hq\x03z\x1b", 6));
}

TEST(TerminalHost, ALostTerminalEndsTheProgramAsAHangUp) {
    PtyPair pty;
    HostOnPty run(pty);
    pty.hang_up();
    EXPECT_EQ(ends_with([&] { run.host->read_key(); }), 128 + SIGHUP);
    // And every later call ends it the same way.
    EXPECT_EQ(ends_with([&] { run.host->wait_ms(10); }), 128 + SIGHUP);
}

class EndingSignal : public testing::TestWithParam<int> {};

TEST_P(EndingSignal, EndsTheProgramWith128PlusTheSignal) {
    PtyPair pty;
    HostOnPty run(pty);
    ::raise(GetParam());
    EXPECT_EQ(ends_with([&] { run.host->wait_ms(60000); }), 128 + GetParam());
    EXPECT_EQ(ends_with([&] { run.host->read_key(); }), 128 + GetParam());
}

INSTANTIATE_TEST_SUITE_P(FromOutside, EndingSignal, testing::Values(SIGTERM, SIGHUP, SIGINT, SIGQUIT),
                         [](const testing::TestParamInfo<int>& info) {
                             return std::string(sigabbrev_np(info.param));
                         });

// The program's time runs ahead while nothing it shows changes, but what a
// user sees keeps its time: a changed screen goes out, and a key typed
// meanwhile is handed over, no sooner than the program's waits add up to.
TEST(TerminalHost, RunningAheadKeepsWhatShowsToTheProgramsTime) {
    using std::chrono::milliseconds;
    using std::chrono::steady_clock;
    PtyPair pty;
    HostOnPty run(pty);
    auto program = testing_support::run_keys("");
    pc::vga::Adapter& vga = program.machine->vga;
    run.host->present(vga, program.cursor());
    run.host->wait_ms(0);     // the first frame, and the start-up questions
    pty.type("\x1b[?64;1c");  // the device attributes: no answer is awaited now
    // The waits' deadlines follow one another from here on: 20 ms, then
    // 150 more, then 150 more.
    const steady_clock::time_point start = steady_clock::now();
    run.host->wait_ms(20);  // waited out, while answers may come
    pty.take();

    run.host->present(vga, program.cursor());
    run.host->wait_ms(150);  // nothing looks different: no need to wake
    vga.memory.planes[0][0] = 'Q';
    run.host->present(vga, program.cursor());
    run.host->wait_ms(0);
    EXPECT_GE(steady_clock::now() - start, milliseconds(170)) << "the change went out before its time";
    EXPECT_NE(pty.take().find('Q'), std::string::npos);

    pty.type("k");
    run.host->present(vga, program.cursor());
    run.host->wait_ms(150);
    run.host->present(vga, program.cursor());
    EXPECT_EQ(run.host->read_key(), 'k');
    EXPECT_GE(steady_clock::now() - start, milliseconds(320)) << "the key was handed over before its time";
}

// Once the notice shows (the program's first wait sends it), the terminal
// grows to columns x rows, as a user would make it: from a thread, while
// the program's wait lasts.
std::thread grow_once_noticed(PtyPair& pty, std::string& seen, int columns, int rows) {
    return std::thread([&pty, &seen, columns, rows] {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while ((seen += pty.take()).find("80 x 25") == std::string::npos && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        pty.resize(columns, rows);
        ::kill(::getpid(), SIGWINCH);
    });
}

TEST(TerminalHost, ATooSmallTerminalIsAskedToGrowAndRedrawnOnceItHas) {
    PtyPair pty(60, 20);
    HostOnPty run(pty);
    const auto program = testing_support::run_keys("");
    run.host->present(program.machine->vga, program.cursor());
    std::string out;
    std::thread grow = grow_once_noticed(pty, out, 80, 25);
    run.host->wait_ms(0);  // the program waits after presenting
    grow.join();
    out += pty.take();
    const std::size_t notice = out.find("80 x 25");
    ASSERT_NE(notice, std::string::npos);
    EXPECT_LT(out.find("\x1b[8;25;80t"), notice);
    EXPECT_EQ(out.rfind("programmer", notice), std::string::npos) << "not drawn under the notice";
    EXPECT_NE(out.find("programmer", notice), std::string::npos);
}

// While the notice is up the program's time stands still: a wait returns
// only once the screen shows again, so the title plays where it is seen.
TEST(TerminalHost, AWaitUnderTheNoticeLastsUntilTheScreenShows) {
    PtyPair pty(80, 20);
    HostOnPty run(pty);
    const auto program = testing_support::run_keys("");
    run.host->present(program.machine->vga, program.cursor());
    // 80 x 24 is enough: the screen's 25th row is blank.
    std::string notice;
    std::thread grow = grow_once_noticed(pty, notice, 80, 24);
    run.host->wait_ms(1);
    grow.join();
    const std::string out = notice + pty.take();
    EXPECT_NE(out.find("programmer", out.find("80 x 25")), std::string::npos) << "shown before the wait ended";
}

}  // namespace
