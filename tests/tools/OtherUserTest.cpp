#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <string>

#include "support/OtherUser.h"
#include "support/TestUtil.h"

namespace {

const std::string kKyhost = std::string(KY_BINARY_DIR) + "/tools/kyhost";

std::string q(const std::string& path) { return "'" + path + "'"; }

}  // namespace

// The tests that run kyhost as nobody work from a checkout in a folder only root may enter (root's
// own home, mode 700): the program there cannot be started by that user, its copy can.
TEST(OtherUserTest, AProgramInAFolderOnlyRootEntersRunsAsNobodyFromItsCopy) {
    if (geteuid() != 0) GTEST_SKIP() << "running a program as another user takes root";
    KY_REQUIRE_TOOLS("setpriv");
    kytest::TempDir home;
    ASSERT_EQ(chmod(home.path().c_str(), 0700), 0);
    const std::string program = home.file("kyhost");
    std::filesystem::copy_file(kKyhost, program);
    ASSERT_EQ(chmod(program.c_str(), 0755), 0);
    // Started through env, as the tests start it (setpriv may still start it with root's rights).
    EXPECT_EQ(kytest::runCommand("setpriv --reuid=65534 --regid=65534 --clear-groups env " + q(program) +
                                 " --help >/dev/null 2>&1"),
              126)
        << "nobody entered a folder of mode 700";

    const std::optional<kytest::OtherUser> other = kytest::otherUser(program);
    ASSERT_TRUE(other) << kytest::otherUserUnavailable(program);
    EXPECT_EQ(other->program.rfind(home.path(), 0), std::string::npos) << other->program;
    std::string said;
    EXPECT_EQ(kytest::runCommand(other->prefix + "env " + q(other->program) + " --help 2>&1", &said), 0) << said;
    EXPECT_NE(said.find("kyhost"), std::string::npos) << said;
    std::string id;
    EXPECT_EQ(kytest::runCommand(other->prefix + "id -u", &id), 0);
    EXPECT_EQ(id, "65534\n");
}
