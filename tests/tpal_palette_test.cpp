// The driver's palette operations: reset, brightness, one entry, the font
// reset, palette files, and the guard in front of each of them.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "pc/machine.h"
#include "tpal/fresno.h"
#include "tpal/tpal.h"
#include "tests/support/test_support.h"

namespace {

using testing_support::TempDir;

// Compared as a whole with captured output, so the leading newline and the closing bell count too.
const char kMessage[] = "\nYou must call 'InitTPALDriver' to use these routines!\n\a";
// A palette file is these 4 bytes, one more byte, then 766 components: 771 bytes in all.
const std::string kSignature("\x04\x54\x50\x4C", 4);

using Dac = std::array<pc::vga::Rgb6, 256>;

// A fresh machine with the driver's globals put back to their power-on state, so no test inherits
// pdata or a started driver from the one before. Members are built in declaration order: the
// machine needs the host and the scope needs the machine. InitTPALDriver is left to the test, as
// some check what happens without it.
struct Driver {
    explicit Driver(pc::vga::AdapterKind kind = pc::vga::AdapterKind::vga, std::uint8_t mode = 3)
        : machine(kind, mode, testing_support::numbered_font(), host), scope(machine) {
        TPowerOnState();
    }
    pc::NullHost host;
    pc::Machine machine;
    pc::MachineScope scope;

    Dac dac() const { return machine.vga.dac.entries; }
    // Plane 2 holds the font: 256 glyphs of 32 bytes make the 8192 compared.
    bool font_is(const unsigned char* font) const {
        return std::memcmp(machine.vga.memory.planes[2].data(), font, 8192) == 0;
    }
};

// What the DAC holds after palette is written at level (the DAC keeps six bits).
Dac at_level(const unsigned char* palette, int level = 0) {
    // The level is taken off first, stopping at 0, and the mask comes after: at level 0 a
    // component of 70 becomes 6, and at level 33 a component of 10 becomes 0.
    Dac out{};
    auto sub = [level](unsigned char c) {
        return static_cast<std::uint8_t>((c > level ? c - level : 0) & 0x3F);
    };
    for (int i = 0; i < 256; ++i)
        out[i] = {sub(palette[3 * i]), sub(palette[3 * i + 1]), sub(palette[3 * i + 2])};
    return out;
}

// Copies the whole array, including what follows the 768 components, so a stray write past the
// last entry shows up in a comparison.
std::vector<unsigned char> working() { return {pdata, pdata + sizeof pdata}; }

// A working palette where every component differs from its neighbours.
void fill_pattern() {
    // Steps of 7 modulo 64 give 3, 10, 17 and so on, and repeat only after 64 components, so a
    // shifted copy is noticed.
    for (int i = 0; i < 768; ++i) pdata[i] = static_cast<unsigned char>((i * 7 + 3) % 64);
}

void write(const std::string& name, const std::string& bytes) {
    std::ofstream(name, std::ios::binary) << bytes;
}

// A palette file whose components count down from 63 so they differ from
// the start palette and from fill_pattern.
std::string palette_file(char byte4 = 0) {
    // byte4 follows the signature and is a parameter because a load accepts any value tried there.
    std::string bytes = kSignature + byte4;
    for (int i = 0; i < 766; ++i) bytes += static_cast<char>(63 - i % 64);
    return bytes;
}

TEST(TpalPaletteFile, SaveThenLoadRoundTrip) {
    TempDir dir;
    Driver d;
    InitTPALDriver();
    // This changes pdata but not the DAC, so the bytes found in the file show that a save takes
    // the working palette, not the colours on display.
    fill_pattern();
    const auto saved = working();
    ASSERT_EQ(TSavePalette(dir.file("p.pal").c_str()), 0);

    const std::string file = testing_support::read_file(dir.file("p.pal")).value_or("");
    ASSERT_EQ(file.size(), 771u);
    EXPECT_EQ(file.substr(0, 5), kSignature + '\0');
    EXPECT_EQ(std::memcmp(file.data() + 5, saved.data(), 766), 0);

    // Green and blue of entry 255 are not in the file: the load keeps what
    // the working palette had there.
    TResetPalette();
    // The pattern had 53 and 60 in these two places, so 11 and 12 surviving the load proves that
    // it stops after component 765.
    pdata[766] = 11;
    pdata[767] = 12;
    ASSERT_EQ(TLoadPalette(dir.file("p.pal").c_str()), 0);
    EXPECT_EQ(std::memcmp(pdata, saved.data(), 766), 0);
    EXPECT_EQ(pdata[765], saved[765]);
    EXPECT_EQ(pdata[766], 11);
    EXPECT_EQ(pdata[767], 12);
    EXPECT_EQ(d.dac(), at_level(pdata));
}

// A load returns 0, an errno value, or 0x100 for a wrong signature. The length is judged before
// the signature: 101 bytes with a wrong first byte give EIO, not 0x100. Bytes after the first 771
// are ignored, as is the value of byte 4.
TEST(TpalPaletteFile, LoadOutcomes) {
    const std::string good = palette_file();
    struct Case {
        const char* what;
        std::string bytes;  // empty with no_file
        bool no_file;
        bool directory;
        int result;
    };
    const Case cases[] = {
        {"one byte short", good.substr(0, 770), false, false, EIO},
        {"empty", "", false, false, EIO},
        {"first signature byte wrong", "\x05" + good.substr(1), false, false, 0x100},
        {"last signature byte wrong", good.substr(0, 3) + "M" + good.substr(4), false, false, 0x100},
        {"short with a wrong signature", "\x05" + good.substr(1, 100), false, false, EIO},
        {"missing", "", true, false, ENOENT},
        {"a folder", "", false, true, EISDIR},
        {"byte 4 not zero", palette_file('\x7F'), false, false, 0},
        {"longer than a palette file", good + std::string(300, '\x01'), false, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        if (c.directory) std::filesystem::create_directory(dir.file("p.pal"));
        else if (!c.no_file) write(dir.file("p.pal"), c.bytes);

        Driver d;
        InitTPALDriver();
        fill_pattern();
        // Index -1 changes no entry but still writes pdata to the DAC. Without this the DAC would
        // hold the start palette, not the pattern, when the load begins.
        TSetPalette(-1, 0, 0, 0);  // shows the pattern
        const auto before = working();
        const Dac dac_before = d.dac();

        EXPECT_EQ(TLoadPalette(dir.file("p.pal").c_str()), c.result);
        if (c.result != 0) {
            // A failed load must be all or nothing: neither the working palette nor the DAC may
            // hold part of the file.
            EXPECT_EQ(working(), before);
            EXPECT_EQ(d.dac(), dac_before);
        } else {
            EXPECT_EQ(std::memcmp(pdata, c.bytes.data() + 5, 766), 0);
            EXPECT_EQ(pdata[766], before[766]);
            EXPECT_EQ(pdata[767], before[767]);
            EXPECT_EQ(d.dac(), at_level(pdata));
        }
    }
}

TEST(TpalPaletteFile, FailedSaveLeavesTheEarlierFileAlone) {
    TempDir dir;
    Driver d;
    InitTPALDriver();
    ASSERT_EQ(TSavePalette(dir.file("p.pal").c_str()), 0);
    const std::string earlier = testing_support::read_file(dir.file("p.pal")).value_or("");
    // The working palette now differs from the saved one, so a failed save that had written
    // anything would change the file's content.
    fill_pattern();

    EXPECT_EQ(TSavePalette(dir.file("missing/p.pal").c_str()), ENOENT);
    EXPECT_FALSE(std::filesystem::exists(dir.file("missing")));

    // Refused by its permissions, even where the user could write anyway.
    std::filesystem::permissions(dir.file("p.pal"), std::filesystem::perms::owner_read);
    EXPECT_EQ(TSavePalette(dir.file("p.pal").c_str()), EACCES);
    EXPECT_EQ(testing_support::read_file(dir.file("p.pal")), earlier);

    // No temporary file is left beside it.
    int entries = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
        EXPECT_EQ(entry.path().filename(), "p.pal");
        ++entries;
    }
    EXPECT_EQ(entries, 1);
}

// A palette kept private stays private when saved over, in its group.
TEST(TpalPaletteFile, ASaveKeepsTheEarlierFilesModeAndGroup) {
    TempDir dir;
    Driver d;
    InitTPALDriver();
    // Seven bytes are no palette file, so the 771 found later show that the content really was
    // replaced.
    write(dir.file("p.pal"), "earlier");
    ASSERT_EQ(::chmod(dir.file("p.pal").c_str(), 0600), 0);
    // Root may give the file any group.
    const gid_t group = ::geteuid() == 0 ? 4242 : ::getegid();
    // An owner of -1 leaves the owner as it is and sets only the group.
    ASSERT_EQ(::chown(dir.file("p.pal").c_str(), static_cast<uid_t>(-1), group), 0);
    fill_pattern();
    ASSERT_EQ(TSavePalette(dir.file("p.pal").c_str()), 0);
    EXPECT_EQ(testing_support::read_file(dir.file("p.pal")).value_or("").size(), 771u);
    struct stat st {};
    ASSERT_EQ(::stat(dir.file("p.pal").c_str(), &st), 0);
    // The mask drops the file type but keeps the set-id and sticky bits in the comparison.
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    EXPECT_EQ(st.st_gid, group);
}

TEST(TpalSetPalette, ChangesOneEntryAndRewritesTheWholePalette) {
    struct Case {
        int index;
        bool changes;
    };
    // 256 is the first index past the end, and INT_MIN the furthest below the range. Refused
    // indexes still cause the rewrite, so the DAC is checked for them as well.
    for (const Case c : {Case{256, false}, Case{-1, false}, Case{INT_MIN, false}, Case{0, true},
                         Case{20, true}, Case{255, true}}) {
        SCOPED_TRACE(c.index);
        Driver d;
        InitTPALDriver();
        fill_pattern();
        // Entry 256 would begin at 3 * 256 = 768, so this marker catches an index that is let
        // through one too far.
        pdata[768] = 0x5A;
        auto expected = working();
        TBlankPalette();

        // Low bytes only, never checked against 63.
        TSetPalette(c.index, 0x141, 70, 5);
        if (c.changes) {
            expected[3 * c.index] = 0x41;
            expected[3 * c.index + 1] = 70;
            expected[3 * c.index + 2] = 5;
        }
        EXPECT_EQ(working(), expected);
        EXPECT_EQ(d.dac(), at_level(expected.data()));
        if (c.changes) {
            // The working palette keeps 0x41 and 70 while the DAC drops the bits above the sixth:
            // 65 shows as 1 and 70 as 6.
            EXPECT_EQ(d.dac()[c.index], (pc::vga::Rgb6{1, 6, 5}));
        }
    }
}

// The level is 63 less the brightness, held between 1 and 63: 30 gives 33, 61 gives 2, and both 62
// and 63 give 1. Full brightness is therefore one step below the working palette, and zero or less
// is black.
TEST(TpalSetBright, ShowsTheWorkingPaletteAtALevelFrom1To63) {
    struct Case {
        int brightness;
        int level;
    };
    const Case cases[] = {{INT_MAX, 1}, {63, 1}, {62, 1}, {61, 2}, {30, 33},
                          {1, 62},      {0, 63}, {-5, 63}, {INT_MIN, 63}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.brightness);
        Driver d;
        InitTPALDriver();
        const auto before = working();

        TSetBright(c.brightness);
        EXPECT_EQ(d.dac(), at_level(pdata, c.level));
        EXPECT_EQ(working(), before);

        // The brightness is not remembered: a fade in still ends at the unreduced working palette.
        TFadeInPalette(0);
        EXPECT_EQ(d.dac(), at_level(pdata));
    }
}

TEST(TpalReset, PaletteAndFontGoBackToTheStart) {
    Driver d;
    InitTPALDriver();
    const Dac start = d.dac();
    // One entry near each end of the palette is changed, so a reset of only part of it would fail.
    TSetPalette(1, 1, 2, 3);
    TSetPalette(200, 4, 5, 6);
    TResetPalette();
    EXPECT_EQ(d.dac(), start);
    EXPECT_EQ(std::memcmp(pdata, origpal, 768), 0);

    // Fades aim at the start palette again.
    TFadeOutPalette(0);
    TFadeInPalette(0);
    EXPECT_EQ(d.dac(), start);

    TSetFont(fresno);
    // The driver must still have the adapter's own font after fresno was loaded over it.
    TResetFont();
    EXPECT_TRUE(d.font_is(testing_support::numbered_font().data()));
}

// Runs every palette operation, its files in dir; loads and saves must both
// report 1.
void call_every_operation(const TempDir& dir) {
    TResetPalette();
    TSetBright(30);
    TSetPalette(1, 1, 2, 3);
    TResetFont();
    // good.pal has to exist and be valid before the call, so that the 1 from the load can come
    // only from the guard; a load that got through would return 0.
    EXPECT_EQ(TSavePalette(dir.file("saved.pal").c_str()), 1);
    EXPECT_EQ(TLoadPalette(dir.file("good.pal").c_str()), 1);
}

TEST(TpalPaletteGuard, RefusesSilentlyWithoutAColourVgaOrOutsideColourText) {
    // The first two have the wrong adapter in a good mode, the last two a good adapter in mode 7
    // or 13h.
    const std::pair<pc::vga::AdapterKind, std::uint8_t> refused[] = {
        {pc::vga::AdapterKind::ega, 3}, {pc::vga::AdapterKind::vga_mono, 3},
        {pc::vga::AdapterKind::vga, 7}, {pc::vga::AdapterKind::vga, 0x13}};
    for (auto [kind, mode] : refused) {
        SCOPED_TRACE(static_cast<int>(kind) * 1000 + mode);
        TempDir dir;
        write(dir.file("good.pal"), palette_file());
        Driver d(kind, mode);
        InitTPALDriver();
        // Glyph 0 of numbered_font is all zeros, so a font reset that got through would replace
        // this byte.
        d.machine.vga.memory.planes[2][0] = 0xEE;  // a font that differs from origfont
        const Dac dac_before = d.dac();
        const auto before = working();

        ::testing::internal::CaptureStdout();
        call_every_operation(dir);
        EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
        EXPECT_EQ(d.dac(), dac_before);
        EXPECT_EQ(working(), before);
        EXPECT_EQ(d.machine.vga.memory.planes[2][0], 0xEE);
        EXPECT_FALSE(std::filesystem::exists(dir.file("saved.pal")));
    }
}

TEST(TpalPaletteGuard, BeforeStartEachOperationPrintsTheMessage) {
    TempDir dir;
    write(dir.file("good.pal"), palette_file());
    Driver d;
    const Dac dac_before = d.dac();

    ::testing::internal::CaptureStdout();
    call_every_operation(dir);
    std::string expected;
    // One message for each of the six calls in call_every_operation; adding a call there means
    // raising this count.
    for (int i = 0; i < 6; ++i) expected += kMessage;
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), expected);
    EXPECT_EQ(d.dac(), dac_before);
    // Nothing has filled pdata before the start, so it is still all zeros, and the valid file on
    // disk must not get into it.
    EXPECT_EQ(working(), std::vector<unsigned char>(sizeof pdata, 0));
    EXPECT_TRUE(d.font_is(testing_support::numbered_font().data()));
    EXPECT_FALSE(std::filesystem::exists(dir.file("saved.pal")));
}

}  // namespace
