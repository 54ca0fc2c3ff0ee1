#include "cli/spool.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <iterator>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "formats/file_save.h"

namespace cli {
namespace {

// How long a finished run waits for the folder's remover to answer.
constexpr int kRemoverWaitMs = 2000;

// Closes every descriptor but the three kept.
void close_all_but(int a, int b, int c) {
    int kept[] = {a, b, c};
    std::sort(std::begin(kept), std::end(kept));
    unsigned from = 0;
    for (int fd : kept) {
        if (static_cast<unsigned>(fd) > from) ::close_range(from, static_cast<unsigned>(fd) - 1, 0);
        from = static_cast<unsigned>(fd) + 1;
    }
    ::close_range(from, ~0U, 0);
}

// The remover: it holds nothing of the run's but the spool and the pipes,
// leaves the caller's session so that its hang-up does not reach it, and
// waits for the run's end (the pipe closed, also by the run's death).
// Removing a folder that holds a file fails (ENOTEMPTY): only an empty one
// goes.
[[noreturn]] void remove_when_over(int spool, const char* name, int over, int answer) {
    ::setsid();
    for (int sig : {SIGHUP, SIGINT, SIGTERM, SIGQUIT, SIGTSTP, SIGTTIN, SIGTTOU, SIGPIPE}) ::signal(sig, SIG_IGN);
    close_all_but(spool, over, answer);
    char byte;
    for (;;) {
        const ssize_t n = ::read(over, &byte, 1);
        if (n == 0 || (n < 0 && errno != EINTR)) break;
    }
    const char removed = ::unlinkat(spool, name, AT_REMOVEDIR) == 0 ? '1' : '0';
    [[maybe_unused]] const ssize_t told = ::write(answer, &removed, 1);
    ::_exit(0);
}

}  // namespace

Spool::~Spool() {
    finish();
    if (spool_ >= 0) ::close(spool_);
}

bool Spool::hand_removal_out() {
    if (run_ < 0 || to_remover_ >= 0) return false;
    int over[2], answer[2];
    if (::pipe2(over, O_CLOEXEC) != 0) return false;
    if (::pipe2(answer, O_CLOEXEC) != 0) {
        ::close(over[0]);
        ::close(over[1]);
        return false;
    }
    char name[128];
    std::snprintf(name, sizeof name, "%s", name_.c_str());
    std::fflush(nullptr);
    // Named from its start, so that nothing that looks for the run's
    // process by its name ever takes the remover for it.
    char own_name[17] = {};
    ::prctl(PR_GET_NAME, own_name, 0, 0, 0);
    ::prctl(PR_SET_NAME, "mrvgen-remover", 0, 0, 0);
    const pid_t pid = ::fork();
    if (pid == 0) remove_when_over(spool_, name, over[0], answer[1]);
    ::prctl(PR_SET_NAME, own_name, 0, 0, 0);
    ::close(over[0]);
    ::close(answer[1]);
    if (pid < 0) {
        ::close(over[1]);
        ::close(answer[0]);
        return false;
    }
    to_remover_ = over[1];
    from_remover_ = answer[0];
    return true;
}

bool Spool::finish() {
    if (run_ < 0) return kept_;
    ::close(run_);
    run_ = -1;
    if (to_remover_ < 0) {
        kept_ = ::unlinkat(spool_, name_.c_str(), AT_REMOVEDIR) != 0;
        return kept_;
    }
    // The remover acts now and says what it did; without an answer the
    // folder is taken to remain.
    ::close(to_remover_);
    to_remover_ = -1;
    pollfd heard{from_remover_, POLLIN, 0};
    char removed = '0';
    while (::poll(&heard, 1, kRemoverWaitMs) < 0 && errno == EINTR) {
    }
    if ((heard.revents & POLLIN) && ::read(from_remover_, &removed, 1) != 1) removed = '0';
    ::close(from_remover_);
    from_remover_ = -1;
    kept_ = removed != '1';
    return kept_;
}

bool Spool::open(const std::string& dir, std::string& error) {
    // O_PATH needs no read permission on the folder, yet serves as the base for mkdirat and
    // openat.
    const int fd = ::open(dir.c_str(), O_PATH | O_CLOEXEC);
    struct stat st;
    if (fd < 0 || ::fstat(fd, &st) != 0) {
        // errno is read before close, which may change it.
        error = dir + ": " + std::strerror(errno);
        if (fd >= 0) ::close(fd);
        return false;
    }
    if (!S_ISDIR(st.st_mode)) {
        ::close(fd);
        error = dir + ": not a folder";
        return false;
    }
    if (::access(dir.c_str(), W_OK | X_OK) != 0) {
        error = dir + ": " + std::strerror(errno);
        ::close(fd);
        return false;
    }
    spool_ = fd;
    dir_ = dir;
    return true;
}

std::string spool_folder_name(long long unix_seconds, unsigned long long random) {
    const std::time_t t = static_cast<std::time_t>(unix_seconds);
    std::tm utc{};
    ::gmtime_r(&t, &utc);
    char name[64];
    // tm_year counts from 1900 and tm_mon from 0: second 0 with random 255 gives
    // 19700101T000000Z-00000000000000ff.
    std::snprintf(name, sizeof name, "%04d%02d%02dT%02d%02d%02dZ-%016llx", utc.tm_year + 1900,
                  utc.tm_mon + 1, utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec, random);
    return name;
}

int Spool::run_folder(int& folder) {
    if (run_ >= 0) {
        folder = run_;
        return 0;
    }
    if (spool_ < 0) return EBADF;
    for (int attempt = 0; attempt < 8; ++attempt) {
        const std::string name =
            spool_folder_name(static_cast<long long>(std::time(nullptr)), formats::random_bits());
        // mkdirat is an exclusive create: a folder that exists is never reused.
        if (::mkdirat(spool_, name.c_str(), 0700) != 0) {
            if (errno == EEXIST) continue;
            return errno;
        }
        const int fd = ::openat(spool_, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0) {
            const int error = errno;
            ::unlinkat(spool_, name.c_str(), AT_REMOVEDIR);
            return error;
        }
        run_ = folder = fd;
        name_ = name;
        return 0;
    }
    return EEXIST;
}

}  // namespace cli
