/*
 * Handles the prompts and single-key answers around a form's input: explain borrows the cursor and
 * puts it back, and yngets blocks until it gets a y or n.
 */
#include "app/prompt.h"

#include "app/printers.h"
#include "pc/conio.h"

using namespace dos;

namespace mrv {

void explain(const char* st) {
    const short x = static_cast<short>(wherex());
    const short y = static_cast<short>(wherey());
    gotoxy(1, 21);
    // Without this, the ends of a longer earlier prompt would show beside a shorter one.
    clreol();
    cbprintf(st, 21);
    gotoxy(x, y);
    textattr(15);
}

short yngets(int x, int y) {
    gotoxy(x, y);
    for (;;) {
        const signed char answer = static_cast<signed char>(dos::tolower(getch()));
        if (answer == 'y') {
            cprintf("yes");
            return 1;
        }
        if (answer == 'n') {
            cprintf(" no");
            return 0;
        }
    }
}

}  // namespace mrv
