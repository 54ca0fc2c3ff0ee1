// SHA-256 (FIPS 180-4): the digest a reviewer compares a file by, with
// sha256sum or with another copy.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace formats {

using Sha256Digest = std::array<std::uint8_t, 32>;

// How the blocks are compressed: the portable code, or the processor's SHA
// instructions (x86's SHA extensions) where it has them.
enum class Sha256Engine { portable, sha_extensions };

// The fastest engine this processor has.
Sha256Engine best_sha256_engine();
bool sha256_engine_available(Sha256Engine engine);

class Sha256 {
public:
    explicit Sha256(Sha256Engine engine = best_sha256_engine());
    void add(std::span<const std::uint8_t> bytes);
    // The digest of everything added; the object is used up.
    Sha256Digest finish();

private:
    void compress(const std::uint8_t* blocks, std::size_t count);

    Sha256Engine engine_;
    std::array<std::uint32_t, 8> state_;
    std::array<std::uint8_t, 64> block_{};
    std::size_t held_ = 0;     // bytes waiting in block_
    std::uint64_t length_ = 0;  // bytes added in all
};

Sha256Digest sha256(std::span<const std::uint8_t> bytes);

// The digest as 64 lower-case hex digits, as sha256sum prints it.
std::string hex(const Sha256Digest& digest);

}  // namespace formats
