#include "tools/mrvread/picture/form_picture.h"

#include <cerrno>
#include <cstdio>
#include <functional>
#include <utility>

#include "app/flow.h"
#include "app/forms.h"
#include "pc/conio.h"
#include "picture/text_picture.h"
#if MRV_HAVE_PNG
#include "picture/png_file.h"
#endif
#include "reader/application_output.h"
#include "reader/application_reader.h"
#include "tpal/fresno.h"
#include "tpal/tpal.h"

namespace mrvread {
namespace {

using formats::FieldEncoding;
using reader::AppKind;
using reader::FieldValue;

constexpr std::size_t kPhoneKeys = 10;
constexpr int kTypedAttribute = 15;  // white, as the form echoes

// What a field's entry is given, and the text written over it where no keys
// can stand for the value.
struct FieldFill {
    FieldKeys keys;
    std::string written;  // code page 437; empty when the keys show the value
    int written_from = 0;  // columns left of where the entry begins
};

// An answer's echo is three cells ("yes", " no"), which what is written
// over it covers whole.
constexpr std::size_t kAnswerWidth = 3;

bool has_control(std::string_view bytes) {
    for (unsigned char c : bytes)
        if (c < 0x20 || c == 0x7F) return true;
    return false;
}

// The ten keys of a phone when every one is a key that shows as itself and
// the rest is what the entry writes around them.
bool typed_phone(std::string_view phone) {
    return phone.size() == formats::kPhoneWidth && phone[0] == '[' && phone[4] == ']' && phone[5] == ' ' &&
           (phone[9] == ' ' || phone[9] == '-') && !has_control(phone);
}

FieldFill fill_for(const FieldValue& v) {
    using Entry = FieldKeys::Entry;
    switch (v.field->encoding) {
    case FieldEncoding::text:
        return {{Entry::line, has_control(v.text) ? reader::visible_cp437(v.text) : v.text}, {}, 0};
    case FieldEncoding::phone:
        if (typed_phone(v.text))
            return {{Entry::keys, v.text.substr(1, 3) + v.text.substr(6, 3) + v.text.substr(10, 4)}, {}, 0};
        // The whole member, brackets and all, from the '[' left of the entry.
        return {{Entry::keys, std::string(kPhoneKeys, ' ')}, reader::visible_cp437(v.text), 1};
    case FieldEncoding::int16:
    case FieldEncoding::uint16:
        return {{Entry::line, std::to_string(v.number)}, {}, 0};
    case FieldEncoding::choice:
    case FieldEncoding::yesno16:
        break;
    }
    if (const auto yes = reader::answer(v)) return {{Entry::answer, *yes ? "y" : "n"}, {}, 0};
    std::string stored = reader::form_value(v);
    if (stored.size() < kAnswerWidth) stored.resize(kAnswerWidth, ' ');
    return {{Entry::answer, "n"}, stored, 0};
}

// The form's paint operation, which goes on into its entry operation.
void (*paint_operation(AppKind kind))() {
    switch (kind) {
    case AppKind::musician: return mrv::musician;
    case AppKind::artist: return mrv::artist;
    case AppKind::programmer: return mrv::prog;
    case AppKind::network: break;
    }
    return mrv::net;
}

// text in the room a field leaves, ending in the mark that it goes on when
// it is longer.
std::string fitted(const std::string& text, int room) {
    if (room <= 0) return {};
    if (text.size() <= static_cast<std::size_t>(room)) return text;
    return text.substr(0, static_cast<std::size_t>(room) - 1) + kGoesOn;
}

}  // namespace

FilledForm fill_in_form(AppKind kind, const std::vector<FieldValue>& values) {
    std::vector<FieldFill> fills;
    std::vector<FieldKeys> keys;
    for (const FieldValue& v : values) {
        fills.push_back(fill_for(v));
        keys.push_back(fills.back().keys);
    }
    FilledForm form;
    form.typist = std::make_unique<FormTypist>(std::move(keys));
    form.machine = std::make_unique<pc::Machine>(pc::vga::AdapterKind::vga, 3, pc::vga::FontBlock{}, *form.typist);

    pc::MachineScope scope(*form.machine);
    mrv::start_fresh();
    // Should the entry ever reach its save, the save fails and waits for a
    // key, which there is not: a picture never writes an application.
    bool& reached_save = form.reached_save;
    const mrv::RunScope run({.save_folder = [&reached_save](int&) {
        reached_save = true;
        return EROFS;
    }});
    try {
        InitTPALDriver();
        TSetFont(fresno);
        paint_operation(kind)();
    } catch (const pc::KeysExhausted&) {
    } catch (const pc::ProgramExit&) {
    }

    const pc::CursorState cursor = form.machine->console.cursor();
    const auto& starts = form.typist->starts();
    for (std::size_t i = 0; i < fills.size() && i < starts.size(); ++i) {
        if (fills[i].written.empty()) continue;
        const FormTypist::Start& at = starts[i];
        dos::gotoxy(at.x - fills[i].written_from, at.y);
        dos::textattr(kTypedAttribute);
        for (const char c : fitted(fills[i].written, at.room + fills[i].written_from))
            dos::putch(static_cast<unsigned char>(c));
    }
    dos::gotoxy(cursor.x, cursor.y);
    return form;
}

bool write_form_picture(AppKind kind, const std::vector<FieldValue>& values, const std::string& path,
                        std::string& error) {
#if MRV_HAVE_PNG
    const FilledForm form = fill_in_form(kind, values);
    const std::vector<std::uint8_t> rgb = picture::text_picture_rgb(form.machine->vga, form.machine->console.cursor());
    return picture::write_png_rgb(path.c_str(), picture::TextPicture::kWidth, picture::TextPicture::kHeight,
                                 rgb.data(), error) == 0;
#else
    (void)kind;
    (void)values;
    error = path + ": this mrvread was built without PNG support";
    return false;
#endif
}

std::string picture_name(const reader::Source& source, std::size_t number) {
    char prefix[24];
    std::snprintf(prefix, sizeof prefix, "%04zu-", number);
    std::string_view name = reader::last_component(source.member.empty() ? source.path : source.member);
    if (reader::has_extension(name, "app")) name.remove_suffix(4);
    std::string safe;
    for (const char c : name.substr(0, 64)) {
        const bool kept = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                          c == '.' || c == '_' || c == '-';
        safe += kept ? c : '_';
    }
    if (safe.empty()) safe = "application";
    return prefix + safe + ".png";
}

}  // namespace mrvread
