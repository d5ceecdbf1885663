/*
 * Runs kyhost's analyse command as a separate process and checks the JSON it prints and the status
 * it exits with. A helper turns a command line into a parsed document, from which the tests read
 * single members. Two tests go further and hold the report against the rest of the program: one
 * assembles the same sample in this process through Config and RenderContext and compares lengths,
 * the other runs export and looks for the reason analyse gave. The expected numbers belong to the
 * example templates, so editing a sample means editing them too.
 */
#include <gtest/gtest.h>
#include <rapidjson/document.h>

#include <string>

#include "render/RenderContext.h"
#include "support/GLTestContext.h"
#include "support/TestUtil.h"
#include "template/Config.h"

namespace {

const std::string kKyhost = std::string(KY_BINARY_DIR) + "/tools/kyhost";
// Ends with a slash, so a sample's name is appended directly.
const std::string kSamples = std::string(KY_SOURCE_DIR) + "/examples/templates/";

// Runs the command; its standard output must be one JSON document (log lines go to stderr).
rapidjson::Document analyse(const std::string& args, int expectedStatus = 0) {
    // The arguments go to the shell as they stand, so callers quote their own paths. The checks
    // are EXPECT, since gtest's ASSERT macros need a function that returns void; a failed parse
    // therefore still returns, and callers check for an object or a member before indexing where a
    // miss would stop the run.
    std::string out;
    EXPECT_EQ(kytest::runCommand(kKyhost + " analyse " + args + " 2>/dev/null", &out), expectedStatus) << args;
    rapidjson::Document doc;
    doc.Parse(out.c_str());
    EXPECT_FALSE(doc.HasParseError()) << out;
    EXPECT_TRUE(doc.IsObject()) << out;
    return doc;
}

// Template strings with invalid UTF-8 (a stray continuation byte, a cut sequence, an overlong
// form, a surrogate) come out as U+FFFD, and the output passes a strict UTF-8 JSON reader.
TEST(KyhostAnalyseTest, InvalidUtf8InTheTemplateIsWrittenAsReplacementCharacters) {
    kytest::TempDir dir;
    // The literal is split after \x80 because a hex escape takes in every hex digit that follows,
    // and the letter b is one.
    const std::string bad =
        "a\x80"
        "b\xe2\x82\xc0\xaf\xed\xa0\x80z\xc3\xa9";
    kytest::writeText(dir.file("config.json"),
                      R"({"type":1,"fps":25,"main":"M","description":")" + bad +
                          R"(","comps":[{"name":"M","size":[8,8],"duration":10}],"assets":[{"key":")" + bad +
                          R"(","ui_key":"u","type":1,"name":"n","ui":{}}]})");
    std::string out;
    ASSERT_EQ(kytest::runCommand(kKyhost + " analyse '" + dir.path() + "' 2>/dev/null", &out), 0);
    rapidjson::Document doc;
    // With this flag rapidjson reports malformed UTF-8 as a parse error; without it the bytes
    // would be passed through and the check would prove nothing.
    doc.Parse<rapidjson::kParseValidateEncodingFlag>(out.c_str());
    ASSERT_FALSE(doc.HasParseError()) << out;
    // One replacement stands for the stray 80. The six after b are one for the cut sequence e2 82,
    // two for c0 and af, and three for ed, a0 and 80. The valid c3 a9 is kept.
    const std::string replaced =
        "a\xef\xbf\xbd"
        "b\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbdz\xc3\xa9";
    EXPECT_EQ(doc["description"].GetString(), replaced);
    EXPECT_EQ(doc["replaceable"][0]["key"].GetString(), replaced);
}

TEST(KyhostAnalyseTest, NormalSampleWithTimeSpans) {
    const rapidjson::Document doc = analyse("'" + kSamples + "basic'");
    ASSERT_TRUE(doc.IsObject());
    EXPECT_TRUE(doc["valid"].GetBool());
    EXPECT_EQ(doc["size"][0].GetInt(), 540);
    EXPECT_EQ(doc["size"][1].GetInt(), 960);
    EXPECT_EQ(doc["fps"].GetDouble(), 25.0);
    EXPECT_EQ(doc["frames"].GetInt(), 100);
    // 100 frames at 25 per second make 4 seconds; the title's start at 0.4 seconds, checked below,
    // is frame 10.
    EXPECT_EQ(doc["duration"].GetDouble(), 4.0);
    const auto& slots = doc["replaceable"];
    ASSERT_EQ(slots.Size(), 2u);
    EXPECT_STREQ(slots[0]["key"].GetString(), "photo");
    EXPECT_STREQ(slots[0]["kind"].GetString(), "media");
    EXPECT_STREQ(slots[1]["ui_key"].GetString(), "title");
    EXPECT_STREQ(slots[1]["kind"].GetString(), "text");
    ASSERT_EQ(slots[0]["time_ranges"].Size(), 1u);
    EXPECT_DOUBLE_EQ(slots[0]["time_ranges"][0][0].GetDouble(), 0.0);
    EXPECT_DOUBLE_EQ(slots[0]["time_ranges"][0][1].GetDouble(), 4.0);
    EXPECT_DOUBLE_EQ(slots[1]["time_ranges"][0][0].GetDouble(), 0.4);
}

TEST(KyhostAnalyseTest, DynamicSampleFollowsTheUserFiles) {
    const std::string dir = kSamples + "dynamic";
    const rapidjson::Document none = analyse("'" + dir + "'");
    EXPECT_EQ(none["frames"].GetInt(), 105);
    EXPECT_FALSE(none.HasMember("files"));

    // The test makes none of these files, yet analyse must exit with 0 and count them. Each name
    // brings its own leading space, which parts it from the folder.
    std::string files;
    for (int i = 0; i < 5; ++i) files += " f" + std::to_string(i) + ".jpg";
    const rapidjson::Document five = analyse("'" + dir + "'" + files);
    EXPECT_STREQ(five["type_names"].GetString(), "dynamic");
    EXPECT_EQ(five["frames"].GetInt(), 345);
    // 345 frames at 25 per second.
    EXPECT_DOUBLE_EQ(five["duration"].GetDouble(), 13.8);
    ASSERT_EQ(five["files"].Size(), 5u);
    EXPECT_STREQ(five["files"][4]["path"].GetString(), "f4.jpg");
    // The first file fills the intro, whose slot carries the logo.
    ASSERT_EQ(five["files"][0]["related"].Size(), 1u);
    EXPECT_STREQ(five["files"][0]["related"][0]["key"].GetString(), "logo");
    EXPECT_EQ(five["files"][1]["related"].Size(), 0u);
}

// The render context assembles the dynamic sample to the length the analyser reports, whatever
// the number of user files.
class KyhostAnalyseAssemblyTest : public kytest::GLTest {};

TEST_F(KyhostAnalyseAssemblyTest, DynamicSampleLengthEqualsTheAssembledTimeline) {
    const std::string dir = kSamples + "dynamic/";
    // Starts at zero files, so the length without user input is compared as well.
    for (int n = 0; n <= 8; ++n) {
        SCOPED_TRACE(n);
        std::string args;
        std::vector<Orrin::Core::WyReplaceableAssetInfo> files;
        for (int i = 0; i < n; ++i) {
            const std::string name = "user" + std::to_string(i) + (i % 2 ? ".png" : ".jpg");
            args += " " + name;
            files.emplace_back();
            files.back().filePath = name;
        }
        const rapidjson::Document doc = analyse("'" + dir + "'" + args);
        ASSERT_TRUE(doc.IsObject() && doc.HasMember("frames"));
        Orrin::Core::Config config(dir);
        // The same names in the same order as on the command line. They are set before the context
        // is built from the config, and the config is declared first so that it outlives the
        // context holding its address.
        config.mReplaceableAssetInfos = files;
        Orrin::Core::RenderContext context(&config, false, 0u, -1);
        ASSERT_TRUE(context.isValid());
        EXPECT_EQ(context.durationFrame(), doc["frames"].GetInt64());
    }
}

// What an export needs from the user, as analyse says it ("needs") and as export checks it: the
// dynamic sample takes one or more files (none refused), the basic sample at most its one media
// slot (two refused); both say the same reason.
TEST(KyhostAnalyseTest, NeedsAgreesWithWhatExportRefuses) {
    KY_REQUIRE_TOOLS("ffmpeg");
    kytest::TempDir dir;
    // Real pictures, so that the refusal of two files can only be about their number.
    const std::string a = dir.file("a.png"), b = dir.file("b.png");
    ASSERT_EQ(kytest::runCommand("ffmpeg -v error -y -f lavfi -i color=c=red:s=64x64 -frames:v 1 '" + a + "'"), 0);
    ASSERT_EQ(kytest::runCommand("ffmpeg -v error -y -f lavfi -i color=c=blue:s=64x64 -frames:v 1 '" + b + "'"), 0);
    struct Case {
        std::string sample;
        std::string files;
        bool met;
        int min;
        int max;  // -1: null
    } cases[] = {
        {"dynamic", "", false, 1, -1},
        {"dynamic", " '" + a + "'", true, 1, -1},
        {"basic", "", true, 0, 1},
        {"basic", " '" + a + "'", true, 0, 1},
        {"basic", " '" + a + "' '" + b + "'", false, 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sample + c.files);
        const std::string folder = kSamples + c.sample;
        // An unmet need is part of the report and no failure of analyse, so status 0 is expected
        // in every case here.
        const rapidjson::Document doc = analyse("'" + folder + "'" + c.files);
        ASSERT_TRUE(doc.HasMember("needs")) << "analyse says what an export needs";
        const rapidjson::Value& needs = doc["needs"];
        EXPECT_EQ(needs["met"].GetBool(), c.met);
        EXPECT_EQ(needs["files"]["min"].GetInt(), c.min);
        if (c.max < 0) {
            EXPECT_TRUE(needs["files"]["max"].IsNull());
        } else {
            EXPECT_EQ(needs["files"]["max"].GetInt(), c.max);
        }
        // Only the two unmet cases go on to run export; a met one must carry no reason.
        if (c.met) {
            EXPECT_FALSE(needs.HasMember("reason"));
            continue;
        }
        const std::string reason = needs["reason"].GetString();
        std::string said;
        // Standard error is joined to the captured output, because the reason is searched for in
        // all that export says.
        EXPECT_EQ(kytest::runCommand(
                      kKyhost + " export '" + folder + "' '" + dir.file("x.mp4") + "'" + c.files + " 2>&1", &said),
                  1);
        EXPECT_NE(said.find(reason), std::string::npos) << "export: " << said << "\nanalyse: " << reason;
    }
}

TEST(KyhostAnalyseTest, FolderWithoutTemplate) {
    kytest::TempDir dir;
    const rapidjson::Document doc = analyse("'" + dir.path() + "'", 1);
    EXPECT_FALSE(doc["valid"].GetBool());
    // JSON cut off after a key: the helper still demands a well-formed object on standard output,
    // along with status 1.
    kytest::writeText(dir.file("config.json"), "{\"type\":");
    EXPECT_FALSE(analyse("'" + dir.path() + "'", 1)["valid"].GetBool());
    // Without a folder only a failing status is asked for, so this call bypasses the helper and
    // its JSON checks.
    EXPECT_NE(kytest::runCommand(kKyhost + " analyse >/dev/null 2>&1"), 0);
}

}  // namespace
