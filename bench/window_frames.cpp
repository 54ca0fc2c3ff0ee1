// What the window shows from the program's start to the menu, recorded for
// its minimal anchor (bench/window_anchor.c): the program run on a host of
// this file's, on a clock of its own that only its waits move, and at every
// present and every blink change the picture the window would show then
// (picture::draw_text_picture at the window's blink phase). Each picture is
// kept as its time, its 16 colours and the one rectangle of dots that
// differs from the picture before, so the anchor spends nothing on finding
// what changed.
#include "bench/whole_path.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "cli/rom_font.h"
#include "cli/run.h"
#include "pc/machine.h"
#include "picture/text_picture.h"
#include "window/blink.h"

namespace bench {
namespace {

using Clock = window::BlinkClock::Clock;

void put_le(std::vector<std::uint8_t>& out, std::uint64_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) out.push_back(static_cast<std::uint8_t>(v >> 8 * i));
}

class FrameRecorder : public pc::Host {
public:
    FrameRecorder() { blink_.start(Clock::time_point{}); }

    void present(const pc::vga::Adapter& vga, const pc::CursorState& cursor) override {
        if (at_menu_) return;  // the present of the program's end
        vga_ = &vga;
        cursor_ = cursor;
        ++presents;
        record(true);
    }
    // The menu: the end of the recording.
    std::uint8_t read_key() override {
        at_menu_ = true;
        throw pc::ProgramExit{0};
    }
    void wait_ms(int ms) override {
        const Clock::time_point deadline = now_ + std::chrono::milliseconds(ms);
        for (Clock::time_point t = blink_.next_change(now_); t <= deadline; t = blink_.next_change(t)) {
            now_ = t;
            if (vga_ != nullptr) record(false);
        }
        now_ = deadline;
    }

    std::vector<std::uint8_t> bytes;
    std::size_t presents = 0;

private:
    void record(bool is_present) {
        picture::TextPicture picture;
        picture::draw_text_picture(*vga_, cursor_, blink_.phase_at(now_), picture);
        int left = picture::TextPicture::kWidth, right = -1, top = picture::TextPicture::kHeight, bottom = -1;
        for (int y = 0; y < picture::TextPicture::kHeight; ++y)
            for (int x = 0; x < picture::TextPicture::kWidth; ++x) {
                const std::size_t i = static_cast<std::size_t>(y) * picture::TextPicture::kWidth + x;
                if (!shown_.empty() && shown_[i] == picture.dots[i]) continue;
                left = std::min(left, x), right = std::max(right, x);
                top = std::min(top, y), bottom = std::max(bottom, y);
            }
        const int w = right < left ? 0 : right - left + 1, h = bottom < top ? 0 : bottom - top + 1;
        put_le(bytes, static_cast<std::uint64_t>(std::chrono::nanoseconds(now_.time_since_epoch()).count()), 8);
        bytes.push_back(is_present ? 1 : 0);
        for (const picture::Rgb8& c : picture.colours) bytes.insert(bytes.end(), {c.r, c.g, c.b});
        for (int v : {left, top, w, h}) put_le(bytes, static_cast<std::uint64_t>(w > 0 ? v : 0), 2);
        for (int y = top; y < top + h; ++y) {
            const auto row = picture.dots.begin() + static_cast<std::ptrdiff_t>(y) * picture::TextPicture::kWidth;
            bytes.insert(bytes.end(), row + left, row + left + w);
        }
        shown_ = std::move(picture.dots);
    }

    const pc::vga::Adapter* vga_ = nullptr;
    pc::CursorState cursor_;
    window::BlinkClock blink_;
    Clock::time_point now_{};
    std::vector<std::uint8_t> shown_;
    bool at_menu_ = false;
};

}  // namespace

std::size_t record_window_frames(const std::string& path) {
    FrameRecorder recorder;
    auto machine = std::make_unique<pc::Machine>(pc::vga::AdapterKind::vga, 3, cli::fallback_rom_font(), recorder);
    cli::run_program(*machine);
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) return 0;
    const bool written = std::fwrite(recorder.bytes.data(), 1, recorder.bytes.size(), f) == recorder.bytes.size();
    return std::fclose(f) == 0 && written ? recorder.presents : 0;
}

}  // namespace bench
