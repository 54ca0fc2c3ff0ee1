/* The true floor of a terminal run: what a program wrote to its terminal,
 * replayed with nothing else. The terminal of standard output is put in raw
 * mode, as the program puts it; then for each recorded group of bytes (the
 * writes that came with no wait between them) one clock_nanosleep to the
 * group's absolute time on a chain from the start, and one write of the
 * group; then the modes are given back. No signal pipe, no reading of what
 * the terminal sends, no drawing: the system calls no terminal program can
 * do without, and the processor time the kernel charges for them.
 *
 *   mrv_bench_floor RECORDING
 *
 * RECORDING (bench/pty_run.h writes it): per group, its time after the
 * first group in nanoseconds (8 bytes, little-endian), its length (4 bytes,
 * little-endian), its bytes. */
#include <errno.h>
#include <fcntl.h>
#include <stdint.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

static uint64_t little_endian(const unsigned char* p, int n) {
    uint64_t v = 0;
    for (int i = n - 1; i >= 0; --i) v = v << 8 | p[i];
    return v;
}

static int write_all(const unsigned char* p, size_t n) {
    while (n > 0) {
        const ssize_t w = write(STDOUT_FILENO, p, n);
        if (w <= 0) return -1;
        p += w;
        n -= (size_t)w;
    }
    return 0;
}

int main(int argc, char** argv) {
    if (argc != 2) return 2;
    const int fd = open(argv[1], O_RDONLY | O_CLOEXEC);
    struct stat st;
    if (fd < 0 || fstat(fd, &st) != 0) return 1;
    unsigned char* data = malloc((size_t)st.st_size + 1);
    if (!data || read(fd, data, (size_t)st.st_size) != st.st_size) return 1;
    close(fd);

    struct termios before, raw;
    const int terminal = tcgetattr(STDOUT_FILENO, &before) == 0;
    if (terminal) {
        raw = before;
        cfmakeraw(&raw);
        tcsetattr(STDOUT_FILENO, TCSANOW, &raw);
    }
    struct timespec start;
    clock_gettime(CLOCK_MONOTONIC, &start);
    const unsigned char* p = data;
    const unsigned char* end = data + st.st_size;
    while (end - p >= 12) {
        const uint64_t at = little_endian(p, 8);
        const size_t length = (size_t)little_endian(p + 8, 4);
        p += 12;
        if ((size_t)(end - p) < length) return 1;
        if (at > 0) {
            const uint64_t ns = (uint64_t)start.tv_nsec + at % 1000000000u;
            const struct timespec deadline = {start.tv_sec + (time_t)(at / 1000000000u) + (time_t)(ns / 1000000000u),
                                              (long)(ns % 1000000000u)};
            while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &deadline, NULL) == EINTR) {
            }
        }
        if (write_all(p, length) != 0) return 1;
        p += length;
    }
    if (terminal) tcsetattr(STDOUT_FILENO, TCSADRAIN, &before);
    free(data);
    return 0;
}
