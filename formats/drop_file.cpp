/*
 * Turns the text of a board's drop file into a DropFile, or refuses it with a one-line reason.
 * parse_drop_file checks the size, splits the text into views, settles the kind by name and then
 * by content, and hands a Reader to the one function that knows that layout. The views point into
 * the caller's text and the Reader refers to the line list and the error string, so all of these
 * must outlive it; the strings in the DropFile are copies. Each layout function checks its
 * required lines before it fills in a field.
 */
#include "formats/drop_file.h"

#include <algorithm>
#include <cctype>
#include <vector>

namespace formats {
namespace {

// Bounds of the numbers used: a day of minutes many times over is more than
// any board gives, a node or record number fits 16 bits on every board.
constexpr long long kMaxMinutes = 100'000;
// Derived from the minute bound so that the two times of a DOOR.SYS share one limit: 100,000
// minutes are 6,000,000 seconds.
constexpr long long kMaxSeconds = kMaxMinutes * 60;
constexpr long long kMaxNode = 65'535;
constexpr long long kMaxHandle = 1'023;  // a descriptor a door is handed
constexpr std::size_t kMaxUserId = 10;

std::string lower(std::string_view s) {
    std::string out(s);
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

std::string_view trimmed(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

// The lines, without their CR LF or LF; false with error set for a line
// over the bound or a NUL, which no board writes.
bool split_lines(std::string_view text, std::vector<std::string_view>& lines, std::string& error) {
    // Blank lines are kept, since the layouts find their values by line number, while a final line
    // end adds no empty line: "a", a blank line and "b", each ended by LF, give three lines.
    while (!text.empty()) {
        std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        // The CR is already gone here, so a line of exactly 255 characters passes with either line
        // ending.
        if (line.size() > kDropLineMaxBytes) {
            error = "line " + std::to_string(lines.size() + 1) + " is longer than " +
                    std::to_string(kDropLineMaxBytes) + " characters";
            return false;
        }
        if (line.find('\0') != std::string_view::npos) {
            error = "line " + std::to_string(lines.size() + 1) + " holds a NUL byte";
            return false;
        }
        lines.push_back(line);
    }
    return true;
}

// Gives the layouts their lines by 1-based number, trimmed, and leaves the reason for a refusal in
// the caller's error string.
class Reader {
public:
    Reader(const std::vector<std::string_view>& lines, std::string& error) : lines_(lines), error_(error) {}

    bool has(std::size_t line) const { return line <= lines_.size(); }
    std::string_view text(std::size_t line) const { return has(line) ? trimmed(lines_[line - 1]) : ""; }

    // Line `line` (1-based) as a number from low to high.
    std::optional<long long> number(std::size_t line, long long low, long long high, const char* what) {
        const std::string_view t = text(line);
        long long value = 0;
        // Twelve characters at most keep the value far inside a long long, so the loop needs no
        // overflow check.
        bool sound = !t.empty() && t.size() <= 12;
        for (std::size_t i = 0; sound && i < t.size(); ++i) {
            // A leading minus is skipped only when something follows it, so "-" alone fails the
            // digit test; "-5" becomes -5 and then meets the range check.
            if (i == 0 && t[i] == '-' && t.size() > 1) continue;
            sound = std::isdigit(static_cast<unsigned char>(t[i]));
            if (sound) value = value * 10 + (t[i] - '0');
        }
        if (sound && t[0] == '-') value = -value;
        if (!sound || value < low || value > high) {
            error_ = "line " + std::to_string(line) + " (" + what + ") must be a number from " +
                     std::to_string(low) + " to " + std::to_string(high);
            return std::nullopt;
        }
        return value;
    }

    // A record number as the log may show it: digits, or nothing.
    std::string user_id(std::size_t line) const {
        const std::string_view t = text(line);
        // An unusable record number gives an empty string and not a refusal, unlike number():
        // "12345678901" (11 digits) or "12a" simply counts as not told.
        if (t.empty() || t.size() > kMaxUserId) return "";
        for (char c : t)
            if (!std::isdigit(static_cast<unsigned char>(c))) return "";
        return std::string(t);
    }

    bool fail(const std::string& why) {
        error_ = why;
        return false;
    }

private:
    const std::vector<std::string_view>& lines_;
    std::string& error_;
};

// "COM0:" .. "COM99:" (DOOR.SYS) or "COM0" .. (DORINFO, its colon left out).
bool com_port(std::string_view t, bool colon) {
    const std::string l = lower(trimmed(t));
    if (l.size() < 4 || l.compare(0, 3, "com") != 0) return false;
    std::size_t end = l.size();
    if (colon) {
        if (l.back() != ':') return false;
        --end;
    }
    // end is the index just past the last digit: "COM0:" gives 4 and "COM99:" gives 5, while
    // "COM:" gives 3 (no digit) and "COM100:" gives 6, both refused.
    if (end == 3 || end > 5) return false;
    for (std::size_t i = 3; i < end; ++i)
        if (!std::isdigit(static_cast<unsigned char>(l[i]))) return false;
    return true;
}

bool read_door32(Reader& r, DropFile& d) {
    if (!r.has(11)) return r.fail("a DOOR32.SYS has 11 lines");
    // Each number is read only if the one before it was good, so error names the first bad line
    // and the single test of node covers all five.
    const auto comm = r.number(1, 0, 2, "comm type");
    // With comm type 2 the handle is held to the descriptor bound; for the other types it need
    // only be a number of up to nine digits, and -1 is stored in its place.
    const auto handle = comm ? r.number(2, 0, *comm == 2 ? kMaxHandle : 999'999'999, "comm handle") : std::nullopt;
    const auto minutes = handle ? r.number(9, 0, kMaxMinutes, "minutes left") : std::nullopt;
    const auto emulation = minutes ? r.number(10, 0, 4, "emulation") : std::nullopt;
    const auto node = emulation ? r.number(11, 0, kMaxNode, "node") : std::nullopt;
    if (!node) return false;
    d.comm_type = static_cast<int>(*comm);
    d.socket_handle = *comm == 2 ? static_cast<int>(*handle) : -1;
    d.seconds_left = *minutes * 60;
    d.ansi = *emulation != 0;  // Avatar, RIP and Max Graphics terminals all take ANSI
    d.node = static_cast<int>(*node);
    d.user_id = r.user_id(5);
    d.alias = std::string(r.text(7));
    return true;
}

bool read_door_sys(Reader& r, DropFile& d) {
    if (!r.has(20)) return r.fail("a DOOR.SYS has 20 lines at least");
    if (!com_port(r.text(1), true)) return r.fail("line 1 of a DOOR.SYS names the port, COM0: to COM99:");
    const auto node = r.number(4, 0, kMaxNode, "node");
    const auto seconds = node ? r.number(18, 0, kMaxSeconds, "seconds left") : std::nullopt;
    const auto minutes = seconds ? r.number(19, 0, kMaxMinutes, "minutes left") : std::nullopt;
    if (!minutes) return false;
    const std::string graphics = lower(r.text(20));
    if (graphics != "gr" && graphics != "ng" && graphics != "7e")
        return r.fail("line 20 of a DOOR.SYS (graphics) must be GR, NG or 7E");
    d.node = static_cast<int>(*node);
    // Boards keep the two in step; where they differ the smaller holds.
    d.seconds_left = std::min(*seconds, *minutes * 60);
    d.ansi = graphics == "gr";
    d.user_id = r.user_id(26);
    d.alias = std::string(r.text(36));
    return true;
}

// The node is the digits between DORINFO and .DEF ("DORINFO1.DEF": 1).
int dorinfo_node(std::string_view name) {
    const std::size_t slash = name.rfind('/');
    const std::string base = lower(slash == std::string_view::npos ? name : name.substr(slash + 1));
    // Twelve is the length of the shortest name with a digit in it; "dorinfo.def" has 11 and gives
    // node 0, though drop_kind_of_name accepts it.
    if (base.size() < 12 || base.compare(0, 7, "dorinfo") != 0) return 0;
    // The 11 taken off are "dorinfo" (7) and ".def" (4): "dorinfo12.def" has 13 characters, which
    // leaves the 2 of "12".
    const std::string digits = base.substr(7, base.size() - 11);
    if (digits.empty() || digits.size() > 3) return 0;
    int node = 0;
    for (char c : digits) {
        if (!std::isdigit(static_cast<unsigned char>(c))) return 0;
        node = node * 10 + (c - '0');
    }
    return node;
}

bool read_dorinfo(std::string_view name, Reader& r, DropFile& d) {
    if (!r.has(12)) return r.fail("a DORINFO1.DEF has 12 lines at least");
    if (!com_port(r.text(4), false)) return r.fail("line 4 of a DORINFO1.DEF names the port, COM0 to COM99");
    const auto graphics = r.number(10, 0, 2, "graphics");
    const auto minutes = graphics ? r.number(12, 0, kMaxMinutes, "minutes left") : std::nullopt;
    if (!minutes) return false;
    d.ansi = *graphics != 0;
    d.seconds_left = *minutes * 60;
    d.node = dorinfo_node(name);
    return true;
}

// The kind the content looks like, where the name says none.
std::optional<DropKind> kind_of_content(const std::vector<std::string_view>& lines) {
    if (lines.empty()) return std::nullopt;
    if (com_port(lines[0], true)) return DropKind::door_sys;
    if (lines.size() >= 4 && com_port(lines[3], false)) return DropKind::dorinfo;
    const std::string_view first = trimmed(lines[0]);
    if (lines.size() >= 11 && first.size() == 1 && first[0] >= '0' && first[0] <= '2') return DropKind::door32;
    return std::nullopt;
}

}  // namespace

std::optional<DropKind> drop_kind_of_name(std::string_view path) {
    const std::size_t slash = path.rfind('/');
    const std::string base = lower(slash == std::string_view::npos ? path : path.substr(slash + 1));
    if (base == "door32.sys") return DropKind::door32;
    if (base == "door.sys") return DropKind::door_sys;
    if (base.size() >= 11 && base.compare(0, 7, "dorinfo") == 0 && base.compare(base.size() - 4, 4, ".def") == 0)
        return DropKind::dorinfo;
    return std::nullopt;
}

std::optional<DropFile> parse_drop_file(std::string_view name, std::string_view text, std::string& error) {
    if (text.size() > kDropFileMaxBytes) {
        error = "longer than any drop file (" + std::to_string(kDropFileMaxBytes) + " bytes)";
        return std::nullopt;
    }
    std::vector<std::string_view> lines;
    if (!split_lines(text, lines, error)) return std::nullopt;
    // A known name wins over the content, so a DOOR32.SYS text saved as DOOR.SYS is refused by
    // read_door_sys and not read by the other layout.
    const std::optional<DropKind> kind = drop_kind_of_name(name) ? drop_kind_of_name(name) : kind_of_content(lines);
    if (!kind) {
        error = "neither a DOOR32.SYS, a DOOR.SYS nor a DORINFO1.DEF";
        return std::nullopt;
    }
    DropFile d;
    d.kind = *kind;
    Reader r(lines, error);
    bool ok = false;
    switch (*kind) {
    case DropKind::door32: ok = read_door32(r, d); break;
    case DropKind::door_sys: ok = read_door_sys(r, d); break;
    case DropKind::dorinfo: ok = read_dorinfo(name, r, d); break;
    }
    if (!ok) return std::nullopt;
    return d;
}

}  // namespace formats
