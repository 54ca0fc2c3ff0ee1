// Turns the bytes a terminal sends into the key codes DOS getch() returns.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "terminal/draw/style.h"

namespace term {

// Decodes terminal input into DOS key codes: one byte per code getch()
// returns, an extended key as 0 then its BIOS scan code. Escape sequences
// may arrive split across reads; whatever cannot be decided yet is held until
// more bytes come or the host calls timeout().
//
// Choices where the terminal and DOS disagree:
// - 7Fh and 08h are both Backspace (8); 0Ah is Ctrl+Enter (10).
// - 00h (Ctrl+Space, Ctrl+@) is delivered as 0,3, what DOS gives for Ctrl+2.
// - Sequences with no DOS code (unknown keys, modifier combinations DOS
//   lacks, mouse reports, focus events) are dropped whole.
// - Inside a bracketed paste a newline (LF or CR LF) is Enter (13).
// - A UTF-8 character whose code page 437 form is a control code (the
//   glyphs of 01h-1Fh and 7Fh: a note, an arrow) is dropped; text is never
//   a control key.
// - ESC ], ESC P and ESC _ open a reply string that runs to its terminator:
//   ST, BEL for OSC, or an ESC not followed by \ (rxvt-unicode's answers end
//   with a bare ESC). ESC P alone until the ESC delay is Alt+P.
// - ESC ESC before a key sequence is an Alt prefix; before anything else it
//   is Alt+Esc (0,1).
class KeyDecoder {
public:
    explicit KeyDecoder(InputCharset charset = InputCharset::utf8, LineEnding enter = LineEnding::terminal);

    // Feeds bytes read from the terminal; complete keys are appended to out.
    void feed(const std::uint8_t* data, std::size_t size, std::vector<std::uint8_t>& out);

    // True while bytes are held back: a lone ESC that may start a sequence, a
    // partial sequence, or a partial UTF-8 character.
    bool pending() const;

    // The ESC delay passed with no more input: resolves what is held. A lone
    // ESC is Esc (27); ESC and a char is Alt+char when DOS has that key, else
    // ESC and the char; an incomplete sequence or character is dropped.
    void timeout(std::vector<std::uint8_t>& out);

    // Receives terminal replies to queries, the whole raw sequence: CSI
    // reports ending in c, t, R, n or y (device attributes, window size,
    // cursor position, status, mode reports) or with a ?, > or = marker, and
    // OSC, DCS and APC strings. They are never delivered as keys. A report
    // that is also a key (ESC[1;2R is Shift+F3) is taken as the key.
    std::function<void(const std::string&)> on_reply;

private:
    enum class State : std::uint8_t {
        ground,      // between keys
        utf8,        // inside a UTF-8 character
        esc,         // read ESC
        esc_esc,     // read ESC ESC
        csi,         // read ESC [ and parameters
        linux_fkey,  // read ESC [ [
        ss3,         // read ESC O and parameters
        mouse,       // read ESC [ M, skipping the three report bytes
        string,      // read ESC ] / ESC P / ESC _ and text
        string_esc,  // read a string and an ESC inside it
    };

    // One byte, by the state it comes in: a step for each.
    void step(std::uint8_t b, std::vector<std::uint8_t>& out);
    void ground(std::uint8_t b, std::vector<std::uint8_t>& out);
    void utf8_byte(std::uint8_t b, std::vector<std::uint8_t>& out);
    void esc_byte(std::uint8_t b, std::vector<std::uint8_t>& out);
    void esc_esc_byte(std::uint8_t b, std::vector<std::uint8_t>& out);
    void sequence_byte(std::uint8_t b, std::vector<std::uint8_t>& out);  // csi and ss3
    void linux_fkey_byte(std::uint8_t b, std::vector<std::uint8_t>& out);
    void skip_mouse_byte();
    void string_byte(std::uint8_t b);
    void string_esc_byte(std::uint8_t b, std::vector<std::uint8_t>& out);
    void begin_escape();
    void control(std::uint8_t b, std::vector<std::uint8_t>& out);
    void start_utf8(std::uint8_t b);
    void finish_sequence(std::vector<std::uint8_t>& out);
    void finish_string();
    void resolve_introducer(std::vector<std::uint8_t>& out);
    void abandon(std::vector<std::uint8_t>& out);
    void append(std::uint8_t b, std::size_t cap);

    InputCharset charset_;
    LineEnding enter_;
    State state_ = State::ground;
    std::string seq_;          // raw bytes of the sequence being read, from its ESC
    bool alt_ = false;         // an extra ESC came before seq_ (Alt prefix)
    bool overflow_ = false;    // seq_ hit its length cap; the sequence will be dropped
    char32_t utf8_value_ = 0;
    int utf8_left_ = 0;        // continuation bytes still to come
    std::uint8_t utf8_low_ = 0, utf8_high_ = 0;  // range of the next continuation byte
    int mouse_left_ = 0;
    bool paste_ = false;       // between bracketed paste markers
    bool paste_cr_ = false;    // the last pasted byte was CR
    bool network_cr_ = false;  // the last byte was a CR, with network line endings
};

// The ESC delay in milliseconds: the ESCDELAY environment variable when it
// holds a number (as ncurses reads it), else 25.
int escape_delay_ms();

}  // namespace term
