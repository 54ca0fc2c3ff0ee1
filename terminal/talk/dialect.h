// Which escape sequences the terminal is sent. Normally xterm's: the
// alternate screen, private modes, start-up probes. A door (a bulletin
// board's caller, --charset cp437) gets only the set every BBS terminal and
// ANSI.SYS share:
//
//   CSI row;col H     cursor position      CSI n A/B/C/D  cursor moves
//   CSI s / CSI u     save / restore       CSI 2 J, CSI K erase
//   CSI ... m         SGR 0, 1, 5, 7, 30-37, 40-47
//   CSI 6 n           cursor position report
//
// plus CR, LF, BS and BEL, and what the terminal names itself as taking in
// its answer to one device-attributes question (CSI c). In that set the
// terminal wraps: writing the last column of the last row may scroll the
// screen, so that cell is never written while wrap may be on.
#pragma once

#include <optional>
#include <string>

#include "terminal/draw/style.h"

namespace term {

// A terminal as its answer to CSI c names it.
struct DoorTerminal {
    const char* name;
    DoorExtras extras;
};

// The one question a door asks, at the start (terminal/talk/conversation.h);
// silence means the common set.
inline constexpr char kDoorQuestion[] = "\x1b[c";

// What an answer to CSI c names; nullopt when the reply is no such answer.
// SyncTERM's CTerm answers CSI = 67;84;101;114;109;<revision> c (the codes
// of "CTerm"); a VT-style terminal CSI ? <class>;<features> c.
std::optional<DoorTerminal> identify_door_terminal(const std::string& reply);

// Asked of a terminal that named itself CTerm: its capabilities, answered
// CSI < 0 ; <capability> ; ... c. Capability 3: its palette entries can be
// set with OSC 4 (and reset with OSC 104).
inline constexpr char kCtermCapabilityQuestion[] = "\x1b[<0c";

// From such an answer, whether it names capability 3; nullopt when the
// reply is no such answer.
std::optional<bool> cterm_sets_palette(const std::string& reply);

// What a door sends on taking the terminal with these extras (nothing for
// the common set), and on giving it back: each thing it set, undone, then a
// clear screen in the terminal's own colours.
std::string door_enter_sequence(const DoorExtras& extras);
std::string door_leave_sequence(const DoorExtras& extras);

}  // namespace term
