// The door under a bulletin board as real boards run it. In stdio mode the
// door's standard streams are a pseudo-terminal of the board's, and the
// board turns every LF the door writes into CR LF before its caller sees
// it; in socket mode the bytes go out as they are. The caller's Enter comes
// as the network sends it: CR, CR NUL, CR LF or LF. The board writes a drop
// file about its caller, and the caller's screen must show the program and
// nothing else.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/door_process.h"
#include "tests/support/test_support.h"
#include "tests/support/vterm_library.h"

namespace {

using testing_support::DoorLink;
using testing_support::DoorProcess;
using testing_support::TempDir;

const char* link_name(DoorLink link) {
    switch (link) {
    case DoorLink::socket: return "socket";
    case DoorLink::pipes: return "pipes";
    case DoorLink::pty: return "pty";
    }
    return "?";
}

// The musician form from the menu, with Enter as `enter` wherever the
// program reads one: the menu, each kind of field (a line, the phone's
// keys, a yes/no question, where Enter is no answer), then the quit.
// kDown, kUp: the arrows as the caller's terminal sends them.
std::string musician_form(const std::string& enter, const std::string& down, const std::string& up) {
    return down + down + down + enter +          // the musician item
           "handle" + enter + "real name" + enter + enter +  // an empty city
           "55" + enter + "1234567" +            // Enter is a key the phone takes as typed
           "me@example.org" + enter +
           enter + "y" + "n" + enter + "Y" + "N" +  // Enter answers no question
           "hi" + enter + "first" + enter + enter + "third" + enter +
           up + enter + " ";                     // quit, and any key on the closing screen
}

const std::string kTerminalDown = "\x1b[B", kTerminalUp = "\x1b[A";

std::optional<std::string> script_run_saves(const TempDir& dir, const std::string& keys) {
    std::ofstream(dir.file("keys.bin"), std::ios::binary) << keys;
    const testing_support::ProgramRun run = testing_support::run_program(dir.path(), MRVGEN_PATH, {"--keys", "keys.bin"});
    if (run.status != 0) return std::nullopt;
    return testing_support::read_file(dir.file("mrv_mus.app"));
}

// ---- Enter as the network sends it -----------------------------------------

struct EnterCase {
    const char* name;
    std::string enter;
    DoorLink link;
};

class DoorEnter : public ::testing::TestWithParam<EnterCase> {};

void PrintTo(const EnterCase& c, std::ostream* os) { *os << c.name << " over " << link_name(c.link); }

// Every form of Enter saves the bytes a script run saves with CR: no LF in
// a text, no NUL, and in the phone field the one CR it takes as typed.
TEST_P(DoorEnter, SavesWhatCrSaves) {
    const EnterCase& c = GetParam();
    TempDir dir;
    const std::optional<std::string> expected = script_run_saves(dir, musician_form("\r", testing_support::kDown,
                                                                               testing_support::kUp));
    ASSERT_TRUE(expected) << "the script run saved nothing";
    std::filesystem::remove(dir.file("mrv_mus.app"));
    DoorProcess door(dir.path(), {"--charset", "cp437", "--colors", "16"}, c.link);
    ASSERT_TRUE(door.read_until("\x1b[c", 10000));
    door.type(musician_form(c.enter, kTerminalDown, kTerminalUp));
    EXPECT_EQ(door.finish(60000), 0);
    const std::optional<std::string> saved = testing_support::read_file(dir.file("mrv_mus.app"));
    ASSERT_TRUE(saved);
    ASSERT_EQ(saved->size(), expected->size());
    const std::size_t differs = static_cast<std::size_t>(
        std::mismatch(saved->begin(), saved->end(), expected->begin()).first - saved->begin());
    EXPECT_EQ(differs, saved->size()) << "from byte " << differs << ": saved "
                                      << ::testing::PrintToString(saved->substr(differs, 24)) << ", a script run "
                                      << ::testing::PrintToString(expected->substr(differs, 24));
}

INSTANTIATE_TEST_SUITE_P(
    Board, DoorEnter,
    ::testing::Values(EnterCase{"cr", "\r", DoorLink::socket}, EnterCase{"cr_nul", std::string("\r\0", 2), DoorLink::socket},
                      EnterCase{"cr_lf", "\r\n", DoorLink::socket}, EnterCase{"lf", "\n", DoorLink::socket},
                      EnterCase{"cr_lf_pipes", "\r\n", DoorLink::pipes}, EnterCase{"cr_nul_pty", std::string("\r\0", 2), DoorLink::pty}),
    [](const testing::TestParamInfo<EnterCase>& info) { return std::string(info.param.name); });

// ---- what the caller sees ---------------------------------------------------

#if MRV_HAVE_VTERM_HEADER

// The caller's screen: a terminal emulator fed what the board relays.
class CallerScreen {
public:
    CallerScreen() : vt_(Vterm::load()) {
        term_ = vt_->make(25, 80);
        vt_->set_utf8(term_, 0);
        screen_ = vt_->screen(term_);
        vt_->reset(screen_, 1);
    }
    ~CallerScreen() { vt_->free(term_); }
    CallerScreen(const CallerScreen&) = delete;
    CallerScreen& operator=(const CallerScreen&) = delete;

    void feed(const std::string& bytes) { vt_->input(term_, bytes.data(), bytes.size()); }
    // What the terminal answered, to go back to the door.
    std::string replies() {
        char buffer[256];
        return std::string(buffer, vt_->output(term_, buffer, sizeof buffer));
    }
    // Each cell's character and colours, row by row.
    std::vector<std::string> rows() const {
        std::vector<std::string> out;
        for (int row = 0; row < 25; ++row) {
            std::string text, colours;
            for (int column = 0; column < 80; ++column) {
                VTermScreenCell cell{};
                vt_->cell(screen_, VTermPos{row, column}, &cell);
                const std::uint32_t ch = cell.chars[0];
                text += ch == 0 ? ' ' : ch < 0x80 ? static_cast<char>(ch) : '#';
                colours += static_cast<char>('a' + (cell.fg.indexed.idx & 15));
                colours += static_cast<char>('a' + (cell.bg.indexed.idx & 15));
            }
            out.push_back(text + "|" + colours);
        }
        return out;
    }
    bool shows(const std::string& text) const {
        for (const std::string& row : rows())
            if (row.substr(0, 80).find(text) != std::string::npos) return true;
        return false;
    }

private:
    const Vterm* vt_;
    VTerm* term_;
    VTermScreen* screen_;
};

// A door on a board: its output relayed to the caller's screen, LF as CR LF
// in stdio mode.
struct BoardCall {
    DoorProcess door;
    bool stdio;
    CallerScreen screen;
    std::size_t relayed = 0;

    BoardCall(const std::string& folder, DoorLink link)
        : door(folder, {"--charset", "cp437", "--colors", "16"}, link), stdio(link == DoorLink::pty) {}

    void relay() {
        door.read_for(10);
        std::string bytes = door.output().substr(relayed);
        relayed = door.output().size();
        if (stdio)
            for (std::size_t at = 0; (at = bytes.find('\n', at)) != std::string::npos; at += 2) bytes.replace(at, 1, "\r\n");
        screen.feed(bytes);
        const std::string answer = screen.replies();
        if (!answer.empty()) door.type(answer);
    }
};

// Through a board's stdio entry the caller sees every screen cell for cell
// as through its socket entry: menu, form, typing, the closing screen.
TEST(DoorBoard, StdioModeShowsWhatSocketModeShows) {
    if (!Vterm::load()) GTEST_SKIP() << "libvterm is not installed";
    TempDir dir;
    BoardCall stdio(dir.path(), DoorLink::pty), socket(dir.path(), DoorLink::socket);
    struct Step {
        std::string keys;
        const char* shows;
    };
    const std::vector<Step> steps = {
        {"", "quit to dos!"},
        {kTerminalDown + kTerminalDown + kTerminalDown + "\r", "...enter in your handle..."},
        {"handle\rreal name\rcity\r", "...enter in your voice phone number..."},
        {"5551234567", "internet/fido"},
        {"me@example.org\ryyyy", "...do you compose in any other format..."},
        {"hi\rfirst line\r", "musician"},
        {"\r\r", "quit to dos!"},
        {kTerminalUp + "\r", "...press any key to continue..."},
    };
    for (const Step& step : steps) {
        stdio.door.type(step.keys);
        socket.door.type(step.keys);
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        bool same = false;
        while (!same && std::chrono::steady_clock::now() < until) {
            stdio.relay();
            socket.relay();
            same = stdio.screen.shows(step.shows) && stdio.screen.rows() == socket.screen.rows();
        }
        if (!same) {
            const std::vector<std::string> a = stdio.screen.rows(), b = socket.screen.rows();
            std::string diff;
            for (std::size_t r = 0; r < a.size(); ++r)
                if (a[r] != b[r]) diff += "row " + std::to_string(r + 1) + "\n stdio  " + a[r] + "\n socket " + b[r] + "\n";
            FAIL() << "waiting for '" << step.shows << "':\n" << diff;
        }
    }
    stdio.door.type(" ");
    socket.door.type(" ");
    EXPECT_EQ(stdio.door.finish(20000), 0);
    EXPECT_EQ(socket.door.finish(20000), 0);
}

#endif

// ---- nothing on the caller's screen but the program -------------------------

// The run's line never reaches the caller, whatever carries the door (its
// standard error is the caller's line, as under a board); with --log it is
// appended to the file, one line a run.
TEST(DoorBoard, TheRunsLineGoesToTheLogNeverToTheCaller) {
    TempDir dir;
    for (const DoorLink link : {DoorLink::socket, DoorLink::pipes, DoorLink::pty}) {
        DoorProcess door(dir.path(), {"--charset", "cp437", "--colors", "16", "--log", "runs.log"}, link);
        ASSERT_TRUE(door.read_until("\x1b[c", 10000));
        door.type("\x1b[A\r ");
        EXPECT_EQ(door.finish(20000), 0) << link_name(link);
        EXPECT_EQ(door.output().find("mrvgen"), std::string::npos) << link_name(link) << ": " << door.output();
        // Without --log (and no system log here) the line is dropped rather
        // than shown.
        DoorProcess plain(dir.path(), {"--charset", "cp437", "--colors", "16"}, link);
        ASSERT_TRUE(plain.read_until("\x1b[c", 10000));
        plain.type("\x1b[A\r ");
        EXPECT_EQ(plain.finish(20000), 0) << link_name(link);
        EXPECT_EQ(plain.output().find("mrvgen"), std::string::npos) << link_name(link) << ": " << plain.output();
    }
    const std::string logged = testing_support::read_file(dir.file("runs.log")).value_or("");
    EXPECT_EQ(std::count(logged.begin(), logged.end(), '\n'), 3) << logged;
    EXPECT_EQ(logged.find("mrvgen: run from unknown"), std::string::npos);
    EXPECT_NE(logged.find(": run from unknown, folder none, sandbox "), std::string::npos) << logged;
}

// ---- drop files ---------------------------------------------------------------

void write_lines(const std::string& path, const std::vector<std::string>& lines) {
    std::ofstream out(path, std::ios::binary);
    for (const std::string& line : lines) out << line << "\r\n";
}

// DOOR.SYS with `seconds` left and graphics GR or NG, as a board writes it.
void write_door_sys(const std::string& path, const std::string& seconds, const char* graphics) {
    std::vector<std::string> d(52, "0");
    d[0] = "COM0:";
    d[3] = "2";
    d[9] = "Scripted Caller";
    d[17] = seconds;
    d[18] = "546";
    d[19] = graphics;
    d[25] = "12";
    d[35] = "scr\x1b[2Jipted";  // an alias a caller chose: escaped in the log
    write_lines(path, d);
}

// The board's time left is the run's limit: it ends with status 5 and the
// notice, and the log names the node, user and (escaped) alias.
TEST(DoorDropFile, TheTimeLeftEndsTheRun) {
    TempDir dir;
    write_door_sys(dir.file("DOOR.SYS"), "2", "GR");
    DoorProcess door(dir.path(), {"--charset", "cp437", "--colors", "16", "--dropfile", "DOOR.SYS", "--log", "runs.log"});
    EXPECT_EQ(door.finish(20000), 5);
    EXPECT_NE(door.output().find("mrvgen: ended at its time limit of 2 seconds; saved applications are kept\r\n"),
              std::string::npos);
    const std::string logged = testing_support::read_file(dir.file("runs.log")).value_or("");
    EXPECT_NE(logged.find("run from unknown, node 2, user 12, alias 'scr\\x1b[2Jipted', folder none"), std::string::npos)
        << logged;
    EXPECT_NE(logged.find("ended at its time limit of 2 seconds (status 5)"), std::string::npos) << logged;
}

// A caller without ANSI is told in plain text; a drop file that cannot be
// read whole starts nothing (no folder in the spool), with the reason.
TEST(DoorDropFile, PlainCallersAndBrokenFilesStartNothing) {
    TempDir dir;
    std::filesystem::create_directory(dir.file("spool"));
    write_door_sys(dir.file("DOOR.SYS"), "600", "NG");
    DoorProcess plain(dir.path(), {"--charset", "cp437", "--dropfile", "DOOR.SYS", "--spool", "spool"});
    EXPECT_EQ(plain.finish(20000), 1);
    EXPECT_EQ(plain.output(), "This door needs an ANSI terminal. Please turn ANSI on and call again.\r\n");
    write_door_sys(dir.file("door.sys"), "-1", "GR");
    DoorProcess broken(dir.path(), {"--dropfile", "door.sys", "--spool", "spool"});
    EXPECT_EQ(broken.finish(20000), 1);
    EXPECT_EQ(broken.output(), "mrvgen: --dropfile door.sys: line 18 (seconds left) must be a number from 0 to 6000000\n");
    DoorProcess missing(dir.path(), {"--dropfile", "DOOR32.SYS", "--spool", "spool"});
    EXPECT_EQ(missing.finish(20000), 1);
    EXPECT_EQ(missing.output(), "mrvgen: --dropfile DOOR32.SYS: No such file or directory\n");
    EXPECT_TRUE(std::filesystem::is_empty(dir.file("spool")));
}

// DOOR32.SYS of a telnet caller (comm type 2): the door talks on the socket
// the board handed down by number, whatever its standard streams are.
TEST(DoorDropFile, Door32sSocketIsTheCallersLine) {
    TempDir dir;
    write_lines(dir.file("DOOR32.SYS"), {"2", "5", "38400", "ENiGMA 1/2", "7", "Scripted Caller", "scripted", "20", "546", "1", "1"});
    int sockets[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sockets), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The board's handle is 5, open across the exec.
        if (sockets[1] == 5)
            ::fcntl(5, F_SETFD, 0);
        else
            ::dup2(sockets[1], 5);
        const int null = ::open("/dev/null", O_RDWR);
        ::dup2(null, 0);
        ::dup2(null, 1);
        ::unsetenv("TERM");
        if (::chdir(dir.path().c_str()) != 0) ::_exit(126);
        ::execl(MRVGEN_PATH, "mrvgen", "--dropfile", "DOOR32.SYS", "--colors", "16", "--log", "runs.log", nullptr);
        ::_exit(127);
    }
    ::close(sockets[1]);
    std::string out;
    auto read_until = [&](const std::string& text) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (out.find(text) == std::string::npos && std::chrono::steady_clock::now() < until) {
            pollfd p{sockets[0], POLLIN, 0};
            if (::poll(&p, 1, 100) <= 0) continue;
            char buffer[4096];
            const ssize_t n = ::read(sockets[0], buffer, sizeof buffer);
            if (n <= 0) break;
            out.append(buffer, static_cast<std::size_t>(n));
        }
        return out.find(text) != std::string::npos;
    };
    EXPECT_TRUE(read_until("\x1b[c"));
    const std::string quit = "\x1b[A\r ";
    EXPECT_EQ(::send(sockets[0], quit.data(), quit.size(), MSG_NOSIGNAL), static_cast<ssize_t>(quit.size()));
    EXPECT_TRUE(read_until("quit to dos!"));
    int status = 0;
    ::waitpid(child, &status, 0);
    ::close(sockets[0]);
    EXPECT_EQ(WIFEXITED(status) ? WEXITSTATUS(status) : -1, 0);
    const std::string logged = testing_support::read_file(dir.file("runs.log")).value_or("");
    EXPECT_NE(logged.find("run from unknown, node 1, user 7, alias 'scripted', folder none"), std::string::npos) << logged;
}

}  // namespace
