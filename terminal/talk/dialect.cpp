#include "terminal/talk/dialect.h"

#include <algorithm>
#include <vector>

namespace term {
namespace {

// The numbers of "n;n;...": nullopt when anything else is in there.
std::optional<std::vector<int>> numbers(const std::string& text) {
    std::vector<int> out;
    int value = 0;
    bool any = false;
    for (char c : text) {
        if (c >= '0' && c <= '9') {
            value = value > 100000 ? value : value * 10 + (c - '0');
            any = true;
        } else if (c == ';') {
            out.push_back(any ? value : 0);
            value = 0;
            any = false;
        } else {
            return std::nullopt;
        }
    }
    out.push_back(any ? value : 0);
    return out;
}

// The letters of "CTerm", as CTerm gives them in its answer.
const std::vector<int> kCtermName = {67, 84, 101, 114, 109};

}  // namespace

std::optional<DoorTerminal> identify_door_terminal(const std::string& reply) {
    if (reply.size() < 4 || reply.compare(0, 2, "\x1b[") != 0 || reply.back() != 'c') return std::nullopt;
    const char marker = reply[2];
    const auto p = numbers(reply.substr(3, reply.size() - 4));
    if (!p) return std::nullopt;
    if (marker == '=' && p->size() >= kCtermName.size() &&
        std::equal(kCtermName.begin(), kCtermName.end(), p->begin())) {
        // Its manual lists all four; it has no alternate screen, which a
        // door never uses anyway.
        return DoorTerminal{"CTerm", {true, true, true, true}};
    }
    if (marker == '?') {
        // A VT100 or later: autowrap and the cursor's visibility are modes
        // it has (a VT100 ignores the cursor one, which does no harm).
        return DoorTerminal{"VT", {true, true, false, false}};
    }
    return std::nullopt;
}

std::optional<bool> cterm_sets_palette(const std::string& reply) {
    if (reply.size() < 5 || reply.compare(0, 3, "\x1b[<") != 0 || reply.back() != 'c') return std::nullopt;
    const auto p = numbers(reply.substr(3, reply.size() - 4));
    if (!p || p->empty() || p->front() != 0) return std::nullopt;
    return std::find(p->begin() + 1, p->end(), 3) != p->end();
}

std::string door_enter_sequence(const DoorExtras& extras) {
    std::string s;
    if (extras.wrap_off) s += "\x1b[?7l";
    if (extras.bracketed_paste) s += "\x1b[?2004h";
    return s;
}

std::string door_leave_sequence(const DoorExtras& extras) {
    std::string s = "\x1b[0m";
    if (extras.bracketed_paste) s += "\x1b[?2004l";
    if (extras.wrap_off) s += "\x1b[?7h";
    if (extras.hide_cursor) s += "\x1b[?25h";
    return s + "\x1b[2J\x1b[H";
}

}  // namespace term
