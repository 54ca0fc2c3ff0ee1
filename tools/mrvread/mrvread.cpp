// mrvread: the group's reader for the applications mrvgen writes, loose, in
// folders and in zip files, as labelled forms, JSON Lines or CSV.
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "reader/application_reader.h"

namespace {

constexpr int kFailed = 1;
constexpr int kUsageError = 2;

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

int usage_error(const std::string& message) {
    std::fprintf(stderr, "mrvread: %s\nTry 'mrvread --help' for more information.\n",
                 message.c_str());
    return kUsageError;
}

// Applications to standard output; reports to standard error, after what
// is already on its way to standard output, so the two interleave in order.
class StdioOutput : public reader::ReaderOutput {
public:
    void write(std::string_view data) override {
        if (std::fwrite(data.data(), 1, data.size(), stdout) != data.size()) write_failed_ = true;
    }
    void report(std::string_view line) override {
        std::fflush(stdout);
        std::fprintf(stderr, "mrvread: %.*s\n", static_cast<int>(line.size()), line.data());
    }
    bool write_failed() const { return write_failed_; }

private:
    bool write_failed_ = false;
};

struct CommandLine {
    reader::ReaderOptions options;
    std::vector<std::string> paths;
    bool json = false, csv = false, help = false, version = false;
};

// GNU style: options anywhere, "--" ends them, -rv bundles, --kind=KIND.
bool parse(int argc, char** argv, CommandLine& line, std::string& error) {
    bool options_done = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (options_done || arg == "-" || arg.empty() || arg[0] != '-') {
            line.paths.push_back(arg);
        } else if (arg == "--") {
            options_done = true;
        } else if (arg == "--recursive") {
            line.options.recursive = true;
        } else if (arg == "--verbose") {
            line.options.verbose = true;
        } else if (arg == "--json") {
            line.json = true;
        } else if (arg == "--csv") {
            line.csv = true;
        } else if (arg == "--help") {
            line.help = true;
        } else if (arg == "--version") {
            line.version = true;
        } else if (arg == "--kind" || arg.rfind("--kind=", 0) == 0) {
            std::string value;
            if (arg == "--kind") {
                if (i + 1 >= argc) return error = "option '--kind' needs KIND", false;
                value = argv[++i];
            } else {
                value = arg.substr(7);
            }
            line.options.kind = reader::parse_kind(value);
            if (!line.options.kind)
                return error = "unknown kind '" + value +
                               "': want musician, artist, programmer or network",
                       false;
        } else if (arg[1] != '-') {
            for (std::size_t k = 1; k < arg.size(); ++k) {
                if (arg[k] == 'r') line.options.recursive = true;
                else if (arg[k] == 'v') line.options.verbose = true;
                else return error = std::string("unknown option '-") + arg[k] + "'", false;
            }
        } else {
            return error = "unknown option '" + arg + "'", false;
        }
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    CommandLine line;
    std::string error;
    if (!parse(argc, argv, line, error)) return usage_error(error);
    if (line.help) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    if (line.version) {
        std::printf("mrvread %s\n", MRV_VERSION);
        return 0;
    }
    if (line.json && line.csv) return usage_error("--json and --csv do not go together");
    if (line.csv && !line.options.kind) return usage_error("--csv needs --kind KIND");
    if (line.paths.empty()) return usage_error("no FILE, FOLDER or ZIP given");
    line.options.format = line.csv ? reader::OutputFormat::csv
                          : line.json ? reader::OutputFormat::json
                                      : reader::OutputFormat::text;

    static char buffer[1 << 16];
    std::setvbuf(stdout, buffer, _IOFBF, sizeof buffer);
    StdioOutput out;
    reader::ApplicationReader reader(line.options, out);
    reader.start();
    for (const std::string& path : line.paths) reader.read_argument(path);
    if (std::fflush(stdout) != 0 || out.write_failed()) {
        std::perror("mrvread: standard output");
        return kFailed;
    }
    return reader.any_failed() ? kFailed : 0;
}
