/*
 * Makes the inputs for the mrvread tests and holds what they should read back as. A Kind pairs the
 * keystrokes for one application form with the values expected from it; form_keys joins them
 * behind the menu choice, and apply sends them through run_keys and returns the bytes of the file
 * written. Tests can then alter those bytes with patched, store them with write or write_zip, run
 * the program through mrvread and split its output with lines.
 */
#include "tests/mrvread_support.h"

#include <zip.h>

#include <filesystem>
#include <fstream>

namespace mrvread_testing {

using testing_support::kDown;
using testing_support::kEnter;
using testing_support::read_file;
using testing_support::run_keys;

const std::string kMrvread = testing_support::built_program("mrvread");

Result mrvread(const std::vector<std::string>& args, const std::string& env) {
    return testing_support::run_program(kMrvread, args, env);
}

// A final newline ends the last line and adds no empty one: "a\n\nb\n" gives a, an empty line and
// b. A carriage return stays on its line, so CSV rows still end in one.
std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::size_t start = 0;
    for (std::size_t nl; (nl = text.find('\n', start)) != std::string::npos; start = nl + 1)
        out.push_back(text.substr(start, nl - start));
    if (start < text.size()) out.push_back(text.substr(start));
    return out;
}

void write(const std::string& path, const std::string& bytes) {
    const std::filesystem::path folder = std::filesystem::path(path).parent_path();
    if (!folder.empty()) std::filesystem::create_directories(folder);
    std::ofstream(path, std::ios::binary) << bytes;
}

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

// Works on a copy and takes out as many bytes as it puts in, so the record keeps its length while
// a patch ends within it: {0, "Z"} turns the alias zig into Zig. An offset past the end throws.
std::string patched(std::string record, const std::map<std::size_t, std::string>& at) {
    for (const auto& [offset, bytes] : at) record.replace(offset, bytes.size(), bytes);
    return record;
}

namespace {

// typed holds code page 437 bytes, unicode the same text as UTF-8, and the return ends the field.
// yes and no send their letter with no return after it.
Entry text(const char* key, const std::string& typed, const std::string& unicode) {
    return {key, typed + "\r", unicode, unicode};
}
Entry yes(const char* key) { return {key, "y", true, "yes"}; }
Entry no(const char* key) { return {key, "n", false, "no"}; }

}  // namespace

// The literals are split after \x82 and \xAB because a hex escape takes in the hex digits that
// follow it: the a of "al" or the 91 would become part of the escape.
const Kind kMusician{"musician", 3, "mrv_mus.app",
                     {text("alias", "zig", "zig"), text("name", "Ana Real", "Ana Real"),
                      text("city", "Montr\x82" "al, QC", "Montréal, QC"),
                      {"phone", "5145550123", "[514] 555 0123", "[514] 555 0123"},
                      text("email", "ana@example.org", "ana@example.org"), yes("mod"),
                      no("mid"), yes("s3m"), no("wav"), text("other", "xm", "xm"),
                      text("c1", "tracker since \xAB" "91", "tracker since ½91"),
                      text("c2", "", ""), text("c3", "bye", "bye")}};
const Kind kArtist{"artist", 2, "mrv_art.app",
                   {text("alias", "drw", "drw"), text("name", "Some One", "Some One"),
                    text("city", "Halifax", "Halifax"),
                    {"phone", "9025550000", "[902] 555 0000", "[902] 555 0000"},
                    text("email", "art@x.org", "art@x.org"), yes("ansi"), no("ascii"),
                    yes("svga"), text("other", "rip", "rip"), text("c1", "one", "one"),
                    text("c2", "two", "two"), text("c3", "\xDB\xDB", "██")}};
const Kind kProgrammer{"programmer", 1, "mrv_prog.app",
                       {text("alias", "coder", "coder"), text("name", "A Person", "A Person"),
                        text("city", "Calgary", "Calgary"),
                        {"phone", "4035551234", "[403] 555-1234", "[403] 555-1234"},
                        text("email", "c@d.e", "c@d.e"), no("c"), yes("pas"), yes("asembly"),
                        no("fourth"), text("other", "basic", "basic"), text("c1", "asm", "asm"),
                        text("c2", "demos", "demos"), text("c3", "tools", "tools")}};
// baud wraps at 16 bits without a sign: 99999 - 65536 = 34463. nodes keeps its sign, so -5 comes
// back as -5.
const Kind kNetwork{"network", 0, "mrv_net.app",
                    {text("bbsname", "the kettle", "the kettle"),
                     {"bbsphone", "5195550101", "[519] 555-0101", "[519] 555-0101"},
                     {"nodes", "-5\r", -5, "-5"},
                     {"baud", "99999\r", 34463, "34463"},
                     text("system", "sw 1.0", "sw 1.0"), text("mailer", "fm 2", "fm 2"),
                     text("tosser", "GEcho", "GEcho"), yes("file"), no("help"),
                     text("alias", "sysop", "sysop"), text("name", "Real Name", "Real Name"),
                     text("city", "Guelph", "Guelph"),
                     {"phone", "5195550199", "[519] 555-0199", "[519] 555-0199"},
                     text("email", "s@b.net", "s@b.net"), text("c1", "affils", "affils"),
                     text("c2", "none", "none"), text("c3", "", "")}};

const Kind* const kKinds[4] = {&kMusician, &kArtist, &kProgrammer, &kNetwork};

// item counts the steps down the menu: none for kNetwork, three for kMusician. The keys carry no
// field names, so asked has to be in the order the form asks.
std::string form_keys(const Kind& k) {
    std::string keys;
    for (int i = 0; i < k.item; ++i) keys += kDown;
    keys += kEnter;
    for (const Entry& e : k.asked) keys += e.keys;
    return keys;
}

std::string apply(const Kind& k) {
    run_keys(form_keys(k));
    return read_file(k.file).value_or("");
}

// An unknown key fails the test but still returns a valid reference, the first entry, so the
// caller can go on; asked must not be empty.
const Entry& entry(const Kind& k, const std::string& key) {
    for (const Entry& e : k.asked)
        if (e.key == key) return e;
    ADD_FAILURE() << key;
    return k.asked.front();
}

}  // namespace mrvread_testing
