// A host that keeps every frame the terminal display would be given, for
// renderer tests and the terminal benchmark: keys from a string, no time.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "pc/host.h"
#include "terminal/draw/frame.h"
#include "terminal/draw/palette.h"

namespace testing_support {

class FrameRecorder : public pc::Host {
public:
    explicit FrameRecorder(std::string keys, term::ColourDepth depth = term::ColourDepth::direct)
        : keys_(std::move(keys)), depth_(depth) {}
    void present(const pc::vga::Adapter& vga, const pc::CursorState& cursor) override {
        frames.push_back(term::capture_frame(vga, cursor, depth_));
        colours.push_back(term::text_colours(vga));
    }
    std::uint8_t read_key() override {
        if (next_ >= keys_.size()) throw pc::KeysExhausted{};
        return static_cast<std::uint8_t>(keys_[next_++]);
    }
    void wait_ms(int) override {}

    std::vector<term::Frame> frames;
    // The adapter's text colours at each frame: what the palette mode sends.
    std::vector<std::array<std::uint32_t, 16>> colours;

private:
    std::string keys_;
    std::size_t next_ = 0;
    term::ColourDepth depth_;
};

}  // namespace testing_support
