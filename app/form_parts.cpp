#include "app/form_parts.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "app/flow.h"
#include "app/printers.h"
#include "app/prompt.h"
#include "pc/conio.h"
#include "formats/file_save.h"
#include "tpal/tpal.h"

using namespace dos;

namespace mrv {

#define R10 "\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4"
#define D10 "\xF9\xF9\xF9\xF9\xF9\xF9\xF9\xF9\xF9\xF9"
const char rule80[81] = R10 R10 R10 R10 R10 R10 R10 R10;
const char rule79[80] = R10 R10 R10 R10 R10 R10 R10 "\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4";
const char dots20[22] = " " D10 D10;
const char dots60[62] = " " D10 D10 D10 D10 D10 D10;
const char dots3[5] = " \xF9\xF9\xF9";
const char phonedots[17] = " [\xF9\xF9\xF9] \xF9\xF9\xF9-\xF9\xF9\xF9\xF9";
const char dots80[81] = D10 D10 D10 D10 D10 D10 D10 D10;
#undef R10
#undef D10

void field(const char* label, int x, int y, const char* placeholder) {
    qprintf(label, x, y);
    textattr(10);
    cprintf(placeholder);
}

const char* linebuf::read() { return cgets(b); }

void phoneentry(char* temp, char separator) {
    temp[0] = '[';
    for (int i = 1; i <= 3; ++i) temp[i] = static_cast<char>(getche());
    temp[4] = ']';
    temp[5] = ' ';
    gotoxy(wherex() + 2, wherey());
    for (int i = 6; i <= 8; ++i) temp[i] = static_cast<char>(getche());
    temp[9] = separator;
    gotoxy(wherex() + 1, wherey());
    for (int i = 10; i <= 13; ++i) temp[i] = static_cast<char>(getche());
}

namespace {

// The failure on the prompt line with the choice after it, short enough to
// stay centred: a long reason is cut, the choice never.
void savefailure(const char* file, int error) {
    static const char choice[] = ". r: retry, other: go on...";
    char message[79];
    int n = std::snprintf(message, sizeof message, "...%s not saved: ", file);
    const int room = static_cast<int>(sizeof message) - 1 - n - (static_cast<int>(sizeof choice) - 1);
    n += std::snprintf(message + n, sizeof message - n, "%.*s", std::max(room, 0), std::strerror(error));
    std::snprintf(message + n, sizeof message - n, "%s", choice);
    explain(message);
}

// A key that asks to try again; the scan code of an extended key is taken
// with it, so that it does not reach the menu as a key of its own.
bool tryagain() {
    const int key = getch();
    if (key == 0) getch();
    return dos::tolower(key) == 'r';
}

}  // namespace

void saverecord(const char* file, const void* record, std::size_t size, const char* saved) {
    // A failed save keeps the application: the applicant may free the disk or
    // mend the folder and try again as often as needed.
    for (;;) {
        int folder = formats::kCurrentDirectory;
        const auto& ask_folder = run_settings().save_folder;
        int error = ask_folder ? ask_folder(folder) : 0;
        if (error == 0) error = formats::save_file(folder, file, record, size);
        if (error == 0) {
            explain(saved);
            break;
        }
        savefailure(file, error);
        if (!tryagain()) break;
    }
    TFadeOutPalette(10);
    clrscr();
}

}  // namespace mrv
