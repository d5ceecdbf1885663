// kyhost's output paths as a user meets them beside other programs and other runs: the files
// beside an output that kyhost removes are only its own abandoned ones (a user's hidden files that
// look alike stay, and so does the work of an export running in another pid namespace); every name
// the file system takes is written; a symbolic link is written through, a FIFO into, a replaced
// file keeps its permissions and a file that appears meanwhile is not replaced without -y; a
// failed write names the output, and a reader of the results that went away costs nothing.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <thread>

#include "support/MountProbe.h"
#include "support/OtherUser.h"
#include "support/TestUtil.h"

namespace {

const std::string kKyhost = std::string(KY_BINARY_DIR) + "/tools/kyhost";
const std::string kShowcase = std::string(KY_SOURCE_DIR) + "/examples/templates/showcase";

std::string q(const std::string& path) { return "'" + path + "'"; }

// The file in each of kyhost's temporary folders whose lock its maker holds while it lives.
const std::string kMarker = ".kywy_tmp.lock";

// The names in a folder, hidden ones included.
std::set<std::string> names(const std::string& folder) {
    std::set<std::string> found;
    for (const auto& e : std::filesystem::directory_iterator(folder)) found.insert(e.path().filename().string());
    return found;
}

// The hidden files in a folder that have bytes in them.
std::set<std::string> hiddenWithBytes(const std::string& folder) {
    std::set<std::string> found;
    for (const auto& e : std::filesystem::directory_iterator(folder)) {
        std::error_code ec;
        const std::string name = e.path().filename().string();
        if (name[0] == '.' && e.is_regular_file(ec) && std::filesystem::file_size(e.path(), ec) > 0 && !ec) {
            found.insert(name);
        }
    }
    return found;
}

// Waits (a minute at most) until a hidden file in folder has bytes: an export is writing.
std::set<std::string> waitForWriting(const std::string& folder) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    std::set<std::string> found;
    while ((found = hiddenWithBytes(folder)).empty() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return found;
}

// Starts a bash script in the background, in a process group of its own; its process id.
pid_t startScript(const std::string& script) {
    const pid_t child = fork();
    if (child == 0) {
        setpgid(0, 0);
        execl("/bin/bash", "bash", "-c", script.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    return child;
}

// The script's exit status; one still running after seconds is killed with its group (-1).
int waitStatus(pid_t child, int seconds = 300) {
    int status = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (waitpid(child, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            kill(-child, SIGKILL);
            waitpid(child, &status, 0);
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// A reaped child's process id: no process has it now.
pid_t goneProcess() {
    const pid_t child = fork();
    if (child == 0) _exit(0);
    waitpid(child, nullptr, 0);
    return child;
}

bool isPng(const std::string& path) {
    return kytest::readText(path).compare(0, 8, std::string("\x89PNG\r\n\x1a\n", 8)) == 0;
}

std::string text(const std::string& args, const std::string& dir) {
    return "cd " + q(dir) + " && " + q(kKyhost) + " text " + args + " 2>" + q(dir + "/err.txt");
}

}  // namespace

// A user's hidden files that merely look like unfinished outputs, and the unfinished outputs of an
// earlier version (no lock proves them abandoned), stay; one under kyhost's own name that no
// process holds goes, and one a running writer holds (its lock taken here by flock(1)) stays.
TEST(KyhostOutputPathTest, TheSweepRemovesOnlyItsOwnAbandonedFiles) {
    KY_REQUIRE_TOOLS("flock");
    kytest::TempDir dir;
    const std::string gone = std::to_string(goneProcess());
    const std::set<std::string> users = {".holiday.part-2024-backup", ".report.txt.part-1999-draft2.txt",
                                         ".old.png.part-" + gone + "-Ab12Cd.png", "kywy_tmp-" + gone + "-Qq12Ww"};
    for (const std::string& name : users) ASSERT_TRUE(kytest::writeText(dir.file(name), "mine"));
    const std::string abandoned = ".t.png.kypart-Ab12Cd.png";
    const std::string held = ".u.png.kypart-Zz98Yy.png";
    ASSERT_TRUE(kytest::writeText(dir.file(abandoned), "left"));
    ASSERT_TRUE(kytest::writeText(dir.file(held), "working"));
    const std::string tmp = dir.file("tmp");
    std::filesystem::create_directories(tmp + "/kywy_tmp." + "Ab12Cd/spill");
    ASSERT_TRUE(kytest::writeText(tmp + "/kywy_tmp.Ab12Cd/" + kMarker, ""));
    std::filesystem::create_directories(tmp + "/kywy_tmp-" + gone + "-Ab12Cd");
    std::filesystem::create_directories(tmp + "/kywy_tmp.Zz98Yy");
    const pid_t holder = startScript("exec flock " + q(dir.file(held)) + " flock " +
                                     q(tmp + "/kywy_tmp.Zz98Yy/" + kMarker) + " sleep 60");
    std::this_thread::sleep_for(std::chrono::milliseconds(300));

    std::string printed;
    EXPECT_EQ(kytest::runCommand("export TMPDIR=" + q(tmp) + "; " + text("Words t.png", dir.path()), &printed), 0)
        << kytest::readText(dir.file("err.txt"));
    EXPECT_EQ(printed, "t.png\n");
    EXPECT_TRUE(isPng(dir.file("t.png")));
    const std::set<std::string> left = names(dir.path());
    for (const std::string& name : users) {
        EXPECT_TRUE(left.count(name)) << name << " was removed";
        EXPECT_EQ(kytest::readText(dir.file(name)), "mine") << name;
    }
    EXPECT_FALSE(left.count(abandoned)) << "an abandoned file of kyhost's stays";
    EXPECT_TRUE(left.count(held)) << "a running writer's file was removed";
    const std::set<std::string> leftTmp = names(tmp);
    EXPECT_EQ(leftTmp, (std::set<std::string>{"kywy_tmp-" + gone + "-Ab12Cd", "kywy_tmp.Zz98Yy"}));
    kill(-holder, SIGKILL);
    waitStatus(holder);
}

// A folder in TMPDIR named as kyhost names its temporary folders is removed only when it holds the
// marker its maker locked, and no process holds that lock: a user's "kywy_tmp.photos" stays with
// what it holds. An abandoned folder's removal neither follows a link nor enters a mount inside
// it (a bind mount of the user's folder, made in a mount namespace of the run's own where this
// machine allows one).
TEST(KyhostOutputPathTest, TheSweepRemovesOnlyFoldersItsMakerMarkedAndStaysOnTheirMount) {
    kytest::TempDir dir;
    const std::string tmp = dir.file("tmp");
    std::filesystem::create_directories(tmp + "/kywy_tmp.photos/2024");
    ASSERT_TRUE(kytest::writeText(tmp + "/kywy_tmp.photos/2024/beach.jpg", "a photo"));
    std::filesystem::create_directories(dir.file("userdata"));
    ASSERT_TRUE(kytest::writeText(dir.file("userdata/notes.txt"), "mine"));
    const std::string left = tmp + "/kywy_tmp.Mn34Op";
    std::filesystem::create_directories(left + "/mnt");
    std::filesystem::create_directories(left + "/work");
    ASSERT_TRUE(kytest::writeText(left + "/" + kMarker, ""));
    ASSERT_TRUE(kytest::writeText(left + "/work/spill.raw", "left"));
    std::filesystem::create_symlink(dir.file("userdata"), left + "/link");

    const std::optional<std::string> mount = kytest::mountPrefix();
    const std::string run = "cd " + q(dir.path()) + "\n" +
                            (mount ? "mount --bind userdata " + q(left + "/mnt") + " || exit 90\n" : std::string()) +
                            "TMPDIR=" + q(tmp) + " " + q(kKyhost) + " text Words t.png > out.txt 2> err.txt\n" +
                            "echo $? > status.txt\n" + (mount ? "umount " + q(left + "/mnt") + "\n" : std::string());
    ASSERT_TRUE(kytest::writeText(dir.file("run.sh"), run));
    ASSERT_EQ(kytest::runCommand((mount ? *mount : std::string()) + "bash " + q(dir.file("run.sh"))), 0);
    EXPECT_EQ(kytest::readText(dir.file("status.txt")), "0\n") << kytest::readText(dir.file("err.txt"));
    EXPECT_EQ(kytest::readText(tmp + "/kywy_tmp.photos/2024/beach.jpg"), "a photo") << "a user's folder was removed";
    EXPECT_EQ(kytest::readText(dir.file("userdata/notes.txt")), "mine") << "the removal went through a link or mount";
    EXPECT_FALSE(std::filesystem::exists(left + "/work")) << "the abandoned folder's own files stay";
    std::error_code ec;
    EXPECT_FALSE(std::filesystem::is_symlink(std::filesystem::symlink_status(left + "/link", ec)))
        << "the link itself stays";
    if (!mount) GTEST_SKIP() << "the bind mount inside the folder is untried: " << kytest::noMountReason();
}

// An output named as kyhost names its unfinished files would be taken by the next run for one a
// killed run left, and removed: refused before any work, nothing written.
TEST(KyhostOutputPathTest, AnOutputNamedAsAnUnfinishedFileIsRefused) {
    kytest::TempDir dir;
    std::filesystem::create_directories(dir.file("out"));
    for (const std::string name : {"out/.clip.kypart-abcdef.png", "out/.kypart-Ab12Cd.png"}) {
        SCOPED_TRACE(name);
        std::string printed;
        EXPECT_EQ(kytest::runCommand(text("-y hi " + name, dir.path()), &printed), 1);
        EXPECT_EQ(printed, "");
        const std::string err = kytest::readText(dir.file("err.txt"));
        EXPECT_EQ(err.rfind("kyhost text: " + name + ": named as kyhost names its unfinished files", 0), 0u) << err;
        EXPECT_TRUE(std::filesystem::is_empty(dir.file("out")));
    }
}

// Replacing a file is checked before the work, as the rename at its end would be refused: another
// user's file in a folder with the sticky bit (run here as another user, which takes root). A
// block device named as an output is written into, as a writer of the path would, not replaced
// by a file (a loop device over a file, where one can be set up).
TEST(KyhostOutputPathTest, WhatReplacingTheOutputTakesIsCheckedBeforeTheWork) {
    kytest::TempDir dir;
    // setpriv is an outside tool (missing fails under CI); being root is the machine's to give.
    KY_REQUIRE_TOOLS("setpriv");
    if (geteuid() != 0) GTEST_SKIP() << "running kyhost as another user takes root";
    const std::optional<kytest::OtherUser> other = kytest::otherUser(kKyhost);
    if (!other) GTEST_SKIP() << kytest::otherUserUnavailable(kKyhost);
    const std::string sticky = dir.file("shared");
    std::filesystem::create_directories(sticky);
    ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
    ASSERT_EQ(chmod(sticky.c_str(), 01777), 0);
    ASSERT_TRUE(kytest::writeText(sticky + "/theirs.mp4", "root's"));
    ASSERT_EQ(chmod((sticky + "/theirs.mp4").c_str(), 0666), 0);
    const std::string clip = dir.file("shared/clip.gif");
    ASSERT_EQ(kytest::runCommand("ffmpeg -v error -f lavfi -i testsrc2=size=32x24:rate=10:duration=0.3 " + q(clip)), 0);
    ASSERT_EQ(chmod(clip.c_str(), 0644), 0);
    std::string printed;
    const int status = kytest::runCommand("cd " + q(sticky) + " && " + other->prefix + "env TMPDIR=" + q(sticky) + " " +
                                              q(other->program) + " gif2mp4 -y clip.gif theirs.mp4 2>&1",
                                          &printed);
    EXPECT_EQ(status, 1) << printed;
    EXPECT_EQ(printed,
              "kyhost gif2mp4: theirs.mp4: cannot be replaced (another user's file in a folder with the sticky bit)\n");
    EXPECT_EQ(kytest::readText(sticky + "/theirs.mp4"), "root's");

    std::string loop;
    ASSERT_TRUE(kytest::writeText(dir.file("disk.img"), std::string(1 << 20, '\0')));
    if (kytest::runCommand("losetup -f --show " + q(dir.file("disk.img")) + " 2>/dev/null", &loop) != 0 ||
        loop.empty()) {
        GTEST_SKIP() << "no loop device can be set up here";
    }
    loop.pop_back();
    struct stat device {};
    ASSERT_EQ(stat(loop.c_str(), &device), 0);
    ASSERT_EQ(mknod(dir.file("x.png").c_str(), S_IFBLK | 0600, device.st_rdev), 0);
    const int written = kytest::runCommand(text("-y Words x.png", dir.path()), &printed);
    kytest::runCommand("losetup -d " + q(loop));
    EXPECT_EQ(written, 0) << kytest::readText(dir.file("err.txt"));
    struct stat after {};
    ASSERT_EQ(lstat(dir.file("x.png").c_str(), &after), 0);
    EXPECT_TRUE(S_ISBLK(after.st_mode)) << "the device was replaced by a file";
    EXPECT_EQ(kytest::readText(dir.file("disk.img")).substr(1, 3), "PNG");
}

// An export in another pid namespace (a container sharing the folder and TMPDIR), with a pid that
// no process has out here: a kyhost run beside it leaves its hidden file and temporary folder, and
// the export ends whole.
TEST(KyhostOutputPathTest, AnExportInAnotherPidNamespaceKeepsItsFiles) {
    KY_REQUIRE_TOOLS("unshare", "ffprobe");
    KY_REQUIRE_OUTSIDE(kytest::runCommand("unshare --pid --fork --mount-proc true 2>/dev/null") == 0,
                       "pid namespaces (unshare --pid)");
    kytest::TempDir dir;
    const std::string tmp = dir.file("tmp");
    std::filesystem::create_directories(tmp);
    // Inside, the export takes the pid of a process gone out here.
    const pid_t gone = goneProcess();
    const pid_t exporter =
        startScript("cd " + q(dir.path()) + " && exec unshare --pid --fork --mount-proc bash -c 'echo " +
                    std::to_string(gone - 1) + " > /proc/sys/kernel/ns_last_pid; TMPDIR=" + tmp + " " + kKyhost +
                    " export " + kShowcase + " out.mp4 > printed.txt 2> export.txt; echo $? > status.txt'");
    ASSERT_GT(exporter, 0);
    const std::set<std::string> writing = waitForWriting(dir.path());
    ASSERT_EQ(writing.size(), 1u) << "the export never wrote";
    const size_t folders = names(tmp).size();
    EXPECT_EQ(folders, 1u) << "the export's temporary folder";

    std::string printed;
    EXPECT_EQ(kytest::runCommand("export TMPDIR=" + q(tmp) + "; " + text("Words t.png", dir.path()), &printed), 0)
        << kytest::readText(dir.file("err.txt"));
    EXPECT_TRUE(std::filesystem::exists(dir.file(*writing.begin()))) << "the export's file was removed";
    EXPECT_EQ(names(tmp).size(), folders) << "the export's temporary folder was removed";

    waitStatus(exporter);
    EXPECT_EQ(kytest::readText(dir.file("status.txt")), "0\n") << kytest::readText(dir.file("export.txt"));
    EXPECT_EQ(kytest::readText(dir.file("printed.txt")), "out.mp4\n");
    const auto probed = kytest::ffprobeValues(dir.file("out.mp4"), "v:0", "stream=nb_frames");
    EXPECT_EQ(probed.count("nb_frames") ? probed.at("nb_frames") : "", "200");
    EXPECT_TRUE(hiddenWithBytes(dir.path()).empty());
    EXPECT_TRUE(names(tmp).empty()) << "the export's temporary folder stayed";
}

// Names up to the file system's 255 bytes are written, whatever room the hidden file beside needs.
TEST(KyhostOutputPathTest, AnyNameTheFileSystemTakesIsWritten) {
    for (const size_t length : {size_t(230), size_t(234), size_t(250), size_t(255)}) {
        SCOPED_TRACE(length);
        kytest::TempDir dir;
        const std::string name = std::string(length - 4, 'n') + ".png";
        std::string printed;
        EXPECT_EQ(kytest::runCommand(text("Words " + name, dir.path()), &printed), 0)
            << kytest::readText(dir.file("err.txt"));
        EXPECT_EQ(printed, name + "\n");
        EXPECT_TRUE(isPng(dir.file(name)));
        EXPECT_EQ(names(dir.path()), (std::set<std::string>{name, "err.txt"}));
    }
}

// A symbolic link is written through to its target (also one that does not exist yet), the link
// staying; a FIFO is written into; a file replaced keeps its mode.
TEST(KyhostOutputPathTest, LinksFifosAndModesAsAWriterOfThePathWouldTreatThem) {
    kytest::TempDir dir;
    std::filesystem::create_directories(dir.file("real"));
    ASSERT_TRUE(kytest::writeText(dir.file("real/old.png"), "old"));
    std::filesystem::create_symlink("real/old.png", dir.file("link.png"));
    std::filesystem::create_symlink("real/new.png", dir.file("dangling.png"));
    for (const std::string link : {"link.png", "dangling.png"}) {
        SCOPED_TRACE(link);
        std::string printed;
        EXPECT_EQ(kytest::runCommand(text("-y Words " + link, dir.path()), &printed), 0)
            << kytest::readText(dir.file("err.txt"));
        EXPECT_EQ(printed, link + "\n");
        EXPECT_TRUE(std::filesystem::is_symlink(dir.file(link)));
        EXPECT_TRUE(isPng(dir.file(link)));
    }
    EXPECT_EQ(names(dir.file("real")), (std::set<std::string>{"old.png", "new.png"}));

    ASSERT_EQ(mkfifo(dir.file("fifo.png").c_str(), 0600), 0);
    const pid_t reader = startScript("exec cat " + q(dir.file("fifo.png")) + " > " + q(dir.file("read.png")));
    std::string printed;
    EXPECT_EQ(kytest::runCommand(text("-y Words fifo.png", dir.path()), &printed), 0)
        << kytest::readText(dir.file("err.txt"));
    EXPECT_EQ(waitStatus(reader, 10), 0) << "nothing was written into the FIFO";
    EXPECT_EQ(printed, "fifo.png\n");
    struct stat status {};
    ASSERT_EQ(lstat(dir.file("fifo.png").c_str(), &status), 0);
    EXPECT_TRUE(S_ISFIFO(status.st_mode));
    EXPECT_TRUE(isPng(dir.file("read.png")));

    ASSERT_TRUE(kytest::writeText(dir.file("kept.png"), "old"));
    ASSERT_EQ(chmod(dir.file("kept.png").c_str(), 0640), 0);
    EXPECT_EQ(kytest::runCommand(text("-y Words kept.png", dir.path())), 0) << kytest::readText(dir.file("err.txt"));
    ASSERT_EQ(stat(dir.file("kept.png").c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0640u);
    EXPECT_TRUE(isPng(dir.file("kept.png")));
    EXPECT_EQ(names(dir.path()), (std::set<std::string>{"real", "link.png", "dangling.png", "fifo.png", "read.png",
                                                        "kept.png", "err.txt"}));
}

// Without -y, a file that appears at the path while the export works is not replaced: the export
// says so, the file stays as it was, nothing of the export is left beside it.
TEST(KyhostOutputPathTest, AFileThatAppearsMeanwhileIsNotReplacedWithoutOverwrite) {
    kytest::TempDir dir;
    const pid_t exporter = startScript("cd " + q(dir.path()) + " && exec " + q(kKyhost) + " export " + q(kShowcase) +
                                       " out.mp4 > printed.txt 2> export.txt");
    ASSERT_GT(exporter, 0);
    ASSERT_EQ(waitForWriting(dir.path()).size(), 1u) << "the export never wrote";
    ASSERT_TRUE(kytest::writeText(dir.file("out.mp4"), "another writer's"));
    EXPECT_EQ(waitStatus(exporter), 1);
    std::string err = kytest::readText(dir.file("export.txt"));
    EXPECT_NE(err.find("kyhost export: out.mp4: exists (-y replaces it)\n"), std::string::npos) << err;
    EXPECT_EQ(kytest::readText(dir.file("printed.txt")), "");
    EXPECT_EQ(kytest::readText(dir.file("out.mp4")), "another writer's");
    EXPECT_EQ(names(dir.path()), (std::set<std::string>{"out.mp4", "printed.txt", "export.txt"}));
}

// A reader of the printed path that is gone (kyhost export ... | true) leaves the status of a
// file written whole: 0, not death by SIGPIPE.
TEST(KyhostOutputPathTest, AReaderThatIsGoneLeavesTheStatusOfTheFileWritten) {
    kytest::TempDir dir;
    ASSERT_TRUE(kytest::writeText(
        dir.file("run.sh"),
        "cd " + q(dir.path()) + "\n" + q(kKyhost) + " text Words t.png 2>err.txt | true\necho ${PIPESTATUS[0]}\n"));
    std::string status;
    EXPECT_EQ(kytest::runCommand("bash " + q(dir.file("run.sh")), &status), 0);
    EXPECT_EQ(status, "0\n") << kytest::readText(dir.file("err.txt"));
    EXPECT_TRUE(isPng(dir.file("t.png")));
}

// Past a file size limit every line names the output as given, never the hidden file beside it.
TEST(KyhostOutputPathTest, AFileSizeLimitNamesTheOutput) {
    kytest::TempDir dir;
    ASSERT_TRUE(kytest::writeText(dir.file("run.sh"), "cd " + q(dir.path()) + "\nulimit -f 1\nexec " + q(kKyhost) +
                                                          " text Words t.png --width 2000 --height 2000 2>err.txt\n"));
    EXPECT_EQ(kytest::runCommand("bash " + q(dir.file("run.sh"))), 3);
    const std::string err = kytest::readText(dir.file("err.txt"));
    EXPECT_EQ(err.find("kypart"), std::string::npos) << err;
    EXPECT_EQ(err.find(".t.png"), std::string::npos) << err;
    EXPECT_NE(err.find("kyhost text: file size limit reached writing t.png\n"), std::string::npos) << err;
    EXPECT_EQ(names(dir.path()), (std::set<std::string>{"run.sh", "err.txt"}));
}
