/*
 * Chains the program's screens: main shows the title and passes control to drawmenu, which loops
 * between the menu and the four forms until its last entry calls done, and done ends the run
 * through dos::exit. Screens are painted while the palette is faded out, so code that leaves one
 * must fade out and clear it first. The settings a RunScope installs are shared with saverecord.
 */
#include "app/flow.h"

#include <cstring>
#include <utility>

#include "app/forms.h"
#include "app/printers.h"
#include "app/records.h"
#include "pc/conio.h"
#include "tpal/fresno.h"
#include "tpal/tpal.h"

using namespace dos;

namespace mrv {
namespace {

const char* const items[5] = {
    "        morvenda net        ",
    "         programmer         ",
    "           artist           ",
    "          musician          ",
    "        quit to dos!        ",
};

// The closing screen's contact lines, completed from the build settings. The
// mail line is padded to the length of the node line so the colons align.
struct ContactLines {
    // The copies below check no length, so each line must fit 80 characters and a zero; node's
    // fixed part takes 31, which leaves 49 for MRV_CONTACT_NODE.
    char node[81];
    char mail[81];
    char board[81];
    ContactLines() {
        std::strcpy(node, "morvenda_net:   copper kettle  " MRV_CONTACT_NODE);
        std::strcpy(mail, "internet    :   " MRV_CONTACT_EMAIL);
        while (std::strlen(mail) < std::strlen(node)) std::strcat(mail, " ");
        std::strcpy(board, "logon as a new user to " MRV_CONTACT_BBS " " MRV_CONTACT_BBS_PHONE);
    }
};

}  // namespace

namespace {

RunSettings settings;  // as the innermost RunScope handed them

}  // namespace

// The previous settings move into before_, so nested scopes must end in reverse order.
// start_palette is a bare pointer whose string must live until main has loaded it.
RunScope::RunScope(RunSettings given) : before_(std::exchange(settings, std::move(given))) {}

RunScope::~RunScope() { settings = std::move(before_); }

const RunSettings& run_settings() { return settings; }

void main() {
    InitTPALDriver();
    if (settings.start_palette) TLoadPalette(settings.start_palette);
    TFadeOutPalette(10);
    TSetFont(fresno);
    clrscr();
    cjprintf("morvenda application", 11);
    cjprintf("generator", 13);
    jprintf("by copper kettle", 64, 24);
    TFadeInPalette(10);
    delay(200);
    TFadeOutPalette(10);
    clrscr();
    drawmenu();
}

void drawmenu() {
    const char* menu[5];
    for (;;) {
        std::memcpy(menu, items, sizeof menu);
        _setcursortype(_NOCURSOR);
        for (int i = 0; i < 5; ++i) cjprintf(menu[i], 9 + i);
        TFadeInPalette(10);
        short cur = 0;
        bool started = false;
        while (!started) {
            textbackground(2);
            textcolor(0);
            // Each item is 28 characters wide, so column (80 - 28) / 2 = 26 puts the bar exactly
            // over the centred text.
            gotoxy(26, 9 + cur);
            cprintf("%s", menu[cur]);
            // cur moves one step at a time, so the row just left is one of these two neighbours,
            // and cjprintf's own colours remove the bar. Going down from 4 to 0, (0 + 4) % 5 = 4
            // restores row 13.
            cjprintf(menu[(cur + 1) % 5], 9 + (cur + 1) % 5);
            cjprintf(menu[(cur + 4) % 5], 9 + (cur + 4) % 5);
            // An arrow key gives 0 first, which only causes a redraw, then its scan code, 72 or
            // 80.
            const short key = static_cast<short>(getch());
            switch (key) {
            case 72:
                cur = cur == 0 ? 4 : cur - 1;
                break;
            case 80:
                cur = cur == 4 ? 0 : cur + 1;
                break;
            case 13:
                switch (cur) {
                case 0: net(); break;
                case 1: prog(); break;
                case 2: artist(); break;
                case 3: musician(); break;
                default: done();
                }
                // The form left the screen black and empty, so the outer loop must paint the whole
                // menu again.
                started = true;
                break;
            default:
                break;
            }
        }
    }
}

void done() {
    static const ContactLines contact;
    TFadeOutPalette(10);
    clrscr();
    cbprintf("now that you've completed all the applications you want", 5);
    cbprintf("please make a zip with the .app files and a sample of some of", 6);
    cbprintf("your work inside it. name the zip something close to your name,", 7);
    cbprintf("and then attach it to email addressed to one of the following:", 8);
    cbprintf(contact.node, 10);
    cbprintf(contact.mail, 11);
    cbprintf("the easiest and most eficient method would be:", 13);
    cbprintf(contact.board, 14);
    cbprintf("and send the zip attached to your new user application", 15);
    cbprintf("...press any key to continue...", 20);
    _setcursortype(_NOCURSOR);
    TFadeInPalette(10);
    getch();
    TFadeOutPalette(10);
    _setcursortype(_NORMALCURSOR);
    clrscr();
    TPALDone();
    dos::exit(0);
}

// The settings are left alone, so a RunScope around this call still governs the next run.
void start_fresh() {
    std::memset(&music, 0, sizeof music);
    std::memset(&art, 0, sizeof art);
    std::memset(&programmer, 0, sizeof programmer);
    std::memset(&netop, 0, sizeof netop);
    TPowerOnState();
}

}  // namespace mrv
