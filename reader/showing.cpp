/*
 * Formats each application and hands it to the output, either as it arrives or after holding them
 * all for a stable sort, so in the time and kind orders nothing appears until finish() is called.
 * Both paths end in show(), which looks for duplicates as it goes: the first in output order, not
 * in reading order, is the one later copies refer to.
 */
#include "reader/showing.h"

#include <algorithm>
#include <cstring>
#include <random>

namespace reader {

// The digest's bytes are the sender's to choose by trying, so the table's
// buckets are placed by a key of this run's that no sender knows: otherwise
// many files made to fall in one bucket would make every look-up slow.
std::size_t Showing::DigestHash::operator()(const formats::Sha256Digest& digest) const {
    // Half the digest is enough here: two that agree in these 16 bytes only share a bucket, as the
    // table still compares whole digests.
    std::uint64_t a, b;
    std::memcpy(&a, digest.data(), 8);
    std::memcpy(&b, digest.data() + 8, 8);
    std::uint64_t h = (a ^ key) * 0x9E3779B97F4A7C15u;
    h ^= (b + key) * 0xC2B2AE3D27D4EB4Fu;
    return static_cast<std::size_t>(h ^ h >> 29);
}

namespace {

std::uint64_t run_key() {
    std::random_device device;
    return std::uint64_t{device()} << 32 | device();
}

}  // namespace

Showing::Showing(OutputFormat format, OutputOrder order, bool unique, bool verbose, ReaderOutput& out)
    : format_(format),
      order_(order),
      unique_(unique),
      verbose_(verbose),
      out_(out) {
    const DigestHash hash{run_key()};
    // The key must be in place before the first insertion, since a changed hash would lose
    // entries.
    for (FirstSeen& seen : first_seen_) seen = FirstSeen(0, hash);
}

void Showing::add(Application application) {
    if (order_ == OutputOrder::name) show(application);
    else held_.push_back(std::move(application));
}

void Showing::finish() {
    if (order_ == OutputOrder::time) {
        std::stable_sort(held_.begin(), held_.end(), [](const Application& a, const Application& b) {
            // Two without a time compare equal below and keep their reading order.
            if (a.time.has_value() != b.time.has_value()) return a.time.has_value();
            return a.time < b.time;
        });
    } else if (order_ == OutputOrder::kind) {
        std::stable_sort(held_.begin(), held_.end(),
                         [](const Application& a, const Application& b) { return a.kind < b.kind; });
    }
    for (const Application& a : held_) show(a);
    held_.clear();
}

void Showing::show(const Application& a) {
    const std::string label = source_label(a.source);
    FirstSeen& seen = first_seen_[static_cast<std::size_t>(a.kind)];
    // The offset is stored only for a new digest: after a first label of 5 characters and its NUL,
    // the next gets 6.
    const auto [first, is_first] = seen.try_emplace(a.sha256, labels_.size());
    std::string duplicate_of;
    if (is_first) {
        labels_ += label;
        labels_ += '\0';
    } else {
        ++duplicates_;
        duplicate_of = labels_.c_str() + first->second;
        if (unique_) {
            if (verbose_) out_.report(label + ": passed over: a duplicate of " + duplicate_of);
            return;
        }
    }
    const std::vector<FieldValue> values = decode(a.kind, a.bytes());
    const Shown shown{a, label, values, is_first ? nullptr : &duplicate_of};
    switch (format_) {
    case OutputFormat::text: out_.write(text_form(shown)); break;
    case OutputFormat::json: out_.write(json_line(shown)); break;
    case OutputFormat::csv: out_.write(csv_row(shown)); break;
    }
    // Duplicates left out have returned above, so they take no number.
    ++shown_by_kind_[static_cast<std::size_t>(a.kind)];
    out_.shown(shown, ++number_);
}

}  // namespace reader
