/*
 * Reads mrvread's arguments in two stages. The scan takes options and paths in whatever order they
 * come, and stops at once on an option it does not know, a missing value or a bad kind. Rules that
 * depend on several arguments wait until the scan is over, since a later argument can still
 * complete or override an earlier one. A request for help or the version skips those rules, but
 * not the errors of the scan: "--help --bogus" still fails.
 */
#include "tools/mrvread/options.h"

#include <optional>

#include "args/command_line.h"

namespace mrvread {

// Backslashes are doubled so that the help shows an escape such as \x1b as four plain characters
// and puts no control byte on the terminal.
const char kUsage[] =
    "usage: mrvread [OPTION]... FILE|FOLDER|ZIP...\n"
    "Show the applications mrvgen writes (mrv_*.app), as labelled forms, JSON Lines\n"
    "or CSV.\n"
    "\n"
    "A FOLDER gives its *.app and *.zip files in name order; a ZIP gives its *.app\n"
    "members, sub-folders too, read in memory. The size of a file tells its kind:\n"
    "417 bytes artist, 496 network; 418 bytes musician or programmer, told apart by\n"
    "the name (mrv_mus..., mrv_prog..., in any case) or by --kind.\n"
    "\n"
    "  -r, --recursive  read the folders inside a FOLDER too\n"
    "      --json       one JSON object per line: path, member (null outside a\n"
    "                   zip), kind and fields, by member name in screen order\n"
    "      --csv        one header row, then one row per application (RFC 4180);\n"
    "                   needs --kind. A text cell that starts with =, +, - or @\n"
    "                   gets a leading ' so that a spreadsheet does not run it\n"
    "      --kind KIND  only applications of KIND: musician, artist, programmer\n"
    "                   or network; a 418-byte file whose name says neither\n"
    "                   musician nor programmer is read as KIND\n"
    "  -v, --verbose    say which files and members are passed over, and why\n"
    "      --help       show this text\n"
    "      --version    show the version\n"
    "\n"
    "Text is code page 437, shown as UTF-8. Control codes in an applicant's text\n"
    "are shown as escapes (\\x1b, \\n, \\t, \\\\ for a backslash), never raw; JSON\n"
    "uses its own escapes. A yes/no answer that is neither shows as the value\n"
    "stored.\n"
    "\n"
    "Exit status: 0 when every file was read, 1 when any could not be (each gets\n"
    "a line on standard error), 2 for a bad command line.\n";

namespace {

enum Id { recursive, verbose, json, csv, kind, help, version };

// The third value marks an option that takes a value, which only --kind does; the fourth is its
// short letter. Each id comes back in the scan's switch, so a new entry needs a case there.
const args::Option kOptions[] = {
    {"recursive", recursive, false, 'r'},
    {"verbose", verbose, false, 'v'},
    {"json", json},
    {"csv", csv},
    {"kind", kind, true},
    {"help", help},
    {"version", version},
};

}  // namespace

bool parse_command_line(int argc, const char* const* argv, CommandLine& line, std::string& error) {
    using Kind = args::Item::Kind;
    using reader::OutputFormat;
    // Empty until a format is asked for, which keeps "none given" apart from a format given
    // explicitly.
    std::optional<OutputFormat> format;
    // Only noted during the scan, not returned as an error, so that "--json --csv --help" still
    // shows the help.
    bool formats_clash = false;
    auto ask_for = [&](OutputFormat wanted) {
        // Repeating one format is no clash. In "--json --csv --json" the flag is set at --csv and
        // stays set, though the last format equals the first.
        if (format && *format != wanted) formats_clash = true;
        format = wanted;
    };
    args::Scanner scanner(argc, argv, kOptions, args::Bundles::yes);
    for (args::Item item; scanner.next(item);) {
        switch (item.kind) {
        case Kind::operand: line.paths.emplace_back(item.value); break;
        case Kind::end_of_options: break;
        case Kind::unknown_option:
        case Kind::unwanted_value:
            // A flag given a value is not a spelling mrvread knows.
            error = "unknown option '" + item.text + "'";
            return false;
        case Kind::missing_value:
            // The message can name --kind outright because no other option takes a value; a second
            // one would need its own text.
            error = "option '--kind' needs KIND";
            return false;
        case Kind::option:
            switch (static_cast<Id>(item.option->id)) {
            case recursive: line.options.recursive = true; break;
            case verbose: line.options.verbose = true; break;
            case json: ask_for(OutputFormat::json); break;
            case csv: ask_for(OutputFormat::csv); break;
            case help: line.help = true; break;
            case version: line.version = true; break;
            case kind:
                // A later --kind replaces an earlier one, but a bad KIND ends the scan at once,
                // even if a good one follows.
                line.options.kind = reader::parse_kind(item.value);
                if (!line.options.kind) {
                    error = std::string("unknown kind '") + item.value +
                            "': want musician, artist, programmer or network";
                    return false;
                }
                break;
            }
            break;
        }
    }
    if (line.help || line.version) return true;
    if (formats_clash) return error = "--json and --csv do not go together", false;
    line.options.format = format.value_or(OutputFormat::text);
    // Checked after the scan, so --kind may stand before or after --csv. Text and JSON do without
    // a kind.
    if (line.options.format == OutputFormat::csv && !line.options.kind)
        return error = "--csv needs --kind KIND", false;
    if (line.paths.empty()) return error = "no FILE, FOLDER or ZIP given", false;
    return true;
}

}  // namespace mrvread
