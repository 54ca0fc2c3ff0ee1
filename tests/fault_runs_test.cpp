// mrvgen in a real terminal (tmux) under faults: the ending signals at every
// stage of a run, with the terminal stalled, a stop in a form, and saves to
// folders and disks that refuse them. Each run must give the terminal back,
// end with its status, and leave no application file half-written and no
// temporary file behind. Skipped without tmux; the runs that need mounts or
// strace skip where those cannot be had.
//
// As root the program runs as nobody, as an applicant would, so that
// folder and file permissions mean what they say (tests/support/fault_run.h).
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/fault_run.h"
#include "tests/support/test_support.h"

namespace {

namespace fs = std::filesystem;
using namespace fault_run;
using testing_support::read_file;

// ---------------------------------------------------------------------------
// Ending signals at each stage of a run.

enum class Stage { title, fade, menu, form, save, stalled, stalled_first_fade };

struct SignalCase {
    std::string name;
    Stage stage;
    int sig;
};

void PrintTo(const SignalCase& c, std::ostream* os) { *os << c.name; }

class SignalInFaultRun : public testing::TestWithParam<SignalCase> {};

TEST_P(SignalInFaultRun, GivesTheTerminalBackWithItsStatusAndNoHalfFile) {
    REQUIRE_TMUX();
    const SignalCase& c = GetParam();
    if (c.stage == Stage::save && std::system("strace -o /dev/null true >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "holding a save needs strace, and ptrace allowed";

    FaultRun run;
    const bool stalls = c.stage == Stage::stalled || c.stage == Stage::stalled_first_fade;
    run.start({.delay_fsync = c.stage == Stage::save, .direct_colour = stalls});
    switch (c.stage) {
    case Stage::title:
        ASSERT_TRUE(wait_for([&] { return run.shows("generator"); }));
        break;
    case Stage::fade:
        // The menu fades out for the programmer's form (62 steps of 10 ms).
        ASSERT_TRUE(wait_for([&] { return run.menu_shown(); }));
        run.keys("Down Enter");
        pause_ms(200);
        break;
    case Stage::menu:
        ASSERT_TRUE(wait_for([&] { return run.menu_shown(); }));
        break;
    case Stage::form:
        ASSERT_TRUE(wait_for([&] { return run.menu_shown(); }));
        run.keys("Down Down Down Enter");
        run.keys("-l handle");
        run.keys("Enter");
        run.keys("-l nam");
        ASSERT_TRUE(wait_for([&] { return run.shows("nam"); }));
        break;
    case Stage::save:
        // strace holds the save's fsync: the temporary file exists, the
        // record is not yet in place.
        ASSERT_TRUE(wait_for([&] { return run.menu_shown(); }, 40));
        type_musician_form(run);
        run.keys("Enter");
        ASSERT_TRUE(wait_for([&] {
            for (const auto& entry : fs::directory_iterator(run.work()))
                if (entry.path().filename().string().rfind(".mrv_mus.app.", 0) == 0) return true;
            return false;
        })) << run.screen();
        break;
    case Stage::stalled:
        // The form's fade-in in 24-bit colour sends far more than the
        // pane's buffer holds.
        ASSERT_TRUE(wait_for([&] { return run.menu_shown(); }));
        run.keys("Enter");
        run.stall_terminal();
        ASSERT_TRUE(wait_for([&] { return run.blocked_in_write(); }, 10));
        break;
    case Stage::stalled_first_fade:
        // The title's fade-in, the terminal reading nothing from its start.
        ASSERT_TRUE(wait_for([&] { return run.program_started(); }));
        run.stall_terminal();
        ASSERT_TRUE(wait_for([&] { return run.blocked_in_write(); }, 10));
        break;
    }
    ASSERT_TRUE(run.program_started());
    run.signal(c.sig);
    if (stalls) {
        // It ends while the terminal still reads nothing.
        EXPECT_TRUE(wait_for([&] { return run.status().has_value(); }, 5)) << "held by the stalled terminal";
        run.resume_terminal();
    }
    ASSERT_TRUE(wait_for([&] { return run.status().has_value(); }));
    EXPECT_EQ(run.status(), 128 + c.sig);
    // Also from a stalled terminal: what it had not read yet made way for
    // the leave sequence.
    run.expect_terminal_given_back();
    // A save the signal came in the middle of is there whole, or not at all.
    expect_no_half_file(run);
}

std::vector<SignalCase> signal_cases() {
    std::vector<SignalCase> cases;
    const std::pair<const char*, int> signals[] = {{"term", SIGTERM}, {"hup", SIGHUP}, {"int", SIGINT}};
    const std::pair<const char*, Stage> stages[] = {{"title", Stage::title}, {"fade", Stage::fade},
                                                    {"menu", Stage::menu},   {"form", Stage::form},
                                                    {"save", Stage::save},   {"stalled", Stage::stalled},
                                                    {"stalled_first_fade", Stage::stalled_first_fade}};
    for (const auto& [stage_name, stage] : stages)
        for (const auto& [sig_name, sig] : signals)
            cases.push_back({std::string(sig_name) + "_" + stage_name, stage, sig});
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Faults, SignalInFaultRun, testing::ValuesIn(signal_cases()),
                         [](const testing::TestParamInfo<SignalCase>& info) { return info.param.name; });

// ---------------------------------------------------------------------------
// A stop in the middle of a form.

TEST(FaultRuns, AStopMidFormGivesTheTerminalBackAndTheFormGoesOnAfterwards) {
    REQUIRE_TMUX();
    FaultRun run;
    run.start({.job_control = true});
    ASSERT_TRUE(wait_for([&] { return run.menu_shown(); }));
    run.keys("Down Down Down Enter");
    run.keys("-l handle");
    run.keys("Enter");
    run.keys("-l na");
    ASSERT_TRUE(wait_for([&] { return run.shows("na"); }));
    run.signal(SIGTSTP);
    ASSERT_TRUE(wait_for([&] { return run.format("#{alternate_on} #{cursor_flag}") == "0 1"; }));
    EXPECT_FALSE(run.status().has_value());
    run.continue_in_foreground();
    ASSERT_TRUE(wait_for([&] { return run.format("#{alternate_on}") == "1" && run.shows("handle"); }));
    // The rest of the form, typed after the continue.
    run.keys("-l me");
    run.keys("Enter");
    run.keys("-l city");
    run.keys("Enter");
    run.keys("-l 5551234567");
    run.keys("-l me@example.org");
    run.keys("Enter");
    run.keys("-l yyyy");
    run.keys("Enter Enter");
    run.keys("-l hi");
    run.keys("Enter Enter");
    ASSERT_TRUE(wait_for([&] { return fs::exists(run.work_file("mrv_mus.app")); })) << run.screen();
    ASSERT_TRUE(wait_for([&] { return run.menu_shown(); }));
    const std::string record = read_file(run.work_file("mrv_mus.app")).value_or("");
    ASSERT_EQ(record.size(), 418u);
    EXPECT_EQ(record.substr(0, 7), std::string("handle\0", 7));
    EXPECT_EQ(record.substr(20, 5), std::string("name\0", 5));
    EXPECT_EQ(record.substr(60, 14), "[555] 123 4567");
    run.signal(SIGTERM);
    ASSERT_TRUE(wait_for([&] { return run.status().has_value(); }));
    EXPECT_EQ(run.status(), 143);
    run.expect_terminal_given_back();
    expect_no_half_file(run);
}

// ---------------------------------------------------------------------------
// Saves that the disk refuses. The form is filled and saved, the prompt
// line says it could not be, a key goes on to the menu, and SIGTERM ends
// the run there.

enum class Disk {
    read_only_folder,    // the folder may not be written
    read_only_file,      // the earlier file may not be written
    full,                // a tmpfs with no free block
    full_earlier_file,   // the same, holding an earlier file
    no_inodes,           // a tmpfs with no free inode
    no_inodes_earlier,   // the same, holding an earlier file, with room for it: saved in place
    no_inodes_no_space,  // no inode and no block, holding an earlier file: its own room suffices
    fifo,                // a read-only folder where a FIFO has the application file's name
};

struct DiskCase {
    const char* name;
    Disk disk;
    bool saved;  // the save succeeds after all
};

void PrintTo(const DiskCase& c, std::ostream* os) { *os << c.name; }

class DiskFaultRun : public testing::TestWithParam<DiskCase> {};

const std::string kEarlier(418, 'E');

// Uses up the mount at dir: its free blocks with one file, its free inodes
// with empty files.
void fill(const std::string& dir, bool blocks, bool inodes) {
    if (blocks) {
        std::FILE* f = std::fopen((dir + "/filler").c_str(), "wb");
        ASSERT_NE(f, nullptr);
        static const std::string block(4096, 'f');
        while (std::fwrite(block.data(), 1, block.size(), f) == block.size() && std::fflush(f) == 0) {
        }
        std::fclose(f);
    }
    if (!inodes) return;
    for (int n = 0; n < 100000; ++n) {
        std::FILE* f = std::fopen((dir + "/inode" + std::to_string(n)).c_str(), "wb");
        if (!f) break;
        std::fclose(f);
    }
}

// The case's disk in the run's folder: its permissions, the file at the
// application's name, or a small tmpfs mounted there and filled (skipped
// where none can be mounted).
void set_up_disk(const DiskCase& c, FaultRun& run, std::optional<Tmpfs>& mount, bool earlier) {
    const std::string app = run.work_file("mrv_mus.app");
    switch (c.disk) {
    case Disk::read_only_folder:
        fs::permissions(run.work(), fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                                        fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec);
        break;
    case Disk::fifo:
        ASSERT_EQ(::mkfifo(app.c_str(), 0666), 0);
        fs::permissions(app, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                                 fs::perms::group_write | fs::perms::others_read | fs::perms::others_write);
        fs::permissions(run.work(), fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                                        fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec);
        break;
    case Disk::read_only_file:
        std::ofstream(app, std::ios::binary) << kEarlier;
        fs::permissions(app, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
        break;
    case Disk::full:
    case Disk::full_earlier_file:
        mount.emplace(run.work(), "size=64k,mode=0777");
        break;
    case Disk::no_inodes:
    case Disk::no_inodes_earlier:
    case Disk::no_inodes_no_space:
        mount.emplace(run.work(), c.disk == Disk::no_inodes_no_space ? "size=64k,nr_inodes=16,mode=0777"
                                                                     : "nr_inodes=16,mode=0777");
        break;
    }
    if (!mount) return;
    // Root without the right to mount (a container may withhold it).
    if (!mount->mounted()) GTEST_SKIP() << "cannot mount a tmpfs here: " << mount->error();
    if (earlier) {
        std::ofstream(app, std::ios::binary) << kEarlier;
        if (root()) {
            ASSERT_EQ(::chown(app.c_str(), kNobody, kNobody), 0);
        }
    }
    const bool blocks = c.disk == Disk::full || c.disk == Disk::full_earlier_file || c.disk == Disk::no_inodes_no_space;
    const bool inodes = c.disk == Disk::no_inodes || c.disk == Disk::no_inodes_earlier || c.disk == Disk::no_inodes_no_space;
    fill(run.work(), blocks, inodes);
}

std::vector<std::string> sorted_names_in(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// The application file whole: the earlier one unchanged, or the new
// record, or (where the save failed with nothing before) none.
void expect_the_file_whole(const DiskCase& c, const std::string& app, bool earlier) {
    if (c.disk == Disk::fifo) {
        EXPECT_TRUE(fs::is_fifo(app));
        return;
    }
    const std::optional<std::string> record = read_file(app);
    if (c.saved) {
        ASSERT_TRUE(record.has_value());
        EXPECT_EQ(record->size(), 418u);
        EXPECT_EQ(record->substr(0, 7), std::string("handle\0", 7));
    } else if (earlier) {
        EXPECT_EQ(record, kEarlier);
    } else {
        EXPECT_FALSE(record.has_value());
    }
}

TEST_P(DiskFaultRun, TheSaveFailsWholeAndSaysSo) {
    REQUIRE_TMUX();
    const DiskCase& c = GetParam();
    const bool needs_mount = c.disk != Disk::read_only_folder && c.disk != Disk::read_only_file && c.disk != Disk::fifo;
    if (needs_mount && !root()) GTEST_SKIP() << "mounting a small tmpfs needs root";

    FaultRun run;
    std::optional<Tmpfs> mount;
    const bool earlier = c.disk == Disk::read_only_file || c.disk == Disk::full_earlier_file ||
                         c.disk == Disk::no_inodes_earlier || c.disk == Disk::no_inodes_no_space;
    const std::string app = run.work_file("mrv_mus.app");
    ASSERT_NO_FATAL_FAILURE(set_up_disk(c, run, mount, earlier));
    if (IsSkipped()) return;
    std::vector<std::string> before = sorted_names_in(run.work());

    run.start({});
    ASSERT_TRUE(wait_for([&] { return run.menu_shown(); }));
    type_musician_form(run);
    run.keys("Enter");
    if (c.saved) {
        ASSERT_TRUE(wait_for([&] { return read_file(app).value_or("") != kEarlier; }));
    } else {
        ASSERT_TRUE(wait_for([&] { return run.shows("mrv_mus.app not saved"); })) << run.screen();
        run.keys("x");
    }
    ASSERT_TRUE(wait_for([&] { return run.menu_shown(); }));
    run.signal(SIGTERM);
    ASSERT_TRUE(wait_for([&] { return run.status().has_value(); }));
    EXPECT_EQ(run.status(), 143);
    run.expect_terminal_given_back();

    // Only what was there before, and the application file whole.
    if (c.saved && !earlier) {
        before.push_back("mrv_mus.app");
        std::sort(before.begin(), before.end());
    }
    EXPECT_EQ(sorted_names_in(run.work()), before);
    expect_the_file_whole(c, app, earlier);
}

INSTANTIATE_TEST_SUITE_P(
    Faults, DiskFaultRun,
    testing::Values(DiskCase{"read_only_folder", Disk::read_only_folder, false},
                    DiskCase{"read_only_earlier_file", Disk::read_only_file, false},
                    DiskCase{"full_filesystem", Disk::full, false},
                    DiskCase{"full_filesystem_earlier_file", Disk::full_earlier_file, false},
                    DiskCase{"no_free_inodes", Disk::no_inodes, false},
                    DiskCase{"no_free_inodes_earlier_file", Disk::no_inodes_earlier, true},
                    DiskCase{"no_free_inodes_nor_space_earlier_file", Disk::no_inodes_no_space, true},
                    DiskCase{"fifo_in_read_only_folder", Disk::fifo, false}),
    [](const testing::TestParamInfo<DiskCase>& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------
// A spool that is full when the applicant saves: the save fails, and the
// run's folder, made for it, is gone again however the run then ends, in
// the terminal's sandbox too.

struct FullSpoolCase {
    const char* name;
    bool quits;  // by the closing screen; else SIGHUP at the menu
};

void PrintTo(const FullSpoolCase& c, std::ostream* os) { *os << c.name; }

class FullSpoolFaultRun : public testing::TestWithParam<FullSpoolCase> {};

TEST_P(FullSpoolFaultRun, AFailedSaveLeavesNoEmptyFolder) {
    REQUIRE_TMUX();
    if (!root()) GTEST_SKIP() << "mounting a small tmpfs needs root";
    const FullSpoolCase& c = GetParam();
    FaultRun run;
    Tmpfs mount(run.work(), "size=64k,mode=0777");
    if (!mount.mounted()) GTEST_SKIP() << "cannot mount a tmpfs here: " << mount.error();
    fill(run.work(), true, false);

    run.start({.arguments = "--spool . --reserve-space 0 --reserve-inodes 0 --log " + run.log_file()});
    ASSERT_TRUE(wait_for([&] { return run.menu_shown(); }));
    type_musician_form(run);
    run.keys("Enter");
    ASSERT_TRUE(wait_for([&] { return run.shows("mrv_mus.app not saved"); })) << run.screen();
    run.keys("x");
    ASSERT_TRUE(wait_for([&] { return run.menu_shown(); }));
    if (c.quits) {
        run.keys("Up Enter");
        ASSERT_TRUE(wait_for([&] { return run.shows("press any key"); })) << run.screen();
        run.keys("Space");
    } else {
        run.signal(SIGHUP);
    }
    ASSERT_TRUE(wait_for([&] { return run.status().has_value(); }));
    EXPECT_EQ(run.status(), c.quits ? 0 : 128 + SIGHUP);
    run.expect_terminal_given_back();
    std::vector<std::string> left;
    for (const auto& entry : fs::directory_iterator(run.work())) left.push_back(entry.path().filename().string());
    EXPECT_EQ(left, std::vector<std::string>{"filler"});
    // The run's line names no folder.
    const std::string logged = testing_support::read_file(run.log_file()).value_or("");
    EXPECT_NE(logged.find("folder none,"), std::string::npos) << logged;
}

INSTANTIATE_TEST_SUITE_P(Faults, FullSpoolFaultRun,
                         testing::Values(FullSpoolCase{"quits", true}, FullSpoolCase{"hangs_up", false}),
                         [](const testing::TestParamInfo<FullSpoolCase>& info) { return std::string(info.param.name); });

}  // namespace
