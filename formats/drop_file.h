// A bulletin board's drop file: what the board tells a door about its
// caller. Three layouts are read, each told by the file's name (any case)
// and else by its content:
//
//   DOOR32.SYS     11 lines: comm type (0 local, 1 serial, 2 telnet), comm
//                  or socket handle, baud, board software, user record
//                  number, real name, alias, security level, minutes left,
//                  emulation (0 ASCII, 1 ANSI, 2 Avatar, 3 RIP, 4 Max
//                  Graphics), node
//   DOOR.SYS       the GAP layout, 20 lines at least: "COMn:", baud,
//                  parity, node, ..., line 10 real name, 11 location, 18
//                  seconds left, 19 minutes left, 20 graphics ("GR" ANSI,
//                  "NG" plain, "7E" 7-bit), ..., 26 user record number, 36
//                  alias (where the board writes that many lines)
//   DORINFOn.DEF   13 lines at least: board name, sysop first and last
//                  name, "COMn", baud, networked, user first and last name,
//                  location, graphics (0 plain, 1 ANSI, 2 Avatar), security
//                  level, minutes left; the node is the n of its name
//
// Lines end in CR LF or LF. The file is a board's, written from what its
// callers typed: it is read bounded (size, line length) and every number
// used must be in its range, or the file is refused whole.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace formats {

enum class DropKind { door32, door_sys, dorinfo };

// The longest drop file read, and the longest line in it.
inline constexpr std::size_t kDropFileMaxBytes = 16 * 1024;
inline constexpr std::size_t kDropLineMaxBytes = 255;

struct DropFile {
    DropKind kind = DropKind::door32;
    bool ansi = true;              // the caller's terminal takes ANSI sequences
    long long seconds_left = 0;    // the caller's time left on the board
    int node = 0;                  // 0: not told
    std::string user_id;           // the board's record number, digits only; empty: not told
    std::string alias;             // as the board wrote it (escape it before showing it)
    // DOOR32.SYS: 2 with a socket handle, the caller's connection.
    int comm_type = 0;
    int socket_handle = -1;
};

// The kind a file name says (DOOR32.SYS, DOOR.SYS, DORINFO*.DEF in any
// case, any folder), if any.
std::optional<DropKind> drop_kind_of_name(std::string_view path);

// Reads the drop file's text; name is its path, for its kind. On failure
// nullopt with a one-line reason in error.
std::optional<DropFile> parse_drop_file(std::string_view name, std::string_view text, std::string& error);

}  // namespace formats
