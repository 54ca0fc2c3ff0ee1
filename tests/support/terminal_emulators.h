// The terminal emulators people use, each run headless on a display server
// of its own (Xvfb; foot under sway's headless backend, as the user nobody
// where the tests run as root), at 80 x 25 cells of DejaVu Sans Mono
// (fonts-dejavu-core), typed to as a person types (xdotool; wtype for foot)
// and read back as screenshots.
//
// An emulator runs a shell script of the session's own. Before the program
// starts, the script paints the terminal's first and last cells in one
// colour and its 16 colours in a row, so that the grid of cells is measured
// on the screen, not guessed from the font, and the terminal's own colours
// are known; a window that opens at another size is resized to 80 x 25
// from the cell size so measured. Then each of the session's program runs
// starts when the test lets it, under strace where it asks for a log of
// what the program read and wrote.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/live_terminals.h"
#include "tests/support/screen_pixels.h"
#include "tests/support/throwaway_sshd.h"

namespace emulators {

enum class DisplayServer { xvfb, sway };

struct Emulator {
    const char* name;
    const char* package;     // the Debian package, whose version is reported
    const char* executable;  // on PATH
    DisplayServer server;
    // The command line that runs `sh SCRIPT` in it, at 80 x 25 where the
    // emulator can be told so, in the font at 16 pixels (12 points at the
    // 96 dpi the display server is given).
    std::vector<std::string> (*command)(const std::string& script);
    // Drawn with OpenGL: on Mesa's software renderer.
    bool software_gl = false;
    // An ssh client: the script runs as the command of a throwaway sshd
    // (tests/throwaway_sshd.h) the client connects to.
    bool over_ssh = false;
};

const std::vector<Emulator>& emulators();

// The version of the emulator's package, or "" when it is not installed.
std::string package_version(const Emulator& emulator);

// One run of mrvgen in the emulator's terminal, with the environment the
// terminal gives it.
struct ProgramRun {
    std::vector<std::string> args;
    bool logged = false;  // under strace, its reads and writes kept
};

// What a logged run read from the terminal and wrote to it.
struct ProgramTalk {
    std::string read, wrote;
};

class Session {
public:
    // The display server and the emulator, started and measured; null, with
    // the reason, where either cannot start here or the terminal does not
    // come to 80 x 25.
    static std::unique_ptr<Session> open(const Emulator& emulator, const std::vector<ProgramRun>& runs,
                                         std::string& why_not);
    ~Session();
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    const pixels::Grid& grid() const { return grid_; }
    // The terminal's colours 0-15 as it paints them as backgrounds.
    const std::vector<pixels::Rgb>& ansi_colours() const { return ansi_; }
    // The environment the terminal gave its shell (TERM, COLORTERM, ...).
    const std::string& terminal_environment() const { return environment_; }

    std::optional<pixels::Image> screenshot() const;
    // A screenshot equal to the one taken `still` before it: the terminal
    // has drawn what it was sent. nullopt after `limit` without one.
    std::optional<pixels::Image> settled(std::chrono::milliseconds still = std::chrono::milliseconds(60),
                                         std::chrono::milliseconds limit = std::chrono::seconds(10)) const;

    // Lets run n (from 0) start; its process id, or -1 when it did not.
    pid_t begin(int n);
    // Whether run n's process still runs.
    bool running(int n) const;
    // What logged run n has read and written so far.
    ProgramTalk talk(int n) const;
    // What the terminal answered, before run n and after it, to questions
    // about its colours and cursor shape (all of them in one string); ""
    // when the answers did not come within `limit`.
    std::string state_before(int n, std::chrono::milliseconds limit = std::chrono::seconds(10)) const;
    std::string state_after(int n, std::chrono::milliseconds limit = std::chrono::seconds(10)) const;

    // The largest share of the terminal's cells' pixels that are bright
    // (all of red, green and blue over 160) in samples of the display every
    // 2 ms for `span`; nullopt where the display cannot be sampled so (sway).
    std::optional<double> brightest_sample(std::chrono::milliseconds span) const;

    void type(const live::Key& key);

    // Where the session keeps its files, for screenshots worth keeping.
    const std::string& folder() const { return folder_; }

private:
    Session() = default;
    bool start(const Emulator& emulator, const std::vector<ProgramRun>& runs, std::string& why_not);
    bool measure(std::string& why_not);
    bool start_server(std::string& why_not);
    bool connect_over_ssh(std::vector<std::string>& command, std::string& why_not);
    void tool(const std::vector<std::string>& argv) const;

    const Emulator* emulator_ = nullptr;
    std::string folder_, script_, display_, runtime_;
    pid_t server_ = -1, terminal_ = -1;
    std::unique_ptr<throwaway_sshd::Sshd> sshd_;
    std::vector<pid_t> runs_;
    pixels::Grid grid_;
    std::vector<pixels::Rgb> ansi_;
    std::string environment_;
};

}  // namespace emulators
