// kyhost on a full disk and after a killed run, as a user meets them: every verb that writes a
// picture, and play's recording, exits 3 with "disk full writing <output as given>" and leaves
// nothing at the path nor beside it; an output is written through one hidden file its writer
// holds a lock on, and what a killed run left is removed by the next run.
//
// The full disk is a small tmpfs mounted for the run (as root, or in a user namespace through
// unshare); where neither can mount, a preloaded shim refuses the writes to the folder past a few
// kilobytes with ENOSPC instead (tests/full_disk), so the case never passes untried.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "support/MountProbe.h"
#include "support/TestUtil.h"

namespace {

const std::string kKyhost = std::string(KY_BINARY_DIR) + "/tools/kyhost";
const std::string kSource = std::string(KY_SOURCE_DIR);

std::string q(const std::string& path) { return "'" + path + "'"; }

std::string lastLine(std::string text) {
    while (!text.empty() && text.back() == '\n') text.pop_back();
    const size_t cut = text.rfind('\n');
    return cut == std::string::npos ? text : text.substr(cut + 1);
}

// How a small tmpfs is mounted here (kytest::mountPrefix), or nullopt where none can be.
// KY_TEST_FULL_DISK_SHIM set takes the shim instead, to try it.
std::optional<std::string> tmpfsWrapper() {
    if (std::getenv("KY_TEST_FULL_DISK_SHIM") != nullptr) return std::nullopt;
    return kytest::mountPrefix();
}

struct Outcome {
    int status = -1;
    std::string out, err, listing;
};

// Runs kyhost with args from dir, where "full" is a folder on a full disk: a 200 KiB tmpfs with
// about 10 KB left, or, where none can be mounted, a folder that the preloaded shim lets take
// 12,000 bytes and refuses every write past them with ENOSPC (the SDK's temporary folder then on /dev/shm, another file system, so
// that a finished file reaches the folder by a copy as it would reach another disk). The listing
// is what is left in full afterwards, hidden files and folders' contents included.
Outcome onFullDisk(const kytest::TempDir& dir, const std::string& args, const std::string& environment = "") {
    const std::optional<std::string> wrapper = tmpfsWrapper();
    std::string setup, runner;
    if (wrapper) {
        setup = "mount -t tmpfs -o size=200k tmpfs full || exit 90\nhead -c 190000 /dev/zero > full/fill\n";
    } else {
        runner = "env KY_FULL_DISK=\"$(pwd -P)/full\" KY_FULL_DISK_ROOM=12000 LD_PRELOAD=" + q(KY_FULL_DISK_SHIM) +
                 " ASAN_OPTIONS=verify_asan_link_order=0 TMPDIR=/dev/shm ";
    }
    const std::string script = "cd " + q(dir.path()) + "\nmkdir -p full\n" + setup + runner + environment + q(kKyhost) +
                               " " + args +
                               " > out.txt 2> err.txt\necho $? > status.txt\n(cd full && find . -mindepth 1 | "
                               "grep -v '^./fill$' | sort) > listing.txt\n" +
                               (wrapper ? "umount full\n" : "");
    kytest::writeText(dir.file("run.sh"), script);
    Outcome run;
    const int shell = kytest::runCommand((wrapper ? *wrapper : std::string()) + "bash " + q(dir.file("run.sh")));
    EXPECT_EQ(shell, 0) << "the run could not be set up";
    run.status = std::atoi(kytest::readText(dir.file("status.txt")).c_str());
    run.out = kytest::readText(dir.file("out.txt"));
    run.err = kytest::readText(dir.file("err.txt"));
    run.listing = kytest::readText(dir.file("listing.txt"));
    std::filesystem::remove_all(dir.file("full"));
    return run;
}

}  // namespace

TEST(KyhostFullDiskTest, APictureThatDoesNotFitIsExit3AndNothingAtThePath) {
    const struct {
        const char* verb;
        std::string args;
        std::string output;
    } cases[] = {
        {"render", "render -y " + q(kSource + "/examples/templates/basic") + " 10 full/r.png", "full/r.png"},
        {"edit", "edit -y " + q(kSource + "/examples/edit/project.json") + " 10 full/e.png", "full/e.png"},
        {"text", "text -y Words full/t.png --width 4000 --height 4000", "full/t.png"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.verb);
        kytest::TempDir dir;
        const Outcome run = onFullDisk(dir, c.args);
        EXPECT_EQ(run.status, 3) << run.err;
        EXPECT_EQ(lastLine(run.err), std::string("kyhost ") + c.verb + ": disk full writing " + c.output) << run.err;
        EXPECT_EQ(run.out, "") << "no path is printed for a file not written";
        EXPECT_EQ(run.listing, "") << "left on the disk";
    }
}

// play --record on a full disk: the recording cannot be moved there, nor the sound written; exit 3
// naming the recording as given, and neither file, whole or in part, is left.
TEST(KyhostFullDiskTest, PlayRecordingOnAFullDiskLeavesNothing) {
    kytest::TempDir dir;
    if (!tmpfsWrapper()) {
        struct stat shm {
        }, here{};
        KY_REQUIRE_OUTSIDE(
            stat("/dev/shm", &shm) == 0 && stat(dir.path().c_str(), &here) == 0 && shm.st_dev != here.st_dev,
            "a tmpfs to mount, or /dev/shm on a file system of its own");
    }
    const Outcome run = onFullDisk(dir, "play -y " + q(kSource + "/examples/templates/basic") +
                                            " --frames 30 --snapshot-every 30 --record full/o.mp4 full/pd");
    EXPECT_EQ(run.status, 3) << run.err;
    EXPECT_EQ(lastLine(run.err), "kyhost play: disk full writing full/o.mp4") << run.err;
    EXPECT_EQ(run.err.find("Success"), std::string::npos) << run.err;
    EXPECT_EQ(run.listing, "./pd\n") << "left on the disk";
}

// play --record with the temporary folder on the full disk and the output's with room: exit 3
// naming the temporary folder and TMPDIR, not the output's disk.
TEST(KyhostFullDiskTest, AFullTemporaryFolderIsSaidAsTMPDIR) {
    if (!tmpfsWrapper()) GTEST_SKIP() << kytest::noMountReason() << " (the shim cannot show a disk as full)";
    kytest::TempDir dir;
    const Outcome run = onFullDisk(
        dir,
        "play -y " + q(kSource + "/examples/templates/basic") + " --frames 30 --snapshot-every 30 --record o.mp4 pd",
        "TMPDIR=full ");
    EXPECT_EQ(run.status, 3) << run.err;
    EXPECT_EQ(lastLine(run.err), "kyhost play: disk full in the temporary folder full (TMPDIR) writing o.mp4")
        << run.err;
    EXPECT_FALSE(std::filesystem::exists(dir.file("o.mp4")));
}

// An output is written through one hidden file, ".<name>.kypart-XXXXXX<ext>", locked by its
// writer; after kill -9 it stays, and the next run writing into that folder removes it (no process
// holds its lock), as it removes a temporary folder a killed run left in TMPDIR.
TEST(KyhostFullDiskTest, AKilledRunLeavesOneNamedFileThatTheNextRunRemoves) {
    kytest::TempDir dir;
    const std::string tmp = dir.file("tmp");
    std::filesystem::create_directories(tmp);
    const std::string out = dir.file("out.mp4");
    const pid_t child = fork();
    if (child == 0) {
        setenv("TMPDIR", tmp.c_str(), 1);
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, 1);
        dup2(null, 2);
        execl(kKyhost.c_str(), "kyhost", "export", (kSource + "/examples/templates/showcase").c_str(), out.c_str(),
              static_cast<char*>(nullptr));
        _exit(127);
    }
    ASSERT_GT(child, 0);
    // Killed once the video is being written (the hidden file has bytes).
    const std::regex pattern("\\.out\\.mp4\\.kypart-[A-Za-z0-9]{6}\\.mp4");
    const auto hidden = [&] {
        std::vector<std::filesystem::path> found;
        for (const auto& e : std::filesystem::directory_iterator(dir.path())) {
            if (e.path().filename().string().rfind(".", 0) == 0) found.push_back(e.path());
        }
        return found;
    };
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    bool writing = false;
    while (!writing && std::chrono::steady_clock::now() < deadline) {
        for (const auto& path : hidden()) {
            std::error_code ec;
            if (std::filesystem::file_size(path, ec) > 0 && !ec) writing = true;
        }
        if (!writing) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    ASSERT_TRUE(writing) << "the export never wrote";
    const auto left = hidden();
    ASSERT_EQ(left.size(), 1u) << "one temporary file per output";
    EXPECT_TRUE(std::regex_match(left[0].filename().string(), pattern)) << left[0];
    EXPECT_FALSE(std::filesystem::exists(out));
    // Its temporary folder stays too; and one of another killed run, with a spill in it.
    std::vector<std::string> folders;
    for (const auto& e : std::filesystem::directory_iterator(tmp)) folders.push_back(e.path().filename().string());
    ASSERT_EQ(folders.size(), 1u);
    EXPECT_TRUE(std::regex_match(folders[0], std::regex("kywy_tmp\\.[A-Za-z0-9]{6}"))) << folders[0];
    const std::string stale = tmp + "/kywy_tmp.Ab12Cd";
    std::filesystem::create_directories(stale);
    ASSERT_TRUE(kytest::writeText(stale + "/.kywy_tmp.lock", ""));
    ASSERT_TRUE(kytest::writeText(stale + "/spill.raw", std::string(4096, 'x')));

    // The next run writing beside it.
    const std::string picture = dir.file("t.png");
    std::string printed;
    ASSERT_EQ(kytest::runCommand("TMPDIR=" + q(tmp) + " " + q(kKyhost) + " text Words " + q(picture), &printed), 0);
    EXPECT_EQ(printed, picture + "\n");
    EXPECT_TRUE(hidden().empty()) << "the killed run's file is still there";
    EXPECT_TRUE(std::filesystem::is_empty(tmp)) << "a killed run's temporary folder is still there";
}
