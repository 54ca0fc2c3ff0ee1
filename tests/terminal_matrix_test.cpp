// Every screen in every real terminal: for each terminal (tmux, GNU screen,
// libvterm) and each colour mode, one run of the program through every
// screen, and at each what the terminal shows, cell by cell, characters and
// colours, equals the script run's dump of the same keys, with the colours
// worked out for that mode.
//
// The title and a fade step pass by in real time, so the program is stopped
// (SIGSTOP) from its start and let run a few milliseconds at a time, and each
// still screen is compared with the dumps of the fade's steps (--stop-at):
// a step half way must be seen, then the title at full brightness. The run
// then goes on freely: the screens that wait for a key are typed to and read
// once they stand still, each form filled in and saved after it is read, so
// that the menu leads on to the next.
//
// The palette mode (--colors palette) is read through the terminal's palette:
// tmux through a second tmux around it, which gets the pane's palette
// colours as RGB; libvterm through the palette it keeps (the terminal built
// on it here takes OSC 4 into it). GNU screen takes no OSC 4 and answers no
// palette question: there the program must fall back to its own choice.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <iostream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "formats/cp437.h"
#include "terminal/draw/colour.h"
#include "tests/support/live_terminals.h"
#include "tests/support/script_dump.h"
#include "tests/support/test_support.h"

#if __has_include(<nlohmann/json.hpp>)
#include <nlohmann/json.hpp>
#define MRV_HAVE_JSON 1
#endif

namespace {

#if MRV_HAVE_JSON

using live::Colour;
using live::Key;
using live::Shown;
using term::ColourDepth;
using testing_support::Dump;
using testing_support::script_dump;
using namespace std::chrono_literals;

// ---- what the terminal must show --------------------------------------------

// The BIOS's attribute palette in mode 3: text colour n shows DAC entry
// kPalette[n].
constexpr int kPalette[16] = {0, 1, 2, 3, 4, 5, 20, 7, 56, 57, 58, 59, 60, 61, 62, 63};
// The adapter's colours 0-7 (blue is 1) as ANSI colour numbers (red is 1).
constexpr int kAnsi[8] = {0, 4, 2, 6, 1, 5, 3, 7};

Colour wanted(const Dump& d, int n, ColourDepth depth) {
    if (depth == ColourDepth::palette) depth = ColourDepth::direct;  // read through the palette
    if (depth == ColourDepth::ansi16) return {Colour::indexed, static_cast<std::uint32_t>(kAnsi[n & 7] + (n & 8))};
    const int at = 3 * kPalette[n];
    const pc::vga::Rgb6 six{static_cast<std::uint8_t>(d.dac[at]), static_cast<std::uint8_t>(d.dac[at + 1]),
                            static_cast<std::uint8_t>(d.dac[at + 2])};
    const std::uint32_t rgb = term::rgb24(six);
    if (depth == ColourDepth::direct) return {Colour::rgb, rgb};
    return {Colour::indexed, static_cast<std::uint32_t>(term::nearest_256(rgb))};
}

// The screen the dump shows, in the mode's colours. Attribute bit 7 blinks
// (the BIOS's setting), so backgrounds are 0-7.
Shown expected(const Dump& d, ColourDepth depth) {
    Shown s;
    for (std::size_t i = 0; i < s.cells.size(); ++i) {
        live::Cell& c = s.cells[i];
        c.ch = d.chars[i] == 0 ? U' ' : formats::cp437_to_unicode(d.chars[i]);
        c.fg = wanted(d, d.attrs[i] & 15, depth);
        c.bg = wanted(d, d.attrs[i] >> 4 & 7, depth);
    }
    s.cursor_visible = d.cursor_shape != 0;
    s.cursor_column = d.cursor_x - 1;
    s.cursor_row = d.cursor_y - 1;
    return s;
}

bool blank(char32_t c) { return c == U' ' || c == U'\u00A0'; }

std::string describe(const Colour& c) {
    std::ostringstream s;
    if (c.kind == Colour::standard) s << "default";
    else if (c.kind == Colour::indexed) s << "index " << c.value;
    else s << "#" << std::hex << c.value;
    return s.str();
}

// The first difference a person would see, or "". Foregrounds of blanks
// do not show; the cursor's place only where it is shown.
std::string difference(const Shown& seen, const Shown& want, bool colours) {
    int count = 0;
    std::string first;
    for (int i = 0; i < static_cast<int>(want.cells.size()); ++i) {
        const live::Cell &s = seen.cells[i], &w = want.cells[i];
        std::string what;
        if (s.ch != w.ch) what = "U+" + std::to_string(s.ch) + " where U+" + std::to_string(w.ch) + " belongs";
        else if (colours && !(s.bg == w.bg)) what = "background " + describe(s.bg) + ", not " + describe(w.bg);
        else if (colours && !blank(w.ch) && !(s.fg == w.fg)) what = "foreground " + describe(s.fg) + ", not " + describe(w.fg);
        if (what.empty()) continue;
        if (count++ == 0) first = "cell " + std::to_string(i % 80) + "," + std::to_string(i / 80) + ": " + what;
    }
    if (count > 0) return first + " (" + std::to_string(count) + " cells differ)";
    if (seen.cursor_visible != want.cursor_visible) return want.cursor_visible ? "cursor hidden" : "cursor shown";
    if (want.cursor_visible && (seen.cursor_column != want.cursor_column || seen.cursor_row != want.cursor_row))
        return "cursor at " + std::to_string(seen.cursor_column) + "," + std::to_string(seen.cursor_row);
    return "";
}

// ---- the table --------------------------------------------------------------

struct TerminalKind {
    const char* name;
    std::function<std::unique_ptr<live::Terminal>(const live::Launch&, std::string&)> open;
    std::vector<std::string> env;  // beside COLORTERM
    ColourDepth chosen_depth;      // what the program picks there when COLORTERM says truecolor
    bool shows_24bit;
    // The terminal as the palette mode is read from it; null where the
    // terminal takes no palette and the program keeps chosen_depth.
    std::function<std::unique_ptr<live::Terminal>(const live::Launch&, std::string&)> open_palette;
};

struct Mode {
    const char* name;
    // --colors and the depth it sets; none: the program's own choice, with
    // COLORTERM=truecolor.
    std::optional<ColourDepth> depth;
};

const Key kUpKey{Key::up, ""}, kDownKey{Key::down, ""}, kEnterKey{Key::enter, ""};
Key text(const char* utf8) { return {Key::text, utf8}; }

// Keys typed as a person types them: text, and Enter for each \r.
std::vector<Key> typed(std::string_view keys) {
    std::vector<Key> out;
    for (std::size_t at = 0; at < keys.size();) {
        const std::size_t enter = keys.find('\r', at);
        const std::string_view part = keys.substr(at, enter - at);
        if (!part.empty()) out.push_back({Key::text, std::string(part)});
        if (enter == std::string_view::npos) break;
        out.push_back(kEnterKey);
        at = enter + 1;
    }
    return out;
}

std::vector<Key> operator+(std::vector<Key> a, const std::vector<Key>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

const TerminalKind kTerminals[] = {
    {"tmux", live::open_tmux, {"STY"}, ColourDepth::direct, true, live::open_tmux_in_tmux},
    // Started from a terminal that said truecolor; screen 4 passes that on.
    {"screen", live::open_screen_in_tmux, {}, ColourDepth::indexed256, false, nullptr},
    {"libvterm", live::open_vterm, {"TERM=xterm-256color", "STY", "TMUX"}, ColourDepth::direct, true,
     live::open_vterm},
};

const Mode kModes[] = {
    {"24bit", ColourDepth::direct},
    {"256", ColourDepth::indexed256},
    {"16", ColourDepth::ansi16},
    {"palette", ColourDepth::palette},
    {"own_choice", std::nullopt},
};

// Each form's answers, all the way to its save and back to the menu.
constexpr std::string_view kNetAnswers =
    "kettle\r416555014212\r2400\rlinux\rmail\rtoss\ryyalias\rname\rtown\r5551234567me@example.org\rhi\r\r\r";
constexpr std::string_view kProgrammerAnswers = "handle\rname\rcity\r5551234567me@example.org\ryyyy\rhi\r\r\r";
constexpr std::string_view kArtistAnswers = "abc\r\r\r1234567890me@example.org\ryny\rhi\r\r\r";
// The musician's form from its second field on.
constexpr std::string_view kMusicianRest = "\rcity\r5551234567me@example.org\ryyyy\rhi\r\r\r";

// A screen that waits for a key, as the run meets it.
struct Screen {
    const char* name;
    std::vector<Key> keys;    // typed after the screen before
    std::vector<Key> direct;  // the way to the same screen from the program's start
};

const Screen kScreens[] = {
    {"menu", {}, {}},
    {"net_form", {kEnterKey}, {kEnterKey}},
    {"programmer_form", typed(kNetAnswers) + std::vector{kDownKey, kEnterKey}, {kDownKey, kEnterKey}},
    {"artist_form", typed(kProgrammerAnswers) + std::vector{kDownKey, kDownKey, kEnterKey},
     {kDownKey, kDownKey, kEnterKey}},
    {"musician_form", typed(kArtistAnswers) + std::vector{kDownKey, kDownKey, kDownKey, kEnterKey},
     {kDownKey, kDownKey, kDownKey, kEnterKey}},
    {"musician_part_filled",
     {text("Zoë Ångström"), kEnterKey, text("José Müller ∙ café")},
     {kDownKey, kDownKey, kDownKey, kEnterKey, text("Zoë Ångström"), kEnterKey, text("José Müller ∙ café")}},
    {"closing", typed(kMusicianRest) + std::vector{kUpKey, kEnterKey}, {kUpKey, kEnterKey}},
};

// The title's fade-in, as --stop-at sees it: each 10 ms step from black at
// 630 ms to full at 1250 ms, then held 200 ms.
constexpr int kTitleBlack = 630, kTitleFull = 1250, kTitleHeld = 1300;
// A step half way: this far from either end.
constexpr int kHalfWay = 150;
// Without a VGA there is no fade: the title shows for its 200 ms.
constexpr int kTitleWithoutVga = 100;

// Polls until the terminal shows want; the last difference otherwise.
std::string wait_to_show(live::Terminal& t, const Shown& want, bool colours, std::chrono::seconds limit = 20s) {
    const auto give_up = std::chrono::steady_clock::now() + limit;
    std::string diff;
    for (;;) {
        diff = difference(t.read(), want, colours);
        if (diff.empty() || std::chrono::steady_clock::now() > give_up) return diff;
        std::this_thread::sleep_for(50ms);
    }
}

struct TitleSeen {
    bool fade_step = false;  // one of the half-way steps
    bool title = false;      // the title at full brightness
};

// Lets the stopped program run a little at a time until the terminal, at a
// standstill, shows the title at full brightness, noting on the way whether
// it showed one of the half-way steps; stops when the title has passed.
//
// Each stop lasts longer than the terminal host catches up on (a delay more
// than 250 ms overdue is started afresh), so every burst runs the program at
// its own pace: no delay is skipped to catch up, and a burst shorter than the
// title's 200 ms hold, or than the half-way steps, cannot pass over them.
// Before the title is drawn, while the palette fades out on an empty screen
// for 630 ms, a fading run's bursts are longer: what follows the title's
// drawing is 150 ms of fade before the first half-way step.
TitleSeen step_through_title(live::Terminal& t, pid_t pid, const Shown& title, const std::vector<Shown>& steps,
                             bool colours, bool fades) {
    constexpr auto kStopped = 300ms, kBurst = 50ms, kBurstBeforeTitle = 100ms;
    TitleSeen seen;
    bool title_drawn = false;
    const auto give_up = std::chrono::steady_clock::now() + 60s;
    while (std::chrono::steady_clock::now() < give_up) {
        const auto stopped_at = std::chrono::steady_clock::now();
        const Shown shown = t.settled();
        const bool title_now = difference(shown, title, false).empty();
        if (title_drawn && !title_now) return seen;
        title_drawn = title_drawn || title_now;
        for (const Shown& w : steps)
            if (!seen.fade_step && difference(shown, w, colours).empty()) seen.fade_step = true;
        if (difference(shown, title, colours).empty()) {
            seen.title = true;
            return seen;
        }
        std::this_thread::sleep_until(stopped_at + kStopped);
        ::kill(pid, SIGCONT);
        std::this_thread::sleep_for(fades && !title_drawn ? kBurstBeforeTitle : kBurst);
        ::kill(pid, SIGSTOP);
    }
    return seen;
}

bool same_state(const Dump& a, const Dump& b) {
    return a.chars == b.chars && a.attrs == b.attrs && a.dac == b.dac && a.cursor_x == b.cursor_x &&
           a.cursor_y == b.cursor_y && a.cursor_shape == b.cursor_shape;
}

using Param = std::tuple<int, int>;  // terminal, mode

class TerminalMatrix : public testing::TestWithParam<Param> {};

TEST_P(TerminalMatrix, ShowsEveryScreenAsTheScriptRunDumpsIt) {
    const auto [ti, mi] = GetParam();
    const TerminalKind& terminal = kTerminals[ti];
    const Mode& mode = kModes[mi];
    ColourDepth depth = mode.depth.value_or(terminal.chosen_depth);
    // No palette there: the program falls back to what it picks itself.
    const bool palette_fallback = depth == ColourDepth::palette && !terminal.open_palette;
    if (palette_fallback) {
        std::cout << terminal.name << " takes no palette (no answer to OSC 4): the fallback to its own choice is checked\n";
        depth = terminal.chosen_depth;
    }
    const bool ega = depth == ColourDepth::ansi16;  // 16 colours: no VGA, no fades
    const bool colours = depth != ColourDepth::direct || terminal.shows_24bit;
    if (!colours) std::cout << terminal.name << " shows no 24-bit colour: characters compared, colours not\n";
    // A fade step is known by its colours, and only a VGA fades.
    const bool fade_step = !ega && colours;
    if (!fade_step)
        std::cout << (ega ? "16 colours: the program runs without fades" : "no 24-bit colour shown")
                  << ", so no fade step is looked for\n";

    testing_support::TempDir dumps;
    live::Launch launch;
    launch.env = terminal.env;
    if (mode.depth == ColourDepth::palette) {
        // Beside the fallback's own choice, as from a truecolor terminal.
        launch.env.push_back("COLORTERM=truecolor");
        launch.args = {"--colors", mode.name};
        launch.through_palette = !palette_fallback;
    } else if (mode.depth) {
        launch.env.push_back("COLORTERM");
        launch.args = {"--colors", mode.name};
    } else {
        launch.env.push_back("COLORTERM=truecolor");
    }

    const Shown title = expected(script_dump(dumps.path(), {}, ega, ega ? kTitleWithoutVga : kTitleHeld), depth);
    std::vector<Shown> steps;  // the fade's half-way steps
    if (fade_step) {
        const Shown black = expected(script_dump(dumps.path(), {}, false, kTitleBlack), depth);
        for (int ms = kTitleBlack + kHalfWay; ms <= kTitleFull - kHalfWay; ms += 10) {
            Shown step = expected(script_dump(dumps.path(), {}, false, ms), depth);
            if (!difference(step, black, true).empty() && !difference(step, title, true).empty())
                steps.push_back(std::move(step));
        }
        ASSERT_FALSE(steps.empty());
    }
    // Each screen as the run meets it, and that it is the screen its name
    // says: the one the same keys reach from the start in a run of its own.
    std::vector<Shown> screens;
    std::vector<Key> so_far;
    for (const Screen& screen : kScreens) {
        so_far = so_far + screen.keys;
        const Dump dump = script_dump(dumps.path(), so_far, ega);
        ASSERT_TRUE(same_state(dump, script_dump(dumps.path(), screen.direct, ega)))
            << "the run's keys do not lead to the " << screen.name << " screen";
        screens.push_back(expected(dump, depth));
    }

    std::string why_not;
    const std::unique_ptr<live::Terminal> t =
        (launch.through_palette ? terminal.open_palette : terminal.open)(launch, why_not);
    if (!t) GTEST_SKIP() << why_not;

    pid_t pid = -1;
    for (int i = 0; i < 2000 && (pid = t->program()) <= 0; ++i) std::this_thread::sleep_for(5ms);
    ASSERT_GT(pid, 0);
    ::kill(pid, SIGSTOP);
    const TitleSeen seen = step_through_title(*t, pid, title, steps, colours, !ega);
    ::kill(pid, SIGCONT);
    if (fade_step) {
        EXPECT_TRUE(seen.fade_step) << "no half-way fade step was seen";
    }
    EXPECT_TRUE(seen.title) << "the title was never seen at full brightness; last: "
                            << difference(t->settled(), title, colours);

    for (std::size_t i = 0; i < std::size(kScreens); ++i) {
        for (const Key& k : kScreens[i].keys) t->type(k);
        const std::string diff = wait_to_show(*t, screens[i], colours);
        // The screens after one not shown are reached through it: they are
        // not looked at.
        ASSERT_EQ(diff, "") << "the " << kScreens[i].name << " screen never showed";
    }
}

std::string case_name(const testing::TestParamInfo<Param>& info) {
    return std::string(kTerminals[std::get<0>(info.param)].name) + "_" + kModes[std::get<1>(info.param)].name;
}

INSTANTIATE_TEST_SUITE_P(Matrix, TerminalMatrix,
                         testing::Combine(testing::Range(0, static_cast<int>(std::size(kTerminals))),
                                          testing::Range(0, static_cast<int>(std::size(kModes)))),
                         case_name);

#else

TEST(TerminalMatrix, ShowsEveryScreenAsTheScriptRunDumpsIt) { GTEST_SKIP() << "nlohmann/json.hpp is not installed"; }

#endif

}  // namespace
