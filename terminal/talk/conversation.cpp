/*
 * Runs the start-up questions as a small state machine: open() returns the first text to send,
 * take() digests each reply and may return a further question, and time_is() ends a wait. phase_
 * says what is still awaited, while traits_ starts from the given style and is corrected as
 * answers arrive. The door flag of the dialect picks one of two paths, and only the door path ever
 * sets a deadline.
 */
#include "terminal/talk/conversation.h"

namespace term {
namespace {

// How long a door waits for each answer; silence means the common set.
constexpr auto kDoorAnswerWait = std::chrono::milliseconds(500);

}  // namespace

Conversation::Conversation(const RenderStyle& style, const Questions& ask) : charset_(style.charset), ask_(ask) {
    traits_.depth = style.depth;
    traits_.dialect = style.dialect;
    // A door learns about the palette from a capability list, which sets no entry, so it does not
    // count here.
    traits_.palette_asked = ask.palette && !style.dialect.door;
}

std::string Conversation::open(Clock::time_point now) {
    // The questions go out once; a later call returns nothing, even after settling.
    if (opened()) return {};
    if (ask_.none) {
        phase_ = Phase::settled;
        return {};
    }
    if (!traits_.dialect.door) {
        phase_ = Phase::asking;
        answers_.cursor_asked = ask_.cursor_shape;
        return probe_queries(ask_.direct, charset_, ask_.palette, ask_.background, ask_.cursor_shape);
    }
    phase_ = Phase::awaiting_name;
    deadline_ = now + kDoorAnswerWait;
    return kDoorQuestion;
}

std::string Conversation::take(const std::string& reply) {
    if (!traits_.dialect.door) {
        take_probe_answer(reply);
        return {};
    }
    return take_door_answer(reply);
}

// Answers pile up in answers_, and each accepted reply works the traits out again from all of
// them, so the order of arrival does not matter.
void Conversation::take_probe_answer(const std::string& reply) {
    if (!take_probe_reply(reply, answers_)) return;
    if (answers_.finished) phase_ = Phase::settled;
    // REP only for the kinds of character the terminal was seen to repeat.
    if (answers_.repeat_ascii)
        traits_.repeat = !*answers_.repeat_ascii                ? Repeat::none
                         : answers_.repeat_other.value_or(false) ? Repeat::any
                                                                 : Repeat::ascii;
    // Only these two depths may be raised to direct; a palette taken from an earlier reply stays.
    const bool fewer = traits_.depth == ColourDepth::ansi16 || traits_.depth == ColourDepth::indexed256;
    if (ask_.direct && answers_.direct.value_or(false) && fewer) traits_.depth = ColourDepth::direct;
    if (ask_.direct && answers_.keeps_256 && traits_.depth == ColourDepth::ansi16)
        traits_.depth = ColourDepth::indexed256;
    traits_.palette_before = answers_.palette_before;
    traits_.background_before = answers_.background;
    traits_.cursor_shape_before = answers_.cursor_shape;
    // Comes last so that a settable palette wins over 24-bit colour when both are reported.
    if (ask_.palette && answers_.palette.value_or(false)) traits_.depth = ColourDepth::palette;
}

std::string Conversation::take_door_answer(const std::string& reply) {
    if (phase_ == Phase::awaiting_capabilities) {
        // Any other reply leaves the phase alone and the wait goes on; a list without capability 3
        // settles with the depth unchanged.
        if (const std::optional<bool> sets = cterm_sets_palette(reply)) {
            phase_ = Phase::settled;
            if (*sets) traits_.depth = ColourDepth::palette;
        }
        return {};
    }
    if (!traits_.door_terminal.empty()) return {};  // asked once, taken once
    const std::optional<DoorTerminal> named = identify_door_terminal(reply);
    if (!named) return {};
    traits_.door_terminal = named->name;
    traits_.dialect.extras = named->extras;
    // Door output is one byte a cell, and CTerm repeats any of them.
    traits_.repeat = named->extras.repeat ? Repeat::any : Repeat::none;
    // Read before phase_ is overwritten: a name arriving after the wait still sets the extras but
    // leads to no second question.
    const bool waiting = phase_ == Phase::awaiting_name;
    phase_ = Phase::settled;
    // Only CTerm is asked more, and only where its palette would be used:
    // another terminal might show the question.
    if (waiting && ask_.door_palette && traits_.door_terminal == "CTerm") {
        phase_ = Phase::awaiting_capabilities;
        // Added to the first deadline, not to the time of the answer: opened at 0 ms and named at
        // 120 ms, the wait lasts until 1000 ms.
        deadline_ += kDoorAnswerWait;
        return kCtermCapabilityQuestion;
    }
    return {};
}

std::optional<Conversation::Clock::time_point> Conversation::waiting_until() const {
    if (phase_ == Phase::awaiting_name || phase_ == Phase::awaiting_capabilities) return deadline_;
    return std::nullopt;
}

void Conversation::time_is(Clock::time_point now) {
    // The phase is checked first because deadline_ means nothing outside a door's wait; a time
    // equal to the deadline already ends it.
    if (waiting_until() && now >= deadline_) phase_ = Phase::settled;
}

}  // namespace term
