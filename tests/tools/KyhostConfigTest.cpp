#include <gtest/gtest.h>
#include <rapidjson/document.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "support/OtherUser.h"
#include "support/TestUtil.h"

namespace {

const std::string kKyhost = std::string(KY_BINARY_DIR) + "/tools/kyhost";
const std::string kSamples = std::string(KY_SOURCE_DIR) + "/examples/templates/";

// A template of one solid over its main composition; main names the main composition.
std::string solidTemplate(const std::string& main) {
    return R"({"version": "2.4.0", "type": 1, "fps": 25, "main": ")" + main +
           R"(", "assets": [{"key": "s", "type": 4, "name": "#FF0000FF", "size": [16, 16]}],
  "comps": [{"name": "main", "size": [16, 16], "duration": 10, "layers": [
    {"type": 1, "source": "s", "range": [0, 0, 10], "transform": {"a": [8, 8], "p": [8, 8]}}]}]})";
}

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

// A template folder and a user's file of another user's (mode 700 and 600): each front door that
// opens them says "permission denied", never that they are not there. Run as root, kyhost runs as
// nobody; otherwise the folder and file are made unreadable to their owner.
TEST(KyhostConfigTest, WhatThisUserMayNotReadIsSaidToBeDenied) {
    const bool root = geteuid() == 0;
    if (root) KY_REQUIRE_TOOLS("setpriv");
    KY_REQUIRE_TOOLS("ffmpeg");
    kytest::TempDir dir;
    ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
    const std::string tpl = dir.file("tpl"), out = dir.file("out"), photo = dir.file("photo.png");
    ASSERT_EQ(mkdir(tpl.c_str(), 0700), 0);
    ASSERT_EQ(mkdir(out.c_str(), 0777), 0);
    ASSERT_EQ(chmod(out.c_str(), 0777), 0);
    ASSERT_TRUE(kytest::writeText(tpl + "/config.json", solidTemplate("main")));
    ASSERT_EQ(kytest::runCommand("ffmpeg -v error -y -f lavfi -i color=c=red:s=16x16 -frames:v 1 '" + photo + "'"), 0);
    ASSERT_EQ(chmod(photo.c_str(), 0600), 0);
    if (!root) {
        ASSERT_EQ(chmod(tpl.c_str(), 0), 0);
        ASSERT_EQ(chmod(photo.c_str(), 0), 0);
    }
    std::string kyhost = kKyhost;
    if (root) {
        const std::optional<kytest::OtherUser> other = kytest::otherUser(kKyhost);
        if (!other) GTEST_SKIP() << kytest::otherUserUnavailable(kKyhost);
        kyhost = other->prefix + "'" + other->program + "'";
    }
    // The sample template as that user can read it: only the photo given is another user's.
    const std::string basic = dir.file("basic");
    std::filesystem::copy(kSamples + "basic", basic, std::filesystem::copy_options::recursive);
    ASSERT_EQ(kytest::runCommand("chmod -R a+rX '" + basic + "'"), 0);
    const std::vector<std::string> commands = {
        "config '" + tpl + "'",
        "analyse '" + tpl + "'",
        "export '" + tpl + "' '" + out + "/a.mp4'",
        "export '" + tpl + "/' '" + out + "/b.mp4'",
        "export '" + basic + "' '" + out + "/c.mp4' '" + photo + "'",
        "export '" + basic + "' '" + out + "/d.mp4' '" + tpl + "/inside.png'",
        "play '" + tpl + "' --frames 1 --snapshot-every 1 '" + out + "/shots'",
        "play --camera '" + photo + "' '" + tpl + "'",
        "play --camera pattern '" + tpl + "'",
    };
    for (const std::string& command : commands) {
        std::string said;
        EXPECT_NE(kytest::runCommand(kyhost + " " + command + " 2>&1", &said), 0) << command;
        EXPECT_NE(said.find("permission denied"), std::string::npos) << command << "\n" << said;
        EXPECT_EQ(said.find("no such file"), std::string::npos) << command << "\n" << said;
    }
    chmod(tpl.c_str(), 0700);
}

// A main composition that does not exist is named, and config, analyse and export say why for
// every template they refuse.
TEST(KyhostConfigTest, EveryRefusalSaysWhy) {
    struct Case {
        const char* what;
        std::string config;  // empty: no config.json
        std::string reason;  // what config's reason line and analyse's "reason" hold
    } cases[] = {
        {"missing main composition", solidTemplate("xyz"), "main composition \"xyz\" (\"main\") is not among"},
        {"no config.json", "", "no such file"},
        {"not JSON", "{\"type\": 1,", "config.json"},
        {"no frame rate", R"({"type": 1, "main": "main", "comps": [{"name": "main", "size": [16, 16]}]})", "\"fps\""},
        {"no size", R"({"type": 1, "fps": 25, "main": "main", "comps": [{"name": "main", "duration": 10}]})",
         "\"main\" has no size"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        kytest::TempDir dir;
        if (!c.config.empty()) {
            ASSERT_TRUE(kytest::writeText(dir.file("config.json"), c.config));
        }
        std::string out;
        EXPECT_EQ(kytest::runCommand(kKyhost + " config '" + dir.path() + "' 2>/dev/null", &out), 1);
        EXPECT_NE(out.find("valid: no\nreason: "), std::string::npos) << out;
        EXPECT_NE(out.find(c.reason), std::string::npos) << out;
        out.clear();
        // The analyser reads the document, not the main composition's size.
        if (c.reason != "\"main\" has no size") {
            EXPECT_EQ(kytest::runCommand(kKyhost + " analyse '" + dir.path() + "' 2>/dev/null", &out), 1);
            rapidjson::Document doc;
            doc.Parse(out.c_str());
            ASSERT_TRUE(doc.IsObject() && doc.HasMember("reason") && doc["reason"].IsString()) << out;
            EXPECT_NE(std::string(doc["reason"].GetString()).find(c.reason), std::string::npos) << out;
        }
        out.clear();
        EXPECT_EQ(kytest::runCommand(kKyhost + " export '" + dir.path() + "' '" + dir.file("x.mp4") + "' 2>&1", &out),
                  1);
        EXPECT_NE(out.find(c.reason), std::string::npos) << out;
    }
}

}  // namespace
