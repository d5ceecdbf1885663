/*
 * Checks that a move replaces an existing target, leaves the source alone when it fails, and works
 * between two file systems, where a plain rename is impossible. The second case needs /dev/shm on
 * another device than the temporary folder and is skipped otherwise.
 */
#include "platform/FileMover.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "support/TestUtil.h"

using namespace Orrin::Core;

namespace {
// Two paths with different device numbers lie on different file systems. The struct starts zeroed,
// so a failed stat gives 0 rather than garbage.
dev_t deviceOf(const std::string& path) {
    struct stat status {};
    stat(path.c_str(), &status);
    return status.st_dev;
}
}  // namespace

TEST(FileMoverTest, MovesReplacingAnOldFileAndKeepsTheSourceOnFailure) {
    kytest::TempDir dir;
    ASSERT_TRUE(kytest::writeText(dir.file("a.mp4"), "new"));
    ASSERT_TRUE(kytest::writeText(dir.file("out.mp4"), "old, longer"));
    std::string error;
    EXPECT_TRUE(FileMover::moveFile(dir.file("a.mp4"), dir.file("out.mp4"), &error)) << error;
    EXPECT_FALSE(std::filesystem::exists(dir.file("a.mp4")));
    const auto bytes = kytest::readBytes(dir.file("out.mp4"));
    // The new content is shorter than the old, so any tail left from the replaced file would show
    // here.
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "new");

    // A missing folder: the source stays, the error says why.
    ASSERT_TRUE(kytest::writeText(dir.file("b.mp4"), "b"));
    EXPECT_FALSE(FileMover::moveFile(dir.file("b.mp4"), dir.file("missing/out.mp4"), &error));
    EXPECT_TRUE(std::filesystem::exists(dir.file("b.mp4")));
    EXPECT_NE(error.find("missing/out.mp4"), std::string::npos);
    EXPECT_FALSE(FileMover::moveFile(dir.file("nothing.mp4"), dir.file("x.mp4")));
    EXPECT_FALSE(FileMover::moveFile(dir.file("b.mp4"), dir.path()));  // a folder is never replaced
    EXPECT_TRUE(std::filesystem::exists(dir.file("b.mp4")));
}

TEST(FileMoverTest, AcrossFileSystemsCopiesThenRemoves) {
    kytest::TempDir dir;
    const std::string shm = "/dev/shm";
    if (!std::filesystem::is_directory(shm) || deviceOf(shm) == deviceOf(dir.path())) {
        GTEST_SKIP() << "no second file system to move across";
    }
    // /dev/shm is shared by all processes, so the process id keeps parallel runs from using the
    // same file.
    const std::string source = shm + "/ky_filemover_" + std::to_string(getpid()) + ".mp4";
    // One odd byte in a uniform megabyte makes the comparison notice data that was shifted or
    // reordered, not just a wrong length.
    std::string payload(1 << 20, 'x');
    payload[12345] = 'y';
    ASSERT_TRUE(kytest::writeText(source, payload));
    std::string error;
    EXPECT_TRUE(FileMover::moveFile(source, dir.file("out.mp4"), &error)) << error;
    EXPECT_FALSE(std::filesystem::exists(source));
    const auto bytes = kytest::readBytes(dir.file("out.mp4"));
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), payload);
    // No partial copy is left beside it.
    size_t entries = 0;
    for (const auto& e : std::filesystem::directory_iterator(dir.path())) {
        (void)e;
        ++entries;
    }
    // The source lay in /dev/shm, so out.mp4 is the only entry this folder may hold.
    EXPECT_EQ(entries, 1u);
}
