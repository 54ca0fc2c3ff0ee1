// The window host: the adapter's picture in an SDL2 window, keys from its
// keyboard, real time. Present only in builds that found SDL2.
//
// - The 720 x 400 picture is shown at a whole multiple of its size, the
//   largest the window holds, black around it, after a resize too
//   (window/surface). A present draws again only the cells that changed
//   and paints only them and the cells that show a changed colour: a fade
//   step draws no dots, a blink only the cursor's cell and the blinking
//   characters.
// - The window opens on the X or Wayland display of DISPLAY and
//   WAYLAND_DISPLAY, or on the driver SDL_VIDEODRIVER names; never on one
//   of SDL's drivers that show nothing, which it would fall back to.
// - wait_ms keeps the program's pace against absolute deadlines, as the
//   terminal does (pc/pacer.h), so drawing time does not stretch a fade;
//   keys typed meanwhile are kept for read_key.
// - The cursor and blinking characters blink as the VGA's 16-frame counter
//   does at 70.087 Hz (about 228 ms on, 228 ms off; window/blink).
// - Closing the window, or SIGTERM or SIGINT, ends the program as the signal
//   would: pc::ProgramExit with 128 + the signal number (15 for the window),
//   thrown from the next read_key or wait_ms.
#pragma once

#if MRV_HAVE_SDL2

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>

#include "pc/host.h"
#include "pc/pacer.h"
#include "picture/text_picture.h"
#include "window/blink.h"
#include "window/surface.h"

namespace window {

class Host : public pc::Host {
public:
    // Loads SDL2 (on first use), starts its video and opens the window;
    // nullptr with the reason in error when it cannot, and no_display set
    // when the reason is that there is no display to show it on. One window
    // host at a time.
    static std::unique_ptr<Host> open(std::string& error, bool& no_display);
    ~Host() override;
    Host(const Host&) = delete;
    Host& operator=(const Host&) = delete;

    void present(const pc::vga::Adapter& vga, const pc::CursorState& cursor) override;
    std::uint8_t read_key() override;
    void wait_ms(int ms) override;
    void bell() override;

    // The picture on the window now, and the blink phase it was drawn in.
    const picture::TextPicture& shown() const { return picture_; }
    picture::BlinkPhase shown_phase() const { return phase_; }
    std::uint32_t window_id() const;

    // Called when read_key finds no key and is about to wait for one; tests
    // look at the screen here and then type.
    std::function<void()> on_idle;

private:
    using Clock = BlinkClock::Clock;

    Host() = default;
    bool start(std::string& error, bool& no_display);

    void drain_events();
    void wait_event(int timeout_ms);  // < 0: until an event comes
    void handle(const SDL_Event& event);
    void throw_if_closing() const;

    int ms_until(Clock::time_point t) const;
    void follow_blink();
    void draw();

    SDL_Window* window_ = nullptr;
    bool video_started_ = false;
    bool signals_hooked_ = false;

    picture::TextPicture picture_;
    picture::BlinkPhase phase_;
    picture::DotSource dots_from_;  // what picture_'s dots were drawn from
    SurfacePainter painter_;
    // The adapter last presented: what a blink redraws from. The program
    // only waits right after presenting, so it still shows the same screen.
    const pc::vga::Adapter* vga_ = nullptr;
    pc::CursorState cursor_;
    bool blinks_ = false;  // the picture has anything that blinks

    std::deque<std::uint8_t> keys_;
    bool swallow_text_ = false;  // the last key press was taken as a key, not text
    int closing_signal_ = 0;     // set once the window is closed or a signal came

    BlinkClock blink_;
    pc::Pacer pacer_{Clock::now};
};

}  // namespace window

#endif
