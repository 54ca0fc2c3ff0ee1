// What mrvread's tests share: the real mrvread run as a reviewer runs it,
// applications filled in by mrvgen's own program from key scripts, and the
// files and zips a reviewer is sent.
#pragma once

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <cstddef>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/test_support.h"

namespace mrvread_testing {

using json = nlohmann::ordered_json;
using Result = testing_support::ProgramRun;

extern const std::string kMrvread;

// mrvread with args in dir; env as for run_program.
Result mrvread(const testing_support::TempDir& dir, const std::vector<std::string>& args, const std::string& env = "");

std::vector<std::string> lines(const std::string& text);

// Writes bytes to path, making its folders.
void write(const std::string& path, const std::string& bytes);

// A real zip of (member name, bytes), written with libzip; a name ending in
// '/' is a folder.
void write_zip(const std::string& path, const std::vector<std::pair<std::string, std::string>>& members);

// The bytes of a record with members overwritten at their offsets.
std::string patched(std::string record, const std::map<std::size_t, std::string>& at);

// ---- applications written by mrvgen runs -----------------------------------

struct Entry {
    std::string key;    // the field's name in JSON and CSV
    std::string keys;   // typed into the field
    json value;         // what --json gives
    std::string shown;  // what the form and CSV show
};

struct Kind {
    const char* kind;
    int item;  // on the main menu
    const char* file;
    std::vector<Entry> asked;  // in the order the form asks
};

extern const Kind kMusician, kArtist, kProgrammer, kNetwork;
extern const Kind* const kKinds[4];

// The keys that take the main menu to the form and fill it in.
std::string form_keys(const Kind& k);

// Fills in the form with mrvgen's own program, leaving its file in dir,
// and returns the file's bytes.
std::string apply(const testing_support::TempDir& dir, const Kind& k);

const Entry& entry(const Kind& k, const std::string& key);

}  // namespace mrvread_testing

#define REQUIRE_MRVREAD()                                          \
    if (!std::filesystem::exists(mrvread_testing::kMrvread)) \
    GTEST_SKIP() << "mrvread is not built (libzip missing)"
