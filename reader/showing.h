// The applications on their way out: in the order asked for, each second
// sight of the same bytes as an application of the same kind marked with
// the first (or left out), and counted for the summary.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "reader/application.h"
#include "reader/application_output.h"

namespace reader {

enum class OutputFormat { text, json, csv };

// The order of the output. name: as read (the paths in the order given,
// a folder's entries and a zip's members in name order); time: by file
// time, oldest first, those without one last; kind: musician, artist,
// programmer, network. Ties keep the order they were read in.
enum class OutputOrder { name, time, kind };

// Where the reader's output goes: the applications, and one line for each
// file that failed (and, with -v, each one passed over), and the summary.
class ReaderOutput {
public:
    virtual ~ReaderOutput() = default;
    virtual void write(std::string_view data) = 0;
    virtual void report(std::string_view line) = 0;  // without "mrvread: " or newline
    // Each application as it is shown, number counting them from 1 in the
    // order of the output: for what an output makes beside the text.
    virtual void shown(const Shown& /*shown*/, std::size_t /*number*/) {}
};

class Showing {
public:
    // unique: a second sight is left out (and, with verbose, said so).
    Showing(OutputFormat format, OutputOrder order, bool unique, bool verbose, ReaderOutput& out);

    // Takes the applications in the order they are read.
    void add(Application application);
    // Shows those an order other than name's has held back.
    void finish();

    // The applications shown, by kind, and the duplicates among them (or,
    // with unique, left out).
    const std::array<std::size_t, 4>& shown_by_kind() const { return shown_by_kind_; }
    std::size_t duplicates() const { return duplicates_; }
    bool unique() const { return unique_; }

private:
    void show(const Application& application);

    struct DigestHash {
        std::uint64_t key;
        std::size_t operator()(const formats::Sha256Digest& digest) const;
    };

    OutputFormat format_;
    OutputOrder order_;
    bool unique_;
    bool verbose_;
    ReaderOutput& out_;
    std::vector<Application> held_;
    // The label of the first sight of each digest, for each kind (a
    // musician's and a programmer's 418 bytes may be the same bytes, and are
    // still two applications), as offsets into labels_.
    using FirstSeen = std::unordered_map<formats::Sha256Digest, std::size_t, DigestHash>;
    std::array<FirstSeen, 4> first_seen_;
    std::string labels_;
    std::array<std::size_t, 4> shown_by_kind_{};
    std::size_t duplicates_ = 0;
    std::size_t number_ = 0;
};

}  // namespace reader
