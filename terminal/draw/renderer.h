// Turns frames into what a terminal needs to show them: it keeps what the
// terminal shows and sends only the cells that differ. The 80 x 25 screen
// sits centred on black in a larger terminal. One of 24 rows, the most
// common default, shows rows 1-24 of a screen whose 25th row is blank (black
// spaces), and loses nothing; a smaller terminal, or one of 24 rows while
// the 25th row holds something, gets a notice of the size needed instead.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "terminal/draw/fade_template.h"
#include "terminal/draw/frame.h"
#include "terminal/draw/paint_order.h"
#include "terminal/draw/writer.h"

namespace term {

class Renderer {
public:
    explicit Renderer(const RenderStyle& style);

    // The terminal's size; what it shows is then unknown.
    void resize(int columns, int rows);
    // The terminal's content, pen and cursor are unknown (after a resize,
    // a resume, or anything else that may have drawn on it).
    void forget();
    // What REP (CSI n b) repeats on this terminal.
    void set_repeat(Repeat repeat) { repeat_ = repeat; }
    // The terminal takes other sequences from now on; what it shows is
    // then unknown.
    void set_dialect(const Dialect& dialect);
    // Frames come in another colour depth from now on.
    void set_depth(ColourDepth depth);

    const RenderStyle& style() const { return style_; }
    int columns() const { return columns_; }
    int rows() const { return rows_; }
    // The last frame rendered was shown, not the notice (before the first:
    // whether one with a blank 25th row would be).
    bool fits() const { return fits_; }

    // Appends the bytes that make the terminal show frame. While the
    // terminal is too small for it, the notice instead (once).
    void render(const Frame& frame, std::string& out);
    // A fade step of the text last rendered, from the template of the step
    // before (terminal/draw/fade_template.h): true, and its bytes appended
    // (the same render() would append), where the template holds for it;
    // false, and nothing appended, where the frame must be rendered.
    bool render_colours(const ColourStep& step, std::string& out);

private:
    enum class Order { reading, by_pen };

    void paint_margins(std::string& out);
    void render_notice(std::string& out);
    // Paints the cells still to do in one order and leaves the cursor where
    // the frame rests it.
    // slots, when given, gets where each colour's numbers went.
    void paint(const Frame& frame, Order order, std::string& out, std::vector<ColourSlot>* slots);
    // Whether the step of frame is kept as a template: 24-bit or 256
    // colours on a terminal of the whole screen, the same text as shown.
    bool keeps_template(const Frame& frame) const;
    // shown_ told again what the terminal shows after steps drawn from the
    // template: its text in the colours filled in last.
    void show_template_colours();
    void paint_row(Writer& w, const Frame& frame, int row, const Pen* group);
    bool is_todo(int row, int column) const { return todo_[2 * row + (column >> 6)] >> (column & 63) & 1; }
    // The first column from column on with a cell to paint, or kColumns.
    int next_todo(int row, int column) const;

    RenderStyle style_;
    int columns_ = Frame::kColumns, rows_ = Frame::kRows;
    int left_ = 0, top_ = 0;  // where the screen's top left cell is
    Repeat repeat_ = Repeat::none;

    bool known_ = false;  // shown_ holds what the terminal shows
    std::uint64_t shown_serial_ = 0;  // the serial of the frame shown_ came from, 0 none
    bool notice_shown_ = false;
    bool fits_ = true;
    std::array<FrameCell, Frame::kColumns * Frame::kRows> shown_{};
    // The cells still to paint: bit c % 64 of word 2 * row + c / 64 for
    // column c.
    std::array<std::uint64_t, 2 * Frame::kRows> todo_{};
    std::vector<std::uint16_t> changed_;  // the cells of todo_, in reading order
    PaintOrder order_;
    WriterState state_;
    int cursor_visible_ = -1;  // -1 unknown, 0 hidden, 1 shown

    // The text (a FrameSource's number, 0 none) and the text colours shown.
    std::uint64_t shown_text_ = 0;
    TextColours shown_colours_{};
    FadeTemplate template_;
    FadeTemplate::Notes notes_;  // working space, kept between frames
    bool drawn_from_template_ = false;  // since shown_ was last told
};

}  // namespace term
