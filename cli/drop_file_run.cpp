#include "cli/drop_file_run.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <string_view>

#include "formats/display_name.h"
#include "formats/drop_file.h"
#include "formats/regular_file.h"
#include "terminal/device/session.h"

namespace cli {
namespace {

// In plain text, for a terminal that shows no sequences.
constexpr char kNeedsAnsi[] =
    "This door needs an ANSI terminal. Please turn ANSI on and call again.\r\n";

std::optional<int> refuse(RunLog* log, const std::string& path, const std::string& why) {
    std::fprintf(stderr, "mrvgen: --dropfile %s: %s\n", formats::display_name(path).c_str(), why.c_str());
    std::fflush(stderr);
    if (log) log->refused("drop file: " + why);
    return 1;
}

bool is_socket(int fd) {
    struct stat st {};
    return ::fstat(fd, &st) == 0 && S_ISSOCK(st.st_mode);
}

}  // namespace

std::optional<int> apply_drop_file(Options& options, RunLog* log) {
    const std::string& path = options.dropfile_path;
    if (path.empty()) return std::nullopt;
    // One byte more than any drop file: a longer one is refused, not cut.
    const formats::FileRead read = formats::read_regular_file(path.c_str(), formats::kDropFileMaxBytes + 1);
    if (!read.ok()) return refuse(log, path, read.reason());
    std::string error;
    const std::string_view text(reinterpret_cast<const char*>(read.bytes.data()), read.bytes.size());
    const std::optional<formats::DropFile> drop = formats::parse_drop_file(path, text, error);
    if (!drop) return refuse(log, path, error);

    if (drop->socket_handle >= 0) {
        // The board hands its caller's connection over by descriptor.
        if (!is_socket(drop->socket_handle))
            return refuse(log, path, "socket handle " + std::to_string(drop->socket_handle) + " is no open socket");
        if (::dup2(drop->socket_handle, STDIN_FILENO) < 0 || ::dup2(drop->socket_handle, STDOUT_FILENO) < 0)
            return refuse(log, path, "socket handle " + std::to_string(drop->socket_handle) + " cannot be used");
    }
    if (log) log->set_board_caller(drop->node, drop->user_id, drop->alias);
    if (!drop->ansi) {
        term::write_at_once(STDOUT_FILENO, kNeedsAnsi, sizeof kNeedsAnsi - 1);
        if (log) log->refused("the caller's terminal takes no ANSI");
        return 1;
    }
    // No time left ends the run at once, as its limit would.
    const long long left = std::max<long long>(1, drop->seconds_left);
    options.time_limit_s = options.time_limit_s > 0 ? std::min(options.time_limit_s, left) : left;
    return std::nullopt;
}

}  // namespace cli
