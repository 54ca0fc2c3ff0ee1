// The musician, artist and programmer forms: one pattern, three tables.
#include <cstring>
#include <span>

#include "app/form_parts.h"
#include "app/forms.h"
#include "app/printers.h"
#include "app/prompt.h"
#include "app/records.h"
#include "pc/conio.h"
#include "tpal/tpal.h"

using namespace dos;

namespace mrv {
namespace {

// One yes/no question: its label goes at (x, y) and its answer in column answerx of the same row.
// answerx depends on the label's length: .mod. at column 3 takes five cells and the placeholder
// opens with a space, so the answer starts at 3 + 5 + 1 = 9.
struct choice {
    const char* label;
    int x, y;
    const char* prompt;
    int answerx;
    char* member;
};

// Everything that differs between the forms, so paint and entry can work without knowing which
// record they fill. The spans point into the global record itself, so text stored through them is
// already among the bytes that record and size hand to the save.
struct applicant {
    const char* title;
    const char* grouplabel;
    const char* commentslabel;
    choice choices[4];
    int nchoices;
    const char* handleprompt;
    const char* nameprompt;
    const char* cityprompt;
    const char* phoneprompt;
    const char* emailprompt;
    const char* otherprompt;
    const char* commentsprompt;
    // Lands at index 9 of the stored phone number: '-' gives [123] 456-7890 and ' ' gives [123]
    // 456 7890. The dash painted on the screen stays either way.
    char separator;
    const char* file;
    const char* saved;
    // the record's members, which lie at different offsets in each record
    std::span<char> alias, name, city, phone, email, other, c1, c2, c3;
    const void* record;
    std::size_t size;
};

const applicant musicform = {
    "morvenda musician application\r\n", ".formats.", ".abilities/reason's for joining.",
    {{".mod.", 3, 9, "...do you compose mods...", 9, &music.mod},
     {".mid.", 40, 9, "...do you compose midis...", 46, &music.mid},
     {".s3m.", 3, 10, "...do you compose s3ms...", 9, &music.s3m},
     {".wav.", 40, 10, "...do you compose wavs...", 46, &music.wav}},
    4,
    "...enter in your handle...",
    "...enter in your real name...",
    "...enter in your city and province...",
    "...enter in your voice phone number...",
    "...enter in an email address (internet/fido) where we can reach you...",
    "...do you compose in any other format...",
    "...what do you specialize in/why do you want to join...",
    ' ', "mrv_mus.app", "...your application has been saved to mrv_mus.app...",
    music.alias, music.name, music.city, music.phone, music.email, music.other,
    music.c1, music.c2, music.c3, &music, sizeof music,
};

// The fourth slot is empty and its member is null; nchoices of 3 keeps the loops in paint and
// entry from reaching it.
const applicant artform = {
    "morvenda artist application\r\n", ".formats.", ".abilities/reason's for joining.",
    {{".ansi.", 3, 9, "...do you draw ansi...", 10, &art.ansi},
     {".ascii.", 40, 9, "...do you draw ascii...", 48, &art.ascii},
     {".svga.", 3, 10, "...do you draw svga...", 10, &art.svga},
     {}},
    3,
    "...enter in your handle...",
    "...enter in your real name...",
    "...enter in your city and province...",
    "...enter in your voice phone number...",
    "...enter in an email address (internet/fido) where we can reach you...",
    "...do you draw any other format...",
    "...what do you specialize in/why do you want to join...",
    ' ', "mrv_art.app", "...your application has been saved to mrv_art.app...",
    art.alias, art.name, art.city, art.phone, art.email, art.other,
    art.c1, art.c2, art.c3, &art, sizeof art,
};

const applicant progform = {
    "morvenda programmer application\r\n", ".languages.", ".abilities/reasons for joining.",
    {{".c.", 3, 9, "...do you know how to program in c...", 7, &programmer.c},
     {".pascal.", 40, 9, "...do you know how to program in pascal...", 49, &programmer.pas},
     {".assembly.", 3, 10, "...do you know how to program in assembly...", 14, &programmer.asembly},
     {".fourth.", 40, 10, "...do you know how to program in fourth...", 49, &programmer.fourth}},
    4,
    "...enter in your username/handle...",
    "...enter your real name...",
    "...enter your city and province names...",
    "...enter your voice phone number...",
    "...enter an email address (internet/fido) where we can reach you...",
    "...are there any other languages you use...",
    "...what do you speacialize in, and why do you want to join...",
    '-', "mrv_prog.app", "...your application has been saved as mrv_prog.app...",
    programmer.alias, programmer.name, programmer.city, programmer.phone, programmer.email,
    programmer.other, programmer.c1, programmer.c2, programmer.c3, &programmer, sizeof programmer,
};

// Draws between the two fades, so the form appears in one piece. The positions are tied to those
// in entry: .handle. takes columns 1 to 8, the placeholder's leading space column 9, and typing
// starts at 10. Moving a label means moving its input too.
void paint(const applicant& f) {
    TFadeOutPalette(10);
    clrscr();
    // The title's closing "\r\n" counts in its length: the musician title is 29 + 2 = 31
    // characters, so it starts in column (80 - 31) / 2 = 24.
    cjprintf(f.title, 1);
    cjprintf(rule80, 2);
    field(".handle.", 1, 3, dots20);
    field(".real name.", 40, 3, dots20);
    field(".city.", 1, 4, dots20);
    field(".phone number.", 40, 4, phonedots);
    field(".email address.", 1, 6, dots60);
    qprintf(f.grouplabel, 1, 8);
    for (int i = 0; i < f.nchoices; ++i)
        field(f.choices[i].label, f.choices[i].x, f.choices[i].y, dots3);
    field(".other.", 3, 11, dots20);
    qprintf(f.commentslabel, 1, 13);
    textattr(10);
    for (int row = 14; row <= 16; ++row) {
        gotoxy(1, row);
        cprintf(dots80);
    }
    // 79 characters fill the 80 columns, because rcjprintf writes one of them twice.
    rcjprintf(rule79, 20);
    TFadeInPalette(10);
}

void entry(const applicant& f) {
    linebuf buf;
    char temp[formats::kPhoneWidth];
    _setcursortype(_NORMALCURSOR);

    gotoxy(10, 3);
    // cgets counts the closing zero in its capacity, so 21 admits 20 characters, one for each dot.
    // The setting also serves the name and city reads, until the email address needs a larger one.
    buf.capacity(21);
    explain(f.handleprompt);
    storetext(f.alias, buf.read());

    gotoxy(52, 3);
    explain(f.nameprompt);
    storetext(f.name, buf.read());

    gotoxy(8, 4);
    explain(f.cityprompt);
    storetext(f.city, buf.read());

    gotoxy(56, 4);
    explain(f.phoneprompt);
    phoneentry(temp, f.separator);
    // phoneentry fills 14 positions and adds no closing zero, so the number is copied by the
    // member's width instead of going through storetext, which looks for one. The member must not
    // be wider than temp.
    std::memcpy(f.phone.data(), temp, f.phone.size());

    gotoxy(17, 6);
    buf.capacity(61);
    explain(f.emailprompt);
    storetext(f.email, buf.read());

    // Answers are kept as the characters '1' and '0', not as numbers. yngets moves to the answer
    // column itself, so no gotoxy is needed here.
    for (int i = 0; i < f.nchoices; ++i) {
        explain(f.choices[i].prompt);
        *f.choices[i].member = yngets(f.choices[i].answerx, f.choices[i].y) ? '1' : '0';
    }

    explain(f.otherprompt);
    buf.capacity(21);
    gotoxy(11, 11);
    storetext(f.other, buf.read());

    // Room for 80 characters, the full width of a comment row.
    buf.capacity(81);
    gotoxy(1, 14);
    explain(f.commentsprompt);
    storetext(f.c1, buf.read());
    // A full row leaves the cursor somewhere other than the start of the next one, so each comment
    // line sets its own position. The prompt shown for the first line stays up for all three.
    gotoxy(1, 15);
    storetext(f.c2, buf.read());
    gotoxy(1, 16);
    storetext(f.c3, buf.read());

    // The file is written here in one piece, after the last field; until then the answers exist
    // only in memory.
    saverecord(f.file, f.record, f.size, f.saved);
}

}  // namespace

// Both steps must use the same table, since entry types over the placeholders that paint drew.
void musician() {
    paint(musicform);
    getmusician();
}
void getmusician() { entry(musicform); }

void artist() {
    paint(artform);
    getartist();
}
void getartist() { entry(artform); }

void prog() {
    paint(progform);
    getprog();
}
void getprog() { entry(progform); }

}  // namespace mrv
