#include <gtest/gtest.h>

#include <string>

#include "support/TestUtil.h"

namespace {

const std::string kKyhost = std::string(KY_BINARY_DIR) + "/tools/kyhost";

TEST(KyhostConfigTest, PrintsTheSampleTemplate) {
    std::string out;
    ASSERT_EQ(
        kytest::runCommand(kKyhost + " config '" + KY_SOURCE_DIR + "/examples/templates/basic' 2>/dev/null", &out), 0);
    for (const char* line :
         {"valid: yes", "size: 540x960", "frame rate: 25", "duration: 100 frames (4.000 s)", "type: 1 (normal)",
          "replaceable slots: 2", "ui_key=photo kind=media", "ui_key=title kind=text", "music.aac"}) {
        EXPECT_NE(out.find(line), std::string::npos) << line << "\n" << out;
    }
    EXPECT_EQ(out.find("MISSING"), std::string::npos) << out;
}

TEST(KyhostConfigTest, RefusesAFolderWithoutTemplate) {
    kytest::TempDir dir;
    std::string out;
    EXPECT_NE(kytest::runCommand(kKyhost + " config '" + dir.path() + "' 2>/dev/null", &out), 0);
    EXPECT_NE(out.find("valid: no"), std::string::npos) << out;
    EXPECT_NE(kytest::runCommand(kKyhost + " config >/dev/null 2>&1"), 0);
}

// Strings of the template that are not UTF-8 are printed with U+FFFD in place of the bad bytes,
// as the analyser writes them, so the output is text whatever the template holds.
TEST(KyhostConfigTest, InvalidUtf8IsPrintedAsReplacementCharacters) {
    kytest::TempDir dir;
    ASSERT_TRUE(
        kytest::writeText(dir.file("config.json"),
                          "{\"type\":1,\"fps\":25,\"main\":\"M\xff\",\"version\":\"2.1.0\",\"description\":\"a\xc3(b\","
                          "\"assets\":[{\"key\":\"k\xfe\",\"type\":4,\"name\":\"solid\xed\xa0\x80\"}],"
                          "\"comps\":[{\"name\":\"M\xff\",\"size\":[8,8],\"duration\":10,\"layers\":[]}]}"));
    std::string out;
    ASSERT_EQ(kytest::runCommand(kKyhost + " config '" + dir.path() + "' 2>/dev/null", &out), 0) << out;
    const std::string replacement = "\xEF\xBF\xBD";
    for (const std::string& line :
         {"M" + replacement + " (prefix", "description: a" + replacement + "(b", "k" + replacement}) {
        EXPECT_NE(out.find(line), std::string::npos) << line << "\n" << out;
    }
    for (const char* raw : {"\xff", "\xfe", "\xc3(", "\xed\xa0\x80"}) {
        EXPECT_EQ(out.find(raw), std::string::npos) << "raw bytes printed\n" << out;
    }
}

}  // namespace
