/* The benchmark's curses yardstick, no part of mrvgen: draws frames with
 * ncurses, cell by cell, one refresh a frame, as a curses program showing
 * the same screens would, and tells how many bytes each refresh sent.
 *
 *   ncurses_frames FRAMES OUTPUT [norep]
 *
 * FRAMES: "MRVF", a 32-bit frame count, then per frame the cursor (x, y,
 * shape as three 32-bit numbers, 1-based) and 80 x 25 cells of three 32-bit
 * numbers each: the Unicode character, the foreground and the background as
 * 0xRRGGBB (bit 24 of the background: blink). All little-endian, as the
 * machine writes them.
 * OUTPUT receives what the terminal would get. Standard output gets one
 * line per frame: the bytes its refresh sent. "norep" takes REP away from
 * the terminal description first.
 *
 * Colours are colour numbers of a direct-colour terminal (TERM=xterm-direct),
 * one colour pair per foreground and background, as alloc_pair hands out. */
#define _XOPEN_SOURCE_EXTENDED 1
#define NCURSES_WIDECHAR 1

#include <curses.h>
#include <locale.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <term.h>
#include <wchar.h>

enum { kColumns = 80, kRows = 25, kCells = kColumns * kRows };

static long written(FILE* out) {
    struct stat st;
    fflush(out);
    return fstat(fileno(out), &st) == 0 ? (long)st.st_size : -1;
}

static int read_u32(FILE* in, uint32_t* v) { return fread(v, sizeof *v, 1, in) == 1; }

int main(int argc, char** argv) {
    if (argc < 3) {
        fprintf(stderr, "usage: ncurses_frames FRAMES OUTPUT [norep]\n");
        return 2;
    }
    setlocale(LC_ALL, "C.UTF-8");
    FILE* in = fopen(argv[1], "rb");
    FILE* out = fopen(argv[2], "wb");
    FILE* keys = fopen("/dev/null", "rb");
    if (!in || !out || !keys) {
        perror("ncurses_frames");
        return 1;
    }
    char magic[4];
    uint32_t count = 0;
    if (fread(magic, 1, 4, in) != 4 || memcmp(magic, "MRVF", 4) != 0 || !read_u32(in, &count)) {
        fprintf(stderr, "ncurses_frames: %s is no frame file\n", argv[1]);
        return 1;
    }

    SCREEN* screen = newterm(NULL, out, keys);
    if (!screen) {
        fprintf(stderr, "ncurses_frames: no terminal description for TERM\n");
        return 1;
    }
    if (argc > 3 && strcmp(argv[3], "norep") == 0) repeat_char = NULL;
    start_color();
    if (COLORS < 0x1000000) {
        endwin();
        fprintf(stderr, "ncurses_frames: the terminal has %d colours, not direct colour\n", COLORS);
        return 1;
    }
    noecho();
    written(out);

    static uint32_t cells[kCells * 3];
    for (uint32_t f = 0; f < count; ++f) {
        uint32_t x, y, shape;
        if (!read_u32(in, &x) || !read_u32(in, &y) || !read_u32(in, &shape) ||
            fread(cells, sizeof cells[0], kCells * 3, in) != kCells * 3) {
            fprintf(stderr, "ncurses_frames: frame %u is cut short\n", f);
            return 1;
        }
        const long before = written(out);
        for (int i = 0; i < kCells; ++i) {
            const uint32_t ch = cells[3 * i], fg = cells[3 * i + 1], bg = cells[3 * i + 2];
            int pair = alloc_pair((int)fg, (int)(bg & 0xFFFFFF));
            wchar_t text[2] = {(wchar_t)ch, 0};
            cchar_t cell;
            setcchar(&cell, text, (bg >> 24) & 1 ? A_BLINK : A_NORMAL, 0, &pair);
            mvadd_wch(i / kColumns, i % kColumns, &cell); /* the last cell reports ERR; it is drawn */
        }
        curs_set(shape ? 1 : 0);
        move((int)y - 1, (int)x - 1);
        refresh();
        printf("%ld\n", written(out) - before);
    }
    endwin();
    delscreen(screen);
    return 0;
}
