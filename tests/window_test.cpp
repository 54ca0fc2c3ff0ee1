/*
 * Tests the SDL window host: loading the library, turning key events into DOS codes, and ending on
 * a close request or a signal. The Window tests push events into SDL's queue, run the program on
 * the host and take its picture in on_idle, which is called when the program wants a key and none
 * is left. That picture must equal the one from a ScriptRun fed the same keys as DOS codes. The
 * signal test starts the real program as a child process instead. Without SDL2 a single skipped
 * test stands in for them.
 */
#include <gtest/gtest.h>

#if MRV_HAVE_SDL2

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "cli/rom_font.h"
#include "cli/run.h"
#include "pc/machine.h"
#include "pc/script_host.h"
#include "picture/text_picture.h"
#include "window/sdl_api.h"
#include "window/host.h"

// POSIX leaves this declaration to the program. It hands the child this process's environment,
// including the video driver set below.
extern char** environ;

namespace {

using window::sdl;

TEST(WindowLibrary, LoadsEveryFunctionTheWindowCalls) {
    std::string error;
    window::SdlApi table;
    ASSERT_TRUE(window::load_sdl_api(window::kSdlLibrary, table, error)) << error;
// MRV_SDL_FUNCTIONS applies the macro to each name in its list, so a function added there is
// checked here without another line.
#define MRV_SDL_CHECK(name) EXPECT_NE(table.name, nullptr) << #name;
    MRV_SDL_FUNCTIONS(MRV_SDL_CHECK)
#undef MRV_SDL_CHECK
}

TEST(WindowLibrary, AMissingLibraryIsOneLineOfReason) {
    std::string error;
    window::SdlApi table;
    EXPECT_FALSE(window::load_sdl_api("libmrv-no-such-library.so.0", table, error));
    // rfind with position 0 tests for a prefix; the loader's wording after it is left open.
    EXPECT_EQ(error.rfind("libmrv-no-such-library.so.0: cannot open shared object file", 0), 0u)
        << error;
    EXPECT_EQ(error.find('\n'), std::string::npos) << error;
    EXPECT_EQ(table.SDL_GetError, nullptr);
}

TEST(WindowLibrary, ALibraryWithoutTheFunctionsNamesTheFirstMissing) {
    // Any library that exists and is not SDL: the C library.
    std::string error;
    window::SdlApi table;
    EXPECT_FALSE(window::load_sdl_api("libc.so.6", table, error));
    EXPECT_EQ(error, "libc.so.6: undefined symbol: SDL_GetError");
    // A failed load must not leave the first entry of the table filled in.
    EXPECT_EQ(table.SDL_GetError, nullptr);
}

// A key press as SDL reports it: the key, then the text it types, if any.
struct Press {
    SDL_Keycode sym;
    std::uint16_t mod = KMOD_NONE;
    const char* text = nullptr;  // SDL_TEXTINPUT after the key; alone when sym is 0
};

class Window : public testing::Test {
protected:
    // ClosingEndsTheProgramAsSigtermWould also calls this directly to get another window.
    void SetUp() override {
        // SDL's own offscreen driver unless the run names another; the
        // window's picture on a real X server is in window_xvfb_test.
        setenv("SDL_VIDEODRIVER", "offscreen", 0);
        std::string error;
        bool no_display = false;
        host_ = window::Host::open(error, no_display);
        ASSERT_TRUE(host_) << error;
    }

    // Queues the events without handling them, so a whole run of keys can be typed ahead before
    // the program starts.
    void press(const Press& p) {
        if (p.sym != 0) {
            SDL_Event e{};
            e.type = SDL_KEYDOWN;
            e.key.windowID = host_->window_id();
            e.key.state = SDL_PRESSED;
            e.key.keysym.sym = p.sym;
            e.key.keysym.scancode = sdl().SDL_GetScancodeFromKey(p.sym);
            e.key.keysym.mod = p.mod;
            // SDL_PushEvent copies the event, so the local may go away. It returns 1 when queued,
            // 0 when a filter dropped it and a negative number on error.
            ASSERT_EQ(sdl().SDL_PushEvent(&e), 1) << sdl().SDL_GetError();
        }
        if (p.text != nullptr) {
            SDL_Event e{};
            e.type = SDL_TEXTINPUT;
            e.text.windowID = host_->window_id();
            // The event was zeroed, so copying at most one byte less than the field keeps the text
            // terminated. Longer text would be cut off.
            std::strncpy(e.text.text, p.text, sizeof e.text.text - 1);
            ASSERT_EQ(sdl().SDL_PushEvent(&e), 1) << sdl().SDL_GetError();
        }
    }

    // For SDL_QUIT only the type counts; the window fields are filled in regardless.
    void push_window_event(std::uint32_t type, std::uint8_t window_event = 0) {
        SDL_Event e{};
        e.type = type;
        e.window.windowID = host_->window_id();
        e.window.event = window_event;
        ASSERT_EQ(sdl().SDL_PushEvent(&e), 1) << sdl().SDL_GetError();
    }

    std::unique_ptr<window::Host> host_;
};

// Window runs and script runs both get their machine here, with the same mode and font, so that
// their pictures can be compared byte for byte.
std::unique_ptr<pc::Machine> machine_on(pc::Host& host) {
    return std::make_unique<pc::Machine>(pc::vga::AdapterKind::vga, 3, cli::fallback_rom_font(), host);
}

// The same program run from a key script, for the picture it ends with.
struct ScriptRun {
    explicit ScriptRun(std::vector<std::uint8_t> keys)
        : host(std::move(keys)), machine(machine_on(host)) {
        status = cli::run_program(*machine);
    }
    pc::ScriptHost host;
    std::unique_ptr<pc::Machine> machine;
    std::optional<int> status;
};

std::string first_difference(const std::vector<std::uint8_t>& a,
                             const std::vector<std::uint8_t>& b) {
    if (a.size() != b.size())
        return "sizes " + std::to_string(a.size()) + " and " + std::to_string(b.size());
    for (std::size_t i = 0; i < a.size(); ++i)
        if (a[i] != b[i]) {
            // Three bytes make a dot and 720 dots a line: byte 831573 is dot 277191, which is x
            // 711, y 384.
            const std::size_t dot = i / 3;
            return "first at x " + std::to_string(dot % 720) + " y " + std::to_string(dot / 720);
        }
    return "none";
}

// Sends SDL_QUIT after a time unless dismissed first.
class Watchdog {
public:
    explicit Watchdog(std::chrono::seconds limit)
        : thread_([this, limit] {
              std::unique_lock lock(mutex_);
              // The predicate covers both a spurious wake-up and a done_ set before the wait
              // began. A false result means the limit passed, and only then is the quit sent.
              if (!done_cv_.wait_for(lock, limit, [this] { return done_; })) {
                  SDL_Event quit{};
                  quit.type = SDL_QUIT;
                  sdl().SDL_PushEvent(&quit);
              }
          }) {}
    ~Watchdog() {
        {
            // done_ changes under the mutex so that the waiting thread cannot miss it between its
            // check and its sleep. The join then makes sure no quit is pushed after the destructor
            // returns.
            std::lock_guard lock(mutex_);
            done_ = true;
        }
        done_cv_.notify_one();
        thread_.join();
    }

private:
    std::mutex mutex_;
    std::condition_variable done_cv_;
    bool done_ = false;
    // Declared last: the thread starts in the constructor and uses the three members above at
    // once.
    std::thread thread_;
};

// Guards a comparison of pictures against passing merely because both are blank.
bool all_black(const std::vector<std::uint8_t>& rgb) {
    for (std::uint8_t b : rgb)
        if (b != 0) return false;
    return true;
}

TEST_F(Window, WalkThroughTitleMenuAndClosingScreen) {
    // Typed ahead, during the title's fades: four times Down to "quit to dos!", Enter.
    for (int i = 0; i < 4; ++i) press({SDLK_DOWN});
    press({SDLK_RETURN});

    std::vector<std::uint8_t> closing;
    picture::BlinkPhase closing_phase;
    int idles = 0;
    // The first idle is the closing screen: its picture is copied before the space goes in, as the
    // program then moves on. A second idle would mean a wait for a key that never comes, so it
    // throws.
    host_->on_idle = [&] {
        if (idles++ > 0) throw std::runtime_error("the program waits for a key no test typed");
        closing = host_->shown().rgb();
        // Blinking depends on the time, so the phase is kept with the picture and the expected one
        // is drawn in the same phase.
        closing_phase = host_->shown_phase();
        press({SDLK_SPACE, KMOD_NONE, " "});
    };
    auto machine = machine_on(*host_);
    std::optional<int> status;
    {
        // Should the program hang, closing the window ends it (status 143).
        Watchdog watchdog(std::chrono::seconds(60));
        status = cli::run_program(*machine);
    }
    ASSERT_EQ(status, 0);
    ASSERT_EQ(idles, 1);

    // The DOS codes of the keys pressed above: 0, 80 is Down, four times over, and 13 is Enter.
    const std::vector<std::uint8_t> menu_keys = {0, 80, 0, 80, 0, 80, 0, 80, 13};
    ScriptRun to_closing(menu_keys);
    EXPECT_EQ(to_closing.status, std::nullopt);  // keys ran out on the closing screen
    const std::vector<std::uint8_t> expected_closing = picture::text_picture_rgb(
        to_closing.machine->vga, to_closing.machine->console.cursor(), closing_phase);
    EXPECT_FALSE(all_black(expected_closing));
    EXPECT_TRUE(closing == expected_closing) << first_difference(closing, expected_closing);

    std::vector<std::uint8_t> all_keys = menu_keys;
    all_keys.push_back(' ');
    ScriptRun to_end(all_keys);
    EXPECT_EQ(to_end.status, 0);
    const std::vector<std::uint8_t> expected_end = picture::text_picture_rgb(
        to_end.machine->vga, to_end.machine->console.cursor(), host_->shown_phase());
    const std::vector<std::uint8_t> end = host_->shown().rgb();
    EXPECT_TRUE(end == expected_end) << first_difference(end, expected_end);
}

TEST_F(Window, AShortFormTypedInTheWindowShowsAsTheScriptRunDoes) {
    // The artist form: a handle, the name and city left empty, then waiting
    // in the phone number after three keys.
    const std::vector<Press> presses = {
        {SDLK_DOWN}, {SDLK_DOWN}, {SDLK_RETURN},
        {SDLK_z, KMOD_NONE, "z"}, {SDLK_o, KMOD_NONE, "o"}, {0, KMOD_NONE, "\xC3\xA9"},
        {SDLK_BACKSPACE}, {SDLK_e, KMOD_NONE, "e"}, {SDLK_RETURN}, {SDLK_RETURN}, {SDLK_RETURN},
        {SDLK_5, KMOD_NONE, "5"}, {SDLK_5, KMOD_NONE, "5"}, {SDLK_5, KMOD_NONE, "5"},
    };
    for (const Press& p : presses) press(p);
    std::vector<std::uint8_t> shown;
    picture::BlinkPhase phase;
    // By now all the typed keys have been read. The quit ends a program that would otherwise wait
    // in the phone number for good.
    host_->on_idle = [&] {
        shown = host_->shown().rgb();
        phase = host_->shown_phase();
        push_window_event(SDL_QUIT);
    };
    auto machine = machine_on(*host_);
    std::optional<int> status;
    {
        Watchdog watchdog(std::chrono::seconds(60));
        status = cli::run_program(*machine);
    }
    // 128 plus 15, the number of SIGTERM: closing the window counts as that signal.
    EXPECT_EQ(status, 128 + 15);

    // The same presses as DOS codes. The two UTF-8 bytes C3h A9h are one character, 82h in code
    // page 437, which the 8 after it erases again.
    ScriptRun same({0, 80, 0, 80, 13, 'z', 'o', 0x82, 8, 'e', 13, 13, 13, '5', '5', '5'});
    EXPECT_EQ(same.status, std::nullopt);
    const std::vector<std::uint8_t> expected =
        picture::text_picture_rgb(same.machine->vga, same.machine->console.cursor(), phase);
    // Shows that the script really reached the form and that the erased character gave way to the
    // 'e', so the picture comparison is not between two wrong screens.
    EXPECT_EQ(same.machine->vga.cell(9, 2).ch, 'z');
    EXPECT_EQ(same.machine->vga.cell(10, 2).ch, 'o');
    EXPECT_EQ(same.machine->vga.cell(11, 2).ch, 'e');
    EXPECT_TRUE(shown == expected) << first_difference(shown, expected);
}

TEST_F(Window, KeysBecomeDosCodes) {
    struct Case {
        const char* what;
        std::vector<Press> presses;
        // One entry for each read_key call. An extended key takes two calls, 0 and then its scan
        // code, so Up is 0, 72. An empty list means the key is swallowed.
        std::vector<std::uint8_t> codes;
    };
    // Among the rules pinned here: left Alt turns a key into its extended code and drops its text,
    // so Alt+X is 0, 45 alone, while right Alt lets the text through. With Alt and Ctrl both held,
    // F1 gives the Alt code, 104.
    const Case cases[] = {
        {"arrows",
         {{SDLK_UP}, {SDLK_DOWN}, {SDLK_LEFT}, {SDLK_RIGHT}},
         {0, 72, 0, 80, 0, 75, 0, 77}},
        {"Shift with an arrow is the arrow", {{SDLK_UP, KMOD_LSHIFT}}, {0, 72}},
        {"Ctrl+Left", {{SDLK_LEFT, KMOD_LCTRL}}, {0, 115}},
        {"Home End PgUp PgDn Ins Del",
         {{SDLK_HOME}, {SDLK_END}, {SDLK_PAGEUP}, {SDLK_PAGEDOWN}, {SDLK_INSERT}, {SDLK_DELETE}},
         {0, 71, 0, 79, 0, 73, 0, 81, 0, 82, 0, 83}},
        {"keypad 8 with Num Lock off is Up", {{SDLK_KP_8}}, {0, 72}},
        {"keypad 8 with Num Lock on types 8", {{SDLK_KP_8, KMOD_NUM, "8"}}, {'8'}},
        {"F1 F10 F11 F12",
         {{SDLK_F1}, {SDLK_F10}, {SDLK_F11}, {SDLK_F12}},
         {0, 59, 0, 68, 0, 133, 0, 134}},
        {"Shift+F1 Ctrl+F10 Alt+F12",
         {{SDLK_F1, KMOD_RSHIFT}, {SDLK_F10, KMOD_LCTRL}, {SDLK_F12, KMOD_LALT}},
         {0, 84, 0, 103, 0, 140}},
        {"Alt before Ctrl", {{SDLK_F1, KMOD_LCTRL | KMOD_LALT}}, {0, 104}},
        {"Enter, keypad Enter, Ctrl+Enter",
         {{SDLK_RETURN}, {SDLK_KP_ENTER}, {SDLK_RETURN, KMOD_LCTRL}},
         {13, 13, 10}},
        {"Backspace Tab Shift+Tab Esc",
         {{SDLK_BACKSPACE}, {SDLK_TAB}, {SDLK_TAB, KMOD_LSHIFT}, {SDLK_ESCAPE}},
         {8, 9, 0, 15, 27}},
        {"Alt+X, not its text", {{SDLK_x, KMOD_LALT, "x"}}, {0, 45}},
        {"Alt+1 and Alt+=",
         {{SDLK_1, KMOD_LALT, "1"}, {SDLK_EQUALS, KMOD_LALT, "="}},
         {0, 120, 0, 131}},
        {"Alt with a key DOS has no code for", {{SDLK_LEFTBRACKET, KMOD_LALT, "["}}, {}},
        {"Ctrl+letters",
         {{SDLK_a, KMOD_LCTRL}, {SDLK_c, KMOD_RCTRL}, {SDLK_z, KMOD_LCTRL}},
         {1, 3, 26}},
        {"Ctrl+[", {{SDLK_LEFTBRACKET, KMOD_LCTRL}}, {27}},
        {"AltGr types its character", {{SDLK_q, KMOD_RALT, "@"}}, {'@'}},
        {"typed letters", {{SDLK_a, KMOD_NONE, "a"}, {SDLK_b, KMOD_LSHIFT, "B"}}, {'a', 'B'}},
        {"text in code page 437", {{0, KMOD_NONE, "\xC3\xA9\xC2\xA3\xC3\xB1"}}, {0x82, 0x9C, 0xA4}},
        {"text the code page lacks", {{0, KMOD_NONE, "\xE2\x82\xAC"}}, {}},
        // The code page shows these at 0Dh, 08h, 0Ah, 1Bh, 07h, 7Fh; typed,
        // they are no Enter, Backspace, Ctrl+Enter, Esc, bell or Backspace.
        {"text the code page shows only at control codes",
         {{0, KMOD_NONE, "a\xE2\x99\xAA\xE2\x97\x98\xE2\x97\x99\xE2\x86\x90\xE2\x80\xA2\xE2\x8C\x82" "b"}},
         {'a', 'b'}},
        {"control characters in text", {{0, KMOD_NONE, "a\r\x1b" "\tb"}}, {'a', 'b'}},
        {"a key with text after a key without",
         {{SDLK_UP}, {SDLK_e, KMOD_NONE, "e"}},
         {0, 72, 'e'}},
    };
    // Turns a wait for a missing key into an exception, which the loop below reports as a failed
    // case.
    host_->on_idle = [] { throw std::runtime_error("no key left"); };
    Watchdog watchdog(std::chrono::seconds(30));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (const Press& p : c.presses) press(p);
        // No case expects '~', so it can mark the end. Reading up to it also catches surplus
        // codes, and a case that expects nothing reads the marker first.
        press({SDLK_BACKQUOTE, KMOD_LSHIFT, "~"});  // ends the case
        std::vector<std::uint8_t> got;
        try {
            for (std::uint8_t code; (code = host_->read_key()) != '~';) got.push_back(code);
        } catch (const std::runtime_error&) {
            ADD_FAILURE() << "the case's end marker never came";
        }
        EXPECT_EQ(got, c.codes);
    }
}

TEST_F(Window, ClosingEndsTheProgramAsSigtermWould) {
    struct Case {
        const char* what;
        std::uint32_t type;
        std::uint8_t window_event;
    };
    const Case cases[] = {
        {"window closed", SDL_WINDOWEVENT, SDL_WINDOWEVENT_CLOSE},
        {"quit", SDL_QUIT, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Resetting first closes the old window before SetUp opens the next; the assignment there
        // alone would have both open for a moment.
        host_.reset();  // a fresh window each time
        SetUp();
        push_window_event(c.type, c.window_event);
        auto machine = machine_on(*host_);
        EXPECT_EQ(cli::run_program(*machine), 128 + 15);
    }
}

// Reads the mask of caught signals that Linux gives in hexadecimal, with signal n at bit n - 1:
// SIGTERM, 15, is bit 14, or 4000h. If the status file cannot be opened the answer is false.
bool catches(pid_t pid, int sig) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("SigCgt:", 0) == 0)
            return (std::stoull(line.substr(7), nullptr, 16) >> (sig - 1)) & 1;
    return false;
}

TEST(WindowProgram, SignalsEndItWithTheirStatus) {
    for (int sig : {SIGINT, SIGTERM}) {
        SCOPED_TRACE(strsignal(sig));
        setenv("SDL_VIDEODRIVER", "offscreen", 0);
        const char* argv[] = {MRVGEN_PATH, "--window", nullptr};
        pid_t pid = 0;
        ASSERT_EQ(posix_spawn(&pid, MRVGEN_PATH, nullptr, nullptr, const_cast<char**>(argv),
                              environ),
                  0);
        // Wait for the window's handlers, then signal; give up after 10 s.
        int status = 0;
        bool ended = false, signalled = false;
        for (int i = 0; i < 1000 && !ended; ++i) {
            // A signal sent before the handler is in place would kill the child by default, and
            // the exit status would never be seen.
            if (!signalled && catches(pid, sig)) {
                kill(pid, sig);
                signalled = true;
            }
            // With WNOHANG the call returns 0 while the child runs and its pid once it has ended,
            // so a child that exits early also stops the loop. 1000 rounds of 10 ms make the 10 s.
            ended = waitpid(pid, &status, WNOHANG) == pid;
            if (!ended) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        if (!ended) {
            // The child is killed and then waited for, so a failed test leaves neither a running
            // process nor a zombie.
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            FAIL() << (signalled ? "still running after the signal" : "never caught the signal");
        }
        // An exit status exists only if the program ended by itself; dying of the signal is a
        // failure here. The expected values are 130 for SIGINT and 143 for SIGTERM.
        ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
        EXPECT_EQ(WEXITSTATUS(status), 128 + sig);
    }
}

}  // namespace

#else

// Keeps the lack of SDL2 visible in the test report as a skip.
TEST(Window, NeedsSdl2) { GTEST_SKIP() << "built without SDL2"; }

#endif
