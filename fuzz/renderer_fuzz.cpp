// The terminal renderer against a real terminal emulator, libvterm: after
// any sequence of frames, at any colour depth, with or without REP, through
// resizes, the emulated terminal shows exactly the last frame.
//
// Input: one byte of settings (depth, REP, bold brights, code page 437
// out, LF use), then operations
// of 6 bytes each that change the frame, move the cursor, resize the
// terminal or render; the frame is rendered once more at the end.
#include <vterm.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "formats/cp437.h"
#include "terminal/draw/frame.h"
#include "terminal/draw/glyphs.h"
#include "terminal/draw/renderer.h"

namespace {

using term::ColourDepth;
using term::Frame;

// Frames with blinking cells too: a blink-only pen change once reset the
// colours (ESC[;5m), which this target found at once; the seed
// blink_only_change keeps that case.
constexpr bool kBlinkingCells = true;

// The ANSI colour number of each of the adapter's text colours 0-7.
constexpr int kAnsi[8] = {0, 4, 2, 6, 1, 5, 3, 7};

// REP (CSI n b) spelled out as the repeated character. The libvterm of
// Debian 12 (0.1.4) leaves its wrap flag set after a REP that ends one
// column short of the margin, so the next character wraps; xterm and tmux
// do not. REP only ever follows the character it repeats: after anything
// else its effect is undefined, and this stops the run.
std::string spell_out_repeats(const std::string& in) {
    std::string out, last;
    for (std::size_t i = 0; i < in.size();) {
        const unsigned char b = static_cast<unsigned char>(in[i]);
        if (b == 0x1B && i + 1 < in.size() && in[i + 1] == '[') {
            std::size_t end = i + 2;
            while (end < in.size() && !(in[end] >= 0x40 && in[end] <= 0x7E)) ++end;
            if (end >= in.size()) std::abort();
            if (in[end] == 'b') {
                if (last.empty()) {
                    std::fprintf(stderr, "renderer_fuzz: REP after no character\n");
                    std::abort();
                }
                const std::string count = in.substr(i + 2, end - i - 2);
                const int n = count.empty() ? 1 : std::stoi(count);
                for (int k = 0; k < n; ++k) out += last;
            } else {
                out.append(in, i, end + 1 - i);
            }
            last.clear();
            i = end + 1;
        } else if (b < 0x20 || b == 0x7F) {
            out += in[i++];
            last.clear();
        } else {
            std::size_t n = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
            n = std::min(n, in.size() - i);
            last = in.substr(i, n);
            out += last;
            i += n;
        }
    }
    return out;
}

// What a code page 437 terminal makes of the bytes: the same characters in
// UTF-8 for libvterm.
std::string cp437_as_utf8(const std::string& in) {
    std::string out;
    for (unsigned char b : in) formats::append_utf8(out, b < 0x80 ? char32_t{b} : formats::cp437_to_unicode(b));
    return out;
}

// The character a terminal shows for a code.
char32_t shown_for(std::uint8_t code, term::OutputCharset charset) {
    if (charset == term::OutputCharset::utf8) return code == 0 ? U' ' : formats::cp437_to_unicode(code);
    const term::Glyph& glyph = term::glyph_table(charset)[code];
    if (glyph.size != 1) std::abort();
    const auto b = static_cast<std::uint8_t>(glyph.bytes[0]);
    if (b < 0x20 || b == 0x7F) {
        std::fprintf(stderr, "renderer_fuzz: code %d goes out as control byte %d\n", code, b);
        std::abort();
    }
    return b < 0x80 ? char32_t{b} : formats::cp437_to_unicode(b);
}

class Screen {
public:
    Screen(int columns, int rows, term::OutputCharset charset) : charset_(charset) {
        vt_ = vterm_new(rows, columns);
        vterm_set_utf8(vt_, 1);
        screen_ = vterm_obtain_screen(vt_);
        callbacks_.settermprop = [](VTermProp prop, VTermValue* value, void* user) {
            if (prop == VTERM_PROP_CURSORVISIBLE) static_cast<Screen*>(user)->cursor_visible_ = value->boolean;
            return 1;
        };
        vterm_screen_set_callbacks(screen_, &callbacks_, this);
        vterm_screen_reset(screen_, 1);
    }
    ~Screen() { vterm_free(vt_); }
    Screen(const Screen&) = delete;
    Screen& operator=(const Screen&) = delete;

    void feed(const std::string& bytes) {
        const std::string spelt =
            spell_out_repeats(charset_ == term::OutputCharset::cp437 ? cp437_as_utf8(bytes) : bytes);
        vterm_input_write(vt_, spelt.data(), spelt.size());
    }
    void resize(int columns, int rows) { vterm_set_size(vt_, rows, columns); }
    VTermScreenCell at(int column, int row) const {
        VTermScreenCell cell{};
        vterm_screen_get_cell(screen_, VTermPos{row, column}, &cell);
        return cell;
    }
    bool cursor_visible() const { return cursor_visible_; }
    VTermPos cursor() const {
        VTermPos pos{};
        vterm_state_get_cursorpos(vterm_obtain_state(vt_), &pos);
        return pos;
    }

private:
    term::OutputCharset charset_;
    VTerm* vt_;
    VTermScreen* screen_;
    VTermScreenCallbacks callbacks_{};
    bool cursor_visible_ = true;
};

bool colour_matches(const VTermColor& seen, bool bold, std::uint32_t want, const term::RenderStyle& style) {
    switch (style.depth) {
    case ColourDepth::direct:
        return VTERM_COLOR_IS_RGB(&seen) && seen.rgb.red == (want >> 16) &&
               seen.rgb.green == (want >> 8 & 255) && seen.rgb.blue == (want & 255);
    case ColourDepth::indexed256:
        return VTERM_COLOR_IS_INDEXED(&seen) && seen.indexed.idx == want;
    case ColourDepth::ansi16:
    case ColourDepth::palette: {
        if (!VTERM_COLOR_IS_INDEXED(&seen)) return false;
        const unsigned ansi = kAnsi[want & 7] + (want & 8);
        // Bold brightens, on the terminals that get the bold form.
        return seen.indexed.idx + (style.bold_brights && bold && seen.indexed.idx < 8 ? 8u : 0u) == ansi;
    }
    }
    return false;
}

std::string describe(const VTermColor& c) {
    if (VTERM_COLOR_IS_RGB(&c)) return "rgb " + std::to_string(c.rgb.red) + "," + std::to_string(c.rgb.green) + "," + std::to_string(c.rgb.blue);
    if (VTERM_COLOR_IS_INDEXED(&c)) return "index " + std::to_string(c.indexed.idx);
    return "default";
}

[[noreturn]] void fail(const char* what, int column, int row, const term::FrameCell& want, const VTermScreenCell& seen) {
    std::fprintf(stderr, "renderer_fuzz: cell %d,%d (code %d, fg %u, bg %u, blink %d): %s; shows U+%X fg %s bg %s blink %d bold %d\n",
                 column, row, want.ch, want.pen.fg, want.pen.bg, want.pen.blink, what, seen.chars[0],
                 describe(seen.fg).c_str(), describe(seen.bg).c_str(), seen.attrs.blink, seen.attrs.bold);
    std::abort();
}

void check(const Screen& screen, const Frame& frame, const term::Renderer& renderer) {
    if (!renderer.fits()) return;
    const int left = (renderer.columns() - Frame::kColumns) / 2;
    const int top = (renderer.rows() - Frame::kRows) / 2;
    const term::RenderStyle& style = renderer.style();
    for (int row = 0; row < Frame::kRows; ++row)
        for (int column = 0; column < Frame::kColumns; ++column) {
            const term::FrameCell& want = frame.at(column, row);
            // A terminal a row short shows rows 1-24 of a screen whose 25th
            // row shows nothing; that row's cells must be blanks.
            if (top + row >= renderer.rows()) {
                if (!term::blank_glyph(want.ch)) std::abort();
                continue;
            }
            const VTermScreenCell seen = screen.at(left + column, top + row);
            const char32_t glyph = shown_for(want.ch, style.charset);
            const char32_t shown = seen.chars[0] == 0 ? U' ' : seen.chars[0];
            // A blank (0, 20h, FFh) may go out as any blank.
            const bool same = shown == glyph || (term::blank_glyph(want.ch) && (shown == U' ' || shown == U'\u00A0'));
            if (!same || seen.width != 1) fail("wrong character", column, row, want, seen);
            if (!colour_matches(seen.bg, false, want.pen.bg, style)) fail("wrong background", column, row, want, seen);
            if (term::blank_glyph(want.ch)) continue;
            if (!colour_matches(seen.fg, seen.attrs.bold, want.pen.fg, style)) fail("wrong foreground", column, row, want, seen);
            if (static_cast<bool>(seen.attrs.blink) != want.pen.blink) fail("wrong blink", column, row, want, seen);
        }
    if (screen.cursor_visible() != (frame.cursor.shape != 0)) std::abort();
    if (frame.cursor.shape != 0) {
        const VTermPos pos = screen.cursor();
        if (pos.row != top + frame.cursor.y - 1 || pos.col != left + frame.cursor.x - 1) std::abort();
    }
}

// A colour the frame may hold at this depth, from two bytes.
std::uint32_t colour(ColourDepth depth, std::uint8_t a, std::uint8_t b, std::uint8_t c) {
    switch (depth) {
    case ColourDepth::direct: return std::uint32_t{a} << 16 | std::uint32_t{b} << 8 | c;
    case ColourDepth::indexed256: return 16 + a % 240;
    case ColourDepth::ansi16:
    case ColourDepth::palette: return a & 15;
    }
    return 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    const std::uint8_t settings = data[0];
    term::RenderStyle style;
    constexpr ColourDepth kDepths[] = {ColourDepth::direct, ColourDepth::indexed256, ColourDepth::ansi16,
                                       ColourDepth::palette};
    style.depth = kDepths[settings % 4];
    style.bold_brights = style.depth == ColourDepth::ansi16 && (settings & 0x10);
    style.charset = settings & 0x40 ? term::OutputCharset::cp437 : term::OutputCharset::utf8;
    style.linefeed_moves = !(settings & 0x80);
    term::Renderer renderer(style);
    renderer.set_repeat(settings & 0x20 ? (settings & 0x08 ? term::Repeat::ascii : term::Repeat::any) : term::Repeat::none);
    int columns = Frame::kColumns, rows = Frame::kRows;
    Screen screen(columns, rows, style.charset);

    Frame frame;
    for (term::FrameCell& cell : frame.cells) cell.pen = {colour(style.depth, 170, 170, 170), colour(style.depth, 0, 0, 0), false};
    std::string out;
    auto render = [&] {
        out.clear();
        renderer.render(frame, out);
        // RENDERER_FUZZ_DUMP=1 shows what each render sent, to replay a finding.
        static const bool dump = std::getenv("RENDERER_FUZZ_DUMP") != nullptr;
        if (dump) {
            for (unsigned char c : out) std::fprintf(stderr, c == 0x1B ? "\\e" : c < 0x20 || c >= 0x7F ? "\\x%02x" : "%c", c);
            std::fprintf(stderr, "\n--- end of render\n");
        }
        screen.feed(out);
        check(screen, frame, renderer);
    };

    for (std::size_t at = 1; at + 6 <= size; at += 6) {
        const std::uint8_t* op = data + at;
        const int cell = (op[1] | op[2] << 8) % (Frame::kColumns * Frame::kRows);
        switch (op[0] % 8) {
        case 0:  // a run of one character and pen
        case 1: {
            const term::Pen pen{colour(style.depth, op[4], op[5], op[3]),
                                colour(style.depth, op[5], op[3], op[4]),
                                kBlinkingCells && (op[0] & 0x80) != 0};
            const int run = 1 + op[0] / 8 % 16 * (op[0] & 8 ? 10 : 1);
            for (int i = cell; i < std::min<int>(cell + run, frame.cells.size()); ++i) frame.cells[i] = {op[3], pen};
            break;
        }
        case 2:  // characters only
            for (int i = 0; i < 3 && cell + i < static_cast<int>(frame.cells.size()); ++i) frame.cells[cell + i].ch = op[3 + i];
            break;
        case 3:  // the cursor
            frame.cursor = {1 + op[1] % Frame::kColumns, 1 + op[2] % Frame::kRows, op[3] % 3};
            break;
        case 4: {  // the terminal's size, as large or larger, or too small
            columns = op[1] & 1 ? 60 + op[2] % 60 : Frame::kColumns + op[2] % 40;
            rows = op[1] & 1 ? 15 + op[3] % 20 : Frame::kRows + op[3] % 15;
            screen.resize(columns, rows);
            renderer.resize(columns, rows);
            break;
        }
        case 5: {  // something else wrote text on the terminal
            std::string text;
            for (int i = 1; i < 6; ++i) text += op[i] % 16 == 0 ? '\n' : static_cast<char>(' ' + op[i] % 95);
            screen.feed(text);
            renderer.forget();
            break;
        }
        default:
            render();
        }
    }
    render();
    return 0;
}
