// mrvgen in a real terminal (tmux) with short time limits: no key for the
// idle limit, or the whole run's limit reached, ends the run with its own
// status and a line on the terminal to say so, the terminal given back and
// the forms saved before kept; keys hold off the idle limit but not the
// whole run's; a terminal that has stopped reading does not hold the end
// off. Skipped without tmux.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "terminal/time_limits.h"
#include "tests/support/fault_run.h"
#include "tests/support/test_support.h"

namespace {

namespace fs = std::filesystem;
using namespace fault_run;
using Clock = std::chrono::steady_clock;
using term::kIdleStatus;
using term::kTotalStatus;

enum class Before { saves, types, stalls };

struct LimitCase {
    const char* name;
    std::string limits;  // the options
    Before before;       // what the applicant does until the limit
    int status;
    std::string notice;
};

void PrintTo(const LimitCase& c, std::ostream* os) { *os << c.name; }

class TimeLimitRun : public testing::TestWithParam<LimitCase> {};

// The application files under the spool (the work folder), by name.
std::vector<std::string> saved_files(const std::string& spool) {
    std::vector<std::string> names;
    for (const auto& entry : fs::recursive_directory_iterator(spool))
        if (entry.is_regular_file()) names.push_back(entry.path().filename().string());
    return names;
}

TEST_P(TimeLimitRun, EndsTheRunWithALineAndKeepsWhatWasSaved) {
    REQUIRE_TMUX();
    const LimitCase& c = GetParam();
    FaultRun run;
    run.start({.direct_colour = c.before == Before::stalls, .arguments = "--spool . --log " + run.log_file() + " " + c.limits});
    ASSERT_TRUE(wait_for([&] { return run.menu_shown(); }));
    Clock::time_point last_key;
    switch (c.before) {
    case Before::saves:
        type_musician_form(run);
        run.keys("Enter");
        last_key = Clock::now();
        ASSERT_TRUE(wait_for([&] { return saved_files(run.work()).size() == 1; })) << run.screen();
        break;
    case Before::types:
        // A key each second, for longer than the idle limit.
        for (int k = 0; k < 6 && !run.status(); ++k) {
            run.keys(k % 2 ? "Up" : "Down");
            last_key = Clock::now();
            pause_ms(1000);
        }
        if (c.status == kIdleStatus) {
            EXPECT_FALSE(run.status().has_value()) << "ended while keys came";
        }
        break;
    case Before::stalls:
        // The form's fade-in in 24-bit colour fills the pane's buffer, and
        // the terminal reads nothing more.
        run.keys("Enter");
        last_key = Clock::now();
        run.stall_terminal();
        ASSERT_TRUE(wait_for([&] { return run.blocked_in_write(); }, 10));
        break;
    }
    const bool ended = wait_for([&] { return run.status().has_value(); }, 30);
    const double quiet = std::chrono::duration<double>(Clock::now() - last_key).count();
    // A stopped tmux answers nothing, not even a look at its screen.
    if (c.before == Before::stalls) run.resume_terminal();
    ASSERT_TRUE(ended) << "still running " << quiet << " s after the last key; " << run.screen();
    EXPECT_EQ(run.status(), c.status);
    if (c.status == kIdleStatus) {
        EXPECT_GE(quiet, 3.5) << "ended sooner than the idle limit after the last key";
    }
    run.expect_terminal_given_back();
    EXPECT_TRUE(wait_for([&] { return run.shows(c.notice); }, 5)) << run.screen();
    // The run's line says how it ended, in the log and never on the
    // terminal given back.
    const std::string logged = testing_support::read_file(run.log_file()).value_or("");
    EXPECT_NE(logged.find("(status " + std::to_string(c.status) + ")"), std::string::npos) << logged;
    EXPECT_FALSE(run.shows("(status ")) << run.screen();
    EXPECT_EQ(saved_files(run.work()),
              c.before == Before::saves ? std::vector<std::string>{"mrv_mus.app"} : std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(
    Limits, TimeLimitRun,
    testing::Values(
        LimitCase{"idle_after_a_save", "--idle-limit 4", Before::saves, kIdleStatus,
                  "mrvgen: ended after 4 seconds without a key; saved applications are kept"},
        LimitCase{"idle_once_the_keys_stop", "--idle-limit 4", Before::types, kIdleStatus,
                  "mrvgen: ended after 4 seconds without a key"},
        LimitCase{"whole_run_while_typing", "--idle-limit 0 --time-limit 7", Before::types, kTotalStatus,
                  "mrvgen: ended at its time limit of 7 seconds; saved applications are kept"},
        LimitCase{"idle_with_a_stalled_terminal", "--idle-limit 4", Before::stalls, kIdleStatus,
                  "mrvgen: ended after 4 seconds without a key"}),
    [](const testing::TestParamInfo<LimitCase>& info) { return std::string(info.param.name); });

}  // namespace
