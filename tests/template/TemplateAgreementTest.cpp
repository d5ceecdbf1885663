// The two readers of a template, Config and the analyser, on documents that once made them
// disagree: sizes, rates and lengths of the wrong kind or sign, renamed links, repeated member
// names, and nesting that fans out.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/LogCapture.h"
#include "support/TestUtil.h"
#include "template/DynamicTemplateText.h"
#include "template/Config.h"
#include "template/ConfigUtils.h"

using namespace Orrin::Core;

namespace {

struct Verdict {
    bool configValid;
    bool analyserValid;
    std::string log;
};

Verdict readBoth(const std::string& json) {
    kytest::TempDir dir;
    Verdict v{};
    v.log = kytest::captureLog([&] {
        Config config(json, dir.path());
        v.configValid = config.isValid();
        ConfigUtils utils(json, 1);
        v.analyserValid = utils.isValid();
    });
    return v;
}

// A dynamic template of one segment "S" that shows the source comp "SRC" through the composition
// asset keyed `key`; the layer names it by `source`.
std::string oneSegment(const std::string& key, const std::string& source, const std::string& extra = "") {
    return R"({"type":2,"fps":25,"size":[64,64],)" + extra +
           R"("sources":[{"name":"SRC","fps":25,"duration":300,"layers":[{"type":1,"source":"img","range":[0,0,300]}]}],)"
           R"("segments":[{"name":"S","fps":25,"duration":300,"layers":[{"type":1,"source":")" +
           source + R"(","range":[0,0,300]}]}],)"
           R"("assets":[{"key":"img","type":1,"name":"a.png","ui":{"type":1}},{"key":")" +
           key + R"(","type":3,"name":"SRC"}]})";
}

TEST(TemplateAgreementTest, WrongSizesRatesAndLengthsAreInvalidInBothReaders) {
    const std::string normal = R"({"type":1,"fps":25,"main":"M","comps":[{"name":"M","size":[720,1280],"duration":150}]})";
    ASSERT_TRUE(readBoth(normal).configValid);
    ASSERT_TRUE(readBoth(normal).analyserValid);
    const std::vector<std::pair<const char*, std::string>> cases = {
        {"negative main duration", R"({"type":1,"fps":25,"main":"M","comps":[{"name":"M","size":[720,1280],"duration":-150}]})"},
        {"duration as text", R"({"type":1,"fps":25,"main":"M","comps":[{"name":"M","size":[720,1280],"duration":"150"}]})"},
        {"fractional duration", R"({"type":1,"fps":25,"main":"M","comps":[{"name":"M","size":[720,1280],"duration":1.5}]})"},
        {"negative width", R"({"type":1,"fps":25,"main":"M","comps":[{"name":"M","size":[-720,1280],"duration":150}]})"},
        {"negative rate", R"({"type":1,"fps":-25,"main":"M","comps":[{"name":"M","size":[720,1280],"duration":150}]})"},
        {"zero rate", R"({"type":1,"fps":0,"main":"M","comps":[{"name":"M","size":[720,1280],"duration":150}]})"},
        {"negative root duration", R"({"type":1,"fps":25,"duration":-1,"main":"M","comps":[{"name":"M","size":[720,1280]}]})"},
        {"comp rate rounding to 0", R"({"type":1,"fps":25,"main":"M","comps":[{"name":"M","fps":0.4,"size":[720,1280],"duration":150}]})"},
        {"dynamic negative height", oneSegment("k", "k", R"("size":[64,-64],)")},
        {"dynamic zero rate", R"({"type":2,"fps":0,"size":[64,64]})"},
        {"dynamic negative segment",
         R"({"type":2,"fps":25,"size":[64,64],"segments":[{"name":"S","duration":-30,"layers":[]}]})"},
    };
    for (const auto& [name, json] : cases) {
        SCOPED_TRACE(name);
        const Verdict v = readBoth(json);
        EXPECT_FALSE(v.configValid);
        EXPECT_FALSE(v.analyserValid);
        EXPECT_NE(v.log.find("Template invalid"), std::string::npos) << v.log;
    }
    // The negative length no longer turns into a frame count near 2^64.
    kytest::TempDir dir;
    Config config(cases[0].second, dir.path());
    EXPECT_EQ(config.duration(), 0u);
}

// Config's renaming keeps every link that the analyser follows, so Config::duration (the analyser on
// the renamed text) and the analyser on the file agree.
TEST(TemplateAgreementTest, RenamingKeepsEveryLinkTheAnalyserFollows) {
    for (const std::string& key : {std::string(""), std::string("k")}) {
        SCOPED_TRACE("key \"" + key + "\"");
        const std::string json = oneSegment(key, key);
        kytest::TempDir dir;
        Config config(json, dir.path());
        ASSERT_TRUE(config.isValid());
        config.setReplaceableFilePaths({"a.jpg", "b.jpg"}, false);
        std::vector<WyReplaceableAssetInfo> files(2);
        files[0].filePath = "a.jpg";
        files[1].filePath = "b.jpg";
        ConfigUtils utils(json, files, false);
        ASSERT_TRUE(utils.isValid());
        EXPECT_EQ(utils.getFrameCount(), 600u);
        EXPECT_EQ(config.duration(), utils.getFrameCount());
    }
}

TEST(TemplateAgreementTest, RepeatedMemberNamesAreRefusedByBothReaders) {
    const std::string base = oneSegment("k", "k");
    const std::vector<std::pair<const char*, std::string>> cases = {
        {"segments", R"({"segments":[],)" + base.substr(1)},
        {"sources", R"({"sources":[],)" + base.substr(1)},
        {"assets", R"({"assets":[],)" + base.substr(1)},
        {"exit", R"({"exit":{"name":"E"},"exit":{"name":"F"},)" + base.substr(1)},
        {"main", R"({"type":1,"fps":25,"main":"M","main":"N","comps":[{"name":"M","size":[8,8]},{"name":"N","size":[8,8]}]})"},
        {"comp name", R"({"type":1,"fps":25,"main":"M","comps":[{"name":"M","name":"N","size":[8,8]}]})"},
        {"layer source", oneSegment("k", R"(k","source":"other)")},
        {"asset key", oneSegment(R"(k","key":"j)", "k")},
    };
    for (const auto& [name, json] : cases) {
        SCOPED_TRACE(name);
        const Verdict v = readBoth(json);
        EXPECT_FALSE(v.configValid);
        EXPECT_FALSE(v.analyserValid);
        EXPECT_NE(v.log.find("repeated"), std::string::npos) << v.log;
    }
}

// A fan-out of 2^40 paths under every one of 100 segments: each composition is walked once, so the
// analysis stays far inside its budget and every segment still finds its slot.
TEST(TemplateAgreementTest, FanOutCostsItsSizeNotItsPaths) {
    const std::string json = kytest::fanOutTemplate(100, 40);
    std::string log = kytest::captureLog([&] {
        ConfigUtils utils(json, 100);
        ASSERT_TRUE(utils.isValid());
        EXPECT_EQ(utils.getFrameCount(), 1000u);
    });
    EXPECT_EQ(log.find("nested layers"), std::string::npos) << log;

    // A document whose walks exceed the one budget of the analysis gets one log line for it.
    const std::string huge = kytest::fanOutTemplate(400, 200);
    log = kytest::captureLog([&] {
        ConfigUtils utils(huge, 3);
        EXPECT_TRUE(utils.isValid());
    });
    size_t lines = 0;
    for (size_t at = log.find("nested layers"); at != std::string::npos; at = log.find("nested layers", at + 1)) ++lines;
    EXPECT_EQ(lines, 1u) << log.substr(0, 2000);
}

}  // namespace
