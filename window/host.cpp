#include "window/host.h"

#include <algorithm>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <utility>

#include "window/keys.h"
#include "window/sdl_api.h"
#include "window/signals.h"

namespace window {
namespace {

// Attribute bit 7 means blinking only while the blink mode bit is set; otherwise it belongs to the
// background colour and no cell needs a look.
bool has_blinking_characters(const pc::vga::Adapter& vga) {
    if (!(vga.attribute.mode_control & pc::vga::Attribute::kBlink)) return false;
    for (int row = 0; row < pc::vga::Adapter::kRows; ++row)
        for (int column = 0; column < pc::vga::Adapter::kColumns; ++column)
            if (vga.cell(column, row).attr & 0x80) return true;
    return false;
}

bool shows_cursor(const pc::CursorState& cursor) {
    int first = 0, last = 0;
    return picture::cursor_scan_lines(cursor.shape, first, last) && cursor.x >= 1 &&
           cursor.x <= pc::vga::Adapter::kColumns && cursor.y >= 1 && cursor.y <= pc::vga::Adapter::kRows;
}

// A variable set to nothing counts as unset.
bool has_value(const char* variable) { return variable != nullptr && *variable != '\0'; }

// SDL has one video subsystem per process, and the host shuts it down.
bool g_host_open = false;

}  // namespace

// --- opening and closing -----------------------------------------------------

std::unique_ptr<Host> Host::open(std::string& error, bool& no_display) {
    no_display = false;
    if (g_host_open) {
        error = "a window is already open";
        return nullptr;
    }
    std::unique_ptr<Host> host(new Host());
    // Set before start, because a failed start destroys the host on return, and the destructor
    // clears the flag and undoes whatever had been started.
    g_host_open = true;
    if (!host->start(error, no_display)) return nullptr;
    return host;
}

bool Host::start(std::string& error, bool& no_display) {
    // Without a driver named, SDL tries its display drivers and then falls
    // back to ones that show nothing (offscreen, dummy), where the program
    // would wait unseen for ever. Only the displays the environment names
    // are tried, and none at all when it names none.
    std::string drivers, displays;
    if (!has_value(std::getenv("SDL_VIDEODRIVER"))) {
        for (const auto& [variable, driver] : {std::pair{"DISPLAY", "x11"}, {"WAYLAND_DISPLAY", "wayland"}}) {
            const char* value = std::getenv(variable);
            if (!has_value(value)) continue;
            drivers += (drivers.empty() ? "" : ",") + std::string(driver);
            displays += (displays.empty() ? "" : ", ") + std::string(variable) + "=" + value;
        }
        if (drivers.empty()) {
            error = "neither DISPLAY nor WAYLAND_DISPLAY is set";
            no_display = true;
            return false;
        }
    }
    if (sdl_api(error) == nullptr) return false;
    if (!drivers.empty()) sdl().SDL_SetHint(SDL_HINT_VIDEODRIVER, drivers.c_str());
    // A window surface needs no GL stack; with acceleration SDL would load one.
    sdl().SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    sdl().SDL_SetHint(SDL_HINT_VIDEO_ALLOW_SCREENSAVER, "1");
    {
        const HoldSignals hold;
        if (sdl().SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
            error = sdl().SDL_GetError();
            if (!displays.empty()) error += " (" + displays + ")";
            no_display = true;
            return false;
        }
        video_started_ = true;
        signals_hooked_ = hook_signals();
    }

    int w = 0, h = 0;
    initial_size(w, h);
    window_ = sdl().SDL_CreateWindow("mrvgen", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                                     w, h, SDL_WINDOW_RESIZABLE);
    if (window_ == nullptr) {
        error = sdl().SDL_GetError();
        return false;
    }
    sdl().SDL_SetWindowMinimumSize(window_, picture::TextPicture::kWidth, picture::TextPicture::kHeight);
    sdl().SDL_StartTextInput();
    blink_.start(pacer_.now());
    return true;
}

// Also cleans up after a start that stopped halfway, so each step is undone only if its member
// says it was done. The window has to go before SDL_Quit.
Host::~Host() {
    if (window_ != nullptr) sdl().SDL_DestroyWindow(window_);
    if (signals_hooked_) unhook_signals();
    if (video_started_) sdl().SDL_Quit();
    g_host_open = false;
}

std::uint32_t Host::window_id() const { return sdl().SDL_GetWindowID(window_); }

// --- the program's calls -------------------------------------------------------

// Events are looked at by the wait or the key read that follows every
// present; a resize meanwhile repaints the whole picture then.
void Host::present(const pc::vga::Adapter& vga, const pc::CursorState& cursor) {
    vga_ = &vga;
    cursor_ = cursor;
    blinks_ = shows_cursor(cursor) || has_blinking_characters(vga);
    phase_ = blink_.phase_at(pacer_.now());
    draw();
}

std::uint8_t Host::read_key() {
    bool told_idle = false;
    for (;;) {
        drain_events();
        throw_if_closing();
        if (!keys_.empty()) {
            const std::uint8_t code = keys_.front();
            keys_.pop_front();
            return code;
        }
        if (on_idle && !told_idle) {
            told_idle = true;
            on_idle();
            continue;
        }
        // Waiting for a key is no part of the program's pace.
        pacer_.waited_for_key();
        follow_blink();
        wait_event(blinks_ ? ms_until(blink_.next_change(pacer_.now())) : -1);
    }
}

// The events are looked at while waiting, and once at the end of a wait
// whose time had passed before it began.
void Host::wait_ms(int ms) {
    throw_if_closing();
    const Clock::time_point deadline = pacer_.deadline_of(ms);
    bool looked = false;
    for (;;) {
        follow_blink();
        const Clock::time_point t = pacer_.now();
        if (t >= deadline) break;
        const Clock::time_point until = blinks_ ? std::min(deadline, blink_.next_change(t)) : deadline;
        wait_event(ms_until(until));
        looked = true;
        throw_if_closing();
    }
    if (!looked) drain_events();
    throw_if_closing();
}

void Host::bell() { sdl().SDL_FlashWindow(window_, SDL_FLASH_BRIEFLY); }

void Host::throw_if_closing() const {
    // The signal is not cleared, so later calls throw again. SIGTERM gives 143, SIGINT 130.
    if (closing_signal_ != 0) throw pc::ProgramExit{128 + closing_signal_};
}

// --- events ---------------------------------------------------------------------

void Host::drain_events() {
    SDL_Event event;
    while (sdl().SDL_PollEvent(&event)) handle(event);
}

void Host::wait_event(int timeout_ms) {
    SDL_Event event;
    const int got = timeout_ms < 0 ? sdl().SDL_WaitEvent(&event)
                                   : sdl().SDL_WaitEventTimeout(&event, timeout_ms);
    if (got) handle(event);
    // The rest of what that wait took in, without asking the display again.
    while (sdl().SDL_PeepEvents(&event, 1, SDL_GETEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT) == 1) handle(event);
}

void Host::handle(const SDL_Event& event) {
    switch (event.type) {
    case SDL_QUIT:
        // The first cause to close stays. SDL may send a quit event after the close event of the
        // last window, and that must not replace the recorded signal.
        if (closing_signal_ == 0) closing_signal_ = noted_signal() != 0 ? noted_signal() : SIGTERM;
        break;
    case SDL_WINDOWEVENT:
        switch (event.window.event) {
        case SDL_WINDOWEVENT_CLOSE:
            if (closing_signal_ == 0) closing_signal_ = SIGTERM;
            break;
        case SDL_WINDOWEVENT_SIZE_CHANGED:
        case SDL_WINDOWEVENT_EXPOSED:
            // Repaints from the stored picture without reading the adapter; before the first
            // present that picture is all black.
            painter_.paint(window_, picture_);
            break;
        default:
            break;
        }
        break;
    case SDL_KEYDOWN:
        // Assigned on every press, so a press that produced no text cannot make a later key lose
        // its text.
        swallow_text_ = press_codes(event.key.keysym.sym, event.key.keysym.mod, keys_);
        break;
    case SDL_TEXTINPUT:
        // The text of a key press already taken as a key.
        if (swallow_text_)
            swallow_text_ = false;
        else
            text_codes(event.text.text, keys_);
        break;
    default:
        break;
    }
}

// --- blinking and drawing -------------------------------------------------------

int Host::ms_until(Clock::time_point t) const {
    const auto left = t - pacer_.now();
    if (left <= Clock::duration::zero()) return 0;
    // Rounded up, so a wait never ends before its time.
    const auto ms = std::chrono::ceil<std::chrono::milliseconds>(left).count();
    return static_cast<int>(std::min<decltype(ms)>(ms, INT_MAX));
}

void Host::follow_blink() {
    if (!blinks_ || vga_ == nullptr) return;
    const picture::BlinkPhase now = blink_.phase_at(pacer_.now());
    if (now.cursor == phase_.cursor && now.characters == phase_.characters) return;
    phase_ = now;
    draw();
}

// Only the cells whose dots changed are drawn again, and only they and the
// cells showing a changed colour (a fade step) are painted.
void Host::draw() {
    picture::read_text_colours(*vga_, picture_);
    picture::CellSet redrawn;
    dots_from_.redraw(*vga_, cursor_, phase_, picture_, redrawn);
    painter_.update(window_, picture_, redrawn);
}

}  // namespace window
