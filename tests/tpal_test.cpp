// The palette and font driver: its guard on every kind of adapter and mode,
// start and shutdown, the fade steps and the font load.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "pc/machine.h"
#include "pc/script_host.h"
#include "tpal/fresno.h"
#include "tpal/tpal.h"
#include "tests/support/test_support.h"

namespace {

const char kMessage[] = "\nYou must call 'InitTPALDriver' to use these routines!\n\a";

// Records every DAC write so the steps of a fade can be checked.
struct DacLog : pc::Host {
    // Set by Driver once the machine exists, since the log has to be built before the machine that
    // takes it.
    pc::vga::Adapter* vga = nullptr;
    std::vector<std::array<pc::vga::Rgb6, 256>> at_each_wait;
    void present(const pc::vga::Adapter&, const pc::CursorState&) override {}
    // These tests press no keys, so any read ends as an exhausted script does.
    std::uint8_t read_key() override { throw pc::KeysExhausted{}; }
    // Takes the colours as they stand when a wait begins, after that step's writes. A last step
    // with no wait after it is not recorded and has to be checked on the DAC itself.
    void wait_ms(int) override { at_each_wait.push_back(vga->dac.entries); }
};

// log.vga points at this object's own machine, so a Driver must stay where it was built and not be
// copied. The pointer is set before any driver call can reach a wait.
struct Driver {
    explicit Driver(pc::vga::AdapterKind kind = pc::vga::AdapterKind::vga, std::uint8_t mode = 3)
        : machine(kind, mode, testing_support::numbered_font(), log), scope(machine) {
        log.vga = &machine.vga;
        TPowerOnState();
    }
    DacLog log;
    pc::Machine machine;
    pc::MachineScope scope;

    std::array<pc::vga::Rgb6, 256> dac() const { return machine.vga.dac.entries; }
    bool font_is(const unsigned char* font) const {
        return std::memcmp(machine.vga.memory.planes[2].data(), font, 8192) == 0;
    }
};

// Needs no six-bit mask, because the palettes passed in were read from the DAC and stay below 64.
std::array<pc::vga::Rgb6, 256> at_level(const unsigned char* palette, int level) {
    std::array<pc::vga::Rgb6, 256> out{};
    auto sub = [level](unsigned char c) { return static_cast<std::uint8_t>(c > level ? c - level : 0); };
    for (int i = 0; i < 256; ++i)
        out[i] = {sub(palette[3 * i]), sub(palette[3 * i + 1]), sub(palette[3 * i + 2])};
    return out;
}

TEST(TpalGuard, RefusesSilentlyWithoutAColourVgaOrInAGraphicsOrMonoMode) {
    const std::pair<pc::vga::AdapterKind, std::uint8_t> refused[] = {
        {pc::vga::AdapterKind::ega, 3}, {pc::vga::AdapterKind::vga_mono, 3},
        {pc::vga::AdapterKind::vga, 7}, {pc::vga::AdapterKind::vga, 0x13}, {pc::vga::AdapterKind::mcga, 4}};
    for (auto [kind, mode] : refused) {
        Driver d(kind, mode);
        const auto dac_before = d.dac();
        ::testing::internal::CaptureStdout();
        InitTPALDriver();
        // The check reports 1 for a refusal even after InitTPALDriver was called. Each call below
        // must then return without output, waits or changes to the DAC and font.
        EXPECT_EQ(TErrChk(), 1);
        TFadeOutPalette(10);
        TFadeInPalette(10);
        TBlankPalette();
        TSetFont(fresno);
        TPALDone();
        EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
        EXPECT_EQ(d.dac(), dac_before);
        EXPECT_TRUE(d.font_is(testing_support::numbered_font().data()));
        EXPECT_TRUE(d.log.at_each_wait.empty());
        // With these two adapters the start itself is refused and tpalinit stays 0. For the cases
        // refused by their mode its value is not checked.
        if (kind == pc::vga::AdapterKind::ega || kind == pc::vga::AdapterKind::vga_mono) {
            EXPECT_EQ(tpalinit, 0);
        }
    }
}

TEST(TpalGuard, ColourTextModesAndMcgaPass) {
    for (auto [kind, mode] : {std::pair{pc::vga::AdapterKind::vga, std::uint8_t{0}},
                              {pc::vga::AdapterKind::vga, std::uint8_t{3}},
                              {pc::vga::AdapterKind::mcga, std::uint8_t{3}}}) {
        Driver d(kind, mode);
        InitTPALDriver();
        EXPECT_EQ(TErrChk(), 0);
    }
}

TEST(TpalGuard, BeforeStartPrintsTheMessageAtEachCallAndDoesNothing) {
    Driver d;
    const auto dac_before = d.dac();
    ::testing::internal::CaptureStdout();
    TFadeOutPalette(10);
    TSetFont(fresno);
    // Two calls give two messages: the warning is not limited to the first.
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), std::string(kMessage) + kMessage);
    EXPECT_EQ(d.dac(), dac_before);
    EXPECT_TRUE(d.log.at_each_wait.empty());
    EXPECT_TRUE(d.font_is(testing_support::numbered_font().data()));
}

TEST(TpalStart, SavesPaletteAndFontOnceOnly) {
    Driver d;
    InitTPALDriver();
    EXPECT_EQ(tpalinit, 1);
    for (int i = 0; i < 256; ++i) {
        EXPECT_EQ(origpal[3 * i], d.dac()[i].r);
        EXPECT_EQ(origpal[3 * i + 2], d.dac()[i].b);
    }
    EXPECT_EQ(std::memcmp(pdata, origpal, 768), 0);
    EXPECT_EQ(std::memcmp(origfont, testing_support::numbered_font().data(), 8192), 0);
    // origfont is longer than the 8192 bytes of a font, and the byte after them stays 0.
    EXPECT_EQ(origfont[8192], 0);

    // A second start keeps what the first saved.
    TSetFont(fresno);
    // Together with fresno this gives a second start something different to save. Index 5 is the
    // blue of entry 1 (3 * 1 + 2), so saving again would turn its 42 into 3.
    d.machine.vga.dac.entries[1] = {1, 2, 3};
    InitTPALDriver();
    EXPECT_EQ(std::memcmp(origfont, testing_support::numbered_font().data(), 8192), 0);
    EXPECT_EQ(origpal[5], 42);
    EXPECT_EQ(pdata[5], 42);
}

TEST(TpalFades, StepsAndEndStates) {
    Driver d;
    InitTPALDriver();
    // A copy taken before the fades, as the reference for every step and to show at the end that
    // they leave pdata alone.
    unsigned char working[768];
    std::memcpy(working, pdata, 768);

    TFadeOutPalette(10);
    // Levels 1 to 62 are each followed by a wait, but the last one, 63, is not: 62 waits of 10 ms
    // make the 620 on the clock.
    ASSERT_EQ(d.log.at_each_wait.size(), 62u);
    for (int level = 1; level <= 62; ++level)
        ASSERT_EQ(d.log.at_each_wait[level - 1], at_level(working, level)) << "level " << level;
    EXPECT_EQ(d.dac(), at_level(working, 63));  // all black
    EXPECT_EQ(d.machine.console.clock_ms(), 620);

    // Emptied so that index 0 is the first step of the fade in; the clock runs on from 620.
    d.log.at_each_wait.clear();
    TFadeInPalette(10);
    // The fade in waits after levels 63 down to 1 and ends at level 0 without a wait, so 63 waits
    // add 630 ms and bring the clock to 1250.
    ASSERT_EQ(d.log.at_each_wait.size(), 63u);
    for (int step = 0; step < 63; ++step)
        ASSERT_EQ(d.log.at_each_wait[step], at_level(working, 63 - step)) << "step " << step;
    EXPECT_EQ(d.dac(), at_level(working, 0));  // exactly the working palette
    EXPECT_EQ(d.machine.console.clock_ms(), 1250);
    EXPECT_EQ(std::memcmp(pdata, working, 768), 0);
}

TEST(TpalFades, ZeroWaitRunsEveryStepWithoutTime) {
    Driver d;
    InitTPALDriver();
    TFadeOutPalette(0);
    TFadeInPalette(0);
    // 62 waits out and 63 in: a wait of 0 ms still reaches the host at every step, only the clock
    // stands still.
    EXPECT_EQ(d.log.at_each_wait.size(), 125u);
    EXPECT_EQ(d.machine.console.clock_ms(), 0);
    EXPECT_EQ(d.dac(), at_level(pdata, 0));
}

TEST(TpalFont, SetFontThenDoneRestoresFontThenPalette) {
    Driver d;
    InitTPALDriver();
    const auto start_dac = d.dac();
    // Leaves the DAC black, so the start colours found after TPALDone must have been put back by
    // it.
    TFadeOutPalette(10);
    TSetFont(fresno);
    EXPECT_TRUE(d.font_is(fresno));
    // Text memory is reachable again after the font load.
    EXPECT_EQ(d.machine.vga.read_memory(0xB800, 0), 0x20);
    // origfont can be loaded like any other font while the driver is running, which puts the
    // adapter's font back without a shutdown.
    TSetFont(origfont);
    EXPECT_TRUE(d.font_is(testing_support::numbered_font().data()));
    TSetFont(fresno);
    TPALDone();
    // Shutdown clears the started flag, so later calls meet the same guard as before the first
    // start.
    EXPECT_EQ(tpalinit, 0);
    EXPECT_TRUE(d.font_is(testing_support::numbered_font().data()));
    EXPECT_EQ(d.dac(), start_dac);

    // After shutdown a fade only prints the message.
    ::testing::internal::CaptureStdout();
    TFadeOutPalette(10);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), kMessage);
    EXPECT_EQ(d.dac(), start_dac);
}

}  // namespace
