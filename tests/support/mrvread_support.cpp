/*
 * Supplies the tests of mrvread with application records and the values expected back from them.
 * Each Kind is one filled-in form: its place in the menu, its file, and for each field the keys to
 * type and the expected result. form_keys() joins those keys into one string, apply() plays it and
 * returns the saved record, and mrvread() runs the reader on what a test has put in its folder.
 * The keys are played without looking at the screen, so entries must stand in the order in which
 * the form asks.
 */
#include "tests/support/mrvread_support.h"

#include <zip.h>

#include <filesystem>
#include <fstream>

namespace mrvread_testing {

using testing_support::kDown;
using testing_support::kEnter;
using testing_support::read_file;
using testing_support::run_keys;

const std::string kMrvread = testing_support::built_program("mrvread");

Result mrvread(const testing_support::TempDir& dir, const std::vector<std::string>& args, const std::string& env) {
    return testing_support::run_program(dir.path(), kMrvread, args, env);
}

// A newline ends a line and does not start another: "a\n\nb\n" gives a, an empty line and b, and
// empty text gives none.
std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::size_t start = 0;
    for (std::size_t nl; (nl = text.find('\n', start)) != std::string::npos; start = nl + 1)
        out.push_back(text.substr(start, nl - start));
    if (start < text.size()) out.push_back(text.substr(start));
    return out;
}

// A bare file name has no parent folder, so there is nothing to create. Binary mode keeps the
// record's bytes as they are.
void write(const std::string& path, const std::string& bytes) {
    const std::filesystem::path folder = std::filesystem::path(path).parent_path();
    if (!folder.empty()) std::filesystem::create_directories(folder);
    std::ofstream(path, std::ios::binary) << bytes;
}

// A name ending in a slash becomes a folder entry and its bytes are not used; a name must not be
// empty. A failed ASSERT leaves only this function, so the caller goes on unless it checks for the
// failure.
void write_zip(const std::string& path, const std::vector<std::pair<std::string, std::string>>& members) {
    int error = 0;
    zip_t* z = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    ASSERT_NE(z, nullptr);
    for (const auto& [name, bytes] : members) {
        if (name.back() == '/') {
            ASSERT_GE(zip_dir_add(z, name.c_str(), 0), 0);
            continue;
        }
        zip_source_t* s = zip_source_buffer(z, bytes.data(), bytes.size(), 0);
        ASSERT_GE(zip_file_add(z, name.c_str(), s, ZIP_FL_OVERWRITE), 0);
    }
    ASSERT_EQ(zip_close(z), 0);  // reads the buffers, which live until here
}

// Overwrites as many bytes as each piece holds: "XY" at 2 turns abcdef into abXYef. A piece that
// runs past the end makes the record longer, and an offset beyond the end throws.
std::string patched(std::string record, const std::map<std::size_t, std::string>& at) {
    for (const auto& [offset, bytes] : at) record.replace(offset, bytes.size(), bytes);
    return record;
}

namespace {

// Adds the Enter that ends a text field. Phone numbers and yes or no answers are written without
// one.
Entry text(const char* key, const std::string& typed, const std::string& unicode) {
    return {key, typed + "\r", unicode, unicode};
}
Entry yes(const char* key) { return {key, "y", true, "yes"}; }
Entry no(const char* key) { return {key, "n", false, "no"}; }

}  // namespace

// The string is split after \x82 because a hex escape takes every hex digit that follows, and the
// a of al is one; the 9 after \xAB is split off for the same reason. In code page 437 these bytes
// are é and ½.
const Kind kMusician{
    "musician", 3, "mrv_mus.app",
    {text("handle", "zig", "zig"), text("real_name", "Ana Real", "Ana Real"),
     text("city", "Montr\x82" "al, QC", "Montréal, QC"),
     {"phone_number", "5145550123", "[514] 555 0123", "[514] 555 0123"},
     text("email_address", "ana@example.org", "ana@example.org"), yes("mod"), no("mid"), yes("s3m"),
     no("wav"), text("other_formats", "xm", "xm"),
     text("abilities_and_reasons_1", "tracker since \xAB" "91", "tracker since ½91"),
     text("abilities_and_reasons_2", "", ""), text("abilities_and_reasons_3", "bye", "bye")}};
const Kind kArtist{
    "artist", 2, "mrv_art.app",
    {text("handle", "drw", "drw"), text("real_name", "Some One", "Some One"), text("city", "Halifax", "Halifax"),
     {"phone_number", "9025550000", "[902] 555 0000", "[902] 555 0000"},
     text("email_address", "art@x.org", "art@x.org"), yes("ansi"), no("ascii"), yes("svga"),
     text("other_formats", "rip", "rip"), text("abilities_and_reasons_1", "one", "one"),
     text("abilities_and_reasons_2", "two", "two"), text("abilities_and_reasons_3", "\xDB\xDB", "██")}};
const Kind kProgrammer{
    "programmer", 1, "mrv_prog.app",
    {text("handle", "coder", "coder"), text("real_name", "A Person", "A Person"),
     text("city", "Calgary", "Calgary"), {"phone_number", "4035551234", "[403] 555-1234", "[403] 555-1234"},
     text("email_address", "c@d.e", "c@d.e"), no("c"), yes("pascal"), yes("assembly"), no("fourth"),
     text("other_languages", "basic", "basic"), text("abilities_and_reasons_1", "asm", "asm"),
     text("abilities_and_reasons_2", "demos", "demos"), text("abilities_and_reasons_3", "tools", "tools")}};
// The baud rate shows the wrap to 16 bits, 99999 - 65536 = 34463, while the node count keeps its
// sign.
const Kind kNetwork{
    "network", 0, "mrv_net.app",
    {text("bbs_name", "the kettle", "the kettle"),
     {"bbs_phone_number", "5195550101", "[519] 555-0101", "[519] 555-0101"},
     {"number_of_nodes", "-5\r", -5, "-5"},
     {"max_baud_rate", "99999\r", 34463, "34463"},
     text("bbs_software", "sw 1.0", "sw 1.0"), text("mailer_software", "fm 2", "fm 2"),
     text("tosser_software", "GEcho", "GEcho"), yes("file_net"), no("assistance"),
     text("handle", "sysop", "sysop"), text("real_name", "Real Name", "Real Name"),
     text("city", "Guelph", "Guelph"), {"phone_number", "5195550199", "[519] 555-0199", "[519] 555-0199"},
     text("email_address", "s@b.net", "s@b.net"), text("affils_and_comments_1", "affils", "affils"),
     text("affils_and_comments_2", "none", "none"), text("affils_and_comments_3", "", "")}};

const Kind* const kKinds[4] = {&kMusician, &kArtist, &kProgrammer, &kNetwork};

// Each Down moves one item from the top of the menu, so kNetwork, with item 0, needs Enter alone.
std::string form_keys(const Kind& k) {
    std::string keys;
    for (int i = 0; i < k.item; ++i) keys += kDown;
    keys += kEnter;
    for (const Entry& e : k.asked) keys += e.keys;
    return keys;
}

// The saves object must live until run_keys() has returned. A file that was not written gives an
// empty string, not a failure.
std::string apply(const testing_support::TempDir& dir, const Kind& k) {
    testing_support::SavesInto saves(dir.path());
    run_keys(form_keys(k));
    return read_file(dir.file(k.file)).value_or("");
}

// An unknown key fails the test but still returns the first entry, so the reference is valid and
// the test can go on; asked must not be empty.
const Entry& entry(const Kind& k, const std::string& key) {
    for (const Entry& e : k.asked)
        if (e.key == key) return e;
    ADD_FAILURE() << key;
    return k.asked.front();
}

}  // namespace mrvread_testing
