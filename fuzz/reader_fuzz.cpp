// mrvread's reader on arbitrary bytes: each input is read as an application
// file (under a musician's, a programmer's, an artist's and an undecided
// name, and under a name with a bidirectional control and a byte that is not
// UTF-8, in all three outputs, with and without --kind and --as, in each
// order, duplicates marked and left out) and as a zip file held in memory.
// Besides the sanitizers' checks, no output may hold a raw control code or a
// bidirectional control, every JSON line must parse and give each field one
// type, and the summary must count what was shown.
#include <nlohmann/json.hpp>

#include <cstdint>
#include <cstring>
#include <optional>
#include <cstdlib>
#include <span>
#include <string>
#include <string_view>

#include "reader/application_reader.h"

namespace {

using reader::AppKind;
using reader::OutputFormat;
using reader::OutputOrder;

// Nothing but line ends below 20h, no DEL, no C1 control and no
// bidirectional control (U+202A-U+202E, U+2066-U+2069) as UTF-8.
void check_visible(std::string_view text, bool crlf) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        const unsigned char c = text[i];
        const bool line_end = c == '\n' || (crlf && c == '\r' && i + 1 < text.size() && text[i + 1] == '\n');
        if ((c < 0x20 && !line_end) || c == 0x7F) std::abort();
        const unsigned char next = i + 1 < text.size() ? text[i + 1] : 0;
        const unsigned char third = i + 2 < text.size() ? text[i + 2] : 0;
        if (c == 0xC2 && (next & 0xE0) == 0x80) std::abort();
        if (c == 0xE2 && next == 0x80 && third >= 0xAA && third <= 0xAE) std::abort();
        if (c == 0xE2 && next == 0x81 && third >= 0xA6 && third <= 0xA9) std::abort();
    }
}

// Each field of a JSON line has the one type its encoding gives it.
void check_field_types(const nlohmann::json& line) {
    const auto kind = reader::parse_kind(line.at("kind").get<std::string>());
    if (!kind) std::abort();
    const nlohmann::json& fields = line.at("fields");
    for (const formats::RecordField& f : reader::fields_of(*kind)) {
        const nlohmann::json& v = fields.at(f.key);
        switch (f.encoding) {
        case formats::FieldEncoding::text:
        case formats::FieldEncoding::phone:
            if (!v.is_string()) std::abort();
            break;
        case formats::FieldEncoding::int16:
        case formats::FieldEncoding::uint16:
            if (!v.is_number_integer()) std::abort();
            break;
        case formats::FieldEncoding::choice:
        case formats::FieldEncoding::yesno16:
            if (!v.is_boolean() && !(v.is_null() && fields.at(std::string(f.key) + "_stored").is_number_integer()))
                std::abort();
            break;
        }
    }
}

class CheckingOutput : public reader::ReaderOutput {
public:
    explicit CheckingOutput(OutputFormat format) : format_(format) {}
    void write(std::string_view data) override {
        check_visible(data, format_ == OutputFormat::csv);
        if (format_ == OutputFormat::json) {
            if (data.empty() || data.back() != '\n') std::abort();
            const auto line = nlohmann::json::parse(data.substr(0, data.size() - 1), nullptr, false);
            if (line.is_discarded()) std::abort();
            check_field_types(line);
        }
        ++written;
    }
    void report(std::string_view line) override {
        check_visible(line, false);
        if (line.find('\n') != std::string_view::npos) std::abort();
        last_report = line;
    }
    void shown(const reader::Shown& shown, std::size_t number) override {
        if (number != ++shown_count || shown.values.size() != reader::fields_of(shown.application.kind).size())
            std::abort();
    }

    std::size_t written = 0, shown_count = 0;
    std::string last_report;

private:
    OutputFormat format_;
};

struct Configuration {
    OutputFormat format;
    std::optional<AppKind> kind, as;
    OutputOrder order;
    bool unique;
};

const Configuration kConfigurations[] = {
    {OutputFormat::text, {}, {}, OutputOrder::name, false},
    {OutputFormat::json, {}, AppKind::musician, OutputOrder::time, true},
    {OutputFormat::csv, AppKind::musician, AppKind::musician, OutputOrder::kind, false},
    {OutputFormat::text, AppKind::programmer, AppKind::programmer, OutputOrder::time, false},
    {OutputFormat::json, AppKind::artist, {}, OutputOrder::name, true},
    {OutputFormat::csv, AppKind::network, AppKind::programmer, OutputOrder::name, false},
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> bytes(data, size);
    // A file reader takes no more than this of a file.
    const auto bounded = bytes.first(std::min(size, reader::kBoundedRead));
    // A file time from the input's first bytes, whatever they hold.
    std::int64_t time = 0;
    if (size > 0) std::memcpy(&time, data, std::min<std::size_t>(size, sizeof time));
    for (const Configuration& c : kConfigurations) {
        reader::ReaderOptions options;
        options.format = c.format;
        options.kind = c.kind;
        options.as = c.as;
        options.order = c.order;
        options.unique = c.unique;
        options.verbose = true;
        CheckingOutput out(c.format);
        reader::ApplicationReader reader(options, out);
        reader.start();
        const std::size_t header = out.written;
        // Each name twice: the second sight is a duplicate.
        for (int sight = 0; sight < 2; ++sight)
            for (const char* name : {"in/mrv_mus.app", "MRV_PROG.APP", "mrv_art.app", "someone.app",
                                     "in\xe2\x80\xae/x\xff.app"})
                reader.application({name, {}}, size, bounded, sight ? std::optional(time) : std::nullopt);
        reader.read_zip_bytes("in.zip", bytes);
        reader.finish();
        if (out.written - header != out.shown_count) std::abort();
        if (out.last_report.rfind(std::to_string(out.shown_count) + " application", 0) != 0) std::abort();
    }
    return 0;
}
