// Files in the SDK's private temporary folder: every call creates a new empty file of its own,
// also when threads ask at once, and a suffix cannot lead out of the folder; and hidden files made
// beside an output.
#include "foundation/TempFolder.h"

#include <gtest/gtest.h>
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

// One hidden file per output, named for the process writing it; a folder or a file beside an
// output that a killed process left is removed by the next process making one, and nothing else.
TEST(TempFolderTest, OneNamePatternAndWhatAGoneProcessLeftIsRemoved) {
    const std::filesystem::path folder = std::filesystem::path(TempFolder::path()) / "leftovers";
    std::filesystem::create_directories(folder);
    const std::string gone = std::to_string(goneProcess());
    const auto touch = [&](const std::string& name) {
        std::ofstream((folder / name).string()) << "x";
        return folder / name;
    };
    const auto left = touch(".old.mp4.part-" + gone + "-Ab12Cd.mp4");
    const auto leftPng = touch(".r.png.part-" + gone + "-zzzzzz.png");
    const std::vector<std::filesystem::path> kept = {
        touch(".old.mp4.part-" + std::to_string(getpid()) + "-Ab12Cd.mp4"),  // a live writer's (this one)
        touch(".old.mp4.part-" + gone + "-Ab1.mp4"),                         // not the pattern
        touch(".old.mp4.part-" + gone + "-Ab12Cd.mp4.bak"),                  // not the pattern
        touch("old.mp4.part-" + gone + "-Ab12Cd.mp4"),                       // not hidden
        touch("notes.txt"),
    };
    std::filesystem::create_directories(folder / (".d.part-" + gone + "-Ab12Cd"));

    const std::string output = (folder / "new.mp4").string();
    const std::string made = TempFolder::createFileBeside(output);
    ASSERT_FALSE(made.empty());
    const std::string name = std::filesystem::path(made).filename().string();
    EXPECT_TRUE(
        std::regex_match(name, std::regex("\\.new\\.mp4\\.part-" + std::to_string(getpid()) + "-[A-Za-z0-9]{6}\\.mp4")))
        << name;
    EXPECT_TRUE(TempFolder::isOwnFileBeside(made));
    EXPECT_FALSE(TempFolder::isOwnFileBeside(left.string()));
    EXPECT_FALSE(TempFolder::isOwnFileBeside(output));
    // A file beside an output that is itself one of this process's is written into, not nested.
    EXPECT_EQ(TempFolder::createFileBeside(made), made);
    EXPECT_FALSE(std::filesystem::exists(left));
    EXPECT_FALSE(std::filesystem::exists(leftPng));
    for (const auto& path : kept) EXPECT_TRUE(std::filesystem::exists(path)) << path;
    EXPECT_TRUE(std::filesystem::is_directory(folder / (".d.part-" + gone + "-Ab12Cd"))) << "only files go";

    // A temporary folder of a gone process, with what it holds; this process's own stays.
    const std::filesystem::path base = std::filesystem::path(TempFolder::path()).parent_path();
    EXPECT_EQ(std::filesystem::path(TempFolder::path())
                  .filename()
                  .string()
                  .rfind("kywy_tmp-" + std::to_string(getpid()) + "-", 0),
              0u);
    const std::filesystem::path stale = base / ("kywy_tmp-" + gone + "-Qq12Ww");
    std::filesystem::create_directories(stale / "spill");
    std::ofstream((stale / "spill" / "frames.raw").string()) << "x";
    TempFolder::removeLeftovers();
    EXPECT_FALSE(std::filesystem::exists(stale));
    EXPECT_TRUE(std::filesystem::is_directory(TempFolder::path()));
    std::filesystem::remove_all(folder);
}

}  // namespace
