// SHA-256 as FIPS 180-4 gives it: sections 4.1.2 (the functions), 4.2.2
// (the constants), 5.1.1 (padding), 5.3.3 (the initial hash value) and 6.2.2
// (the computation); the SHA extensions' instructions as Intel's manual
// describes them.
#include "formats/sha256.h"

#include <bit>
#include <cstring>

#if defined(__x86_64__)
#include <cpuid.h>
#include <immintrin.h>
#endif

namespace formats {
namespace {

// The first 32 bits of the fractional parts of the cube roots of the first
// 64 primes.
constexpr std::uint32_t kRound[64] = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2,
};

// The first 32 bits of the fractional parts of the square roots of the
// first 8 primes.
constexpr std::array<std::uint32_t, 8> kInitial = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                                                   0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};

std::uint32_t big_endian_at(const std::uint8_t* p) {
    return std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 | p[3];
}


// One block by the standard's computation.
void compress_portable(std::array<std::uint32_t, 8>& state, const std::uint8_t* block) {
    std::uint32_t w[64];
    for (int t = 0; t < 16; ++t) w[t] = big_endian_at(block + 4 * t);
    for (int t = 16; t < 64; ++t) {
        const std::uint32_t s0 = std::rotr(w[t - 15], 7) ^ std::rotr(w[t - 15], 18) ^ (w[t - 15] >> 3);
        const std::uint32_t s1 = std::rotr(w[t - 2], 17) ^ std::rotr(w[t - 2], 19) ^ (w[t - 2] >> 10);
        w[t] = w[t - 16] + s0 + w[t - 7] + s1;
    }
    std::uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
    std::uint32_t e = state[4], f = state[5], g = state[6], h = state[7];
    for (int t = 0; t < 64; ++t) {
        const std::uint32_t sum1 = std::rotr(e, 6) ^ std::rotr(e, 11) ^ std::rotr(e, 25);
        const std::uint32_t choose = (e & f) ^ (~e & g);
        const std::uint32_t t1 = h + sum1 + choose + kRound[t] + w[t];
        const std::uint32_t sum0 = std::rotr(a, 2) ^ std::rotr(a, 13) ^ std::rotr(a, 22);
        const std::uint32_t majority = (a & b) ^ (a & c) ^ (b & c);
        const std::uint32_t t2 = sum0 + majority;
        h = g;
        g = f;
        f = e;
        e = d + t1;
        d = c;
        c = b;
        b = a;
        a = t1 + t2;
    }
    state[0] += a, state[1] += b, state[2] += c, state[3] += d;
    state[4] += e, state[5] += f, state[6] += g, state[7] += h;
}

#if defined(__x86_64__)

// CPUID leaf 7 EBX bit 29: the SHA extensions; leaf 1 ECX bits 9 and 19:
// SSSE3 and SSE4.1, which the code around them uses.
bool has_sha_extensions() {
    unsigned a, b, c, d;
    if (!__get_cpuid(1, &a, &b, &c, &d) || !(c >> 9 & 1) || !(c >> 19 & 1)) return false;
    return __get_cpuid_count(7, 0, &a, &b, &c, &d) && (b >> 29 & 1);
}

// The blocks by the SHA extensions. SHA256RNDS2 does two rounds on the
// state held as (A, B, E, F) and (C, D, G, H), high dword first, with the
// sums of the message words and round constants in its third operand's low
// two dwords; SHA256MSG1 and SHA256MSG2 give the next four message words
// from the sixteen before them.
__attribute__((target("sha,ssse3,sse4.1"))) void compress_sha_extensions(std::array<std::uint32_t, 8>& state,
                                                                         const std::uint8_t* blocks,
                                                                         std::size_t count) {
    // Reverses the bytes of each dword: the message is big-endian.
    const __m128i swap = _mm_set_epi8(12, 13, 14, 15, 8, 9, 10, 11, 4, 5, 6, 7, 0, 1, 2, 3);
    __m128i abef = _mm_set_epi32(static_cast<int>(state[0]), static_cast<int>(state[1]),
                                 static_cast<int>(state[4]), static_cast<int>(state[5]));
    __m128i cdgh = _mm_set_epi32(static_cast<int>(state[2]), static_cast<int>(state[3]),
                                 static_cast<int>(state[6]), static_cast<int>(state[7]));
    for (; count > 0; --count, blocks += 64) {
        const __m128i abef_before = abef, cdgh_before = cdgh;
        __m128i words[4];  // the last sixteen message words, four to a register, the earliest lowest
        for (int group = 0; group < 16; ++group) {
            __m128i& w = words[group % 4];
            if (group < 4) {
                w = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(blocks + 16 * group)), swap);
            } else {
                // W[t-16] + s0(W[t-15]), then + W[t-7], then + s1(W[t-2]).
                const __m128i& w4 = words[(group + 1) % 4];
                const __m128i& w8 = words[(group + 2) % 4];
                const __m128i& w12 = words[(group + 3) % 4];
                w = _mm_sha256msg2_epu32(
                    _mm_add_epi32(_mm_sha256msg1_epu32(w, w4), _mm_alignr_epi8(w12, w8, 4)), w12);
            }
            const __m128i sums =
                _mm_add_epi32(w, _mm_loadu_si128(reinterpret_cast<const __m128i*>(kRound + 4 * group)));
            cdgh = _mm_sha256rnds2_epu32(cdgh, abef, sums);
            abef = _mm_sha256rnds2_epu32(abef, cdgh, _mm_shuffle_epi32(sums, 0x0E));
        }
        abef = _mm_add_epi32(abef, abef_before);
        cdgh = _mm_add_epi32(cdgh, cdgh_before);
    }
    state[0] = static_cast<std::uint32_t>(_mm_extract_epi32(abef, 3));
    state[1] = static_cast<std::uint32_t>(_mm_extract_epi32(abef, 2));
    state[4] = static_cast<std::uint32_t>(_mm_extract_epi32(abef, 1));
    state[5] = static_cast<std::uint32_t>(_mm_extract_epi32(abef, 0));
    state[2] = static_cast<std::uint32_t>(_mm_extract_epi32(cdgh, 3));
    state[3] = static_cast<std::uint32_t>(_mm_extract_epi32(cdgh, 2));
    state[6] = static_cast<std::uint32_t>(_mm_extract_epi32(cdgh, 1));
    state[7] = static_cast<std::uint32_t>(_mm_extract_epi32(cdgh, 0));
}

#else

bool has_sha_extensions() { return false; }
void compress_sha_extensions(std::array<std::uint32_t, 8>&, const std::uint8_t*, std::size_t) {}

#endif

}  // namespace

Sha256Engine best_sha256_engine() {
    static const Sha256Engine best = has_sha_extensions() ? Sha256Engine::sha_extensions : Sha256Engine::portable;
    return best;
}

bool sha256_engine_available(Sha256Engine engine) {
    return engine == Sha256Engine::portable || best_sha256_engine() == Sha256Engine::sha_extensions;
}

Sha256::Sha256(Sha256Engine engine)
    : engine_(sha256_engine_available(engine) ? engine : Sha256Engine::portable), state_(kInitial) {}

void Sha256::compress(const std::uint8_t* blocks, std::size_t count) {
    if (engine_ == Sha256Engine::sha_extensions) return compress_sha_extensions(state_, blocks, count);
    for (; count > 0; --count, blocks += 64) compress_portable(state_, blocks);
}

void Sha256::add(std::span<const std::uint8_t> bytes) {
    length_ += bytes.size();
    const std::uint8_t* p = bytes.data();
    std::size_t left = bytes.size();
    if (held_ > 0) {
        const std::size_t take = std::min(left, block_.size() - held_);
        std::memcpy(block_.data() + held_, p, take);
        held_ += take, p += take, left -= take;
        if (held_ < block_.size()) return;
        compress(block_.data(), 1);
        held_ = 0;
    }
    const std::size_t whole = left / block_.size();
    compress(p, whole);
    p += whole * block_.size();
    left -= whole * block_.size();
    std::memcpy(block_.data(), p, left);
    held_ = left;
}

Sha256Digest Sha256::finish() {
    // A one bit, zeros up to 56 bytes into a block, the length in bits.
    const std::uint64_t bits = length_ * 8;
    block_[held_++] = 0x80;
    if (held_ > 56) {
        std::memset(block_.data() + held_, 0, block_.size() - held_);
        compress(block_.data(), 1);
        held_ = 0;
    }
    std::memset(block_.data() + held_, 0, 56 - held_);
    for (int i = 0; i < 8; ++i) block_[56 + i] = static_cast<std::uint8_t>(bits >> (56 - 8 * i));
    compress(block_.data(), 1);
    Sha256Digest digest;
    for (int i = 0; i < 8; ++i)
        for (int k = 0; k < 4; ++k) digest[4 * i + k] = static_cast<std::uint8_t>(state_[i] >> (24 - 8 * k));
    return digest;
}

Sha256Digest sha256(std::span<const std::uint8_t> bytes) {
    Sha256 hash;
    hash.add(bytes);
    return hash.finish();
}

std::string hex(const Sha256Digest& digest) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(2 * digest.size());
    for (const std::uint8_t b : digest) {
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out;
}

}  // namespace formats
