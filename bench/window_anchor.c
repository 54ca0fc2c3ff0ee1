/* The window's minimal anchor: what the window shows from the program's
 * start to the menu (the title's fades and the menu's), shown by a plain
 * SDL2 program that does that and nothing else. The window as the window
 * host opens it (no accelerated framebuffer, the screensaver allowed, 1440 x
 * 800, resizable, text input started), the picture at a whole multiple of
 * its 720 x 400 dots on the window's surface, and then at each recorded
 * time (one clock_nanosleep to it on a chain from the start) the events
 * polled and only what changed written: the recorded rectangle of new dots,
 * and the pixels of the colours whose pixel changed, found from each row's
 * first and last dot of each colour; then one update of those rows. No
 * emulated PC, no picture drawn from the adapter, no looking for what
 * changed: the processor time no window can do without.
 *
 *   mrv_bench_window_anchor RECORDING
 *
 * RECORDING (bench/window_frames.cpp writes it): per picture, its time in
 * nanoseconds (8 bytes), 1 for a present or 0 for a blink (1 byte), its 16
 * colours (red, green, blue), the rectangle of dots that changed (x, y,
 * width, height: 2 bytes each), that rectangle's dots (text colours), all
 * little-endian. Prints "anchor_presents N" and "anchor_cpu_ms T": the
 * presents replayed, and the processor time from the window's opening to
 * the last picture. */
#define SDL_MAIN_HANDLED
#include <SDL.h>
#include <errno.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <time.h>

enum { W = 720, H = 400 };

static uint8_t dots[W * H];
static uint16_t row_colours[H];      /* bit c: the row shows colour c */
static int16_t first_dot[H][16], last_dot[H][16];
static uint32_t pixel[16];
static SDL_Window* window;
static SDL_Surface* surface;
static int scale, left, top;

static uint64_t little_endian(const unsigned char* p, int n) {
    uint64_t v = 0;
    for (int i = n - 1; i >= 0; --i) v = v << 8 | p[i];
    return v;
}

static double cpu_ms(void) {
    struct rusage u;
    getrusage(RUSAGE_SELF, &u);
    return (u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1e3 + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e3;
}

static void note_row(int y) {
    row_colours[y] = 0;
    for (int c = 0; c < 16; ++c) first_dot[y][c] = W, last_dot[y][c] = -1;
    for (int x = 0; x < W; ++x) {
        const int c = dots[y * W + x] & 15;
        row_colours[y] |= (uint16_t)(1u << c);
        if (x < first_dot[y][c]) first_dot[y][c] = (int16_t)x;
        last_dot[y][c] = (int16_t)x;
    }
}

static void put_dot(int x, int y) {
    const uint32_t p = pixel[dots[y * W + x]];
    uint8_t* row = (uint8_t*)surface->pixels + (size_t)(top + y * scale) * surface->pitch;
    for (int i = 0; i < scale; ++i, row += surface->pitch) {
        uint32_t* out = (uint32_t*)row + left + x * scale;
        for (int k = 0; k < scale; ++k) out[k] = p;
    }
}

/* The whole window: black, and the picture at the largest whole multiple. */
static int paint_all(void) {
    surface = SDL_GetWindowSurface(window);
    if (!surface || surface->format->BytesPerPixel != 4) return -1;
    scale = surface->w / W < surface->h / H ? surface->w / W : surface->h / H;
    if (scale < 1) return -1; /* the program's window is never this small here */
    left = (surface->w - scale * W) / 2;
    top = (surface->h - scale * H) / 2;
    SDL_FillRect(surface, NULL, SDL_MapRGB(surface->format, 0, 0, 0));
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) put_dot(x, y);
    return SDL_UpdateWindowSurface(window);
}

static SDL_Rect scaled(int x, int y, int w, int h) {
    SDL_Rect r = {left + x * scale, top + y * scale, w * scale, h * scale};
    return r;
}

int main(int argc, char** argv) {
    if (argc != 2) return 2;
    FILE* f = fopen(argv[1], "rb");
    if (!f) return 1;
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    SDL_SetHint(SDL_HINT_VIDEO_ALLOW_SCREENSAVER, "1");
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return 1;
    window = SDL_CreateWindow("anchor", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, 2 * W, 2 * H,
                              SDL_WINDOW_RESIZABLE);
    if (!window) return 1;
    SDL_SetWindowMinimumSize(window, W, H);
    SDL_StartTextInput();
    const double cpu_start = cpu_ms();
    struct timespec start;
    clock_gettime(CLOCK_MONOTONIC, &start);

    static unsigned char rect_dots[W * H];
    static SDL_Rect rects[H + 1];
    unsigned char head[8 + 1 + 48 + 8];
    long presents = 0;
    int painted = 0;
    while (fread(head, 1, sizeof head, f) == sizeof head) {
        const uint64_t at = little_endian(head, 8);
        const int rx = (int)little_endian(head + 57, 2), ry = (int)little_endian(head + 59, 2);
        const int rw = (int)little_endian(head + 61, 2), rh = (int)little_endian(head + 63, 2);
        if (rx + rw > W || ry + rh > H || fread(rect_dots, 1, (size_t)rw * rh, f) != (size_t)rw * rh) return 1;
        presents += head[8];

        const uint64_t ns = (uint64_t)start.tv_nsec + at % 1000000000u;
        const struct timespec deadline = {start.tv_sec + (time_t)(at / 1000000000u) + (time_t)(ns / 1000000000u),
                                          (long)(ns % 1000000000u)};
        while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &deadline, NULL) == EINTR) {
        }
        SDL_Event event;
        int exposed = 0;
        while (SDL_PollEvent(&event))
            if (event.type == SDL_WINDOWEVENT && (event.window.event == SDL_WINDOWEVENT_EXPOSED ||
                                                  event.window.event == SDL_WINDOWEVENT_SIZE_CHANGED))
                exposed = 1;

        for (int y = 0; y < rh; ++y) {
            memcpy(&dots[(ry + y) * W + rx], &rect_dots[y * rw], (size_t)rw);
            note_row(ry + y);
        }
        if (!painted || exposed) {
            if (!painted) surface = SDL_GetWindowSurface(window);
            if (!surface) return 1;
            for (int c = 0; c < 16; ++c)
                pixel[c] = SDL_MapRGB(surface->format, head[9 + 3 * c], head[10 + 3 * c], head[11 + 3 * c]);
            if (!painted)
                for (int y = 0; y < H; ++y) note_row(y);
            if (paint_all() != 0) return 1;
            painted = 1;
            continue;
        }

        uint16_t changed = 0;
        for (int c = 0; c < 16; ++c) {
            const uint32_t p = SDL_MapRGB(surface->format, head[9 + 3 * c], head[10 + 3 * c], head[11 + 3 * c]);
            if (p != pixel[c]) changed |= (uint16_t)(1u << c), pixel[c] = p;
        }
        int count = 0;
        for (int y = ry; y < ry + rh; ++y)
            for (int x = rx; x < rx + rw; ++x) put_dot(x, y);
        if (rw > 0) rects[count++] = scaled(rx, ry, rw, rh);
        /* The dots of changed colours, row by row; consecutive rows with any
         * are one rectangle as wide as the widest. */
        int run_top = -1, run_left = W, run_right = -1;
        for (int y = 0; y <= H; ++y) {
            int from = W, to = -1;
            if (y < H && (row_colours[y] & changed))
                for (int c = 0; c < 16; ++c)
                    if (changed & (1u << c)) {
                        if (first_dot[y][c] < from) from = first_dot[y][c];
                        if (last_dot[y][c] > to) to = last_dot[y][c];
                    }
            if (to < 0) {
                if (run_top >= 0) rects[count++] = scaled(run_left, run_top, run_right - run_left + 1, y - run_top);
                run_top = -1, run_left = W, run_right = -1;
                continue;
            }
            for (int x = from; x <= to; ++x)
                if (changed & (1u << dots[y * W + x])) put_dot(x, y);
            if (run_top < 0) run_top = y;
            if (from < run_left) run_left = from;
            if (to > run_right) run_right = to;
        }
        if (count > 0 && SDL_UpdateWindowSurfaceRects(window, rects, count) != 0) return 1;
    }
    fclose(f);
    printf("anchor_presents %ld\nanchor_cpu_ms %.1f\n", presents, cpu_ms() - cpu_start);
    SDL_DestroyWindow(window);
    SDL_Quit();
    return 0;
}
