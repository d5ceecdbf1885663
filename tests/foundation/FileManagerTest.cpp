/*
 * Tests path handling, file type checks, whole-file reading and folder listing. The name and
 * suffix tests work on plain strings, while the others build small trees in a temporary folder and
 * compare what FileManager reports with what was put there. Listings are sorted before they are
 * compared wherever the order within a folder is not fixed.
 */
#include "foundation/FileManager.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "support/TestUtil.h"

using Orrin::Core::FileManager;

TEST(FileManagerTest, Separator) {
    EXPECT_EQ(FileManager::getOsSeparator(), "/");
    EXPECT_EQ(FileManager::getOsSeprator(), "/");
}

TEST(FileManagerTest, GetFileName) {
    // Slashes at the end are skipped before the name is taken, so "/x/y//" gives "y". Without
    // keep, only the part from the last dot on is removed: "clip.tar.gz" becomes "clip.tar".
    struct Case {
        std::string path;
        bool keep;
        std::string out;
    } cases[] = {
        {"/x/y/clip.mov", false, "clip"},
        {"/x/y/clip.mov", true, "clip.mov"},
        {"/x/y/", false, "y"},
        {"/x/y//", true, "y"},
        {"a", true, ""},
        {"", false, ""},
        {"/", false, ""},
        {"clip.tar.gz", false, "clip.tar"},
        {"/x/.hidden", false, ""},
        {"/x/.hidden", true, ".hidden"},
        {"noext", false, "noext"},
        {"//", true, ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(FileManager::getFileName(c.path, c.keep), c.out) << c.path << " " << c.keep;
    }
}

TEST(FileManagerTest, Suffix) {
    EXPECT_EQ(FileManager::suffix("a.tar.gz"), "gz");
    EXPECT_EQ(FileManager::suffix("name"), "name");
    // The last dot of the whole string counts, even one in a folder name, and slashes don't stop
    // the search. Without a dot, as in "name" above, the whole string comes back, so a caller
    // can't take the result as proof of an extension.
    EXPECT_EQ(FileManager::suffix("/d.x/name"), "x/name");
    EXPECT_EQ(FileManager::suffix("a."), "");
}

TEST(FileManagerTest, TypesAndDirectory) {
    kytest::TempDir dir;
    const std::string file = dir.file("config.json");
    ASSERT_TRUE(kytest::writeText(file, "{}"));
    EXPECT_TRUE(FileManager::exist(file));
    EXPECT_TRUE(FileManager::isFile(file));
    EXPECT_FALSE(FileManager::isDirectory(file));
    EXPECT_TRUE(FileManager::isDirectory(dir.path()));
    EXPECT_FALSE(FileManager::isFile(dir.path()));
    EXPECT_FALSE(FileManager::exist(dir.file("missing")));
    EXPECT_EQ(FileManager::getDirectory(file), dir.path());
    // A folder is its own directory, not its parent's entry, so the answer depends on what is on
    // disk and not just on the text of the path.
    EXPECT_EQ(FileManager::getDirectory(dir.path()), dir.path());
    EXPECT_EQ(FileManager::getDirectory(dir.file("missing")), "");

    struct stat st;
    EXPECT_TRUE(FileManager::GetFileStat(file.c_str(), &st));
    EXPECT_EQ(st.st_size, 2);
    EXPECT_FALSE(FileManager::GetFileStat(dir.file("missing").c_str(), &st));
    EXPECT_FALSE(FileManager::GetFileStat(nullptr, &st));
}

TEST(FileManagerTest, SocketIsNeitherFileNorDirectory) {
    kytest::TempDir dir;
    const std::string path = dir.file("s");
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    // sun_path is a small fixed array. The strict comparison leaves room for the terminator that
    // strcpy writes.
    ASSERT_LT(path.size(), sizeof(addr.sun_path));
    std::strcpy(addr.sun_path, path.c_str());
    // Binding is what creates the entry in the file system that the checks below look at.
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)), 0);
    EXPECT_TRUE(FileManager::exist(path));
    EXPECT_FALSE(FileManager::isFile(path));
    EXPECT_FALSE(FileManager::isDirectory(path));
    ::close(fd);
}

TEST(FileManagerTest, ReadFile) {
    kytest::TempDir dir;
    const std::string path = dir.file("data.bin");
    // The zero bytes at the start and in the middle show that the size comes from the file and not
    // from a string length, which would be 0 here.
    const unsigned char bytes[] = {0x00, 0x01, 0xff, 'a', 0x00, 'z'};
    ASSERT_TRUE(kytest::writeBytes(path, bytes, sizeof(bytes)));
    char* data = nullptr;
    size_t size = 0;
    ASSERT_TRUE(FileManager::readFile(path, data, size));
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(size, sizeof(bytes));
    EXPECT_EQ(std::memcmp(data, bytes, sizeof(bytes)), 0);
    // The buffer holds one byte more than size reports, a terminator that lets text files be used
    // as C strings.
    EXPECT_EQ(data[size], '\0');
    // The caller owns the buffer and releases it with free, not delete.
    std::free(data);

    const std::string empty = dir.file("empty");
    ASSERT_TRUE(kytest::writeText(empty, ""));
    // An empty file counts as a successful read and still hands out a buffer to free, holding just
    // the terminator.
    ASSERT_TRUE(FileManager::readFile(empty, data, size));
    EXPECT_EQ(size, 0u);
    EXPECT_EQ(data[0], '\0');
    std::free(data);

    // data still holds the address freed above, so the null check after this call shows that a
    // failed read resets the pointer and leaves nothing to free.
    EXPECT_FALSE(FileManager::readFile(dir.path(), data, size));
    EXPECT_EQ(data, nullptr);
    EXPECT_FALSE(FileManager::readFile(dir.file("missing"), data, size));
    EXPECT_EQ(size, 0u);
}

TEST(FileManagerTest, ListDirDepths) {
    kytest::TempDir dir;
    namespace fs = std::filesystem;
    ASSERT_TRUE(kytest::writeText(dir.file(".hidden"), "x"));
    ASSERT_TRUE(kytest::writeText(dir.file("a.ttf"), "x"));
    fs::create_directories(dir.file("sub/deeper"));
    ASSERT_TRUE(kytest::writeText(dir.file("sub/b.ttf"), "x"));
    ASSERT_TRUE(kytest::writeText(dir.file("sub/deeper/c.ttf"), "x"));

    std::vector<std::string> depth1;
    EXPECT_TRUE(FileManager::listDir(dir.path(), 1, depth1));
    std::vector<std::string> sorted1 = depth1;
    std::sort(sorted1.begin(), sorted1.end());
    // Depth 1 lists the folder's own entries, subfolders included, and leaves out the hidden file.
    EXPECT_EQ(sorted1, (std::vector<std::string>{dir.file("a.ttf"), dir.file("sub")}));

    std::vector<std::string> depth2;
    EXPECT_TRUE(FileManager::listDir(dir.path(), 2, depth2));
    // The four are a.ttf, sub, sub/b.ttf and sub/deeper. The content of sub/deeper needs one level
    // more.
    ASSERT_EQ(depth2.size(), 4u);
    // The entries of a subfolder follow the subfolder itself.
    const auto sub = std::find(depth2.begin(), depth2.end(), dir.file("sub"));
    ASSERT_NE(sub, depth2.end());
    ASSERT_LE(sub + 3, depth2.end());
    std::vector<std::string> children(sub + 1, sub + 3);
    std::sort(children.begin(), children.end());
    EXPECT_EQ(children, (std::vector<std::string>{dir.file("sub/b.ttf"), dir.file("sub/deeper")}));

    std::vector<std::string> depth3;
    EXPECT_TRUE(FileManager::listDir(dir.path(), 3, depth3));
    EXPECT_EQ(depth3.size(), 5u);
    EXPECT_NE(std::find(depth3.begin(), depth3.end(), dir.file("sub/deeper/c.ttf")), depth3.end());

    // A file path lists the folder that holds it; a missing path appends nothing.
    std::vector<std::string> fromFile;
    EXPECT_TRUE(FileManager::listDir(dir.file("a.ttf"), 1, fromFile));
    EXPECT_EQ(fromFile.size(), 2u);
    std::vector<std::string> missing;
    // A missing path still returns true, so callers have to look at the list to notice it. Compare
    // the unreadable folder below, which returns false.
    EXPECT_TRUE(FileManager::listDir(dir.file("nothing"), 3, missing));
    EXPECT_TRUE(missing.empty());
}

TEST(FileManagerTest, ListDirDoesNotFollowLinks) {
    kytest::TempDir dir;
    std::filesystem::create_directories(dir.file("sub"));
    ASSERT_TRUE(kytest::writeText(dir.file("sub/f"), "x"));
    // The link leads back to the top folder. If it were followed, a depth of 10 would list the
    // same entries again and again under sub/loop; it is expected once, as a plain entry.
    std::filesystem::create_directory_symlink(dir.path(), dir.file("sub/loop"));
    std::vector<std::string> list;
    EXPECT_TRUE(FileManager::listDir(dir.path(), 10, list));
    std::sort(list.begin(), list.end());
    EXPECT_EQ(list, (std::vector<std::string>{dir.file("sub"), dir.file("sub/f"), dir.file("sub/loop")}));
}

TEST(FileManagerTest, ListDirUnreadableFolder) {
    // Permission bits don't stop root, so the listing would succeed and the check below would
    // fail.
    if (::geteuid() == 0) GTEST_SKIP() << "root reads any folder";
    kytest::TempDir dir;
    std::filesystem::create_directories(dir.file("locked"));
    ::chmod(dir.file("locked").c_str(), 0);
    std::vector<std::string> list;
    EXPECT_FALSE(FileManager::listDir(dir.file("locked"), 1, list));
    ::chmod(dir.file("locked").c_str(), 0700);
}
