// SHA-256 against the test vectors of FIPS 180 and against sha256sum on
// every length around the padding's block boundaries, by each engine the
// processor has.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "formats/sha256.h"
#include "tests/support/test_support.h"

namespace {

// The span borrows the string's storage, so text must outlive it. A temporary, as in
// bytes_of("abc"), lasts until the end of the full expression, which is long enough for the calls
// here.
std::span<const std::uint8_t> bytes_of(const std::string& text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

using formats::Sha256Engine;

// The engines this processor has: the portable one always.
std::vector<Sha256Engine> engines() {
    std::vector<Sha256Engine> found = {Sha256Engine::portable};
    // Asked first, so on a processor without these instructions the tests run the portable engine
    // alone.
    if (formats::sha256_engine_available(Sha256Engine::sha_extensions)) found.push_back(Sha256Engine::sha_extensions);
    return found;
}

std::string digest_of(const std::string& text, Sha256Engine engine) {
    formats::Sha256 hash(engine);
    hash.add(bytes_of(text));
    return formats::hex(hash.finish());
}

TEST(Sha256, GivesTheDigestsOfTheStandardsTestVectors) {
    struct Case {
        std::string message;
        const char* digest;
    };
    // The lengths reach different padding cases. 56 bytes plus the 0x80 byte and the 8-byte length
    // make 65, one too many for a 64-byte block, so a second is needed. A million bytes are
    // exactly 15625 blocks, so the padding fills a block of its own.
    const Case cases[] = {
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {"abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqrlmnopqrs"
         "mnopqrstnopqrstu",
         "cf5b16a778af8380036ce59e7b0492370b249b11e8f07a51afac45037afee9d1"},
        {std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
    };
    for (const Sha256Engine engine : engines())
        for (const Case& c : cases)
            EXPECT_EQ(digest_of(c.message, engine), c.digest) << c.message.size() << " bytes, engine " << int(engine);
    // The one-shot function takes no engine, so it is checked once, outside the loop. The "abc"
    // case must stay first in the table for this line.
    EXPECT_EQ(formats::hex(formats::sha256(bytes_of("abc"))), cases[0].digest);
}

TEST(Sha256, AgreesWithSha256sumAtEveryLengthAndHowEverTheBytesArrive) {
    testing_support::TempDir dir;
    std::string command = "cd " + testing_support::shell_quoted(dir.path()) + " && sha256sum";
    std::vector<std::string> messages;
    for (std::size_t n = 0; n <= 140; ++n) {
        std::string m;
        // The cast keeps the low 8 bits. As 37 is odd, no byte value repeats within a message this
        // short; n = 3 gives 3, 40, 77.
        for (std::size_t i = 0; i < n; ++i) m += static_cast<char>(i * 37 + n);
        messages.push_back(m);
        // The temporary stream closes at the end of the statement, so the file is complete before
        // sha256sum reads it.
        std::ofstream(dir.file("m" + std::to_string(n)), std::ios::binary) << m;
        command += " m" + std::to_string(n);
    }
    // sha256sum prints one line per file in argument order, so the loop below pairs sums with
    // messages by position.
    ASSERT_EQ(std::system((command + " >sums.txt").c_str()), 0);
    std::istringstream sums(testing_support::read_file(dir.file("sums.txt")).value_or(""));
    for (const std::string& m : messages) {
        std::string digest, name;
        sums >> digest >> name;
        for (const Sha256Engine engine : engines()) {
            EXPECT_EQ(digest_of(m, engine), digest) << m.size() << " bytes, engine " << int(engine);
            // The same bytes added in two pieces, split anywhere.
            for (std::size_t split = 0; split <= m.size(); split += 7) {
                formats::Sha256 pieces(engine);
                // Split 0 makes the first piece empty, and a length divisible by 7 also gets an
                // empty second piece.
                pieces.add(bytes_of(m).first(split));
                pieces.add(bytes_of(m).subspan(split));
                EXPECT_EQ(formats::hex(pieces.finish()), digest) << m.size() << " bytes split at " << split;
            }
        }
    }
}

}  // namespace
