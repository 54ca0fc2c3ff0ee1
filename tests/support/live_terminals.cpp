/*
 * Runs mrvgen in tmux, GNU screen or libvterm and turns what each displays into the same grid of
 * cells and cursor, so that tests can compare them. Keys go in through type() and the picture
 * comes back through read(), which settled() repeats until it stops changing. The terminals built
 * on tmux get a shell command line and parse the text of capture-pane; screen and a second tmux
 * run inside such a pane and are read through it. The libvterm one lives in this process, so the
 * program's output is taken in only while pump() runs, and read(), send() and the destructor all
 * call it.
 */
#include "tests/support/live_terminals.h"

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <utility>
#include <sstream>
#include <thread>

#include "tests/support/pseudo_terminal.h"
#include "tests/support/test_support.h"
#include "tests/support/tmux_pane.h"
#include "tests/support/vterm_library.h"

namespace live {
namespace {

using namespace std::chrono_literals;

using testing_support::have;
using testing_support::shell_quoted;

// "env -u A B=1 mrvgen args", for a shell.
std::string command_line(const Launch& launch) {
    // A name without '=' goes in unquoted after -u, so it must be a plain variable name. env stops
    // reading options at the first assignment, so names to unset must come before values to set in
    // launch.env.
    std::string line = "env";
    for (const std::string& e : launch.env)
        line += e.find('=') == std::string::npos ? " -u " + e : " " + shell_quoted(e);
    line += " " + shell_quoted(MRVGEN_PATH);
    for (const std::string& a : launch.args) line += " " + shell_quoted(a);
    return line;
}

// ---- tmux capture-pane output ---------------------------------------------

struct Pen {
    Colour fg, bg;
    bool reverse = false;
};

// Applies one sequence's numbers from left to right, so that later ones win. An empty list is a
// reset, like a single 0. Codes 90 to 97 and 100 to 107 are the bright colours and become palette
// entries 8 to 15: 93 gives 11. The operands of 38, 48 and 58 are stepped over, or they would be
// read as codes of their own; attributes that Pen does not hold, such as bold, are ignored.
void apply_sgr(const std::vector<int>& p, Pen& pen) {
    if (p.empty()) pen = {};
    for (std::size_t k = 0; k < p.size(); ++k) {
        const int v = p[k];
        if (v == 0) pen = {};
        else if (v == 7) pen.reverse = true;
        else if (v == 27) pen.reverse = false;
        else if (v >= 30 && v <= 37) pen.fg = {Colour::indexed, static_cast<std::uint32_t>(v - 30)};
        else if (v >= 90 && v <= 97) pen.fg = {Colour::indexed, static_cast<std::uint32_t>(v - 90 + 8)};
        else if (v >= 40 && v <= 47) pen.bg = {Colour::indexed, static_cast<std::uint32_t>(v - 40)};
        else if (v >= 100 && v <= 107) pen.bg = {Colour::indexed, static_cast<std::uint32_t>(v - 100 + 8)};
        else if (v == 39) pen.fg = {};
        else if (v == 49) pen.bg = {};
        else if (v == 58 && k + 1 < p.size()) k += p[k + 1] == 5 ? 2 : p[k + 1] == 2 ? 4 : 1;  // underline colour
        else if ((v == 38 || v == 48) && k + 1 < p.size()) {
            // In 38;2;255;128;0 the colour becomes 0xFF8000 and k moves by 4 to the last operand,
            // from where the loop's own step goes on to the next code.
            Colour c;
            if (p[k + 1] == 5 && k + 2 < p.size()) {
                c = {Colour::indexed, static_cast<std::uint32_t>(p[k + 2])};
                k += 2;
            } else if (p[k + 1] == 2 && k + 4 < p.size()) {
                c = {Colour::rgb, static_cast<std::uint32_t>(p[k + 2] << 16 | p[k + 3] << 8 | p[k + 4])};
                k += 4;
            }
            (v == 38 ? pen.fg : pen.bg) = c;
        }
    }
}

// Returns the character that starts at i and moves i past it; i must be inside the string. The
// lead byte tells how many bytes follow and how many of its own bits count: for E2 96 88 two
// follow, the lead gives 2, and shifting in 0x16 and 0x08 gives U+2588. A character cut off by the
// end of the string gives what was gathered so far.
char32_t decode_utf8(const std::string& s, std::size_t& i) {
    const unsigned char b = static_cast<unsigned char>(s[i++]);
    const int extra = b >= 0xF0 ? 3 : b >= 0xE0 ? 2 : b >= 0xC0 ? 1 : 0;
    char32_t c = extra == 0 ? b : b & (0x3F >> extra);
    for (int k = 0; k < extra && i < s.size(); ++k) c = c << 6 | (static_cast<unsigned char>(s[i++]) & 0x3F);
    return c;
}

}  // namespace

// Every character takes one column and only a newline starts a new row, so text past column 80 is
// dropped, not wrapped, and rows past 25 are not read. Cells that the text does not reach stay
// spaces in the standard colours.
std::vector<Cell> parse_capture(const std::string& captured) {
    std::vector<Cell> cells(Shown::kColumns * Shown::kRows);
    Pen pen;  // capture-pane carries the pen from one line to the next
    int row = 0, column = 0;
    for (std::size_t i = 0; i < captured.size() && row < Shown::kRows;) {
        const char c = captured[i];
        if (c == '\n') {
            ++row;
            column = 0;
            ++i;
        } else if (c == '\x1b' && i + 1 < captured.size() && captured[i + 1] == '[') {
            // A sequence runs to its first byte from 0x40 to 0x7E. Only those ending in m change
            // the pen; others are skipped whole, so that their digits do not land in cells. One
            // cut off by the end of the text puts i past the end, which stops the loop.
            std::size_t end = i + 2;
            while (end < captured.size() && !(captured[end] >= 0x40 && captured[end] <= 0x7E)) ++end;
            if (end < captured.size() && captured[end] == 'm') {
                std::vector<int> p;
                std::istringstream in(captured.substr(i + 2, end - i - 2));
                // An empty number between semicolons counts as 0, while a sequence with no numbers
                // at all leaves p empty, which apply_sgr() also takes as a reset.
                for (std::string v; std::getline(in, v, ';');) p.push_back(v.empty() ? 0 : std::atoi(v.c_str()));
                apply_sgr(p, pen);
            }
            i = end + 1;
        } else {
            const char32_t ch = decode_utf8(captured, i);
            if (column < Shown::kColumns) {
                Cell& cell = cells[row * Shown::kColumns + column];
                // A reversed pen is stored as swapped colours, since Cell has no reverse flag.
                // VtermPty::read() does the same, so cells from either source compare equal.
                cell.ch = ch;
                cell.fg = pen.reverse ? pen.bg : pen.fg;
                cell.bg = pen.reverse ? pen.fg : pen.bg;
            }
            ++column;
        }
    }
    return cells;
}

// Compares each read with the one before it, at least 40 ms apart. A screen that never comes to
// rest is given up after 100 further reads, and the last one is returned with no sign that it was
// still changing.
Shown Terminal::settled() {
    Shown last = read();
    for (int i = 0; i < 100; ++i) {
        std::this_thread::sleep_for(40ms);
        Shown now = read();
        if (now == last) return now;
        last = std::move(now);
    }
    return last;
}

namespace {

// ---- tmux, and GNU screen inside it ---------------------------------------

// The pane's program, given the run's folder, which holds the pane's files.
using PaneProgram = std::function<std::string(const std::string& folder, const std::string& pid_file)>;

class Tmux : public Terminal {
public:
    // The program function is called while the base class is being built, before a derived class
    // has its members, so the functions passed in may use constructor parameters but not members.
    explicit Tmux(const PaneProgram& program)
        : pane_(dir_.path(), {.folder = dir_.path(), .program = program(dir_.path(), tmux_pane::pid_file(dir_.path()))}) {}

    // Text goes with -l, which makes tmux type it literally; without it a text such as Enter or Up
    // would be taken as the name of a key.
    void type(const Key& key) override {
        switch (key.what) {
        case Key::up: pane_.keys("Up"); break;
        case Key::down: pane_.keys("Down"); break;
        case Key::enter: pane_.keys("Enter"); break;
        case Key::text: pane_.keys("-l " + shell_quoted(key.utf8)); break;
        }
    }
    // The -e flag keeps the colours and -N the spaces at the end of a line, which matter where
    // they have a background. Cells and cursor come from two separate tmux calls, so on a moving
    // screen they may not belong to the same moment; settled() is the way to a matching pair.
    Shown read() override {
        Shown shown;
        shown.cells = parse_capture(pane_.capture("-e -N"));
        std::istringstream cursor(pane_.format("#{cursor_flag} #{cursor_x} #{cursor_y}"));
        int flag = 0;
        cursor >> flag >> shown.cursor_column >> shown.cursor_row;
        shown.cursor_visible = flag != 0;
        return shown;
    }
    pid_t program() override { return pane_.program(); }

private:
    // Declared before pane_, so that the folder exists before the pane is built in it and is
    // removed only after the pane is gone.
    testing_support::TempDir dir_;
    tmux_pane::Pane pane_;
};

class ScreenInTmux : public Tmux {
public:
    ScreenInTmux(const std::string& session, const Launch& launch)
        : Tmux([&](const std::string& dir, const std::string& pid_file) {
              return screen_command(session, dir, pid_file, launch);
          }),
          session_(session) {}
    // This body runs before the base class is taken down, so the pane and its folder are still
    // there when screen is told to quit.
    ~ScreenInTmux() override {
        // A screen that lost its display would otherwise live on detached.
        const int ignored = std::system(("screen -S " + session_ + " -X quit >/dev/null 2>&1").c_str());
        (void)ignored;
    }

private:
    static std::string screen_command(const std::string& session, const std::string& dir,
                                      const std::string& pid_file, const Launch& launch) {
        // The startup message would stand on the display until a key is pressed, and that key
        // would be lost to the program.
        std::ofstream(dir + "/screenrc") << "startup_message off\nautodetach off\nterm screen-256color\n";
        // The program runs below a shell, not as screen's own child: screen
        // continues a child of its own that stops, and the tests stop it.
        std::ofstream(dir + "/window.sh") << tmux_pane::recording_pid(pid_file, command_line(launch)) << "\n";
        // As started from a plain terminal: no tmux or screen around it.
        return "env -u TMUX -u STY screen -U -S " + session + " -c " + shell_quoted(dir + "/screenrc") + " sh " +
               shell_quoted(dir + "/window.sh");
    }

    std::string session_;
};

class TmuxInTmux : public Tmux {
public:
    TmuxInTmux(const std::string& inner, const Launch& launch)
        : Tmux([&](const std::string& dir, const std::string& pid_file) {
              return inner_command(inner, dir, pid_file, launch);
          }),
          inner_(inner) {}
    ~TmuxInTmux() override {
        // A stopped program cannot act on the hangup that follows until it is continued. The check
        // on pid matters because program() may give -1, and kill() with -1 signals every process
        // the user is allowed to signal.
        if (const pid_t pid = program(); pid > 0) ::kill(pid, SIGCONT);
        const int ignored = std::system((tmux_pane::tmux_command(inner_) + " kill-server >/dev/null 2>&1").c_str());
        (void)ignored;
    }

private:
    // The status line is off because it would take a row from the program. The sleep after the
    // program keeps the inner pane open, so its last screen can still be read once the program has
    // ended.
    static std::string inner_command(const std::string& inner, const std::string& dir, const std::string& pid_file,
                                     const Launch& launch) {
        // RGB to the outer tmux: the palette's colours come through as
        // they are.
        std::ofstream(dir + "/inner.conf") << "set -g default-terminal tmux-256color\n"
                                              "set -as terminal-features ',*:RGB'\nset -g status off\n";
        // The program below a shell: tmux continues a pane's own process
        // that stops, and the tests stop it.
        return tmux_pane::tmux_command(inner, dir + "/inner.conf") + " new-session " +
               shell_quoted(tmux_pane::recording_pid(pid_file, command_line(launch)) + "; exec sleep 600");
    }

    std::string inner_;
};

// ---- libvterm on a pseudo-terminal ----------------------------------------

#if MRV_HAVE_VTERM_HEADER

class VtermPty : public Terminal {
public:
    // The terminal is complete before the program starts, so its first bytes already meet the
    // callbacks. The library is handed this and the addresses of two members, so the object must
    // stay where it was built, and vt must outlive it.
    VtermPty(const Vterm& vt, const Launch& launch) : vt_(vt) {
        term_ = vt_.make(Shown::kRows, Shown::kColumns);
        vt_.set_utf8(term_, 1);
        screen_ = vt_.screen(term_);
        callbacks_.settermprop = [](VTermProp prop, VTermValue* value, void* user) {
            if (prop == VTERM_PROP_CURSORVISIBLE) static_cast<VtermPty*>(user)->cursor_visible_ = value->boolean;
            return 1;
        };
        vt_.callbacks(screen_, &callbacks_, this);
        if (launch.through_palette) {
            through_palette_ = true;
            fallbacks_.osc = [](const char* command, std::size_t size, void* user) {
                return static_cast<VtermPty*>(user)->osc(std::string(command, size)) ? 1 : 0;
            };
            vt_.fallbacks(screen_, &fallbacks_, this);
        }
        vt_.reset(screen_, 1);

        pid_ = testing_support::start_on_pty({.args = launch.args,
                                              .env = launch.env,
                                              .folder = dir_.path(),
                                              .columns = Shown::kColumns,
                                              .rows = Shown::kRows},
                                             master_);
    }
    // Continues a stopped program so that SIGTERM can take effect, then gives it up to 200 rounds
    // to end. Its output is still taken meanwhile, because a program blocked on a full
    // pseudo-terminal could not get as far as exiting.
    ~VtermPty() override {
        if (pid_ > 0) {
            ::kill(pid_, SIGCONT);
            ::kill(pid_, SIGTERM);
            int status = 0;
            for (int i = 0; i < 200 && ::waitpid(pid_, &status, WNOHANG) == 0; ++i) pump(10);
            // A child already collected in the loop gives -1 here, not 0, so SIGKILL goes only to
            // one that is still running and never to a process number that is free for reuse.
            if (::waitpid(pid_, &status, WNOHANG) == 0) {
                ::kill(pid_, SIGKILL);
                ::waitpid(pid_, &status, 0);
            }
        }
        if (master_ >= 0) ::close(master_);
        vt_.free(term_);
    }

    void type(const Key& key) override {
        switch (key.what) {
        case Key::up: send("\x1b[A"); break;
        case Key::down: send("\x1b[B"); break;
        case Key::enter: send("\r"); break;
        case Key::text: send(key.utf8); break;
        }
    }
    Shown read() override {
        // Without this the screen would stay as the last pump left it. It returns once 20 ms pass
        // with no output.
        pump(20);
        Shown shown;
        for (int row = 0; row < Shown::kRows; ++row)
            for (int column = 0; column < Shown::kColumns; ++column) {
                VTermScreenCell cell{};
                vt_.cell(screen_, VTermPos{row, column}, &cell);
                Cell& c = shown.cells[row * Shown::kColumns + column];
                // libvterm marks a cell never written with 0; it is read as a space to match a
                // blank cell from parse_capture(). Only the first code point of a cell is kept.
                c.ch = cell.chars[0] == 0 ? U' ' : static_cast<char32_t>(cell.chars[0]);
                c.fg = colour(cell.fg);
                c.bg = colour(cell.bg);
                if (through_palette_) {
                    c.fg = through_palette(cell.fg);
                    c.bg = through_palette(cell.bg);
                }
                if (cell.attrs.reverse) std::swap(c.fg, c.bg);
            }
        VTermPos pos{};
        vt_.cursor(vt_.state(term_), &pos);
        shown.cursor_visible = cursor_visible_;
        shown.cursor_column = pos.col;
        shown.cursor_row = pos.row;
        return shown;
    }
    pid_t program() override { return pid_; }

private:
    // The default flags are tested first, because libvterm sets them beside the type, so a default
    // colour would also pass as indexed or RGB.
    static Colour colour(const VTermColor& c) {
        if (VTERM_COLOR_IS_DEFAULT_FG(&c) || VTERM_COLOR_IS_DEFAULT_BG(&c)) return {};
        if (VTERM_COLOR_IS_INDEXED(&c)) return {Colour::indexed, c.indexed.idx};
        return {Colour::rgb, static_cast<std::uint32_t>(c.rgb.red << 16 | c.rgb.green << 8 | c.rgb.blue)};
    }

    // Takes a copy because to_rgb() rewrites the colour in place. The lookup happens at reading
    // time, so a palette change also recolours cells drawn before it.
    Colour through_palette(VTermColor c) const {
        if (VTERM_COLOR_IS_DEFAULT_FG(&c) || VTERM_COLOR_IS_DEFAULT_BG(&c)) return {};
        vt_.to_rgb(screen_, &c);
        return {Colour::rgb, static_cast<std::uint32_t>(c.rgb.red << 16 | c.rgb.green << 8 | c.rgb.blue)};
    }

    // OSC 4 ; n ; rgb:rr/gg/bb [; n ; spec ...] into libvterm's palette, and
    // OSC 4 ; n ; ? answered from it; OSC 104 back to the start colours.
    bool osc(const std::string& command) {
        if (command == "104") {
            for (const auto& [n, was] : start_colours_) vt_.set_palette(vt_.state(term_), n, &was);
            return true;
        }
        if (command.rfind("4;", 0) != 0) return false;
        std::vector<std::string> parts;
        std::istringstream in(command.substr(2));
        for (std::string p; std::getline(in, p, ';');) parts.push_back(p);
        // Index and colour come in pairs: 4;1;rgb:ff/00/00;2;? sets entry 1 and then asks for
        // entry 2. An index left without a partner is ignored.
        for (std::size_t i = 0; i + 1 < parts.size(); i += 2) {
            const int n = std::atoi(parts[i].c_str());
            if (n < 0 || n > 255) continue;
            // Holds the entry's present colour as RGB, which is either the answer to a question or
            // the start colour to save, so it must be fetched before the palette is changed.
            VTermColor c{};
            c.type = VTERM_COLOR_INDEXED;
            c.indexed.idx = static_cast<std::uint8_t>(n);
            vt_.to_rgb(screen_, &c);
            if (parts[i + 1] == "?") {
                char answer[64];
                // Each component is written twice to make four hex digits out of two: 0x80 becomes
                // 8080.
                std::snprintf(answer, sizeof answer, "\x1b]4;%d;rgb:%02x%02x/%02x%02x/%02x%02x\x1b\\", n,
                              c.rgb.red, c.rgb.red, c.rgb.green, c.rgb.green, c.rgb.blue, c.rgb.blue);
                // Kept for pump() to send, since this runs inside the library's parser and send()
                // may pump, which would enter the parser again.
                pending_answers_ += answer;
                continue;
            }
            unsigned r = 0, g = 0, b = 0;
            // Takes two-digit components only; with rgb:ffff/0000/0000 the match stops at the
            // third digit and the entry is left alone.
            if (std::sscanf(parts[i + 1].c_str(), "rgb:%2x/%2x/%2x", &r, &g, &b) != 3) continue;
            // Does nothing when n is already saved, so a second change cannot replace the start
            // colour that OSC 104 restores.
            start_colours_.try_emplace(n, c);
            VTermColor set{};
            set.type = VTERM_COLOR_RGB;
            set.rgb.red = static_cast<std::uint8_t>(r);
            set.rgb.green = static_cast<std::uint8_t>(g);
            set.rgb.blue = static_cast<std::uint8_t>(b);
            vt_.set_palette(vt_.state(term_), n, &set);
        }
        return true;
    }

    // Takes what the program wrote, for up to ms after the last of it, and
    // sends the terminal's answers back.
    void pump(int ms) {
        char buffer[65536];
        for (;;) {
            pollfd p{master_, POLLIN, 0};
            if (::poll(&p, 1, ms) <= 0) break;
            const ssize_t n = ::read(master_, buffer, sizeof buffer);
            // On Linux the read fails once the program's side is closed; leaving the loop here
            // keeps it from spinning on a poll that reports the hangup at once.
            if (n <= 0) break;
            vt_.input(term_, buffer, static_cast<std::size_t>(n));
            const std::size_t answer = vt_.output(term_, buffer, sizeof buffer);
            if (answer > 0) send(std::string(buffer, answer));
            // The queue is emptied before send() starts, since send() may pump again and would
            // otherwise send the same answers twice.
            if (!pending_answers_.empty()) send(std::exchange(pending_answers_, {}));
        }
    }
    // Goes on after a short write. When nothing is taken it pumps, because the program may itself
    // be waiting for its output to be read before it reads its keys.
    void send(const std::string& bytes) {
        for (std::size_t at = 0; at < bytes.size();) {
            const ssize_t n = ::write(master_, bytes.data() + at, bytes.size() - at);
            if (n > 0) at += static_cast<std::size_t>(n);
            else pump(5);
        }
    }

    const Vterm& vt_;
    VTerm* term_;
    VTermScreen* screen_;
    VTermScreenCallbacks callbacks_{};
    VTermParserCallbacks fallbacks_{};
    bool through_palette_ = false;
    std::map<int, VTermColor> start_colours_;  // entries as they were before the first OSC 4
    std::string pending_answers_;
    bool cursor_visible_ = true;
    testing_support::TempDir dir_;  // the program's working folder
    int master_ = -1;
    pid_t pid_ = -1;
};

#endif

}  // namespace

std::unique_ptr<Terminal> open_tmux(const Launch& launch, std::string& why_not) {
    if (!have("tmux")) {
        why_not = "tmux is not installed";
        return nullptr;
    }
    return std::make_unique<Tmux>([&](const std::string&, const std::string& pid_file) {
        return tmux_pane::recording_pid(pid_file, command_line(launch));
    });
}

std::unique_ptr<Terminal> open_screen_in_tmux(const Launch& launch, std::string& why_not) {
    if (!have("tmux") || !have("screen")) {
        why_not = "GNU screen is read through tmux: both must be installed";
        return nullptr;
    }
    static int count = 0;
    // The process number and the count keep sessions apart, between test processes and within one,
    // so quitting by name ends only this terminal's session: the second in process 4321 is
    // mrvmatrix-4321-2.
    const std::string session = "mrvmatrix-" + std::to_string(::getpid()) + "-" + std::to_string(++count);
    return std::make_unique<ScreenInTmux>(session, launch);
}

std::unique_ptr<Terminal> open_tmux_in_tmux(const Launch& launch, std::string& why_not) {
    if (!have("tmux")) {
        why_not = "tmux is not installed";
        return nullptr;
    }
    static int count = 0;
    // Names a server of this terminal's own, which the destructor can kill without touching the
    // outer tmux.
    const std::string inner = "mrvinner-" + std::to_string(::getpid()) + "-" + std::to_string(++count);
    return std::make_unique<TmuxInTmux>(inner, launch);
}

std::unique_ptr<Terminal> open_vterm(const Launch& launch, std::string& why_not) {
#if MRV_HAVE_VTERM_HEADER
    // VtermPty keeps a reference to *vt, so the loaded library must stay for as long as the
    // terminal does.
    if (const Vterm* vt = Vterm::load()) return std::make_unique<VtermPty>(*vt, launch);
#endif
    (void)launch;
    why_not = "libvterm is not installed";
    return nullptr;
}

}  // namespace live
