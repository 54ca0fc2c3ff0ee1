// mrvread's figures: the real mrvread reading a folder of applications and a
// zip of as many members, in files per second of wall time, at 100 and at
// 10,000 applications; and the reader library alone on the same input.
// Peak memory comes from scripts/reader_bench.sh: a child forked from this
// process inherits its high-water mark, which would hide mrvread's own.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zip.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "app/records.h"
#include "reader/application_reader.h"

namespace {

namespace fs = std::filesystem;

// A musician, an artist, a programmer and a network node application, as the
// forms' own storing helpers fill them.
std::vector<std::pair<std::string, std::string>> four_applications(int n) {
    // The empty braces zero the fields that are not set below; without them the files would hold
    // indeterminate bytes.
    mrv::musicrec m{};
    mrv::storetext(m.alias, "zig");
    mrv::storetext(m.name, "Ana Real");
    mrv::storetext(m.email, "ana@example.org");
    // The text is exactly 14 characters long, so its terminating NUL is not copied.
    std::memcpy(m.phone, "[514] 555 0123", 14);
    m.mod = m.s3m = '1';
    m.mid = m.wav = '0';
    mrv::storetext(m.c1, "a tracker musician since 1991, looking for a group to release with");
    mrv::artrec a{};
    mrv::storetext(a.alias, "drw");
    std::memcpy(a.phone, "[902] 555 0000", 14);
    a.ansi = a.svga = a.ascii = '1';
    mrv::progrec p{};
    mrv::storetext(p.alias, "coder");
    std::memcpy(p.phone, "[403] 555-1234", 14);
    p.c = p.pas = p.asembly = p.fourth = '0';
    mrv::netrec net{};
    mrv::storetext(net.bbsname, "the kettle");
    mrv::storeint16(net.baud, 28800);
    mrv::storeint16(net.help, 1);
    // Takes the object's memory as it stands, so the length of a file is the size of its record
    // type, however short the texts in it are.
    auto bytes = [](const auto& r) { return std::string(reinterpret_cast<const char*>(&r), sizeof r); };
    char number[16];
    std::snprintf(number, sizeof number, "%05d", n);
    return {{std::string("mrv_mus_") + number + ".app", bytes(m)},
            {std::string("mrv_art_") + number + ".app", bytes(a)},
            {std::string("mrv_prog_") + number + ".app", bytes(p)},
            {std::string("mrv_net_") + number + ".app", bytes(net)}};
}

// A folder of count applications and a zip of the same as members, made once.
struct Inbox {
    // Both paths lie in one temporary directory, which the clean-up finds again as the parent of
    // folder.
    std::string folder, zip;
};

// Both benchmark functions call this before their timing loop, so building the files is not
// measured. The reference stays valid while further counts are added, because a map does not move
// its elements.
const Inbox& inbox(int count) {
    static std::map<int, Inbox> made;
    if (auto it = made.find(count); it != made.end()) return it->second;
    std::string root = (fs::temp_directory_path() / "mrvread_bench.XXXXXX").string();
    // mkdtemp writes the final name over the X's in root itself, so the paths below must be built
    // after it.
    if (!::mkdtemp(root.data())) std::abort();
    Inbox box{root + "/folder", root + "/inbox.zip"};
    fs::create_directory(box.folder);
    std::vector<std::pair<std::string, std::string>> files;
    // Each n gives four files and the inner test cuts the last group: 100 files take n from 0 to
    // 24, and a count of 6 would take four from n = 0 and two from n = 1.
    for (int n = 0; static_cast<int>(files.size()) < count; ++n)
        for (auto& f : four_applications(n))
            if (static_cast<int>(files.size()) < count) files.push_back(std::move(f));
    for (const auto& [name, bytes] : files) std::ofstream(box.folder + "/" + name, std::ios::binary) << bytes;
    int error = 0;
    zip_t* z = zip_open(box.zip.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    // The last argument 0 leaves the buffer with files: libzip keeps only a pointer and reads the
    // bytes in zip_close, so files must stay alive and unchanged until then.
    for (const auto& [name, bytes] : files)
        zip_file_add(z, name.c_str(), zip_source_buffer(z, bytes.data(), bytes.size(), 0), 0);
    zip_close(z);
    // made was constructed before this registration, so the handler runs before the map is
    // destroyed. With several counts it is registered again for each; a later pass finds the
    // directories gone, which remove_all accepts.
    std::atexit([] {
        for (const auto& [n, b] : made) fs::remove_all(fs::path(b.folder).parent_path());
    });
    return made[count] = box;
}

// Resolves the link to the running executable, so mrvread is looked for beside it whatever the
// working directory is.
std::string self_dir() { return fs::canonical("/proc/self/exe").parent_path().string(); }

// The real mrvread on the folder or the zip, output to /dev/null.
void mrvread_process(benchmark::State& state, bool zip, const char* format) {
    const int count = static_cast<int>(state.range(0));
    const Inbox& box = inbox(count);
    const std::string mrvread = self_dir() + "/mrvread";
    const std::string& path = zip ? box.zip : box.folder;
    // Overwritten in each iteration, so the counter at the end shows the last run only.
    int status = 0;
    for (auto _ : state) {
        // The measured time covers fork, exec, the whole run and the wait for its end.
        const pid_t pid = ::fork();
        if (pid == 0) {
            // If exec fails, the child leaves through _exit with 127, which skips the atexit
            // handler; a plain exit would delete the inbox the parent is still using.
            const int null = ::open("/dev/null", O_WRONLY);
            ::dup2(null, STDOUT_FILENO);
            // An empty format must leave the argument out, as an empty string would still reach
            // mrvread as an argument.
            if (*format) ::execl(mrvread.c_str(), "mrvread", format, path.c_str(), static_cast<char*>(nullptr));
            else ::execl(mrvread.c_str(), "mrvread", path.c_str(), static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::waitpid(pid, &status, 0);
    }
    state.SetItemsProcessed(state.iterations() * count);
    // 127 here usually means that mrvread could not be started, and -1 that it did not exit
    // normally, for instance on a signal.
    state.counters["exit_status"] = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Drops the text and keeps only sizes and counts, so the cost of real output stays out of the
// figures.
class CountingOutput : public reader::ReaderOutput {
public:
    void write(std::string_view data) override { bytes += data.size(); }
    void report(std::string_view) override { ++reports; }
    std::size_t bytes = 0, reports = 0;
};

// The reader library alone: the reads, decoding and formatting, no process.
void reader_library(benchmark::State& state, bool zip, reader::OutputFormat format) {
    const int count = static_cast<int>(state.range(0));
    const Inbox& box = inbox(count);
    // Shared by all iterations, so its totals grow with them: bytes are divided by iterations
    // times count below, while failures stays a sum over the whole run.
    CountingOutput out;
    for (auto _ : state) {
        // Options and reader are made anew in each pass, so no reader object is carried over from
        // one pass to the next.
        reader::ReaderOptions options;
        options.format = format;
        reader::ApplicationReader reader(options, out);
        if (zip) reader.read_zip_file(box.zip);
        else reader.read_folder(box.folder);
    }
    state.SetItemsProcessed(state.iterations() * count);
    state.counters["output_bytes_per_file"] =
        static_cast<double>(out.bytes) / static_cast<double>(state.iterations() * count);
    state.counters["failures"] = static_cast<double>(out.reports);
}

// mrvread works in a child process, whose processor time is not the benchmark's own, so its rates
// need UseRealTime. The library runs in this process and keeps the default processor time.
void register_reader() {
    for (const int count : {100, 10000}) {
        for (auto* b : {benchmark::RegisterBenchmark("mrvread/folder/text", mrvread_process, false, ""),
                        benchmark::RegisterBenchmark("mrvread/folder/json", mrvread_process, false, "--json"),
                        benchmark::RegisterBenchmark("mrvread/zip/text", mrvread_process, true, ""),
                        benchmark::RegisterBenchmark("mrvread/zip/json", mrvread_process, true, "--json")})
            b->Arg(count)->UseRealTime()->Unit(benchmark::kMillisecond);
    }
    for (auto* b : {benchmark::RegisterBenchmark("reader/folder/text", reader_library, false, reader::OutputFormat::text),
                    benchmark::RegisterBenchmark("reader/zip/text", reader_library, true, reader::OutputFormat::text),
                    benchmark::RegisterBenchmark("reader/zip/json", reader_library, true, reader::OutputFormat::json)})
        b->Arg(10000)->Unit(benchmark::kMillisecond);
}

// The comma expression runs the registration while static objects are initialised, so the
// benchmarks are known before main starts.
const int registered = (register_reader(), 0);

}  // namespace
