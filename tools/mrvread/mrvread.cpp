// mrvread: the group's reader for the applications mrvgen writes, loose, in
// folders and in zip files, as labelled forms, JSON Lines or CSV.
#include <cstdio>
#include <string>
#include <string_view>

#include "args/usage.h"
#include "reader/application_reader.h"
#include "tools/mrvread/options.h"

namespace {

constexpr int kFailed = 1;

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

}  // namespace

int main(int argc, char** argv) {
    mrvread::CommandLine line;
    std::string error;
    if (!mrvread::parse_command_line(argc, argv, line, error))
        return args::usage_error("mrvread", error);
    if (line.help) {
        std::fputs(mrvread::kUsage, stdout);
        return 0;
    }
    if (line.version) {
        std::printf("mrvread %s\n", MRV_VERSION);
        return 0;
    }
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
