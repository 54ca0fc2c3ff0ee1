#include "tests/support/title_fade.h"

#include <algorithm>
#include <chrono>
#include <optional>
#include <sstream>
#include <thread>

namespace title_fade {

using pixels::CellWant;
using pixels::Image;
using namespace std::chrono_literals;

namespace {

// The title's blank cells alone, to be judged in every shot: whatever the
// fade's step, they stay black.
std::vector<CellWant> blank_cells(std::vector<CellWant> title) {
    for (CellWant& c : title) c.ignored = c.ignored || c.glyph;
    return title;
}

}  // namespace

std::vector<bool> glyph_cells(const std::vector<CellWant>& title) {
    std::vector<bool> cells(title.size());
    for (std::size_t i = 0; i < title.size(); ++i) cells[i] = title[i].glyph && !title[i].ignored;
    return cells;
}

std::vector<BurstShot> title_burst(const emulators::Session& session, const std::vector<CellWant>& title, double full) {
    const std::vector<bool> counted = glyph_cells(title);
    const std::vector<CellWant> blanks = blank_cells(title);
    std::vector<BurstShot> shots;
    bool risen = false;
    const auto give_up = std::chrono::steady_clock::now() + 5s;
    while (std::chrono::steady_clock::now() < give_up) {
        const std::optional<Image> shot = session.screenshot();
        if (!shot) continue;
        const double b = pixels::brightness(*shot, session.grid(), counted);
        shots.push_back({b, pixels::judge(*shot, session.grid(), blanks).first_wrong});
        risen = risen || (b >= 0.9 * full && shots.back().lit.empty());
        if (risen && b < 0.1 * full) break;
        std::this_thread::sleep_for(5ms);
    }
    return shots;
}

// The title's first shot is the first in which it shows (a tenth of its
// full brightness) with its blank cells black: before the program's first
// frame a terminal may show its own background in every cell (a new screen
// cleared in its default colours). From there to the last shot that shows
// the title, no shot may light a blank cell, and the brightness rises
// through at least three shots to the brightness the still title showed,
// and falls through at least three to dark again. A shot taken while the
// terminal draws may show part of one frame and part of the next, so three
// in four steps on the way up must rise (or stay), on the way down fall.
std::string fade_fault(const std::vector<BurstShot>& shots, double full) {
    auto start = std::find_if(shots.begin(), shots.end(),
                              [&](const BurstShot& s) { return s.brightness > 0.1 * full && s.lit.empty(); });
    if (start == shots.end() || full <= 0) return "the title never showed";
    // The title ends with the last shot that shows it: after that the menu
    // may begin to show in cells the title leaves blank.
    auto end = shots.end();
    while (end != start && (end - 1)->brightness < 0.1 * full) --end;
    std::vector<double> series;
    int lit = 0;
    std::string first_lit;
    for (auto it = start; it != shots.end(); ++it) {
        if (it < end && !it->lit.empty()) {
            if (lit++ == 0) first_lit = it->lit;
            continue;
        }
        series.push_back(it->brightness);
    }
    if (lit > 0)
        return std::to_string(lit) + " of " + std::to_string(end - start) +
               " shots while the title shows light cells it leaves blank; first: " + first_lit;
    const auto peak_at = std::max_element(series.begin(), series.end());
    const double peak = *peak_at;
    if (peak < 0.9 * full)
        return "the brightest shot is " + std::to_string(peak) + ", the still title at full " + std::to_string(full);
    auto between = [&](double b) { return b > 0.1 * peak && b < 0.9 * peak; };
    struct Way {
        int shots = 0, steps = 0, right = 0;
    } up, down;
    for (auto it = series.begin(); it != series.end(); ++it) {
        if (!between(*it)) continue;
        Way& way = it < peak_at ? up : down;
        ++way.shots;
        if (it == series.begin() || !between(*(it - 1))) continue;
        ++way.steps;
        if (it < peak_at ? *it >= *(it - 1) : *it <= *(it - 1)) ++way.right;
    }
    if (series.back() >= 0.1 * peak) return "the title does not end dark";
    if (up.shots < 3 || down.shots < 3)
        return "only " + std::to_string(up.shots) + " shots between dark and bright on the way up, " +
               std::to_string(down.shots) + " on the way down";
    if (4 * up.right < 3 * up.steps) return "the brightness does not rise while the title fades in";
    if (4 * down.right < 3 * down.steps) return "the brightness does not fall while the title fades out";
    return "";
}

std::string figures(const std::vector<BurstShot>& shots) {
    std::ostringstream s;
    s.precision(3);
    for (std::size_t i = 0; i < shots.size(); ++i) s << (i ? " " : "") << shots[i].brightness << (shots[i].lit.empty() ? "" : "*");
    return s.str();
}

}  // namespace title_fade
