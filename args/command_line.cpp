#include "args/command_line.h"

#include <cstring>

namespace args {
namespace {

// getopt_long's answer for long option i: past every letter and its own
// codes (1 for an operand, '?' and ':' for faults).
constexpr int kLongBase = 0x100;

}  // namespace

Scanner::Scanner(int argc, const char* const* argv, std::span<const Option> options, Bundles bundles)
    // getopt_long takes char* const*: in the order given ("-" below) it
    // moves no argument, so the strings and the array stay as they are.
    : argc_(argc), argv_(const_cast<char* const*>(argv)), options_(options), bundles_(bundles) {
    // "-": every argument in its order, an operand as code 1, never moved
    // (whatever POSIXLY_CORRECT says). ":": a missing value as ':', not '?'.
    letters_ = "-:";
    for (std::size_t i = 0; i < options_.size(); ++i) {
        const Option& o = options_[i];
        if (o.letter) letters_ += o.letter;
        // A flag takes an optional value so that getopt_long hands over the
        // "=value" of --flag=value, which is a fault to report, not an
        // unknown option.
        long_options_.push_back({o.name, o.takes_value ? required_argument : optional_argument,
                                 nullptr, kLongBase + static_cast<int>(i)});
    }
    long_options_.push_back({nullptr, 0, nullptr, 0});
    ::opterr = 0;  // the program says what went wrong, in its own words
    ::optind = 0;  // 0, not 1: getopt forgets a half-read "-rv" and starts afresh
}

bool Scanner::fault(Item& item, Item::Kind kind, const Option* option, std::string text) {
    item = Item{kind, option, nullptr, std::move(text)};
    stopped_ = true;
    return true;
}

const Option* Scanner::named(std::string_view name) const {
    for (const Option& o : options_)
        if (name == o.name) return &o;
    return nullptr;
}

const Option* Scanner::lettered(int letter) const {
    for (const Option& o : options_)
        if (o.letter && o.letter == letter) return &o;
    return nullptr;
}

bool Scanner::next(Item& item) {
    if (stopped_) return false;
    if (operands_only_) {
        if (next_operand_ >= argc_) return false;
        item = Item{Item::Kind::operand, nullptr, argv_[next_operand_++], {}};
        return true;
    }
    // The argument getopt_long is about to read (optind is 0 before the
    // first call). Within "-rv" it stays on "-rv" until the last letter.
    const int at = ::optind > 0 ? ::optind : 1;
    if (at >= argc_) return false;
    const char* const argument = argv_[at];
    int index = -1;
    const int code = ::getopt_long(argc_, argv_, letters_.c_str(), long_options_.data(), &index);

    if (code == -1) {
        // Only "--" ends the reading early: getopt_long steps over it.
        if (std::strcmp(argument, "--") != 0) return false;
        operands_only_ = true;
        next_operand_ = ::optind;
        item = Item{Item::Kind::end_of_options, nullptr, nullptr, {}};
        return true;
    }
    if (code == 1) {
        item = Item{Item::Kind::operand, nullptr, ::optarg, {}};
        return true;
    }

    if (std::strncmp(argument, "--", 2) == 0) {
        // A long option: its name must be written in full. getopt_long's
        // own answer for an abbreviation, or for "--=x", is not taken.
        const std::string_view written(argument + 2, std::strcspn(argument + 2, "="));
        const Option* option = named(written);
        if (!option || code == '?') return fault(item, Item::Kind::unknown_option, nullptr, argument);
        if (code == ':') return fault(item, Item::Kind::missing_value, option, argument);
        if (!option->takes_value && ::optarg)
            return fault(item, Item::Kind::unwanted_value, option, argument);
        item = Item{Item::Kind::option, option, ::optarg, {}};
        return true;
    }

    // Short flags, alone or bundled.
    const Option* option = code == '?' || code == ':' ? nullptr : lettered(code);
    const bool alone = ::optind == at + 1 && std::strlen(argument) == 2;
    if (bundles_ == Bundles::no && (!option || !alone))
        return fault(item, Item::Kind::unknown_option, nullptr, argument);
    if (!option)
        return fault(item, Item::Kind::unknown_option, nullptr,
                     std::string{'-', static_cast<char>(::optopt)});
    item = Item{Item::Kind::option, option, nullptr, {}};
    return true;
}

std::optional<long long> parse_number(std::string_view text, long long max) {
    if (text.empty() || text.size() > 9) return std::nullopt;
    long long value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + (c - '0');
    }
    if (value > max) return std::nullopt;
    return value;
}

}  // namespace args
