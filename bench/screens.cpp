/*
 * Gets the benchmark's frames by running the program itself on a recording host with scripted
 * keys. screen picks one fading screen out of such a run through fade, while whole_run keeps every
 * frame of two runs. Both store their results in static maps by colour depth, so a run is made on
 * first use and later calls return the same frames.
 */
#include "bench/screens.h"

#include <map>
#include <memory>
#include <utility>

#include "cli/run.h"
#include "pc/machine.h"
#include "tests/support/frame_recorder.h"

namespace bench {
namespace {

// Entry i of colours belongs to frame i; fade cuts both lists with the same indexes.
struct Recording {
    std::vector<term::Frame> frames;
    std::vector<std::array<std::uint32_t, 16>> colours;
};

// Runs the program to its end on a new machine, with the EGA adapter for ansi16 and VGA for any
// other depth.
Recording record(const std::string& keys, term::ColourDepth depth) {
    testing_support::FrameRecorder host(keys, depth);
    auto machine = std::make_unique<pc::Machine>(
        depth == term::ColourDepth::ansi16 ? pc::vga::AdapterKind::ega : pc::vga::AdapterKind::vga, 3,
        pc::vga::FontBlock{}, host);
    cli::run_program(*machine);
    return {std::move(host.frames), std::move(host.colours)};
}

// Leaves the colours out, so the steps of a fade compare equal.
std::string text_of(const term::Frame& f) {
    std::string s;
    for (const term::FrameCell& c : f.cells) s += static_cast<char>(c.ch);
    return s;
}

// The longest run of frames with the same characters that shows marker:
// one screen fading.
ScreenFrames fade(const std::string& keys, const std::string& marker, term::ColourDepth depth) {
    const Recording recording = record(keys, depth);
    const std::vector<term::Frame>& all = recording.frames;
    std::size_t best_first = 0, best_size = 0;
    for (std::size_t first = 0; first < all.size();) {
        const std::string text = text_of(all[first]);
        std::size_t end = first + 1;
        while (end < all.size() && text_of(all[end]) == text) ++end;
        // Strictly longer, so the first of two equal runs wins. For texts A A B B B with the
        // marker in B, best_first is 2 and best_size 3.
        if (text.find(marker) != std::string::npos && end - first > best_size) {
            best_first = first;
            best_size = end - first;
        }
        first = end;
    }
    ScreenFrames screen;
    // The frame shown just before the fade, frame 1 in that example. A fade that opens the
    // recording has none, and before keeps its default.
    if (best_first > 0) {
        screen.before = all[best_first - 1];
        screen.before_colours = recording.colours[best_first - 1];
    }
    screen.frames.assign(all.begin() + static_cast<std::ptrdiff_t>(best_first),
                         all.begin() + static_cast<std::ptrdiff_t>(best_first + best_size));
    screen.colours.assign(recording.colours.begin() + static_cast<std::ptrdiff_t>(best_first),
                          recording.colours.begin() + static_cast<std::ptrdiff_t>(best_first + best_size));
    return screen;
}

}  // namespace

// Each name needs an entry in the table inside screen, whose lookup throws for an unknown one.
const std::vector<std::string>& screen_names() {
    static const std::vector<std::string> names = {"title",       "menu",          "net_form", "programmer_form",
                                                   "artist_form", "musician_form", "closing"};
    return names;
}

const ScreenFrames& screen(const std::string& name, term::ColourDepth depth) {
    static std::map<std::pair<std::string, term::ColourDepth>, ScreenFrames> cache;
    // Elements of a std::map stay where they are when others are added, so references handed out
    // earlier remain valid.
    ScreenFrames& frames = cache[{name, depth}];
    if (frames.frames.empty()) {
        // Keys to type, then text that marks the screen. Keys holding a null character need their
        // length spelled out, or the string would end at the null: two pairs and a return make 5.
        static const std::map<std::string, std::pair<std::string, std::string>> screens = {
            {"title", {"", "generator"}},
            {"menu", {"", "programmer"}},
            {"net_form", {"\r", "morvenda_net application"}},
            {"programmer_form", {std::string("\0P\r", 3), "programmer application"}},
            {"artist_form", {std::string("\0P\0P\r", 5), "artist application"}},
            {"musician_form", {std::string("\0P\0P\0P\r", 7), "musician application"}},
            {"closing", {std::string("\0H\r", 3), "press any key"}},
        };
        const auto& [keys, marker] = screens.at(name);
        frames = fade(keys, marker, depth);
    }
    return frames;
}

const std::vector<term::Frame>& whole_run(term::ColourDepth depth) {
    static std::map<term::ColourDepth, std::vector<term::Frame>> cache;
    std::vector<term::Frame>& frames = cache[depth];
    if (frames.empty()) {
        // Two runs, as a form would save a file: the network form typed
        // into until the keys run out, and the way out by the quit entry.
        frames = record("\rkettle\r4165550142", depth).frames;
        const std::vector<term::Frame> quit = record(std::string("\0H\r ", 4), depth).frames;
        // The quit run follows the form's frames directly, so the list jumps from the end of one
        // run to the start of another.
        frames.insert(frames.end(), quit.begin(), quit.end());
    }
    return frames;
}

}  // namespace bench
