// mrvread's reader on arbitrary bytes: each input is read as an application
// file (under a musician's, a programmer's and an undecided name, in all three
// outputs, with and without --kind) and as a zip file held in memory. Besides
// the sanitizers' checks, no output may hold a raw control code and every
// JSON line must parse.
#include <nlohmann/json.hpp>

#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>
#include <string_view>

#include "reader/application_reader.h"

namespace {

// Nothing but line ends below 20h, no DEL, no C1 control as UTF-8.
void check_visible(std::string_view text, bool crlf) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        const unsigned char c = text[i];
        const bool line_end = c == '\n' || (crlf && c == '\r' && i + 1 < text.size() && text[i + 1] == '\n');
        if ((c < 0x20 && !line_end) || c == 0x7F) std::abort();
        if (c == 0xC2 && i + 1 < text.size() && (static_cast<unsigned char>(text[i + 1]) & 0xE0) == 0x80)
            std::abort();
    }
}

class CheckingOutput : public reader::ReaderOutput {
public:
    explicit CheckingOutput(reader::OutputFormat format) : format_(format) {}
    void write(std::string_view data) override {
        check_visible(data, format_ == reader::OutputFormat::csv);
        if (format_ == reader::OutputFormat::json) {
            if (data.empty() || data.back() != '\n') std::abort();
            if (!nlohmann::json::accept(data.substr(0, data.size() - 1))) std::abort();
        }
    }
    void report(std::string_view line) override {
        check_visible(line, false);
        if (line.find('\n') != std::string_view::npos) std::abort();
    }

private:
    reader::OutputFormat format_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> bytes(data, size);
    // A file reader takes no more than this of a file.
    const auto bounded = bytes.first(std::min(size, reader::kBoundedRead));
    for (const auto format : {reader::OutputFormat::text, reader::OutputFormat::json, reader::OutputFormat::csv}) {
        for (const auto kind : {std::optional<reader::AppKind>{}, std::optional(reader::AppKind::programmer)}) {
            reader::ReaderOptions options;
            options.format = format;
            options.kind = kind;
            options.verbose = true;
            if (format == reader::OutputFormat::csv && !kind) options.kind = reader::AppKind::musician;
            CheckingOutput out(format);
            reader::ApplicationReader reader(options, out);
            reader.start();
            for (const char* name : {"in/mrv_mus.app", "MRV_PROG.APP", "someone.app"})
                reader.application({name, {}}, size, bounded);
            if (format == reader::OutputFormat::text || kind) reader.read_zip_bytes("in.zip", bytes);
        }
    }
    return 0;
}
