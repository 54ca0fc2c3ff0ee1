// The window on a real X server, Xvfb, whose screen the test reads as a
// person would see it: the size the window opens at, the picture in whole
// multiples with black around it after every resize, and the refusal to run
// where there is no display at all. Skipped where Xvfb is not installed.
#include <gtest/gtest.h>

#if MRV_HAVE_SDL2

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "picture/text_picture.h"
#include "tests/support/test_support.h"
#include "tests/support/xvfb_server.h"
#include "window/host.h"
#include "window/sdl_api.h"

namespace {

using window::sdl;

struct Rgb {
    std::uint8_t r, g, b;
    bool operator==(const Rgb&) const = default;
};

// An X server of the test's own, with a display number it chose itself, and
// its screen kept in a file (XWD format) that the test reads.
class Xvfb {
public:
    Xvfb(int width, int height) : width_(width), height_(height), server_(width, height, dir_.path()) {}

    // ":N", or empty when the server did not start.
    const std::string& display() const { return server_.display(); }

    // The whole screen as it is now, row by row.
    std::vector<Rgb> screen() const {
        const std::string file =
            testing_support::read_file(dir_.path() + "/Xvfb_screen0").value_or("");
        auto word = [&](int i) {
            std::uint32_t v = 0;
            for (int k = 0; k < 4; ++k) v = v << 8 | static_cast<std::uint8_t>(file[4 * i + k]);
            return v;
        };
        std::vector<Rgb> pixels;
        if (file.size() < 100) return pixels;
        // The header's words are big-endian; the pixels 32-bit, low byte first.
        const std::size_t start = word(0) + 12 * std::size_t{word(19)};
        const std::size_t line = word(12);
        if (word(11) != 32 || file.size() < start + line * height_) return pixels;
        for (int y = 0; y < height_; ++y)
            for (int x = 0; x < width_; ++x) {
                const char* p = &file[start + y * line + 4 * x];
                pixels.push_back({static_cast<std::uint8_t>(p[2]), static_cast<std::uint8_t>(p[1]),
                                  static_cast<std::uint8_t>(p[0])});
            }
        return pixels;
    }

private:
    int width_, height_;
    testing_support::TempDir dir_;
    testing_support::XvfbServer server_;
};

// A screen of small checks: each glyph row alternates dot and gap, in a
// colour pair that changes from cell to cell, so that a dot drawn wider or
// narrower than the next, or out of place, shows.
std::unique_ptr<pc::vga::Adapter> checked_screen() {
    auto vga = std::make_unique<pc::vga::Adapter>(pc::vga::AdapterKind::vga, 3, pc::vga::FontBlock{});
    for (int row = 0; row < 25; ++row)
        for (int column = 0; column < 80; ++column) {
            const int k = row * 80 + column;
            vga->memory.planes[0][2 * k] = 'x';
            vga->memory.planes[1][2 * k] = static_cast<std::uint8_t>((row + column) % 8 << 4 | (8 + column % 8));
        }
    for (int line = 0; line < 16; ++line) vga->memory.planes[2]['x' * 32 + line] = line % 2 ? 0x55 : 0xAA;
    return vga;
}

class XvfbWindow : public testing::Test {
protected:
    // Starts a server with a screen of that size and opens the window on it
    // as a user's run would: through DISPLAY, with no driver named.
    bool open_on(int width, int height) {
        server_.emplace(width, height);
        if (server_->display().empty()) return false;
        ::setenv("DISPLAY", server_->display().c_str(), 1);
        ::unsetenv("WAYLAND_DISPLAY");
        ::unsetenv("SDL_VIDEODRIVER");
        std::string error;
        bool no_display = false;
        host_ = window::Host::open(error, no_display);
        EXPECT_TRUE(host_) << error;
        if (!host_) return false;
        window_ = sdl().SDL_GetWindowFromID(host_->window_id());
        return true;
    }

    // Every pixel of the window: the picture at n x n pixels a dot with its
    // top left corner at (x, y) of the window, black elsewhere. The first
    // pixel that differs, or nothing.
    std::optional<std::string> window_shows(int n, int x0, int y0) const {
        const std::vector<Rgb> screen = server_->screen();
        const int sw = width(), sh = static_cast<int>(screen.size()) / std::max(sw, 1);
        if (screen.empty()) return "the screen file cannot be read";
        int wx = 0, wy = 0, ww = 0, wh = 0;
        sdl().SDL_GetWindowPosition(window_, &wx, &wy);
        sdl().SDL_GetWindowSize(window_, &ww, &wh);
        const std::vector<std::uint8_t>& rgb = host_->shown().rgb();
        for (int y = 0; y < wh; ++y)
            for (int x = 0; x < ww; ++x) {
                const int px = wx + x, py = wy + y;
                if (px < 0 || py < 0 || px >= sw || py >= sh) continue;
                Rgb want{0, 0, 0};
                const int dx = x - x0, dy = y - y0;
                if (dx >= 0 && dy >= 0 && dx < n * 720 && dy < n * 400) {
                    const std::size_t dot = static_cast<std::size_t>(dy / n) * 720 + dx / n;
                    want = {rgb[3 * dot], rgb[3 * dot + 1], rgb[3 * dot + 2]};
                }
                const Rgb got = screen[static_cast<std::size_t>(py) * sw + px];
                if (!(got == want))
                    return "window pixel " + std::to_string(x) + ", " + std::to_string(y) + " is " +
                           std::to_string(got.r) + "," + std::to_string(got.g) + "," +
                           std::to_string(got.b) + ", not " + std::to_string(want.r) + "," +
                           std::to_string(want.g) + "," + std::to_string(want.b);
            }
        return std::nullopt;
    }

    int width() const { return screen_width_; }

    std::optional<Xvfb> server_;
    std::unique_ptr<window::Host> host_;
    SDL_Window* window_ = nullptr;
    int screen_width_ = 0;
};

#define OPEN_ON(w, h)                                                      \
    screen_width_ = (w);                                                   \
    if (!open_on((w), (h))) {                                              \
        if (HasFailure()) return;                                          \
        GTEST_SKIP() << "Xvfb is not installed";                           \
    }

TEST_F(XvfbWindow, OpensAtTwiceThePictureWhereTheScreenHasRoomElseOnce) {
    struct Case {
        int screen_w, screen_h;
        int n;  // the window is n times 720 x 400
    };
    const Case cases[] = {
        {1920, 1080, 2},
        {1600, 900, 2},  // 1440 x 800 with room for a frame
        {1280, 1024, 1},  // the screen that showed 1264 x 948 before
        {1440, 900, 1},   // no room for a frame around twice
    };
    const auto vga = checked_screen();
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "screen " << c.screen_w << " x " << c.screen_h);
        host_.reset();
        server_.reset();
        OPEN_ON(c.screen_w, c.screen_h);
        host_->present(*vga, pc::CursorState{1, 1, 0});
        int w = 0, h = 0;
        sdl().SDL_GetWindowSize(window_, &w, &h);
        EXPECT_EQ(w, c.n * 720);
        EXPECT_EQ(h, c.n * 400);
        const auto difference = window_shows(c.n, 0, 0);
        EXPECT_FALSE(difference) << *difference;
    }
}

TEST_F(XvfbWindow, AResizedWindowShowsWholeMultiplesCentredOnBlack) {
    struct Case {
        int w, h;
        int n, x, y;  // the scale and where the picture's corner lies
    };
    const Case cases[] = {
        {1440, 800, 2, 0, 0},
        {720, 400, 1, 0, 0},
        {1000, 500, 1, 140, 50},    // too small for twice: once, centred
        {1439, 1000, 1, 359, 300},  // one pixel short of twice
        {1500, 1000, 2, 30, 100},
        {2200, 1300, 3, 20, 50},
        {2200, 900, 2, 380, 50},    // the height decides
        {1600, 800, 2, 80, 0},      // bars at the sides only
    };
    OPEN_ON(2400, 1400);
    const auto vga = checked_screen();
    host_->present(*vga, pc::CursorState{1, 1, 0});
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "window " << c.w << " x " << c.h);
        sdl().SDL_SetWindowSize(window_, c.w, c.h);
        // The resize comes to the host as an event, and it redraws.
        host_->wait_ms(20);
        int w = 0, h = 0;
        sdl().SDL_GetWindowSize(window_, &w, &h);
        ASSERT_EQ(w, c.w);
        ASSERT_EQ(h, c.h);
        const auto difference = window_shows(c.n, c.x, c.y);
        EXPECT_FALSE(difference) << *difference;
    }
}

// The window paints only the cells that changed: after every step each
// pixel is the picture's, through fade steps whose colours part and meet
// (two text colours alike, then apart), the PEL mask and the attribute
// palette, new text, the cursor shown and moved, and a blinking character
// through its blinks.
TEST_F(XvfbWindow, PaintingWhatChangedShowsThePictureExactly) {
    OPEN_ON(1920, 1080);
    const auto vga = checked_screen();
    pc::CursorState cursor{1, 1, 0};
    host_->present(*vga, cursor);
    auto set_dac = [&](std::uint8_t index, std::uint8_t r, std::uint8_t g, std::uint8_t b) {
        vga->out_byte(0x3C8, index);
        vga->out_byte(0x3C9, r);
        vga->out_byte(0x3C9, g);
        vga->out_byte(0x3C9, b);
    };
    const std::vector<std::pair<const char*, std::function<void()>>> steps = {
        {"the light colours dimmed", [&] { for (int i = 0x38; i < 0x40; ++i) set_dac(static_cast<std::uint8_t>(i), 30, 20, 10); }},
        {"one background as a foreground", [&] { set_dac(0x01, 30, 20, 10); }},
        {"that background apart again", [&] { set_dac(0x01, 0, 0, 42); }},
        {"a colour no cell shows", [&] { set_dac(0x06, 63, 0, 0); }},
        {"the PEL mask", [&] { vga->dac.pel_mask = 0x0F; }},
        {"the attribute palette", [&] { vga->attribute.palette[9] = 0x02; }},
        {"new text", [&] { vga->memory.planes[0][2 * 85] = 'y'; }},
        {"a fade step after it", [&] { set_dac(0x3A, 1, 2, 3); }},
        {"the cursor shown", [&] { cursor = {3, 2, 2}; }},
        {"the cursor moved and solid", [&] { cursor = {70, 24, 1}; }},
        {"a blinking character", [&] { vga->memory.planes[1][2 * 161] |= 0x80; }},
    };
    for (const auto& [what, make] : steps) {
        SCOPED_TRACE(what);
        make();
        host_->present(*vga, cursor);
        const auto difference = window_shows(2, 0, 0);
        EXPECT_FALSE(difference) << *difference;
    }
    // Through both halves of a blink, the cursor and the character off and on.
    for (int half = 0; half < 2; ++half) {
        SCOPED_TRACE(testing::Message() << "blink half " << half);
        const bool before = host_->shown_phase().cursor;
        for (int waited = 0; waited < 1000 && host_->shown_phase().cursor == before; waited += 10) host_->wait_ms(10);
        ASSERT_NE(host_->shown_phase().cursor, before);
        const auto difference = window_shows(2, 0, 0);
        EXPECT_FALSE(difference) << *difference;
    }
}

// --- no display -------------------------------------------------------------

struct WindowRun {
    int status;
    std::string err;
};

// mrvgen --window with the environment changed as env says; killed after
// 20 s should it wait.
WindowRun window_run(const std::string& env) {
    testing_support::TempDir dir;
    const std::string command = "cd " + testing_support::shell_quoted(dir.path()) +
                                " && timeout -k 1 20 env -u SDL_VIDEODRIVER " + env + " " + MRVGEN_PATH +
                                " --window </dev/null >/dev/null 2>err";
    const int raw = std::system(command.c_str());
    return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1,
            testing_support::read_file(dir.file("err")).value_or("")};
}

TEST(WindowWithoutADisplay, RefusesAtOnceWithStatusTwo) {
    struct Case {
        const char* env;
        const char* err;  // the whole of standard error
    };
    const Case cases[] = {
        {"-u DISPLAY -u WAYLAND_DISPLAY",
         "mrvgen: no display to open a window on: neither DISPLAY nor WAYLAND_DISPLAY is set\n"},
        {"DISPLAY= WAYLAND_DISPLAY=",
         "mrvgen: no display to open a window on: neither DISPLAY nor WAYLAND_DISPLAY is set\n"},
        // A display no server answers on.
        {"-u WAYLAND_DISPLAY DISPLAY=:65000",
         "mrvgen: no display to open a window on: x11 not available (DISPLAY=:65000)\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.env);
        const WindowRun r = window_run(c.env);
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.err, c.err);
    }
}

}  // namespace

#endif
