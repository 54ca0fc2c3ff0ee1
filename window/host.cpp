#include "window/host.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <csignal>
#include <signal.h>
#include <cstring>
#include <initializer_list>
#include <string_view>
#include <utility>

#include "formats/cp437.h"
#include "pc/keyboard.h"
#include "window/sdl_api.h"

namespace window {
namespace {

// --- keys -------------------------------------------------------------------

// The DOS codes of a key, from the terminal decoder's table by the key's name.
const pc::DosKey* find_key(std::string_view name) {
    const pc::KeyRow* row = pc::key_named(name);
    return row ? &row->key : nullptr;
}

// The table's name of a key that types no text, without modifiers; nullptr
// for the rest. The keypad gives its grey-key meanings with Num Lock off.
const char* grey_key_name(SDL_Keycode sym, std::uint16_t mod) {
    const bool num_lock = (mod & KMOD_NUM) != 0;
    switch (sym) {
    case SDLK_UP: return "Up";
    case SDLK_DOWN: return "Down";
    case SDLK_LEFT: return "Left";
    case SDLK_RIGHT: return "Right";
    case SDLK_HOME: return "Home";
    case SDLK_END: return "End";
    case SDLK_INSERT: return "Insert";
    case SDLK_DELETE: return "Delete";
    case SDLK_PAGEUP: return "PgUp";
    case SDLK_PAGEDOWN: return "PgDn";
    case SDLK_KP_8: return num_lock ? nullptr : "Up";
    case SDLK_KP_2: return num_lock ? nullptr : "Down";
    case SDLK_KP_4: return num_lock ? nullptr : "Left";
    case SDLK_KP_6: return num_lock ? nullptr : "Right";
    case SDLK_KP_7: return num_lock ? nullptr : "Home";
    case SDLK_KP_1: return num_lock ? nullptr : "End";
    case SDLK_KP_0: return num_lock ? nullptr : "Insert";
    case SDLK_KP_PERIOD: return num_lock ? nullptr : "Delete";
    case SDLK_KP_9: return num_lock ? nullptr : "PgUp";
    case SDLK_KP_3: return num_lock ? nullptr : "PgDn";
    case SDLK_RETURN:
    case SDLK_RETURN2:
    case SDLK_KP_ENTER: return "Enter";
    case SDLK_TAB: return "Tab";
    case SDLK_BACKSPACE: return "Backspace";
    case SDLK_ESCAPE: return "Esc";
    case SDLK_F1: return "F1";
    case SDLK_F2: return "F2";
    case SDLK_F3: return "F3";
    case SDLK_F4: return "F4";
    case SDLK_F5: return "F5";
    case SDLK_F6: return "F6";
    case SDLK_F7: return "F7";
    case SDLK_F8: return "F8";
    case SDLK_F9: return "F9";
    case SDLK_F10: return "F10";
    case SDLK_F11: return "F11";
    case SDLK_F12: return "F12";
    default: return nullptr;
    }
}

// --- signals ----------------------------------------------------------------

// SDL turns SIGINT and SIGTERM into SDL_QUIT, which does not say which came;
// a handler in front of SDL's notes it.
volatile std::sig_atomic_t g_signal = 0;
constexpr int kHookedSignals[] = {SIGINT, SIGTERM};
struct sigaction g_sdl_actions[2];

void note_signal(int sig, siginfo_t* info, void* context) {
    g_signal = sig;
    for (int i = 0; i < 2; ++i) {
        if (kHookedSignals[i] != sig) continue;
        const struct sigaction& sdl = g_sdl_actions[i];
        if (sdl.sa_flags & SA_SIGINFO)
            sdl.sa_sigaction(sig, info, context);
        else
            sdl.sa_handler(sig);
    }
}

bool is_function(const struct sigaction& action) {
    return (action.sa_flags & SA_SIGINFO) ||
           (action.sa_handler != SIG_DFL && action.sa_handler != SIG_IGN);
}

// Puts note_signal in front of SDL's handlers; false when SDL installed none.
bool hook_signals() {
    for (int i = 0; i < 2; ++i) {
        struct sigaction current{};
        if (sigaction(kHookedSignals[i], nullptr, &current) != 0 || !is_function(current) ||
            ((current.sa_flags & SA_SIGINFO) && current.sa_sigaction == note_signal))
            return false;
    }
    g_signal = 0;
    for (int i = 0; i < 2; ++i) {
        struct sigaction mine{};
        mine.sa_sigaction = note_signal;
        mine.sa_flags = SA_SIGINFO;
        sigemptyset(&mine.sa_mask);
        sigaction(kHookedSignals[i], &mine, &g_sdl_actions[i]);
    }
    return true;
}

void unhook_signals() {
    for (int i = 0; i < 2; ++i) sigaction(kHookedSignals[i], &g_sdl_actions[i], nullptr);
}

// Holds SIGINT and SIGTERM back from before SDL installs its handlers until
// note_signal is in front of them: one that came in between would otherwise
// reach SDL alone and pass for a closed window. The video driver's start
// (the X input method, say) makes that gap tens of milliseconds.
class HoldSignals {
public:
    HoldSignals() {
        sigset_t set;
        sigemptyset(&set);
        for (int sig : kHookedSignals) sigaddset(&set, sig);
        pthread_sigmask(SIG_BLOCK, &set, &old_);
    }
    ~HoldSignals() { pthread_sigmask(SIG_SETMASK, &old_, nullptr); }
    HoldSignals(const HoldSignals&) = delete;
    HoldSignals& operator=(const HoldSignals&) = delete;

private:
    sigset_t old_;
};

// --- the picture on the window ---------------------------------------------

// One blink half: 16 frames at 70.087 Hz.
constexpr std::chrono::nanoseconds kBlinkHalf{16'000'000'000'000LL / 70'087};

// A wait that starts this late after the previous deadline starts afresh
// rather than hurrying to catch up (after a key wait, say).
constexpr std::chrono::milliseconds kLateLimit{100};

constexpr int kPictureWidth = TextPicture::kWidth;
constexpr int kPictureHeight = TextPicture::kHeight;

struct Area {
    int x, y, w, h;
};

// The picture at a whole multiple of its size, so that every dot of it is
// the same n x n pixels of the screen: the largest multiple the window
// holds, centred on black. A window smaller than the picture shows its
// middle at one pixel a dot.
int picture_scale(int width, int height) {
    return std::max(1, std::min(width / kPictureWidth, height / kPictureHeight));
}

Area picture_area(int width, int height) {
    const int n = picture_scale(width, height);
    const int w = n * kPictureWidth, h = n * kPictureHeight;
    return {(width - w) / 2, (height - h) / 2, w, h};
}

// Twice the picture, or once where the display has no room for twice.
void initial_size(int& w, int& h) {
    w = 2 * kPictureWidth;
    h = 2 * kPictureHeight;
    SDL_Rect usable;
    if (sdl().SDL_GetDisplayUsableBounds(0, &usable) != 0) return;
    // Room for the window manager's frame and title bar.
    if (w <= usable.w - 16 && h <= usable.h - 48) return;
    w = kPictureWidth;
    h = kPictureHeight;
}

void put_pixel(std::uint8_t* p, std::uint32_t pixel, int bytes) {
    if (bytes == 4) {
        std::memcpy(p, &pixel, 4);
        return;
    }
    for (int i = 0; i < bytes; ++i) {
        const int shift = SDL_BYTEORDER == SDL_LIL_ENDIAN ? 8 * i : 8 * (bytes - 1 - i);
        p[i] = static_cast<std::uint8_t>(pixel >> shift);
    }
}

bool has_blinking_characters(const pc::vga::Adapter& vga) {
    if (!(vga.attribute.mode_control & pc::vga::Attribute::kBlink)) return false;
    for (int row = 0; row < pc::vga::Adapter::kRows; ++row)
        for (int column = 0; column < pc::vga::Adapter::kColumns; ++column)
            if (vga.cell(column, row).attr & 0x80) return true;
    return false;
}

bool shows_cursor(const pc::CursorState& cursor) {
    int first = 0, last = 0;
    return cursor_scan_lines(cursor.shape, first, last) && cursor.x >= 1 &&
           cursor.x <= pc::vga::Adapter::kColumns && cursor.y >= 1 && cursor.y <= pc::vga::Adapter::kRows;
}

// --- the host ---------------------------------------------------------------

bool has_value(const char* variable) { return variable != nullptr && *variable != '\0'; }

// SDL has one video subsystem per process, and the host shuts it down.
bool g_host_open = false;

}  // namespace

std::unique_ptr<Host> Host::open(std::string& error, bool& no_display) {
    no_display = false;
    if (g_host_open) {
        error = "a window is already open";
        return nullptr;
    }
    std::unique_ptr<Host> host(new Host());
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
    sdl().SDL_SetWindowMinimumSize(window_, kPictureWidth, kPictureHeight);
    sdl().SDL_StartTextInput();
    epoch_ = Clock::now();
    return true;
}

Host::~Host() {
    if (window_ != nullptr) sdl().SDL_DestroyWindow(window_);
    if (signals_hooked_) unhook_signals();
    if (video_started_) sdl().SDL_Quit();
    g_host_open = false;
}

std::uint32_t Host::window_id() const { return sdl().SDL_GetWindowID(window_); }

void Host::present(const pc::vga::Adapter& vga, const pc::CursorState& cursor) {
    drain_events();
    vga_ = &vga;
    cursor_ = cursor;
    blinks_ = shows_cursor(cursor) || has_blinking_characters(vga);
    phase_ = phase_at(Clock::now());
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
        follow_blink();
        wait_event(blinks_ ? ms_until(next_blink(Clock::now())) : -1);
    }
}

void Host::wait_ms(int ms) {
    drain_events();
    throw_if_closing();
    const Clock::time_point now = Clock::now();
    if (!paced_ || now - deadline_ > kLateLimit) deadline_ = now;
    paced_ = true;
    deadline_ += std::chrono::milliseconds(std::max(ms, 0));
    for (;;) {
        follow_blink();
        const Clock::time_point t = Clock::now();
        if (t >= deadline_) return;
        const Clock::time_point until = blinks_ ? std::min(deadline_, next_blink(t)) : deadline_;
        wait_event(ms_until(until));
        throw_if_closing();
    }
}

void Host::bell() { sdl().SDL_FlashWindow(window_, SDL_FLASH_BRIEFLY); }

void Host::throw_if_closing() const {
    if (closing_signal_ != 0) throw pc::ProgramExit{128 + closing_signal_};
}

// --- events -----------------------------------------------------------------

void Host::drain_events() {
    SDL_Event event;
    while (sdl().SDL_PollEvent(&event)) handle(event);
}

void Host::wait_event(int timeout_ms) {
    SDL_Event event;
    const int got = timeout_ms < 0 ? sdl().SDL_WaitEvent(&event)
                                   : sdl().SDL_WaitEventTimeout(&event, timeout_ms);
    if (got) handle(event);
    drain_events();
}

void Host::handle(const SDL_Event& event) {
    switch (event.type) {
    case SDL_QUIT:
        if (closing_signal_ == 0) closing_signal_ = g_signal != 0 ? g_signal : SIGTERM;
        break;
    case SDL_WINDOWEVENT:
        switch (event.window.event) {
        case SDL_WINDOWEVENT_CLOSE:
            if (closing_signal_ == 0) closing_signal_ = SIGTERM;
            break;
        case SDL_WINDOWEVENT_SIZE_CHANGED:
        case SDL_WINDOWEVENT_EXPOSED:
            show();
            break;
        default:
            break;
        }
        break;
    case SDL_KEYDOWN:
        handle_key(event.key);
        break;
    case SDL_TEXTINPUT:
        handle_text(event.text.text);
        break;
    default:
        break;
    }
}

void Host::handle_key(const SDL_KeyboardEvent& key) {
    const SDL_Keycode sym = key.keysym.sym;
    const std::uint16_t mod = key.keysym.mod;
    const bool alt = (mod & KMOD_ALT) != 0;
    const bool ctrl = (mod & KMOD_CTRL) != 0;
    const bool shift = (mod & KMOD_SHIFT) != 0;
    // Right Alt is AltGr on many layouts, where it types characters; only
    // left Alt makes Alt+letter keys, and AltGr with Ctrl is no Ctrl key.
    const bool left_alt = (mod & KMOD_LALT) != 0;
    const bool altgr = (mod & (KMOD_RALT | KMOD_MODE)) != 0 && !left_alt;
    swallow_text_ = false;

    auto push = [this](const pc::DosKey& k) { keys_.insert(keys_.end(), k.codes, k.codes + k.size); };

    if (const char* name = grey_key_name(sym, mod)) {
        // The BIOS looks at Alt, then Ctrl, then Shift; Shift with a key that
        // has no shifted code gives the plain code.
        const std::string_view prefix = alt ? "Alt+" : ctrl ? "Ctrl+" : shift ? "Shift+" : "";
        const pc::DosKey* k = find_key(std::string(prefix) + name);
        if (k == nullptr && (prefix.empty() || prefix == "Shift+")) k = find_key(name);
        if (k != nullptr) push(*k);
        return;
    }

    const bool letter = sym >= SDLK_a && sym <= SDLK_z;
    const bool alt_key = letter || (sym >= SDLK_0 && sym <= SDLK_9) || sym == SDLK_MINUS ||
                         sym == SDLK_EQUALS;
    if (left_alt) {
        // Alt with a key DOS has no code for gives nothing, and no text.
        swallow_text_ = true;
        if (alt_key) {
            std::string name = "Alt+";
            name += static_cast<char>(letter ? sym - SDLK_a + 'A' : sym);
            if (const pc::DosKey* k = find_key(name)) push(*k);
        }
        return;
    }
    if (ctrl && !altgr) {
        swallow_text_ = true;
        if (letter)
            keys_.push_back(static_cast<std::uint8_t>(sym - SDLK_a + 1));
        else if (sym == SDLK_LEFTBRACKET || sym == SDLK_BACKSLASH || sym == SDLK_RIGHTBRACKET)
            keys_.push_back(static_cast<std::uint8_t>(sym & 0x1F));
    }
}

void Host::handle_text(const char* utf8) {
    // The text of a key press already taken as a key.
    if (swallow_text_) {
        swallow_text_ = false;
        return;
    }
    const auto* s = reinterpret_cast<const unsigned char*>(utf8);
    while (*s) {
        char32_t ch = *s;
        int more = 0;
        if (ch >= 0xF0) {
            ch &= 0x07;
            more = 3;
        } else if (ch >= 0xE0) {
            ch &= 0x0F;
            more = 2;
        } else if (ch >= 0xC0) {
            ch &= 0x1F;
            more = 1;
        } else if (ch >= 0x80) {
            ++s;  // a stray continuation byte
            continue;
        }
        ++s;
        for (; more > 0 && (*s & 0xC0) == 0x80; --more, ++s) ch = (ch << 6) | (*s & 0x3F);
        if (more > 0) continue;  // cut short
        // Control keys come as key presses, never as text.
        const int code = formats::typed_cp437(ch);
        if (code >= 0) keys_.push_back(static_cast<std::uint8_t>(code));
    }
}

// --- blinking and drawing ---------------------------------------------------

BlinkPhase Host::phase_at(Clock::time_point t) const {
    const bool on = (t - epoch_) / kBlinkHalf % 2 == 0;
    return {on, on};
}

Host::Clock::time_point Host::next_blink(Clock::time_point t) const {
    return epoch_ + ((t - epoch_) / kBlinkHalf + 1) * kBlinkHalf;
}

int Host::ms_until(Clock::time_point t) const {
    const auto left = t - Clock::now();
    if (left <= Clock::duration::zero()) return 0;
    // Rounded up, so a wait never ends before its time.
    const auto ms = std::chrono::ceil<std::chrono::milliseconds>(left).count();
    return static_cast<int>(std::min<decltype(ms)>(ms, INT_MAX));
}

void Host::follow_blink() {
    if (!blinks_ || vga_ == nullptr) return;
    const BlinkPhase now = phase_at(Clock::now());
    if (now.cursor == phase_.cursor && now.characters == phase_.characters) return;
    phase_ = now;
    draw();
}

void Host::draw() {
    draw_text_picture(*vga_, cursor_, phase_, picture_);
    show();
}

void Host::show() {
    SDL_Surface* surface = sdl().SDL_GetWindowSurface(window_);
    if (surface == nullptr) return;
    const Area area = picture_area(surface->w, surface->h);
    const int n = area.w / kPictureWidth;
    // The part of the picture inside the window.
    const int left = std::max(area.x, 0), right = std::min(area.x + area.w, surface->w);
    const int top = std::max(area.y, 0), bottom = std::min(area.y + area.h, surface->h);
    const SDL_PixelFormat* format = surface->format;
    const int bytes = format->BytesPerPixel;

    const SDL_Rect bars[4] = {
        {0, 0, surface->w, top},
        {0, bottom, surface->w, surface->h - bottom},
        {0, top, left, bottom - top},
        {right, top, surface->w - right, bottom - top},
    };
    sdl().SDL_FillRects(surface, bars, 4, sdl().SDL_MapRGB(format, 0, 0, 0));

    if (right > left && bottom > top &&
        (!SDL_MUSTLOCK(surface) || sdl().SDL_LockSurface(surface) == 0)) {
        std::uint32_t pixel[16];
        for (int i = 0; i < 16; ++i) {
            const Rgb8& c = picture_.colours[i];
            pixel[i] = sdl().SDL_MapRGB(format, c.r, c.g, c.b);
        }
        const std::size_t row_bytes = static_cast<std::size_t>(right - left) * bytes;
        row_.resize(row_bytes);
        int built = -1;
        for (int y = top; y < bottom; ++y) {
            const int source = (y - area.y) / n;
            if (source != built) {
                const std::uint8_t* dots = &picture_.dots[source * kPictureWidth];
                for (int x = left; x < right; ++x)
                    put_pixel(&row_[(x - left) * bytes], pixel[dots[(x - area.x) / n] & 15], bytes);
                built = source;
            }
            auto* out = static_cast<std::uint8_t*>(surface->pixels) +
                        static_cast<std::ptrdiff_t>(y) * surface->pitch +
                        static_cast<std::ptrdiff_t>(left) * bytes;
            std::memcpy(out, row_.data(), row_bytes);
        }
        if (SDL_MUSTLOCK(surface)) sdl().SDL_UnlockSurface(surface);
    }
    sdl().SDL_UpdateWindowSurface(window_);
}

}  // namespace window
