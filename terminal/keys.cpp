#include "terminal/keys.h"

#include <cassert>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <string_view>
#include <unordered_map>

#include "formats/cp437.h"
#include "pc/keyboard.h"

namespace term {
namespace {

constexpr std::uint8_t kEsc = 0x1B;

// Longest CSI or SS3 sequence kept; longer parameter runs are skipped to
// their final byte and dropped. Replies to queries fit well within it.
constexpr std::size_t kSequenceCap = 128;
// Longest OSC/DCS/APC string kept for on_reply; longer ones are dropped.
constexpr std::size_t kStringCap = 4096;

// The table indexed by sequence.
struct KeyIndex {
    std::unordered_map<std::string_view, const pc::KeyRow*> by_sequence;
    KeyIndex() {
        for (const pc::KeyRow& row : pc::key_table())
            for (const char* seq : row.sequences) {
                if (seq == nullptr) break;
                [[maybe_unused]] const bool fresh = by_sequence.emplace(seq, &row).second;
                assert(fresh && "sequence listed for two keys");
            }
    }
};

const KeyIndex& key_index() {
    static const KeyIndex index;
    return index;
}

const pc::KeyRow* find_sequence(std::string_view seq) {
    const auto& map = key_index().by_sequence;
    auto it = map.find(seq);
    return it == map.end() ? nullptr : it->second;
}

void emit(const pc::KeyRow& row, std::vector<std::uint8_t>& out) {
    out.insert(out.end(), row.key.codes, row.key.codes + row.key.size);
}

// Emits the key a table sequence stands for (Esc, Alt+Esc); they are always
// in the table.
void emit_sequence(std::string_view seq, std::vector<std::uint8_t>& out) {
    if (const pc::KeyRow* row = find_sequence(seq)) emit(*row, out);
}

bool is_final(std::uint8_t b) { return b >= 0x40 && b <= 0x7E; }
bool is_parameter(std::uint8_t b) { return b >= 0x30 && b <= 0x3F; }
bool is_intermediate(std::uint8_t b) { return b >= 0x20 && b <= 0x2F; }

// A CSI sequence that is no key but a terminal's answer to a query.
bool is_reply(std::string_view seq) {
    std::string_view params = seq.substr(2, seq.size() - 3);
    if (params.empty()) return false;
    char final = seq.back();
    if (std::string_view("ctRny").find(final) != std::string_view::npos) return true;
    return std::string_view("?>=").find(params.front()) != std::string_view::npos;
}

}  // namespace

KeyDecoder::KeyDecoder(InputCharset charset, LineEnding enter) : charset_(charset), enter_(enter) { key_index(); }

void KeyDecoder::feed(const std::uint8_t* data, std::size_t size, std::vector<std::uint8_t>& out) {
    for (std::size_t i = 0; i < size; ++i) step(data[i], out);
}

bool KeyDecoder::pending() const { return state_ != State::ground; }

void KeyDecoder::timeout(std::vector<std::uint8_t>& out) {
    switch (state_) {
    case State::ground:
        return;
    case State::esc:
        emit_sequence("\033", out);
        break;
    case State::esc_esc:
        emit_sequence("\033\033", out);
        break;
    case State::csi:
    case State::ss3:
    case State::string:
        if (seq_.size() == 2 && !overflow_) {
            resolve_introducer(out);
            return;
        }
        break;
    case State::string_esc:
        // Only the introducer, then ESC: two keys, e.g. Alt+P then Esc.
        if (seq_.size() == 2 && !overflow_) {
            resolve_introducer(out);
            emit_sequence("\033", out);
            return;
        }
        // A string ended by a bare ESC with nothing after it.
        if (seq_.size() > 2) {
            seq_ += '\033';
            finish_string();
            return;
        }
        break;
    case State::utf8:
    case State::linux_fkey:
    case State::mouse:
        break;
    }
    state_ = State::ground;
}

void KeyDecoder::append(std::uint8_t b, std::size_t cap) {
    if (seq_.size() < cap)
        seq_ += static_cast<char>(b);
    else
        overflow_ = true;
}

// One byte, read in the state the decoder is in. A byte that ends what was
// open without belonging to it is stepped again, from the state it left.
void KeyDecoder::step(std::uint8_t b, std::vector<std::uint8_t>& out) {
    switch (state_) {
    case State::ground: ground(b, out); break;
    case State::utf8: utf8_byte(b, out); break;
    case State::esc: esc_byte(b, out); break;
    case State::esc_esc: esc_esc_byte(b, out); break;
    case State::csi:
    case State::ss3: sequence_byte(b, out); break;
    case State::linux_fkey: linux_fkey_byte(b, out); break;
    case State::mouse: skip_mouse_byte(); break;
    case State::string: string_byte(b); break;
    case State::string_esc: string_esc_byte(b, out); break;
    }
}

// Read the lead byte and utf8_left_ continuation bytes short of the end.
void KeyDecoder::utf8_byte(std::uint8_t b, std::vector<std::uint8_t>& out) {
    if (b < utf8_low_ || b > utf8_high_) {
        // Bad or truncated character: drop it, b may start the next.
        state_ = State::ground;
        step(b, out);
        return;
    }
    utf8_value_ = (utf8_value_ << 6) | (b & 0x3F);
    utf8_low_ = 0x80;
    utf8_high_ = 0xBF;
    if (--utf8_left_ == 0) {
        state_ = State::ground;
        const int code = formats::typed_cp437(utf8_value_);
        if (code >= 0) out.push_back(static_cast<std::uint8_t>(code));
    }
}

// Read ESC; b decides between a sequence, an Alt key and Esc.
void KeyDecoder::esc_byte(std::uint8_t b, std::vector<std::uint8_t>& out) {
    if (b == '[' || b == 'O') {
        seq_ += static_cast<char>(b);
        state_ = b == '[' ? State::csi : State::ss3;
    } else if (b == ']' || b == 'P' || b == '_') {
        seq_ += static_cast<char>(b);
        state_ = State::string;
    } else if (b == kEsc) {
        state_ = State::esc_esc;
    } else {
        seq_ += static_cast<char>(b);
        state_ = State::ground;
        if (const pc::KeyRow* row = find_sequence(seq_)) {
            emit(*row, out);
        } else {
            emit_sequence("\033", out);
            step(b, out);
        }
    }
}

// Read ESC ESC: an Alt prefix before a key sequence, a lone Esc before
// a reply string, or Alt+Esc.
void KeyDecoder::esc_esc_byte(std::uint8_t b, std::vector<std::uint8_t>& out) {
    if (b == '[' || b == 'O') {
        alt_ = true;
        seq_ = "\033";
        seq_ += static_cast<char>(b);
        state_ = b == '[' ? State::csi : State::ss3;
    } else if (b == ']' || b == 'P' || b == '_') {
        emit_sequence("\033", out);
        seq_ = "\033";
        seq_ += static_cast<char>(b);
        state_ = State::string;
    } else {
        emit_sequence("\033\033", out);
        state_ = State::ground;
        step(b, out);
    }
}

// Read ESC [ and any parameter and intermediate bytes, or ESC O and
// any modifier digits.
void KeyDecoder::sequence_byte(std::uint8_t b, std::vector<std::uint8_t>& out) {
    if (state_ == State::csi && seq_.size() == 2 && b == '[') {
        seq_ += '[';
        state_ = State::linux_fkey;
    } else if (is_parameter(b) || (state_ == State::csi && is_intermediate(b))) {
        append(b, kSequenceCap);
    } else if (is_final(b)) {
        append(b, kSequenceCap + 1);
        finish_sequence(out);
    } else {
        abandon(out);
        step(b, out);
    }
}

// Read ESC [ [; one letter names the function key.
void KeyDecoder::linux_fkey_byte(std::uint8_t b, std::vector<std::uint8_t>& out) {
    if (is_final(b)) {
        seq_ += static_cast<char>(b);
        finish_sequence(out);
    } else {
        abandon(out);
        step(b, out);
    }
}

// Read ESC [ M and 3 - mouse_left_ bytes of button and position.
void KeyDecoder::skip_mouse_byte() {
    if (--mouse_left_ == 0) state_ = State::ground;
}

// Read ESC ] / ESC P / ESC _ and the text so far; BEL ends an OSC.
void KeyDecoder::string_byte(std::uint8_t b) {
    if (b == kEsc) {
        state_ = State::string_esc;
    } else if (b == 0x07 && seq_[1] == ']') {
        seq_ += static_cast<char>(b);
        finish_string();
    } else {
        append(b, kStringCap);
    }
}

// Read a string and an ESC: ESC \ ends it. Before anything else the
// ESC alone ended it (rxvt-unicode ends its answers so), and begins
// what follows: the next reply's ESC, or a key's sequence.
void KeyDecoder::string_esc_byte(std::uint8_t b, std::vector<std::uint8_t>& out) {
    if (b == '\\') {
        seq_ += "\033\\";
        finish_string();
    } else if (seq_.size() == 2) {
        abandon(out);
        begin_escape();
        step(b, out);
    } else {
        seq_ += '\033';
        finish_string();
        begin_escape();
        if (b != kEsc) step(b, out);
    }
}

void KeyDecoder::ground(std::uint8_t b, std::vector<std::uint8_t>& out) {
    bool after_cr = paste_cr_;
    paste_cr_ = false;
    const bool network = enter_ == LineEnding::network;
    const bool enter_open = network_cr_;
    network_cr_ = network && b == '\r';
    if (enter_open && (b == 0 || b == '\n')) return;  // the rest of a CR NUL or CR LF
    if (network && b == '\n' && !paste_) {
        out.push_back(13);
        return;
    }
    if (b == kEsc) {
        begin_escape();
    } else if (b < 0x20 || b == 0x7F) {
        if (paste_ && b == '\n') {
            if (!after_cr) out.push_back(13);
        } else {
            control(b, out);
            paste_cr_ = paste_ && b == '\r';
        }
    } else if (b < 0x80 || charset_ == InputCharset::cp437) {
        out.push_back(b);
    } else {
        start_utf8(b);
    }
}

void KeyDecoder::begin_escape() {
    seq_ = "\033";
    alt_ = false;
    overflow_ = false;
    state_ = State::esc;
}

void KeyDecoder::control(std::uint8_t b, std::vector<std::uint8_t>& out) {
    if (b == 0) {
        out.push_back(0);
        out.push_back(3);
        return;
    }
    char text[1] = {static_cast<char>(b)};
    if (const pc::KeyRow* row = find_sequence(std::string_view(text, 1)))
        emit(*row, out);
    else
        out.push_back(b);
}

void KeyDecoder::start_utf8(std::uint8_t b) {
    // The lead byte fixes the length and the range of the first continuation
    // byte, which rules out overlong forms, surrogates and values past 10FFFFh.
    utf8_low_ = 0x80;
    utf8_high_ = 0xBF;
    if (b >= 0xC2 && b <= 0xDF) {
        utf8_left_ = 1;
        utf8_value_ = b & 0x1F;
    } else if (b >= 0xE0 && b <= 0xEF) {
        utf8_left_ = 2;
        utf8_value_ = b & 0x0F;
        if (b == 0xE0) utf8_low_ = 0xA0;
        if (b == 0xED) utf8_high_ = 0x9F;
    } else if (b >= 0xF0 && b <= 0xF4) {
        utf8_left_ = 3;
        utf8_value_ = b & 0x07;
        if (b == 0xF0) utf8_low_ = 0x90;
        if (b == 0xF4) utf8_high_ = 0x8F;
    } else {
        return;  // a stray continuation byte or a byte UTF-8 never uses
    }
    state_ = State::utf8;
}

// Read a whole CSI or SS3 sequence (seq_, after an Alt prefix if alt_).
void KeyDecoder::finish_sequence(std::vector<std::uint8_t>& out) {
    state_ = State::ground;
    if (overflow_) return;

    if (!alt_) {
        if (const pc::KeyRow* row = find_sequence(seq_)) {
            emit(*row, out);
            return;
        }
    } else if (const pc::KeyRow* row = find_sequence("\033" + seq_)) {
        emit(*row, out);
        return;
    } else if (const pc::KeyRow* key = find_sequence(seq_)) {
        const pc::KeyRow* with_alt = pc::key_named(std::string("Alt+") + key->name);
        emit(with_alt ? *with_alt : *key, out);
        return;
    }

    if (seq_[1] != '[' || seq_[2] == '[') return;  // SS3 or Linux console key
    bool paste_start = seq_ == "\033[200~";
    bool paste_end = seq_ == "\033[201~";
    bool mouse = seq_ == "\033[M";
    bool reply = is_reply(seq_);
    if (!paste_start && !paste_end && !mouse && !reply) return;  // no DOS key

    // Terminals send these without an Alt prefix: an ESC before one was Esc.
    if (alt_) emit_sequence("\033", out);
    if (paste_start || paste_end) {
        paste_ = paste_start;
        paste_cr_ = false;
    } else if (mouse) {
        mouse_left_ = 3;
        state_ = State::mouse;
    } else if (on_reply) {
        on_reply(seq_);
    }
}

// Read a whole OSC, DCS or APC string.
void KeyDecoder::finish_string() {
    state_ = State::ground;
    if (!overflow_ && on_reply) on_reply(seq_);
}

// Read ESC (or ESC ESC) and one char that began a sequence, and no more will
// come: an Alt key when DOS has one, else the ESC and the char as typed.
void KeyDecoder::resolve_introducer(std::vector<std::uint8_t>& out) {
    std::uint8_t ch = static_cast<std::uint8_t>(seq_[1]);
    state_ = State::ground;
    if (alt_) {
        emit_sequence("\033\033", out);
    } else if (const pc::KeyRow* row = find_sequence(seq_)) {
        emit(*row, out);
        return;
    } else {
        emit_sequence("\033", out);
    }
    ground(ch, out);
}

// The sequence being read is cut short by a byte that cannot continue it.
// A bare introducer resolves as if no more had come; a partial sequence is
// dropped.
void KeyDecoder::abandon(std::vector<std::uint8_t>& out) {
    if (seq_.size() == 2 && !overflow_) resolve_introducer(out);
    state_ = State::ground;
}

int escape_delay_ms() {
    // Like ncurses: a whole non-negative number in C notation (strtol base 0).
    if (const char* text = std::getenv("ESCDELAY")) {
        char* end = nullptr;
        errno = 0;
        long value = std::strtol(text, &end, 0);
        if (end != text && *end == '\0' && errno == 0 && value >= 0 && value <= INT_MAX)
            return static_cast<int>(value);
    }
    return 25;
}

}  // namespace term
