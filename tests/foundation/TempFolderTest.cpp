// Files in the SDK's private temporary folder: every call creates a new empty file of its own,
// also when threads ask at once, and a suffix cannot lead out of the folder; and hidden files made
// beside an output.
#include "foundation/TempFolder.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

using Orrin::Core::TempFolder;

namespace {

TEST(TempFolderTest, EveryFileIsNewEmptyAndInsideThePrivateFolder) {
    const std::string folder = TempFolder::path();
    ASSERT_FALSE(folder.empty());
    std::vector<std::vector<std::string>> made(4);
    std::vector<std::thread> threads;
    for (size_t t = 0; t < made.size(); ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 25; ++i) made[t].push_back(TempFolder::createFile(".png"));
        });
    }
    for (auto& thread : threads) thread.join();
    std::set<std::string> names;
    for (const auto& list : made) {
        for (const std::string& path : list) {
            ASSERT_FALSE(path.empty());
            names.insert(path);
            EXPECT_EQ(std::filesystem::path(path).parent_path().string(), folder);
            EXPECT_EQ(std::filesystem::path(path).extension(), ".png");
            struct stat status {};
            ASSERT_EQ(lstat(path.c_str(), &status), 0);
            EXPECT_TRUE(S_ISREG(status.st_mode));
            EXPECT_EQ(status.st_size, 0);
            EXPECT_EQ(status.st_uid, getuid());
            EXPECT_EQ(status.st_mode & 0077, 0u);  // nobody else may read it
        }
    }
    EXPECT_EQ(names.size(), 100u);
    for (const std::string& path : names) std::filesystem::remove(path);
}

// A file beside an output: hidden, in the output's folder (so that a rename makes it the output),
// with the output's extension, new each time; none for a path that names no file or a folder that
// takes no file.
TEST(TempFolderTest, AFileBesideAnOutputIsHiddenInItsFolder) {
    const std::filesystem::path folder = std::filesystem::path(TempFolder::path()) / "beside";
    std::filesystem::create_directories(folder);
    const std::string output = (folder / "clip.mp4").string();
    const std::string a = TempFolder::createFileBeside(output);
    const std::string b = TempFolder::createFileBeside(output);
    for (const std::string& path : {a, b}) {
        ASSERT_FALSE(path.empty());
        EXPECT_EQ(std::filesystem::path(path).parent_path(), folder);
        EXPECT_EQ(std::filesystem::path(path).filename().string().rfind(".clip.mp4.", 0), 0u) << path;
        EXPECT_EQ(std::filesystem::path(path).extension(), ".mp4");
        struct stat status {};
        ASSERT_EQ(lstat(path.c_str(), &status), 0);
        EXPECT_TRUE(S_ISREG(status.st_mode));
        EXPECT_EQ(status.st_size, 0);
    }
    EXPECT_NE(a, b);
    EXPECT_FALSE(std::filesystem::exists(output));
    EXPECT_EQ(TempFolder::createFileBeside(""), "");
    EXPECT_EQ(TempFolder::createFileBeside((folder / "missing" / "x.mp4").string()), "");
    EXPECT_EQ(TempFolder::createFileBeside((folder / "..").string()), "");
    std::filesystem::remove_all(folder);
}

TEST(TempFolderTest, SuffixThatWouldLeaveTheFolderIsRefused) {
    EXPECT_EQ(TempFolder::createFile("/../../x.png"), "");
    EXPECT_EQ(TempFolder::createFile(std::string(200, 'a')), "");
    const std::string plain = TempFolder::createFile("");
    ASSERT_FALSE(plain.empty());
    EXPECT_TRUE(std::filesystem::is_regular_file(plain));
    std::filesystem::remove(plain);
}

}  // namespace

namespace {

// What the process does at exit: the folder goes with its files, and a later use makes a new one.
TEST(TempFolderTest, RemoveTakesTheFolderWithItsFiles) {
    const std::string folder = TempFolder::path();
    const std::string file = TempFolder::createFile(".txt");
    ASSERT_FALSE(file.empty());
    TempFolder::remove();
    EXPECT_FALSE(std::filesystem::exists(folder));
    const std::string again = TempFolder::path();
    ASSERT_FALSE(again.empty());
    EXPECT_TRUE(std::filesystem::is_directory(again));
}

// A process id that no process has now: a child's, once it has been reaped.
pid_t goneProcess() {
    const pid_t child = fork();
    if (child == 0) _exit(0);
    waitpid(child, nullptr, 0);
    return child;
}

// One hidden file per output, under one marker and a random part, locked by its writer while it
// lives; what no process holds the lock of is removed by the next process making one beside it,
// and nothing else: not a user's files that look alike, nor what an earlier version left (whose
// writer held no lock to prove it gone).
TEST(TempFolderTest, OneNamePatternAndOnlyWhatNoWriterHoldsIsRemoved) {
    const std::filesystem::path folder = std::filesystem::path(TempFolder::path()) / "leftovers";
    std::filesystem::create_directories(folder);
    const std::string gone = std::to_string(goneProcess());
    const auto touch = [&](const std::string& name) {
        std::ofstream((folder / name).string()) << "x";
        return folder / name;
    };
    const auto left = touch(".old.mp4.kypart-Ab12Cd.mp4");
    const auto leftShort = touch(".kypart-zzzzzz.png");
    const auto held = touch(".held.mp4.kypart-Hh12Hh.mp4");
    const int holder = open(held.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(holder, 0);
    ASSERT_EQ(flock(holder, LOCK_EX), 0);
    const std::vector<std::filesystem::path> kept = {
        held,
        touch(".old.mp4.part-" + gone + "-Ab12Cd.mp4"),  // an earlier version's
        touch(".holiday.part-2024-backup"),              // a user's
        touch(".report.txt.part-1999-draft2.txt"),       // a user's
        touch(".old.mp4.kypart-Ab1.mp4"),                // not the pattern
        touch(".old.mp4.kypart-Ab12Cd.mp4.bak"),         // not the pattern
        touch("old.mp4.kypart-Ab12Cd.mp4"),              // not hidden
        touch("notes.txt"),
    };
    std::filesystem::create_directories(folder / ".d.kypart-Ab12Cd");

    const std::string output = (folder / "new.mp4").string();
    const std::string made = TempFolder::createFileBeside(output);
    ASSERT_FALSE(made.empty());
    const std::string name = std::filesystem::path(made).filename().string();
    EXPECT_TRUE(std::regex_match(name, std::regex("\\.new\\.mp4\\.kypart-[A-Za-z0-9]{6}\\.mp4"))) << name;
    EXPECT_TRUE(TempFolder::isOwnFileBeside(made));
    EXPECT_FALSE(TempFolder::isOwnFileBeside(left.string()));
    EXPECT_FALSE(TempFolder::isOwnFileBeside(output));
    // Locked while this process lives: no other descriptor takes the lock.
    const int other = open(made.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(other, 0);
    EXPECT_NE(flock(other, LOCK_EX | LOCK_NB), 0);
    close(other);
    // A file beside an output that is itself one of this process's is written into, not nested.
    EXPECT_EQ(TempFolder::createFileBeside(made), made);
    EXPECT_FALSE(std::filesystem::exists(left));
    EXPECT_FALSE(std::filesystem::exists(leftShort));
    for (const auto& path : kept) EXPECT_TRUE(std::filesystem::exists(path)) << path;
    EXPECT_TRUE(std::filesystem::is_directory(folder / ".d.kypart-Ab12Cd")) << "only files go";
    close(holder);

    // An output whose name leaves no room for the longer hidden name gets the shorter one.
    const std::string longest = (folder / (std::string(251, 'n') + ".mp4")).string();
    const std::string shorter = TempFolder::createFileBeside(longest);
    EXPECT_TRUE(std::regex_match(std::filesystem::path(shorter).filename().string(),
                                 std::regex("\\.kypart-[A-Za-z0-9]{6}\\.mp4")))
        << shorter;

    // A temporary folder no process holds the marker of, with what it holds, goes; this process's
    // own, an earlier version's and a user's folder that only has the name (no marker) stay.
    const std::filesystem::path base = std::filesystem::path(TempFolder::path()).parent_path();
    EXPECT_TRUE(std::regex_match(std::filesystem::path(TempFolder::path()).filename().string(),
                                 std::regex("kywy_tmp\\.[A-Za-z0-9]{6}")));
    const std::filesystem::path stale = base / "kywy_tmp.Qq12Ww";
    std::filesystem::create_directories(stale / "spill");
    std::ofstream((stale / "spill" / "frames.raw").string()) << "x";
    std::ofstream((stale / ".kywy_tmp.lock").string());
    const std::filesystem::path users = base / "kywy_tmp.Pp34Rr";
    std::filesystem::create_directories(users);
    std::ofstream((users / "photo.jpg").string()) << "x";
    const std::filesystem::path earlier = base / ("kywy_tmp-" + gone + "-Qq12Ww");
    std::filesystem::create_directories(earlier);
    TempFolder::removeLeftovers();
    EXPECT_FALSE(std::filesystem::exists(stale));
    EXPECT_TRUE(std::filesystem::exists(users / "photo.jpg"));
    std::filesystem::remove_all(users);
    EXPECT_TRUE(std::filesystem::is_directory(earlier));
    EXPECT_TRUE(std::filesystem::is_directory(TempFolder::path()));
    std::filesystem::remove_all(earlier);
    std::filesystem::remove_all(folder);
}

}  // namespace
