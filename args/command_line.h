// Reading a program's command line: the C library's getopt_long, held to the
// rules every program here keeps, and the values options take.
//
// What every program gets: arguments are read in the order given, an
// option's value as --name VALUE or --name=VALUE, "--" ending the options,
// and a long name only as written in full (getopt_long alone would also take
// any unique abbreviation of it). What a program does with an argument that
// is not an option, with "--" and with a fault is its own, so that each keeps
// its own messages.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <getopt.h>

namespace args {

// One option a program takes.
struct Option {
    const char* name;          // the long name, without its dashes
    int id;                    // the program's own name for it
    bool takes_value = false;  // --name VALUE; otherwise a flag
    char letter = 0;           // a flag's short name (-r), or 0
};

// What the scanner read next.
struct Item {
    enum class Kind {
        option,          // option, and its value if it takes one
        operand,         // value: an argument that is not an option ("-" is one)
        end_of_options,  // "--": the arguments after it are all operands
        // Faults, with text what the caller wrote:
        unknown_option,  // "--frob", "-x" (of "-rx" when bundles are read)
        missing_value,   // option came last, without its value ("--kind")
        unwanted_value,  // option is a flag, given a value ("--json=1")
    };
    Kind kind = Kind::operand;
    const Option* option = nullptr;
    const char* value = nullptr;
    std::string text;
};

// Whether short flags may share one argument: -rv for -r -v. Without, -rv
// is an unknown option as a whole; with, an unknown letter is told alone
// ("-x" of "-rx").
enum class Bundles { no, yes };

// Reads argv[1] on, item by item, and stops at the first fault. getopt_long
// keeps its state in the C library, so one Scanner reads at a time; each
// starts getopt afresh, so a program may read a command line twice.
class Scanner {
public:
    Scanner(int argc, const char* const* argv, std::span<const Option> options, Bundles bundles);
    Scanner(const Scanner&) = delete;
    Scanner& operator=(const Scanner&) = delete;

    // The next item, or false once every argument is read or after a fault.
    bool next(Item& item);

private:
    bool fault(Item& item, Item::Kind kind, const Option* option, std::string text);
    const Option* named(std::string_view name) const;
    const Option* lettered(int letter) const;

    int argc_;
    char* const* argv_;
    std::span<const Option> options_;
    Bundles bundles_;
    std::string letters_;
    std::vector<::option> long_options_;
    bool operands_only_ = false;  // after "--"
    int next_operand_ = 0;
    bool stopped_ = false;
};

// Plain decimal digits, at most nine of them (no sign, blank or other base),
// and no more than max; nullopt otherwise.
std::optional<long long> parse_number(std::string_view text, long long max);

// One word an option takes, and what it stands for.
template <class T>
struct Choice {
    std::string_view word;
    T value;
};

// The value of the choice whose word text is exactly; nullopt for none.
template <class T, std::size_t N>
std::optional<T> choose(std::string_view text, const Choice<T> (&choices)[N]) {
    for (const Choice<T>& choice : choices)
        if (choice.word == text) return choice.value;
    return std::nullopt;
}

}  // namespace args
