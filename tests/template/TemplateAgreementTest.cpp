// The two readers of a template, Config and the analyser, on documents that once made them
// disagree: sizes, rates and lengths of the wrong kind or sign, renamed links, repeated member
// names, and nesting that fans out.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/LogCapture.h"
#include "support/TestUtil.h"
#include "template/Config.h"
#include "template/ConfigUtils.h"
#include "template/DynamicTemplateText.h"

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
           source +
           R"(","range":[0,0,300]}]}],)"
           R"("assets":[{"key":"img","type":1,"name":"a.png","ui":{"type":1}},{"key":")" +
           key + R"(","type":3,"name":"SRC"}]})";
}

TEST(TemplateAgreementTest, WrongSizesRatesAndLengthsAreInvalidInBothReaders) {
    const std::string normal =
        R"({"type":1,"fps":25,"main":"M","comps":[{"name":"M","size":[720,1280],"duration":150}]})";
    ASSERT_TRUE(readBoth(normal).configValid);
    ASSERT_TRUE(readBoth(normal).analyserValid);
    const std::vector<std::pair<const char*, std::string>> cases = {
        {"negative main duration",
         R"({"type":1,"fps":25,"main":"M","comps":[{"name":"M","size":[720,1280],"duration":-150}]})"},
        {"duration as text",
         R"({"type":1,"fps":25,"main":"M","comps":[{"name":"M","size":[720,1280],"duration":"150"}]})"},
        {"fractional duration",
         R"({"type":1,"fps":25,"main":"M","comps":[{"name":"M","size":[720,1280],"duration":1.5}]})"},
        {"negative width",
         R"({"type":1,"fps":25,"main":"M","comps":[{"name":"M","size":[-720,1280],"duration":150}]})"},
        {"negative rate", R"({"type":1,"fps":-25,"main":"M","comps":[{"name":"M","size":[720,1280],"duration":150}]})"},
        {"zero rate", R"({"type":1,"fps":0,"main":"M","comps":[{"name":"M","size":[720,1280],"duration":150}]})"},
        {"negative root duration",
         R"({"type":1,"fps":25,"duration":-1,"main":"M","comps":[{"name":"M","size":[720,1280]}]})"},
        {"comp rate rounding to 0",
         R"({"type":1,"fps":25,"main":"M","comps":[{"name":"M","fps":0.4,"size":[720,1280],"duration":150}]})"},
        {"dynamic negative height", oneSegment("k", "k", R"("size":[64,-64],)")},
        {"dynamic zero rate", R"({"type":2,"fps":0,"size":[64,64]})"},
        {"dynamic negative segment",
         R"({"type":2,"fps":25,"size":[64,64],"segments":[{"name":"S","duration":-30,"layers":[]}]})"},
        // Lengths are 32-bit frame counts: one more frame than that bound, or far more, is refused.
        {"main duration 2^31 + 5",
         R"({"type":1,"fps":25,"main":"M","comps":[{"name":"M","size":[720,1280],"duration":2147483653}]})"},
        {"main duration 10^12",
         R"({"type":1,"fps":25,"main":"M","comps":[{"name":"M","size":[720,1280],"duration":1000000000000}]})"},
        {"nested duration 2^31",
         R"({"type":1,"fps":25,"main":"M","comps":[{"name":"M","size":[8,8],"duration":5},{"name":"N","size":[8,8],"duration":2147483648}]})"},
        {"dynamic segment 2^32",
         R"({"type":2,"fps":25,"size":[64,64],"segments":[{"name":"S","duration":4294967296,"layers":[]}]})"},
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
    // The longest length taken is the largest 32-bit frame count.
    const Verdict longest =
        readBoth(R"({"type":1,"fps":25,"main":"M","comps":[{"name":"M","size":[8,8],"duration":2147483647}]})");
    EXPECT_TRUE(longest.configValid);
    EXPECT_TRUE(longest.analyserValid);
    EXPECT_EQ(Config(R"({"type":1,"fps":25,"main":"M","comps":[{"name":"M","size":[8,8],"duration":2147483647}]})",
                     dir.path())
                  .duration(),
              uint64_t{kMaxFrameCount});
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
        {"main",
         R"({"type":1,"fps":25,"main":"M","main":"N","comps":[{"name":"M","size":[8,8]},{"name":"N","size":[8,8]}]})"},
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
    for (size_t at = log.find("nested layers"); at != std::string::npos; at = log.find("nested layers", at + 1))
        ++lines;
    EXPECT_EQ(lines, 1u) << log.substr(0, 2000);
}

// A normal template whose main composition M shows C1, which shows C2, ... down to C<levels - 1>:
// levels compositions of w x h in one chain.
std::string nestedChain(int levels, int w, int h) {
    std::string comps;
    std::string assets;
    for (int i = 0; i < levels; ++i) {
        const std::string name = i == 0 ? "M" : "C" + std::to_string(i);
        std::string layers;
        if (i + 1 < levels) {
            layers = R"({"type":1,"source":"k)" + std::to_string(i + 1) + R"(","range":[0,0,10]})";
            assets += std::string(assets.empty() ? "" : ",") + R"({"key":"k)" + std::to_string(i + 1) +
                      R"(","type":3,"name":"C)" + std::to_string(i + 1) + R"("})";
        }
        comps += std::string(comps.empty() ? "" : ",") + R"({"name":")" + name + R"(","size":[)" + std::to_string(w) +
                 "," + std::to_string(h) + R"(],"duration":10,"layers":[)" + layers + "]}";
    }
    return R"({"type":1,"fps":25,"main":"M","version":"2.1.0","assets":[)" + assets + R"(],"comps":[)" + comps + "]}";
}

// Nesting deeper than the bound, or compositions adding up to more pixels than a render may hold,
// make the template invalid with one clear line; the largest accepted ones stay valid.
TEST(TemplateAgreementTest, DeepOrHugeNestingIsRefused) {
    struct Case {
        const char* what;
        std::string json;
        bool valid;
        const char* line;
    } table[] = {
        {"128 levels", nestedChain(int(ConfigUtils::kMaxNestingDepth), 8, 8), true, ""},
        {"129 levels", nestedChain(int(ConfigUtils::kMaxNestingDepth) + 1, 8, 8), false, "nested more than 128 deep"},
        {"10,000 levels", nestedChain(10000, 8, 8), false, "nested more than 128 deep"},
        {"250 levels of 540 x 960", nestedChain(250, 540, 960), false, "Template invalid"},
        {"64 levels of 2048 x 2048", nestedChain(64, 2048, 1024), true, ""},
        {"65 levels of 2048 x 2048", nestedChain(65, 2048, 1024), false, "pixels together"},
    };
    for (const Case& c : table) {
        SCOPED_TRACE(c.what);
        kytest::TempDir dir;
        bool valid = !c.valid;
        const std::string log = kytest::captureLog([&] { valid = Config(c.json, dir.path()).isValid(); });
        EXPECT_EQ(valid, c.valid);
        if (!c.valid) {
            EXPECT_NE(log.find(c.line), std::string::npos) << log.substr(0, 500);
        }
    }
}

}  // namespace
