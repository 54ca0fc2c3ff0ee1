// The network node form: the board first, then the person who runs it.
#include <cstring>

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

// The placeholders for the node count and the baud rate, with as many dots as getnet lets the user
// type: two and five.
const char dots2[4] = " \xF9\xF9";
const char dots5[7] = " \xF9\xF9\xF9\xF9\xF9";

// The board's phone: the second and third groups are echoed at fixed columns
// of row 3, wherever the keys before them left the cursor.
void boardphoneentry(char* temp) {
    // With the label at column 40, the brackets stand in columns 55 and 59 and the dash in 64, so
    // the three groups of digits start at 56, 61 and 65. The caller sets the first position, this
    // function the other two.
    temp[0] = '[';
    for (int i = 1; i <= 3; ++i) temp[i] = static_cast<char>(getche());
    temp[4] = ']';
    gotoxy(61, 3);
    temp[5] = ' ';
    for (int i = 6; i <= 8; ++i) temp[i] = static_cast<char>(getche());
    temp[9] = '-';
    gotoxy(65, 3);
    for (int i = 10; i <= 13; ++i) temp[i] = static_cast<char>(getche());
}

}  // namespace

void net() {
    TFadeOutPalette(10);
    clrscr();
    cjprintf("morvenda_net application\r\n", 1);
    cjprintf(rule80, 2);
    field(".bbsname.", 1, 3, dots20);
    field(".phone number.", 40, 3, phonedots);
    field(".number of nodes.", 1, 4, dots2);
    field(".max baud rate.", 40, 4, dots5);
    field(".bbs software.", 1, 6, dots20);
    field(".mailer software.", 40, 6, dots20);
    field(".tosser software.", 1, 7, dots20);
    // The yes/no columns in getnet follow from these labels: .file_net. is 10 characters, so its
    // answer starts at 40 + 10 + 1 = 51, and .assistance. is 12, giving 56 + 12 + 1 = 69.
    field(".file_net.", 40, 7, dots3);
    field(".assistance.", 56, 7, dots3);
    field(".handle.", 1, 9, dots20);
    field(".real name.", 40, 9, dots20);
    field(".city.", 1, 10, dots20);
    field(".phone number.", 40, 10, phonedots);
    field(".email address.", 1, 12, dots60);
    qprintf(".board affils and comments.", 1, 14);
    gotoxy(1, 15);
    textattr(10);
    for (int i = 0; i < 3; ++i) {
        // Stopping one short of column 80 keeps the cursor on its row, so the line break below
        // moves down exactly one row. A full 80 would wrap first and leave a blank row between the
        // lines.
        cprintf("%s", dots80 + 1);  // 79 dots
        cprintf("\r\n");
    }
    rcjprintf(rule79, 20);
    TFadeInPalette(10);
    getnet();
}

void getnet() {
    linebuf buf;
    char temp[formats::kPhoneWidth];

    gotoxy(11, 3);
    _setcursortype(_NORMALCURSOR);
    textattr(15);
    buf.capacity(21);
    explain("...enter the name of your bbs...");
    storetext(netop.bbsname, buf.read());

    gotoxy(56, 3);
    explain("...enter the phone number of the mailer node...");
    boardphoneentry(temp);
    // The number has no closing zero, so it is copied by width; bbsphone must not be wider than
    // temp.
    std::memcpy(netop.bbsphone, temp, sizeof netop.bbsphone);

    gotoxy(19, 4);
    buf.capacity(3);
    explain("...enter the number of remote nodes on your bbs...");
    // Capacity 3 admits two digits. An empty answer, or one that starts with a letter, is stored
    // as 0.
    storeint16(netop.nodes, static_cast<int>(todecimal(buf.read())));

    buf.capacity(6);
    gotoxy(56, 4);
    explain("...enter the maximum baud rate of your mailer node...");
    // Kept as 16 bits, low byte first: 57600 is 0xE100 and is stored as 00 E1. Of a larger number
    // only the low 16 bits remain, so 99999 becomes 34463.
    storeint16(netop.baud, static_cast<int>(todecimal(buf.read())));

    // This capacity holds for all the text fields from here to the city; the yes/no and phone
    // entries do not use the buffer.
    buf.capacity(21);
    gotoxy(16, 6);
    explain("...enter the bbs software and version you run...");
    storetext(netop.system, buf.read());

    gotoxy(58, 6);
    explain("...enter the front end mailer software and version you use...");
    storetext(netop.mailer, buf.read());

    gotoxy(19, 7);
    explain("...enter the mail tosser and version you use (ie. GEcho)...");
    storetext(netop.tosser, buf.read());

    explain("...do you want to join the file_net?...");
    // Stored as a 16-bit 1 or 0, unlike the other forms, which keep the characters '1' and '0'.
    storeint16(netop.file, yngets(51, 7));

    explain("...will you need any help setting up?...");
    storeint16(netop.help, yngets(69, 7));

    gotoxy(10, 9);
    explain("...what is your alias...");
    storetext(netop.alias, buf.read());

    gotoxy(52, 9);
    explain("...what is your real name...");
    storetext(netop.name, buf.read());

    gotoxy(8, 10);
    explain("...what city and province do you live in...");
    storetext(netop.city, buf.read());

    gotoxy(56, 10);
    explain("...what is your voice phone number...");
    // temp is used a second time; phoneentry writes all 14 positions, so nothing of the board's
    // number carries over.
    phoneentry(temp, '-');
    std::memcpy(netop.phone, temp, sizeof netop.phone);

    gotoxy(17, 12);
    explain("...enter an email address (internet/fido) where we can reach you...");
    buf.capacity(61);
    storetext(netop.email, buf.read());

    // 79 characters and the closing zero, matching the 79 dots painted on each comment row.
    buf.capacity(80);
    gotoxy(1, 15);
    explain("...comment on your board and any affils it has...");
    storetext(netop.c1, buf.read());
    gotoxy(1, 16);
    storetext(netop.c2, buf.read());
    gotoxy(1, 17);
    storetext(netop.c3, buf.read());

    saverecord("mrv_net.app", &netop, sizeof netop,
               "...your application has been saved as mrv_net.app...");
}

}  // namespace mrv
