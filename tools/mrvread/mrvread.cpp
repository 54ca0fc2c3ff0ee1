// mrvread: the group's reader for the applications mrvgen writes, loose, in
// folders and in zip files, as labelled forms, JSON Lines or CSV, and with
// --png as pictures of the filled-in forms.
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "args/usage.h"
#include "formats/display_name.h"
#include "reader/application_reader.h"
#include "tools/mrvread/options.h"
#include "tools/mrvread/picture/form_picture.h"

namespace {

constexpr int kFailed = 1;

// Applications to standard output; reports to standard error, after what
// is already on its way to standard output, so the two interleave in order.
// With a picture folder, each application shown gets its picture there.
class StdioOutput : public reader::ReaderOutput {
public:
    explicit StdioOutput(std::optional<std::string> pictures) : pictures_(std::move(pictures)) {}

    void write(std::string_view data) override {
        if (std::fwrite(data.data(), 1, data.size(), stdout) != data.size()) write_failed_ = true;
    }
    void report(std::string_view line) override {
        std::fflush(stdout);
        std::fprintf(stderr, "mrvread: %.*s\n", static_cast<int>(line.size()), line.data());
    }
    void shown(const reader::Shown& shown, std::size_t number) override {
        if (!pictures_) return;
        const std::string path = *pictures_ + "/" + mrvread::picture_name(shown.application.source, number);
        std::string error;
        if (mrvread::write_form_picture(shown.application.kind, shown.values, path, error)) {
            ++pictures_written_;
        } else {
            picture_failed_ = true;
            report(formats::display_name(error));
        }
    }

    bool write_failed() const { return write_failed_; }
    bool picture_failed() const { return picture_failed_; }
    std::size_t pictures_written() const { return pictures_written_; }

private:
    std::optional<std::string> pictures_;
    bool write_failed_ = false;
    bool picture_failed_ = false;
    std::size_t pictures_written_ = 0;
};

// The picture folder, made when it is not there. false with a line said.
bool make_folder(const std::string& path) {
    if (::mkdir(path.c_str(), 0777) == 0) return true;
    const int error = errno;
    struct stat st;
    if (error == EEXIST && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return true;
    std::fprintf(stderr, "mrvread: --png %s: %s\n", formats::display_name(path).c_str(),
                 error == EEXIST ? "not a folder" : std::strerror(error));
    return false;
}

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
    if (line.pictures && !make_folder(*line.pictures)) return kFailed;
    static char buffer[1 << 16];
    std::setvbuf(stdout, buffer, _IOFBF, sizeof buffer);
    StdioOutput out(line.pictures);
    reader::ApplicationReader reader(line.options, out);
    reader.start();
    for (const std::string& path : line.paths) reader.read_argument(path);
    reader.finish();
    if (line.pictures)
        out.report(std::to_string(out.pictures_written()) + (out.pictures_written() == 1 ? " picture" : " pictures") +
                   " written to " + formats::display_name(*line.pictures));
    if (std::fflush(stdout) != 0 || out.write_failed()) {
        std::perror("mrvread: standard output");
        return kFailed;
    }
    return reader.any_failed() || out.picture_failed() ? kFailed : 0;
}
