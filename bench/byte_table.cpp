// The byte table: what the terminal gets for each of the program's screens
// in 24-bit colour, from mrvgen's renderer and from three yardsticks drawing
// the same frames from the same previous screen:
// - plain: a renderer as one would first write it: the cells that look
//   different, in reading order, an absolute move wherever the cursor is not
//   already, the colours that differ from the pen in use;
// - ncurses: a curses program (bench/ncurses_frames.c) with TERM=xterm-direct
//   drawing every cell and refreshing once a frame, in two arrangements: each
//   blank in its own colours (its attribute's foreground too), and each
//   blank with its background as foreground, so that blanks of one
//   background are one cell to curses (better on most screens: a fade then
//   changes no blank);
// - floor: the least any renderer sends for the change that writes every
//   changed cell (REP, ECH and EL allowed, unchanged cells of the same glyph
//   between counted free), enters every row that has changes (autowrap
//   counted, the first row free) and sets every colour it needs from the
//   colour of those that is nearest in bytes (the first one free). Clearing
//   to the end of the screen, which also clears what must stay, is left
//   out. mrvgen never sends less; the table says so if it ever did.
// Each with REP and without. The first frame (the screen appearing over the
// one before; for the title, over an unknown terminal) is given apart from
// the fade steps after it. Then the palette mode beside 24-bit colour: its
// steps send palette entries (xterm's OSC 4, the Linux console's ESC ] P)
// and no cell.
#include "bench/byte_table.h"

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "bench/screens.h"
#include "formats/cp437.h"
#include "terminal/draw/glyphs.h"
#include "terminal/draw/paint_order.h"
#include "terminal/draw/palette.h"
#include "terminal/draw/renderer.h"

namespace bench {
namespace {

using term::ColourDepth;
using term::Frame;
using term::FrameCell;
using term::Pen;

constexpr ColourDepth kDepth = ColourDepth::direct;

// Bytes of each frame: the first, then the steps.
using Counts = std::vector<std::size_t>;

int digits(int n) { return n < 10 ? 1 : n < 100 ? 2 : n < 1000 ? 3 : 4; }

// The glyph bytes of codes[0..n) drawn along a row, runs as REP where that
// is shorter (the writer's rule).
std::size_t glyph_bytes(const std::vector<std::uint8_t>& codes, bool repeat, std::string* out = nullptr) {
    const term::GlyphTable& glyphs = term::glyph_table(term::OutputCharset::utf8);
    std::size_t bytes = 0;
    for (std::size_t i = 0; i < codes.size();) {
        std::size_t run = 1;
        while (i + run < codes.size() && codes[i + run] == codes[i]) ++run;
        const term::Glyph& g = glyphs[codes[i]];
        const int rest = static_cast<int>(run) - 1;
        const bool rep = rest > 0 && repeat && 3 + digits(rest) < rest * g.size;
        const int copies = rep ? 1 : static_cast<int>(run);
        for (int k = 0; k < copies; ++k) {
            bytes += g.size;
            if (out) out->append(g.bytes, g.size);
        }
        if (rep) {
            bytes += 3 + static_cast<std::size_t>(digits(rest));
            if (out) *out += "\x1b[" + std::to_string(rest) + "b";
        }
        i += run;
    }
    return bytes;
}

bool changed_at(const std::optional<Frame>& shown, const Frame& frame, int i) {
    return !shown || !term::looks_same(shown->cells[i], frame.cells[i]);
}

Counts mrvgen(const ScreenFrames& s, bool repeat) {
    term::RenderStyle style;
    style.depth = kDepth;
    term::Renderer renderer(style);
    renderer.set_repeat(repeat ? term::Repeat::any : term::Repeat::none);
    std::string out;
    if (s.before) renderer.render(*s.before, out);
    Counts counts;
    for (const Frame& f : s.frames) {
        out.clear();
        renderer.render(f, out);
        counts.push_back(out.size());
    }
    return counts;
}

// The text colours a frame shows: foregrounds of characters, all
// backgrounds (pens hold text colours in the palette mode).
std::uint16_t shown_colours(const Frame& f) {
    std::uint16_t shown = 0;
    for (const FrameCell& c : f.cells) {
        if (!term::blank_glyph(c.ch)) shown |= static_cast<std::uint16_t>(1u << (c.pen.fg & 15));
        shown |= static_cast<std::uint16_t>(1u << (c.pen.bg & 15));
    }
    return shown;
}

bool same_screen(const Frame& a, const Frame& b) {
    return a.cells == b.cells && a.cursor.x == b.cursor.x && a.cursor.y == b.cursor.y &&
           a.cursor.shape == b.cursor.shape;
}

// The palette mode as the terminal host sends it: the palette entries that
// changed among those shown, then the cells, unless they are as before.
Counts mrvgen_palette(const ScreenFrames& s, bool repeat, term::PaletteForm form) {
    term::RenderStyle style;
    style.depth = ColourDepth::palette;
    term::Renderer renderer(style);
    renderer.set_repeat(repeat ? term::Repeat::any : term::Repeat::none);
    term::TerminalPalette palette(form);
    std::string out;
    const Frame* last = nullptr;
    if (s.before) {
        palette.update(*s.before_colours, shown_colours(*s.before), out);
        renderer.render(*s.before, out);
        last = &*s.before;
    }
    Counts counts;
    for (std::size_t i = 0; i < s.frames.size(); ++i) {
        const Frame& f = s.frames[i];
        out.clear();
        palette.update(s.colours[i], shown_colours(f), out);
        if (!last || !same_screen(*last, f)) renderer.render(f, out);
        last = &f;
        counts.push_back(out.size());
    }
    return counts;
}

class PlainRenderer {
public:
    explicit PlainRenderer(bool repeat) : repeat_(repeat) {}

    std::string render(const Frame& frame) {
        std::string out;
        bool hidden = false;
        for (int row = 0; row < Frame::kRows; ++row)
            for (int column = 0; column < Frame::kColumns;) {
                const int i = row * Frame::kColumns + column;
                if (!changed_at(shown_, frame, i)) {
                    ++column;
                    continue;
                }
                if (!hidden) out += "\x1b[?25l";
                hidden = true;
                if (row != row_ || column != column_)
                    out += "\x1b[" + std::to_string(row + 1) + ";" + std::to_string(column + 1) + "H";
                set_pen(out, frame.cells[i], frame.cells[i].pen);
                // The cells after it that this pen draws right.
                std::vector<std::uint8_t> codes;
                int k = column;
                while (k < Frame::kColumns && changed_at(shown_, frame, row * Frame::kColumns + k) &&
                       term::paintable_with(frame.at(k, row), pen_))
                    codes.push_back(frame.at(k++, row).ch);
                glyph_bytes(codes, repeat_, &out);
                row_ = row;
                column_ = k < Frame::kColumns ? k : -1;
                column = k;
            }
        if (frame.cursor.shape != 0) {
            if (frame.cursor.y - 1 != row_ || frame.cursor.x - 1 != column_)
                out += "\x1b[" + std::to_string(frame.cursor.y) + ";" + std::to_string(frame.cursor.x) + "H";
            row_ = frame.cursor.y - 1;
            column_ = frame.cursor.x - 1;
            if (hidden || cursor_ != 1) out += "\x1b[?25h";
            cursor_ = 1;
        } else {
            if (!hidden && cursor_ != 0) out += "\x1b[?25l";
            cursor_ = 0;
        }
        shown_ = frame;
        return out;
    }

private:
    // The colours that differ from the pen in use; a blank needs only its
    // background.
    void set_pen(std::string& out, const FrameCell& cell, const Pen& pen) {
        const bool blank = term::blank_glyph(cell.ch);
        std::string sgr = known_ ? "" : "0";
        auto colour = [&](bool background, std::uint32_t c) {
            if (!sgr.empty()) sgr += ';';
            sgr += (background ? "48;2;" : "38;2;") + std::to_string(c >> 16 & 255) + ";" +
                   std::to_string(c >> 8 & 255) + ";" + std::to_string(c & 255);
        };
        Pen next = pen_;
        if (!known_ || (!blank && pen.fg != pen_.fg)) colour(false, next.fg = pen.fg);
        if (!known_ || pen.bg != pen_.bg) colour(true, next.bg = pen.bg);
        if (pen.blink != pen_.blink || !known_) {
            if (pen.blink || known_) sgr += std::string(sgr.empty() ? "" : ";") + (pen.blink ? "5" : "25");
            next.blink = pen.blink;
        }
        if (!sgr.empty()) out += "\x1b[" + sgr + "m";
        pen_ = next;
        known_ = true;
    }

    bool repeat_;
    std::optional<Frame> shown_;
    int row_ = -1, column_ = -1;
    bool known_ = false;
    Pen pen_;
    int cursor_ = -1;
};

Counts plain(const ScreenFrames& s, bool repeat) {
    PlainRenderer renderer(repeat);
    if (s.before) renderer.render(*s.before);
    Counts counts;
    for (const Frame& f : s.frames) counts.push_back(renderer.render(f).size());
    return counts;
}

// What a changed cell needs of the pen: its colours, or for a blank its
// background alone.
struct Need {
    bool blank;
    Pen pen;  // fg and blink unused for a blank
    bool operator==(const Need& o) const {
        return blank == o.blank && pen.bg == o.pen.bg && (blank || (pen.fg == o.pen.fg && pen.blink == o.pen.blink));
    }
};

// Bytes of the shortest SGR that gives need to a terminal whose pen meets
// from. What from leaves open (a blank's foreground and blink) is taken to
// be as need wants it; without from, the pen is unknown and every colour
// that counts must be set.
std::size_t need_cost(const term::RenderStyle& style, const std::optional<Need>& from, const Need& need) {
    Pen was = need.pen;
    if (from) {
        was.bg = from->pen.bg;
        if (!from->blank) {
            was.fg = from->pen.fg;
            was.blink = from->pen.blink;
        }
    } else {
        was.bg = ~need.pen.bg;
        if (!need.blank) was.fg = ~need.pen.fg;
    }
    // A blank needs its background alone.
    if (need.blank) {
        was.fg = need.pen.fg;
        was.blink = need.pen.blink;
    }
    term::WriterState state;
    state.pen_known = true;
    state.pen = was;
    return static_cast<std::size_t>(term::pen_cost(style, state, need.pen));
}

// Glyph bytes of k changed cells of one glyph inside a stretch of that
// glyph along a row: each written, or one written and the rest repeated
// (REP, 4 bytes at least, also after a move), or erased (ECH, 4 bytes at
// least for two or more blanks; EL, 3 bytes, where the stretch reaches the
// end of the row).
std::size_t stretch_cost(int k, int size, bool blank, bool repeat, bool to_row_end) {
    std::size_t bytes = static_cast<std::size_t>(k) * static_cast<std::size_t>(size);
    if (repeat && k > 1) bytes = std::min<std::size_t>(bytes, 4);
    if (blank && k > 1) bytes = std::min<std::size_t>(bytes, 4);
    if (blank && to_row_end) bytes = std::min<std::size_t>(bytes, 3);
    return bytes;
}

// The floor of each frame (see the top of this file).
Counts floors(const ScreenFrames& s, bool repeat) {
    term::RenderStyle style;
    style.depth = kDepth;
    const term::GlyphTable& glyphs = term::glyph_table(term::OutputCharset::utf8);
    std::optional<Frame> shown = s.before;
    Counts counts;
    for (const Frame& f : s.frames) {
        std::size_t glyph_bytes = 0, row_entries = 0;
        std::vector<Need> needs;
        bool previous_row_ends_changed = false, first_row = true;
        for (int row = 0; row < Frame::kRows; ++row) {
            bool any = false;
            for (int column = 0; column < Frame::kColumns;) {
                // A stretch of one glyph, and its changed cells.
                const std::uint8_t ch = f.at(column, row).ch;
                int end = column, changed = 0;
                while (end < Frame::kColumns && f.at(end, row).ch == ch) {
                    if (changed_at(shown, f, row * Frame::kColumns + end)) {
                        ++changed;
                        const FrameCell& c = f.at(end, row);
                        const Need need{term::blank_glyph(c.ch), c.pen};
                        if (std::find(needs.begin(), needs.end(), need) == needs.end()) needs.push_back(need);
                    }
                    ++end;
                }
                if (changed > 0) {
                    any = true;
                    glyph_bytes += stretch_cost(changed, glyphs[ch].size, term::blank_glyph(ch), repeat,
                                                end == Frame::kColumns);
                }
                column = end;
            }
            if (any && !first_row && !previous_row_ends_changed) ++row_entries;
            if (any) first_row = false;
            previous_row_ends_changed = changed_at(shown, f, row * Frame::kColumns + Frame::kColumns - 1);
        }
        // A blank is painted by any pen of its background.
        std::vector<Need> kept;
        for (const Need& n : needs) {
            bool covered = false;
            for (const Need& o : needs) covered = covered || (n.blank && !o.blank && o.pen.bg == n.pen.bg);
            if (!covered) kept.push_back(n);
        }
        // Each colour entered once at least, from the nearest other; the
        // first from whatever the terminal had: free after a frame (it may
        // be the pen in use), all of it over an unknown terminal.
        std::size_t colours = 0, dearest = 0, first_extra = ~std::size_t{0};
        for (std::size_t i = 0; i < kept.size(); ++i) {
            std::size_t nearest = ~std::size_t{0};
            for (std::size_t j = 0; j < kept.size(); ++j)
                if (j != i) nearest = std::min(nearest, need_cost(style, kept[j], kept[i]));
            const std::size_t from_unknown = need_cost(style, std::nullopt, kept[i]);
            if (nearest == ~std::size_t{0}) nearest = from_unknown;
            colours += nearest;
            dearest = std::max(dearest, nearest);
            first_extra = std::min(first_extra, from_unknown - std::min(from_unknown, nearest));
        }
        if (!kept.empty()) colours = shown ? colours - dearest : colours + first_extra;
        counts.push_back(glyph_bytes + row_entries + colours);
        shown = f;
    }
    return counts;
}

#ifdef MRV_NCURSES_FRAMES
void put_u32(std::ofstream& out, std::uint32_t v) { out.write(reinterpret_cast<const char*>(&v), sizeof v); }

void put_frame(std::ofstream& out, const Frame& f, bool blanks_in_background) {
    put_u32(out, static_cast<std::uint32_t>(f.cursor.x));
    put_u32(out, static_cast<std::uint32_t>(f.cursor.y));
    put_u32(out, static_cast<std::uint32_t>(f.cursor.shape));
    for (const FrameCell& c : f.cells) {
        const bool blank = term::blank_glyph(c.ch);
        put_u32(out, c.ch == 0 ? U' ' : formats::cp437_to_unicode(c.ch));
        put_u32(out, blank && blanks_in_background ? c.pen.bg : c.pen.fg);
        put_u32(out, c.pen.bg | (c.pen.blink && !(blank && blanks_in_background) ? 1u << 24 : 0));
    }
}
#endif

// The curses program's bytes for the same frames; empty when it is not
// built or does not run.
Counts ncurses(const ScreenFrames& s, bool repeat, bool blanks_in_background) {
#ifdef MRV_NCURSES_FRAMES
    char dir_template[] = "/tmp/mrv_bench_XXXXXX";
    if (!::mkdtemp(dir_template)) return {};
    const std::filesystem::path dir = dir_template;
    {
        std::ofstream out(dir / "frames", std::ios::binary);
        out.write("MRVF", 4);
        put_u32(out, static_cast<std::uint32_t>(s.frames.size() + (s.before ? 1 : 0)));
        if (s.before) put_frame(out, *s.before, blanks_in_background);
        for (const Frame& f : s.frames) put_frame(out, f, blanks_in_background);
    }
    const std::string command = "TERM=xterm-direct LINES=25 COLUMNS=80 '" + std::string(MRV_NCURSES_FRAMES) + "' '" +
                                (dir / "frames").string() + "' '" + (dir / "terminal").string() + "'" +
                                (repeat ? "" : " norep");
    Counts counts;
    if (std::FILE* p = ::popen(command.c_str(), "r")) {
        long n;
        while (std::fscanf(p, "%ld", &n) == 1) counts.push_back(static_cast<std::size_t>(n));
        if (::pclose(p) != 0) counts.clear();
    }
    std::filesystem::remove_all(dir);
    if (s.before && !counts.empty()) counts.erase(counts.begin());
    if (counts.size() != s.frames.size()) counts.clear();
    return counts;
#else
    (void)s;
    (void)repeat;
    (void)blanks_in_background;
    return {};
#endif
}

std::string first(const Counts& c) { return c.empty() ? "n/a" : std::to_string(c.front()); }

std::string largest_step(const Counts& c) {
    std::size_t most = 0;
    for (std::size_t i = 1; i < c.size(); ++i) most = std::max(most, c[i]);
    return c.size() < 2 ? "n/a" : std::to_string(most);
}

std::string per_step(const Counts& c) {
    if (c.size() < 2) return "n/a";
    std::size_t sum = 0;
    for (std::size_t i = 1; i < c.size(); ++i) sum += c[i];
    std::ostringstream s;
    s.setf(std::ios::fixed);
    s.precision(0);
    s << static_cast<double>(sum) / static_cast<double>(c.size() - 1);
    return s.str();
}

// The mean of the steps of a over those of b.
std::string ratio(const Counts& a, const Counts& b) {
    if (a.size() < 2 || b.size() < 2) return "n/a";
    double sa = 0, sb = 0;
    for (std::size_t i = 1; i < a.size(); ++i) sa += static_cast<double>(a[i]);
    for (std::size_t i = 1; i < b.size(); ++i) sb += static_cast<double>(b[i]);
    std::ostringstream s;
    s.setf(std::ios::fixed);
    s.precision(2);
    s << sa / sb;
    return s.str();
}

// The curses figures of the arrangement that sends fewer bytes in all.
const Counts& better(const Counts& a, const Counts& b) {
    if (a.empty() || b.empty()) return a.empty() ? b : a;
    std::size_t sa = 0, sb = 0;
    for (std::size_t v : a) sa += v;
    for (std::size_t v : b) sb += v;
    return sb < sa ? b : a;
}

}  // namespace

void print_byte_table(std::ostream& out) {
    std::vector<std::string> below;  // frames where mrvgen went under the floor
    for (const bool repeat : {true, false}) {
        out << "\nBytes to the terminal, 24-bit colour, REP " << (repeat ? "on" : "off")
            << ": the screen's first frame / the mean of its fade steps\n\n"
            << "| screen | steps | mrvgen | plain | ncurses, blanks in own colours | ncurses, blanks in background | "
               "floor | mrvgen / better ncurses, steps | mrvgen / floor, steps |\n"
            << "|---|---:|---:|---:|---:|---:|---:|---:|---:|\n";
        for (const std::string& name : screen_names()) {
            const ScreenFrames& s = screen(name, kDepth);
            auto cell = [](const Counts& c) { return first(c) + " / " + per_step(c); };
            const Counts ours = mrvgen(s, repeat), floor = floors(s, repeat);
            const Counts own = ncurses(s, repeat, false), background = ncurses(s, repeat, true);
            for (std::size_t i = 0; i < ours.size() && i < floor.size(); ++i)
                if (ours[i] < floor[i])
                    below.push_back(name + " frame " + std::to_string(i) + (repeat ? " (REP)" : "") + ": " +
                                    std::to_string(ours[i]) + " < " + std::to_string(floor[i]));
            out << "| " << name << " | " << s.frames.size() - 1 << " | " << cell(ours) << " | "
                << cell(plain(s, repeat)) << " | " << cell(own) << " | " << cell(background) << " | " << cell(floor)
                << " | " << ratio(ours, better(own, background)) << " | " << ratio(ours, floor) << " |\n";
        }
    }
    for (const std::string& b : below) out << "mrvgen under the floor: " << b << "\n";
    out << "\nBytes to the terminal, palette mode beside 24-bit colour: the screen's first frame / the mean of its\n"
           "fade steps / the largest step\n\n"
           "| screen | steps | palette, xterm, REP | palette, xterm, no REP | palette, Linux console | 24-bit, REP | "
           "24-bit, no REP |\n"
           "|---|---:|---:|---:|---:|---:|---:|\n";
    for (const std::string& name : screen_names()) {
        const ScreenFrames& p = screen(name, ColourDepth::palette);
        const ScreenFrames& d = screen(name, kDepth);
        auto cell = [](const Counts& c) { return first(c) + " / " + per_step(c) + " / " + largest_step(c); };
        out << "| " << name << " | " << p.frames.size() - 1 << " | "
            << cell(mrvgen_palette(p, true, term::PaletteForm::xterm)) << " | "
            << cell(mrvgen_palette(p, false, term::PaletteForm::xterm)) << " | "
            << cell(mrvgen_palette(p, true, term::PaletteForm::linux_console)) << " | " << cell(mrvgen(d, true))
            << " | " << cell(mrvgen(d, false)) << " |\n";
    }
    out << "\nplain: changed cells in reading order, absolute moves, only the colours that change.\n"
           "ncurses: TERM=xterm-direct, every cell drawn, one refresh a frame; a blank in its own colours, or\n"
           "with its background as its foreground too.\n"
           "floor: the least any renderer sends that writes each changed cell (REP, ECH, EL allowed), enters\n"
           "each row with changes (autowrap counted) and sets each colour it needs from the nearest other;\n"
           "clearing to the end of the screen left out.\n\n";
}

}  // namespace bench
