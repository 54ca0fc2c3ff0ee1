// What mrvgen leaves in the terminal by each way out, on a pseudo-terminal
// as a user's shell gives it one: the cursor drawn as the VGA draws it while
// the program runs and the terminal's own shape back afterwards, and with
// --colors palette the line on standard error where the mode was not used.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <string>
#include <thread>
#include <vector>

#include "terminal/draw/palette.h"
#include "tests/palette_answers.h"

namespace {

constexpr char kUnderline[] = "\x1b[3 q";  // DECSCUSR: blinking underline
constexpr char kOwnShape[] = "\x1b[0 q";   // DECSCUSR: the terminal's own

// mrvgen on a pseudo-terminal of 80 x 25, its standard error on a pipe.
class PtyProgram {
public:
    explicit PtyProgram(const std::vector<std::string>& args) {
        int errors[2];
        if (::pipe(errors) != 0) std::abort();
        winsize ws{};
        ws.ws_col = 80;
        ws.ws_row = 25;
        pid_ = ::forkpty(&master_, nullptr, nullptr, &ws);
        if (pid_ < 0) std::abort();
        if (pid_ == 0) {
            ::dup2(errors[1], STDERR_FILENO);
            ::close(errors[0]);
            ::close(errors[1]);
            ::setenv("TERM", "xterm-256color", 1);
            ::unsetenv("COLORTERM");
            std::vector<char*> argv{const_cast<char*>(MRVGEN_PATH)};
            for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
            argv.push_back(nullptr);
            ::execv(MRVGEN_PATH, argv.data());
            ::_exit(127);
        }
        ::close(errors[1]);
        errors_ = errors[0];
    }
    ~PtyProgram() {
        if (pid_ > 0 && !ended_) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        ::close(master_);
        ::close(errors_);
    }

    // Reads until the output holds text after from, or ms pass.
    bool read_until(const std::string& text, int ms, std::size_t from = 0) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (output_.find(text, from) == std::string::npos) {
            if (std::chrono::steady_clock::now() > until || !read_some(20)) return false;
        }
        return true;
    }
    void read_for(int ms) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (std::chrono::steady_clock::now() < until) read_some(20);
    }
    void type(const std::string& bytes) const {
        ASSERT_EQ(::write(master_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    }
    void signal(int sig) const { ::kill(pid_, sig); }
    // Reads to the end; the wait status.
    // Waits up to 20 s for the process to end: it may close its side of
    // the terminal long before (a sanitized build checks for leaks as it
    // ends), after which reading returns at once.
    int finish() {
        int status = 0;
        const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        pid_t ended = 0;
        while ((ended = ::waitpid(pid_, &status, WNOHANG)) == 0 && std::chrono::steady_clock::now() < give_up)
            if (!read_some(20)) std::this_thread::sleep_for(std::chrono::milliseconds(20));
        read_for(100);
        ended_ = ended == pid_;
        char buffer[4096];
        for (ssize_t n; (n = ::read(errors_, buffer, sizeof buffer)) > 0;) errors_text_.append(buffer, n);
        return status;
    }

    const std::string& output() const { return output_; }
    const std::string& errors() const { return errors_text_; }

private:
    bool read_some(int ms) {
        pollfd p{master_, POLLIN, 0};
        if (::poll(&p, 1, ms) <= 0) return true;
        char buffer[65536];
        const ssize_t n = ::read(master_, buffer, sizeof buffer);
        if (n <= 0) return false;  // EIO: the program has closed its side
        output_.append(buffer, static_cast<std::size_t>(n));
        return true;
    }

    pid_t pid_ = -1;
    int master_ = -1, errors_ = -1;
    bool ended_ = false;
    std::string output_, errors_text_;
};

// ---- the cursor -----------------------------------------------------------------

struct Way {
    const char* name;
    int sig;  // 0: through the menu's last item
    bool stop_first = false;  // SIGTSTP before: given back, then taken again
};

void PrintTo(const Way& w, std::ostream* os) { *os << w.name; }

class CursorShape : public testing::TestWithParam<Way> {};

TEST_P(CursorShape, UnderlineWhileRunningTheTerminalsOwnAfterEveryWayOut) {
    const Way& way = GetParam();
    PtyProgram program({});
    ASSERT_TRUE(program.read_until("programmer", 10000));
    program.read_for(800);  // the menu's fade in
    EXPECT_LT(program.output().find(kUnderline), program.output().find("programmer")) << "set before any cell";
    if (way.stop_first) {
        // A process group no shell could continue is not stopped: the
        // terminal is given back and taken again at once.
        const std::size_t before = program.output().size();
        program.signal(SIGTSTP);
        ASSERT_TRUE(program.read_until(kUnderline, 5000, before));
        const std::size_t back = program.output().find(kOwnShape, before);
        ASSERT_NE(back, std::string::npos) << "given back on the stop";
        EXPECT_LT(back, program.output().find(kUnderline, before));
    }
    if (way.sig == 0) {
        program.type("\x1b[A\r");
        ASSERT_TRUE(program.read_until("press any key", 10000));
        program.type("x");
    } else {
        program.signal(way.sig);
    }
    program.finish();
    const std::string& out = program.output();
    const std::size_t own = out.rfind(kOwnShape);
    ASSERT_NE(own, std::string::npos);
    EXPECT_GT(own, out.rfind(kUnderline));
    EXPECT_GT(out.rfind("\x1b[?1049l"), own) << "in the leave sequence";
}

INSTANTIATE_TEST_SUITE_P(Ends, CursorShape,
                         testing::Values(Way{"quit", 0}, Way{"TERM", SIGTERM}, Way{"HUP", SIGHUP},
                                         Way{"SEGV", SIGSEGV}, Way{"ABRT", SIGABRT},
                                         Way{"TSTP_then_TERM", SIGTERM, true}),
                         [](const testing::TestParamInfo<Way>& info) { return std::string(info.param.name); });

// ---- the palette mode's fallback ------------------------------------------------

TEST(PaletteFallback, SaysSoOnStandardErrorAtTheEnd) {
    struct Case {
        const char* name;
        std::vector<std::string> args;
        bool answer;  // the terminal answers as xterm does
        std::string errors;
    } cases[] = {
        {"unanswered", {"--colors", "palette"}, false,
         "mrvgen: this terminal did not set its palette as asked; the colours were shown in 256 colours\n"},
        {"used", {"--colors", "palette"}, true, ""},
        {"not_asked_for", {}, false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PtyProgram program(c.args);
        if (c.answer) {
            ASSERT_TRUE(program.read_until("\x1b]4;0;?", 10000));
            program.type(testing_support::palette_answers(term::kPaletteTestColour) +
                         "\x1b[?64;1;2;6;9;15;16;17;18;21;22;28c");
        }
        ASSERT_TRUE(program.read_until("programmer", 10000));
        program.signal(SIGTERM);
        const int status = program.finish();
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 128 + SIGTERM);
        EXPECT_EQ(program.errors(), c.errors);
    }
}

}  // namespace
