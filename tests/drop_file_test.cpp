// Drop files as boards write them, and as a hostile one might: the kind
// told by name or content, CR LF or LF lines, every number used checked.
#include "formats/drop_file.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using formats::DropKind;

// Puts end after every line, the last included, so {"2", "5"} becomes "2\r\n5\r\n"; passing "\n"
// gives the LF form, and an empty list gives an empty string.
std::string lines(const std::vector<std::string>& each, const char* end = "\r\n") {
    std::string out;
    for (const std::string& line : each) out += line + end;
    return out;
}

// ENiGMA's DOOR32.SYS for a telnet caller: comm type 2 and its socket.
const std::vector<std::string> kDoor32 = {"2", "5", "38400", "ENiGMA 1/2 v0.0.14", "7", "Scripted Caller",
                                          "scripted", "20", "546", "1", "1"};

// A 52-line DOOR.SYS (the GAP layout), as PCBoard-style boards write it.
std::vector<std::string> door_sys() {
    // All 52 lines exist from the start, so those the table below leaves out are sent as empty
    // lines and the later ones keep their places.
    std::vector<std::string> d(52, "");
    const std::vector<std::pair<int, std::string>> set = {
        {1, "COM0:"}, {2, "38400"}, {3, "8"}, {4, "3"}, {5, "38400"}, {6, "Y"}, {7, "N"}, {8, "Y"}, {9, "Y"},
        {10, "Scripted Caller"}, {11, "Reykjavik, IS"}, {12, "000-000-0000"}, {13, "000-000-0000"},
        {14, "secret"}, {15, "20"}, {16, "4"}, {17, "01/02/27"}, {18, "32760"}, {19, "546"}, {20, "GR"},
        {21, "25"}, {22, "N"}, {26, "12"}, {36, "scripted"}};
    for (const auto& [line, text] : set) d[static_cast<std::size_t>(line - 1)] = text;
    return d;
}

const std::vector<std::string> kDorinfo = {"Test Board", "Sys", "Op", "COM0", "38400 BAUD,N,8,1", "0", "Scripted",
                                           "Caller", "Reykjavik", "1", "20", "90", "-1"};

TEST(DropFile, AsBoardsWriteThem) {
    struct Case {
        const char* name;
        std::string path, text;
        DropKind kind;
        bool ansi;
        // DOOR32.SYS and DORINFO give minutes, hence the products with 60 in the table; DOOR.SYS
        // gives seconds, compared as they stand.
        long long seconds;
        int node;
        // Empty where the file gives none, as for DORINFO.
        const char* user, *alias;
        int socket;
    };
    std::vector<std::string> ng = door_sys();
    ng[19] = "NG";
    std::vector<std::string> plain32 = kDoor32;
    plain32[9] = "0";
    std::vector<std::string> short_door_sys = door_sys();
    short_door_sys.resize(20);
    // The paths differ in folder and letter case on purpose, since neither may keep a name from
    // being recognised.
    const std::vector<Case> cases = {
        {"door32", "/run/node1/DOOR32.SYS", lines(kDoor32), DropKind::door32, true, 546 * 60, 1, "7", "scripted", 5},
        {"door32 lower case, LF", "door32.sys", lines(kDoor32, "\n"), DropKind::door32, true, 546 * 60, 1, "7", "scripted", 5},
        {"door32 plain", "DOOR32.SYS", lines(plain32), DropKind::door32, false, 546 * 60, 1, "7", "scripted", 5},
        {"door.sys", "DOOR.SYS", lines(door_sys()), DropKind::door_sys, true, 32760, 3, "12", "scripted", -1},
        {"door.sys NG", "Door.Sys", lines(ng), DropKind::door_sys, false, 32760, 3, "12", "scripted", -1},
        {"door.sys of 20 lines", "DOOR.SYS", lines(short_door_sys), DropKind::door_sys, true, 32760, 3, "", "", -1},
        {"dorinfo", "DORINFO4.DEF", lines(kDorinfo), DropKind::dorinfo, true, 90 * 60, 4, "", "", -1},
        // Told by content under another name.
        {"door32 by content", "caller.txt", lines(kDoor32), DropKind::door32, true, 546 * 60, 1, "7", "scripted", 5},
        {"door.sys by content", "caller.txt", lines(door_sys(), "\n"), DropKind::door_sys, true, 32760, 3, "12", "scripted", -1},
        {"dorinfo by content", "caller.txt", lines(kDorinfo), DropKind::dorinfo, true, 90 * 60, 0, "", "", -1},
    };
    for (const Case& c : cases) {
        std::string error;
        const auto d = formats::parse_drop_file(c.path, c.text, error);
        // Must stop here on a refusal, as the checks below dereference d; the cases after it then
        // do not run.
        ASSERT_TRUE(d) << c.name << ": " << error;
        EXPECT_EQ(d->kind, c.kind) << c.name;
        EXPECT_EQ(d->ansi, c.ansi) << c.name;
        EXPECT_EQ(d->seconds_left, c.seconds) << c.name;
        EXPECT_EQ(d->node, c.node) << c.name;
        EXPECT_EQ(d->user_id, c.user) << c.name;
        EXPECT_EQ(d->alias, c.alias) << c.name;
        EXPECT_EQ(d->socket_handle, c.socket) << c.name;
    }
}

// What a hostile or broken file holds is refused whole, with a reason.
TEST(DropFile, HostileOnesAreRefused) {
    // Takes base by value, so the shared lists stay as they are for the other cases. The line
    // counts from 1: with(kDoor32, 9, "-5") replaces the "546" at index 8.
    auto with = [](std::vector<std::string> base, std::size_t line, const std::string& text) {
        base[line - 1] = text;
        return lines(base);
    };
    struct Case {
        const char* name;
        std::string path, text;
        // A piece of the expected error text, enough to tell which check refused the file.
        const char* reason;
    };
    // Most cases spoil one line of an otherwise good file, so that no other check can refuse it
    // first. The NUL case gives its length, 3, because the string would otherwise end at "a".
    const std::vector<Case> cases = {
        {"empty", "DOOR32.SYS", "", "11 lines"},
        {"cut short", "DOOR32.SYS", lines({"2", "5", "38400"}), "11 lines"},
        {"comm type 3", "DOOR32.SYS", with(kDoor32, 1, "3"), "comm type"},
        {"handle past any descriptor", "DOOR32.SYS", with(kDoor32, 2, "99999"), "comm handle"},
        {"negative minutes", "DOOR32.SYS", with(kDoor32, 9, "-5"), "minutes left"},
        {"minutes past all bounds", "DOOR32.SYS", with(kDoor32, 9, "99999999999999999999"), "minutes left"},
        {"minutes not a number", "DOOR32.SYS", with(kDoor32, 9, "lots"), "minutes left"},
        {"emulation 9", "DOOR32.SYS", with(kDoor32, 10, "9"), "emulation"},
        {"node 70000", "DOOR32.SYS", with(kDoor32, 11, "70000"), "node"},
        {"a line too long", "DOOR32.SYS", with(kDoor32, 7, std::string(300, 'x')), "longer than"},
        {"a NUL", "DOOR32.SYS", with(kDoor32, 7, std::string("a\0b", 3)), "NUL"},
        {"too large", "DOOR32.SYS", lines(kDoor32) + std::string(20000, '\n'), "longer than any drop file"},
        {"door.sys without its port", "DOOR.SYS", with(door_sys(), 1, "modem"), "names the port"},
        {"door.sys graphics", "DOOR.SYS", with(door_sys(), 20, "RIP"), "GR, NG or 7E"},
        {"door.sys seconds", "DOOR.SYS", with(door_sys(), 18, "1e9"), "seconds left"},
        {"dorinfo graphics", "DORINFO1.DEF", with(kDorinfo, 10, "5"), "graphics"},
        {"no kind at all", "caller.txt", lines({"hello", "world"}), "neither"},
    };
    for (const Case& c : cases) {
        std::string error;
        EXPECT_FALSE(formats::parse_drop_file(c.path, c.text, error)) << c.name;
        // A refusal for some other reason fails here, so a case cannot pass by tripping the wrong
        // check.
        EXPECT_NE(error.find(c.reason), std::string::npos) << c.name << ": " << error;
    }
}

}  // namespace
