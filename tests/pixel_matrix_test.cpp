// The program in the terminal emulators people use, judged by the pixels a
// person sees. For each emulator (tests/support/terminal_emulators.h) and
// each colour mode (the program's own choice, and --colors palette), two
// runs:
//
// 1. The title, let run 100 ms at a time (SIGSTOP between), a still
//    screenshot after each step: one must show the title mid-fade as a step
//    of the script run's fade shows it (--stop-at), one the title at full
//    brightness; then the menu, and the closing screen after Up and Enter.
//    This run is logged (strace): what the terminal answered the program's
//    questions, and which colours the program sent, which say what each
//    cell must show.
// 2. The title in real time, a burst of screenshots
//    (tests/support/title_fade.h): its brightness rises and falls, and the
//    cells it leaves blank stay black in every shot; then a form partly
//    filled with non-ASCII text.
//
// Every cell of each screen is judged against the script run's dump of the
// same keys (tests/support/screen_pixels.h): its background, and the
// presence and colour of its glyph's pixels. The only tolerance is for
// antialiasing at a glyph's edges: a pixel there may blend the glyph's
// colour with the background (and, at the cell's edge, with the next cell's
// glyph), to within 2 of 255 a channel. The cell the cursor stands in is not
// judged: the terminal draws its own cursor there.
//
// Each screen's figures are printed on a line starting "[pixels]", and the
// screenshots are kept in the build folder's pixel-matrix/ for a person to
// look at, with every wrong cell outlined in red.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "terminal/draw/colour.h"
#include "terminal/draw/palette.h"
#include "tests/support/live_terminals.h"
#include "tests/support/screen_pixels.h"
#include "tests/support/script_dump.h"
#include "tests/support/terminal_emulators.h"
#include "tests/support/test_support.h"
#include "tests/support/title_fade.h"

namespace {

using emulators::Session;
using title_fade::BurstShot;
using live::Key;
using pixels::CellWant;
using pixels::Image;
using pixels::Rgb;
using pixels::Verdict;
using term::ColourDepth;
using testing_support::Dump;
using namespace std::chrono_literals;

// ---- where the truth is not yet what a person should see --------------------

// The palette mode in the emulators where it is known to show wrong. Each
// case still runs and prints its figures, and is then skipped with the
// reason; should one show every screen right, the test fails, so that the
// table is emptied as the faults are mended, never left behind. A fault
// that shows only in some screenshots of the burst (intermittent) may be
// missed by a run, which then proves nothing: such a case is skipped with
// the reason either way.
struct KnownBad {
    const char* emulator;
    const char* reason;
    bool intermittent = false;
};
// Empty now: xterm, st, konsole and mlterm, once on it, show every screen
// right (mlterm's white bars were its default background, between its
// clearing the window and drawing the cells again).
const std::vector<KnownBad> kPaletteModeKnownBad = {};

// ---- what each cell must show ---------------------------------------------------

// The BIOS's attribute palette in mode 3: text colour n shows DAC entry
// kPalette[n].
constexpr int kPalette[16] = {0, 1, 2, 3, 4, 5, 20, 7, 56, 57, 58, 59, 60, 61, 62, 63};
// The adapter's colours 0-7 (blue is 1) as ANSI colour numbers (red is 1).
constexpr int kAnsi[8] = {0, 4, 2, 6, 1, 5, 3, 7};

// Colours 16-255 of xterm's 256, which every emulator here shares: a 6 x 6
// x 6 cube, then 24 greys.
Rgb xterm_256(int index) {
    if (index >= 232) {
        const auto grey = static_cast<std::uint8_t>(8 + 10 * (index - 232));
        return {grey, grey, grey};
    }
    constexpr std::uint8_t kLevels[6] = {0, 95, 135, 175, 215, 255};
    const int i = index - 16;
    return {kLevels[i / 36], kLevels[i / 6 % 6], kLevels[i % 6]};
}

// Text colour n as the terminal shows it in the colours the program sent.
// In 16 colours that is the terminal's own colour, as measured.
Rgb shown_colour(const Dump& d, int n, ColourDepth depth, const std::vector<Rgb>& ansi) {
    if (depth == ColourDepth::ansi16) return ansi.at(kAnsi[n & 7] + (n & 8));
    const int at = 3 * kPalette[n];
    const std::uint32_t rgb = term::rgb24({static_cast<std::uint8_t>(d.dac[at]), static_cast<std::uint8_t>(d.dac[at + 1]),
                                           static_cast<std::uint8_t>(d.dac[at + 2])});
    // The palette mode's entries are set to the DAC's colours.
    if (depth == ColourDepth::indexed256) return xterm_256(term::nearest_256(rgb));
    return pixels::rgb_of(rgb);
}

// Attribute bit 7 blinks (the BIOS's setting), so backgrounds are 0-7.
std::vector<CellWant> wanted(const Dump& d, ColourDepth depth, const std::vector<Rgb>& ansi) {
    std::vector<CellWant> cells(d.chars.size());
    for (std::size_t i = 0; i < cells.size(); ++i) {
        const std::uint8_t ch = d.chars[i];
        cells[i].bg = shown_colour(d, d.attrs[i] >> 4 & 7, depth, ansi);
        cells[i].fg = shown_colour(d, d.attrs[i] & 15, depth, ansi);
        cells[i].glyph = ch != 0 && ch != ' ' && ch != 255;
    }
    const std::size_t cursor = static_cast<std::size_t>(d.cursor_y - 1) * 80 + (d.cursor_x - 1);
    if (d.cursor_shape != 0 && cursor < cells.size()) cells[cursor].ignored = true;
    return cells;
}

// ---- what the program sent, and what the terminal said ---------------------------

void erase_all(std::string& text, const std::string& what) {
    for (std::size_t at; (at = text.find(what)) != std::string::npos;) text.erase(at, what.size());
}

// The colours of the frames the program wrote, its questions left out: the
// probe's test colour and the palette question (which sets entry 0 first).
ColourDepth depth_sent(std::string wrote) {
    erase_all(wrote, "\x1b[38;2;1;2;3m");
    erase_all(wrote, term::kPaletteQuestion);
    if (wrote.find("\x1b]4;") != std::string::npos) return ColourDepth::palette;
    if (wrote.find("8;2;") != std::string::npos) return ColourDepth::direct;
    if (wrote.find("8;5;") != std::string::npos) return ColourDepth::indexed256;
    return ColourDepth::ansi16;
}

const char* depth_name(ColourDepth depth) {
    switch (depth) {
    case ColourDepth::direct: return "24-bit";
    case ColourDepth::indexed256: return "256 colours";
    case ColourDepth::ansi16: return "16 colours";
    case ColourDepth::palette: return "the palette mode";
    }
    return "?";
}

// Bytes as a person reads them: ESC and other controls by name.
std::string readable(const std::string& bytes) {
    std::string out;
    for (const char c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        if (b == 0x1b) out += "ESC";
        else if (b == 0x07) out += "BEL";
        else if (b < 0x20 || b == 0x7f) {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02X", b);
            out += hex;
        } else out += c;
    }
    return out;
}

// TERM and COLORTERM as the terminal set them.
std::string names_in(const std::string& environment) {
    std::string term = "TERM (unset)", colorterm = "COLORTERM (unset)";
    std::istringstream lines(environment);
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("TERM=", 0) == 0) term = line;
        if (line.rfind("COLORTERM=", 0) == 0) colorterm = line;
    }
    return term + " " + colorterm;
}

// ---- the cases ---------------------------------------------------------------------

struct Mode {
    const char* name;
    std::vector<std::string> args;
};
const Mode kModes[] = {{"default", {}}, {"palette", {"--colors", "palette"}}};

const Key kUpKey{Key::up, ""}, kDownKey{Key::down, ""}, kEnterKey{Key::enter, ""};
const std::vector<Key> kClosingKeys = {kUpKey, kEnterKey};
// Non-ASCII letters in lower case: xdotool types an upper-case letter that
// its keyboard map lacks (Å) as its lower case.
const std::vector<Key> kFormKeys = {kDownKey, kDownKey, kDownKey, kEnterKey, {Key::text, "zoë ångström"},
                                    kEnterKey, {Key::text, "josé müller ∙ café"}};

// The title's fade-in, as --stop-at sees it: each 10 ms step from black at
// 630 ms to full at 1250 ms, then held 200 ms. Mid-fade: this far from
// either end.
constexpr int kTitleBlack = 630, kTitleFull = 1250, kTitleHeld = 1300, kHalfWay = 150;

// A screen the case judged: its name, the verdict, and the screenshot.
struct Judged {
    std::string name;
    Verdict verdict;
    std::optional<Image> shot;
    std::string note;
};

class PixelMatrix : public testing::TestWithParam<std::tuple<int, int>> {
protected:
    // The still screen that judges best, and its verdict; polls until all
    // is right or the screen has stood still for 1.5 s. Where the cases
    // CTest runs at once (4) outnumber the cores, the standstill and the
    // deadline are that many times longer: a loaded machine's terminal may
    // pause that long before it draws what it was sent.
    Judged wait_to_show(const std::string& name, const std::vector<CellWant>& want) {
        Judged j{name, {}, std::nullopt, ""};
        const int slow = testing_support::stretch(4);
        const auto give_up = std::chrono::steady_clock::now() + 20s * slow;
        std::optional<Image> last;
        auto last_change = std::chrono::steady_clock::now();
        while (std::chrono::steady_clock::now() < give_up) {
            std::optional<Image> shot = session_->settled(100ms, 5s);
            if (!shot) continue;
            if (!last || !(*shot == *last)) last_change = std::chrono::steady_clock::now();
            const Verdict v = pixels::judge(*shot, session_->grid(), want);
            if (!j.shot || v.right >= j.verdict.right) {
                j.verdict = v;
                j.shot = shot;
            }
            if (v.right == v.judged && v.judged > 0) break;
            if (std::chrono::steady_clock::now() - last_change > 1500ms * slow) break;
            last = std::move(shot);
        }
        return j;
    }

    // The terminal's answers about its colours and cursor shape the same
    // after run n as before it.
    void given_back_as_found(const std::string& label, int n, std::vector<std::string>& faults) {
        const std::string before = session_->state_before(n), after = session_->state_after(n);
        std::cout << "[pixels] " << label << ": before run " << n + 1 << " the terminal answered "
                  << readable(before) << "\n";
        if (before.empty() || after.empty()) {
            faults.push_back("no answers about the terminal's state around run " + std::to_string(n + 1));
        } else if (after != before) {
            faults.push_back("the terminal not as found after run " + std::to_string(n + 1) + ": " + readable(after));
        }
    }

    std::unique_ptr<Session> session_;
};

// Each stop lasts longer than the terminal host catches up on (a delay more
// than 250 ms overdue is started afresh), so every burst runs the program at
// its own pace, 100 ms of its delays; and no burst is longer than the
// title's 200 ms hold at full brightness, nor than the half-way steps.
std::vector<Image> title_stills(Session& session, pid_t pid) {
    constexpr auto kStopped = 300ms, kBurst = 100ms;
    constexpr int kBursts = (kTitleHeld + 300) / 100;
    std::vector<Image> stills;
    for (int i = 0; i < kBursts; ++i) {
        const auto stopped_at = std::chrono::steady_clock::now();
        if (std::optional<Image> shot = session.settled(60ms, 2s)) stills.push_back(std::move(*shot));
        std::this_thread::sleep_until(stopped_at + kStopped);
        ::kill(pid, SIGCONT);
        std::this_thread::sleep_for(kBurst);
        ::kill(pid, SIGSTOP);
    }
    return stills;
}

// Keeps the screenshot, cut to the terminal's cells, and beside it a copy
// with each wrong cell outlined in red.
void keep(const Judged& j, const pixels::Grid& grid, const std::string& folder) {
    if (!j.shot) return;
    Image cut{grid.width(), grid.height(), {}};
    for (int y = 0; y < cut.height; ++y)
        for (int x = 0; x < cut.width; ++x) cut.pixels.push_back(j.shot->at(grid.left + x, grid.top + y));
    std::filesystem::create_directories(folder);
    pixels::write_png(cut, folder + "/" + j.name + ".png");
    if (j.verdict.right == j.verdict.judged) return;
    for (std::size_t i = 0; i < j.verdict.wrong.size(); ++i) {
        if (!j.verdict.wrong[i]) continue;
        const int x0 = static_cast<int>(i % 80) * grid.cell_width, y0 = static_cast<int>(i / 80) * grid.cell_height;
        for (int x = x0; x < x0 + grid.cell_width; ++x)
            cut.pixels[y0 * cut.width + x] = cut.pixels[(y0 + grid.cell_height - 1) * cut.width + x] = {255, 0, 0};
        for (int y = y0; y < y0 + grid.cell_height; ++y)
            cut.pixels[y * cut.width + x0] = cut.pixels[y * cut.width + x0 + grid.cell_width - 1] = {255, 0, 0};
    }
    pixels::write_png(cut, folder + "/" + j.name + "_wrong.png");
}

TEST_P(PixelMatrix, ShowsEveryScreenAsTheScriptRunDoes) {
    const auto [ei, mi] = GetParam();
    const emulators::Emulator& emulator = emulators::emulators()[ei];
    const Mode& mode = kModes[mi];
    const std::string version = emulators::package_version(emulator);
    const std::string label = std::string(emulator.name) + " " + version + ", " + mode.name;

    std::string why_not;
    session_ = Session::open(emulator, {{mode.args, true}, {mode.args, true}}, why_not);
    if (!session_) GTEST_SKIP() << emulator.name << " cannot run here: " << why_not;
    const pixels::Grid& grid = session_->grid();
    std::cout << "[pixels] " << label << ": cells of " << grid.cell_width << " x " << grid.cell_height
              << " pixels at " << grid.left << "," << grid.top << "; " << names_in(session_->terminal_environment())
              << "\n";

    const std::string kept = std::string(MRV_BUILD_DIR) + "/pixel-matrix/" + emulator.name + "_" + mode.name;
    std::filesystem::remove_all(kept);
    std::vector<std::string> faults;
    std::vector<Judged> judged;
    testing_support::TempDir dumps;

    // ---- run 1: the title step by step, the menu, the closing screen ----
    const pid_t first = session_->begin(0);
    ASSERT_GT(first, 0) << "the program did not start";
    ::kill(first, SIGSTOP);
    const std::vector<Image> stills = title_stills(*session_, first);
    ::kill(first, SIGCONT);

    const emulators::ProgramTalk talk = session_->talk(0);
    const ColourDepth depth = depth_sent(talk.wrote);
    const bool ega = depth == ColourDepth::ansi16;  // 16 colours: no VGA, no fades
    std::cout << "[pixels] " << label << ": the program sent " << depth_name(depth) << "; the terminal answered "
              << readable(talk.read) << "\n";
    const std::vector<Rgb>& ansi = session_->ansi_colours();
    auto want = [&](const std::vector<Key>& keys, int stop_at = -1) {
        return wanted(testing_support::script_dump(dumps.path(), keys, ega, stop_at), depth, ansi);
    };

    double full_brightness = 0;
    std::vector<CellWant> title;  // the title at full brightness
    if (ega) {
        std::cout << "[pixels] " << label << ": 16 colours, so the program runs without fades: none looked for\n";
    } else {
        const std::vector<CellWant> full = want({}, kTitleHeld);
        title = full;
        Judged best_full{"title_full", {}, std::nullopt, ""}, best_mid{"title_mid_fade", {}, std::nullopt, ""};
        std::vector<std::pair<int, std::vector<CellWant>>> steps;
        for (int ms = kTitleBlack + kHalfWay; ms <= kTitleFull - kHalfWay; ms += 10) steps.emplace_back(ms, want({}, ms));
        for (const Image& still : stills) {
            const Verdict v = pixels::judge(still, grid, full);
            if (!best_full.shot || v.right > best_full.verdict.right) best_full = {"title_full", v, still, ""};
            for (const auto& [ms, cells] : steps) {
                const Verdict m = pixels::judge(still, grid, cells);
                if (!best_mid.shot || m.right > best_mid.verdict.right)
                    best_mid = {"title_mid_fade", m, still, "the step at " + std::to_string(ms) + " ms"};
            }
        }
        if (best_full.shot) full_brightness = pixels::brightness(*best_full.shot, grid, title_fade::glyph_cells(full));
        judged.push_back(best_mid);
        judged.push_back(best_full);
    }
    judged.push_back(wait_to_show("menu", want({})));
    for (const Key& k : kClosingKeys) session_->type(k);
    judged.push_back(wait_to_show("closing", want(kClosingKeys)));
    session_->type(kEnterKey);
    for (int i = 0; i < 1000 && session_->running(0); ++i) std::this_thread::sleep_for(10ms);
    if (session_->running(0)) faults.push_back("the program did not end after the closing screen's key");

    given_back_as_found(label, 0, faults);

    // ---- run 2: the title in real time, a form partly filled ----
    // The display sampled every 2 ms from the start: the title is black for
    // its first 630 ms, so any bright frame then is a flash.
    std::optional<double> brightest;
    std::thread sampler;
    const pid_t second = session_->begin(1);
    if (second > 0) sampler = std::thread([&] { brightest = session_->brightest_sample(500ms); });
    if (second <= 0) faults.push_back("the program did not start a second time");
    if (second > 0 && !ega) {
        const std::vector<BurstShot> series = title_fade::title_burst(*session_, title, full_brightness);
        std::cout << "[pixels] " << label << ": the title's brightness in " << series.size()
                  << " screenshots: " << title_fade::figures(series) << "\n";
        std::filesystem::create_directories(kept);
        std::ofstream(kept + "/title_burst.txt") << title_fade::figures(series) << "\n";
        if (const std::string fault = title_fade::fade_fault(series, full_brightness); !fault.empty())
            faults.push_back("the title's fade, shot by shot: " + fault);
    }
    if (second > 0) {
        wait_to_show("menu_again", want({}));
        for (const Key& k : kFormKeys) session_->type(k);
        judged.push_back(wait_to_show("form", want(kFormKeys)));
        ::kill(second, SIGTERM);
        given_back_as_found(label, 1, faults);
    }
    if (sampler.joinable()) sampler.join();
    if (brightest) {
        std::printf("[pixels] %s: brightest frame at the start: %.1f %% of the cells' pixels bright\n", label.c_str(),
                    100 * *brightest);
        if (*brightest > 0.25) faults.push_back("a bright frame before the first one");
    }

    for (const Judged& j : judged) {
        keep(j, grid, kept);
        std::printf("[pixels] %s: %-15s %6.2f %% of %d cells right%s%s%s\n", label.c_str(), j.name.c_str(),
                    j.verdict.percent(), j.verdict.judged, j.note.empty() ? "" : ", ", j.note.c_str(),
                    j.verdict.first_wrong.empty() ? "" : ("; first: " + j.verdict.first_wrong).c_str());
        if (!j.shot) faults.push_back(j.name + ": the screen never stood still");
        else if (j.verdict.right != j.verdict.judged)
            faults.push_back(j.name + ": " + std::to_string(j.verdict.judged - j.verdict.right) +
                             " cells wrong; first " + j.verdict.first_wrong);
    }

    const KnownBad* bad = nullptr;
    if (mode.name == std::string("palette"))
        for (const KnownBad& k : kPaletteModeKnownBad)
            if (k.emulator == std::string(emulator.name)) bad = &k;
    if (bad && faults.empty() && !bad->intermittent)
        ADD_FAILURE() << emulator.name << " is in kPaletteModeKnownBad (" << bad->reason
                      << ") but shows every screen right: take it off the table";
    else if (bad)
        GTEST_SKIP() << "known bad (" << bad->reason << "): "
                     << (faults.empty() ? "not seen in this run" : faults.front());
    for (const std::string& f : faults) ADD_FAILURE() << f;
}

std::string case_name(const testing::TestParamInfo<std::tuple<int, int>>& info) {
    std::string name = std::string(emulators::emulators()[std::get<0>(info.param)].name) + "_" + kModes[std::get<1>(info.param)].name;
    std::replace(name.begin(), name.end(), '-', '_');  // gnome-terminal: a test's name is an identifier
    return name;
}

INSTANTIATE_TEST_SUITE_P(Emulators, PixelMatrix,
                         testing::Combine(testing::Range(0, static_cast<int>(emulators::emulators().size())),
                                          testing::Range(0, static_cast<int>(std::size(kModes)))),
                         case_name);

}  // namespace
