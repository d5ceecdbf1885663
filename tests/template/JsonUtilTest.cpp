#include "template/JsonUtil.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>

#include "comp/DataFileJson.h"
#include "support/LogCapture.h"
#include "support/TestUtil.h"
#include "template/Config.h"
#include "template/ConfigUtils.h"

using namespace Orrin::Core;

namespace {

// Number literals that overflow a double: RapidJSON reads them as infinity, which no writer can
// give back, so a document written back would stop at that member.
const char* const kOverflowingNumbers[] = {"11e308", "-1.1e309", "75e307", "100000000000000000000000e290"};

TEST(JsonUtilTest, NumbersBeyondTheDoubleRangeAreRefusedWithALogLine) {
    for (const char* number : kOverflowingNumbers) {
        SCOPED_TRACE(number);
        const std::string text = std::string(R"({"a":[1,{"b":)") + number + "}]}";
        rapidjson::Document doc;
        const std::string log =
            kytest::captureLog([&] { EXPECT_FALSE(JsonUtil::parse(doc, text.data(), text.size())); });
        EXPECT_NE(log.find("beyond the double range"), std::string::npos) << log;
    }
    // The largest finite values still read and write back.
    const std::string edge = R"({"a":1.7976931348623157e308,"b":-1.7976931348623157e308,"c":4.9e-324})";
    rapidjson::Document doc;
    ASSERT_TRUE(JsonUtil::parse(doc, edge.data(), edge.size()));
    std::string written;
    ASSERT_TRUE(JsonUtil::write(doc, written));
    rapidjson::Document again;
    ASSERT_TRUE(JsonUtil::parse(again, written.data(), written.size()));
    EXPECT_EQ(again["a"].GetDouble(), doc["a"].GetDouble());
}

// Every reader of untrusted JSON goes through parse: a document refused there is left null, so a
// reader that looks at it anyway meets nothing deep, and the reason names the fault.
TEST(JsonUtilTest, RefusedDocumentsAreLeftNullWithTheirReason) {
    struct Case {
        std::string text;
        const char* reason;
    };
    const Case cases[] = {
        {std::string(200000, '[') + std::string(200000, ']'), "nested deeper than 256"},
        {std::string(257, '[') + std::string(257, ']'), "nested deeper than 256"},
        {R"({"a":11e308})", "beyond the double range"},
        {"{\n  \"a\": oops}", "line 2, column 8"},
    };
    for (const Case& c : cases) {
        rapidjson::Document doc;
        std::string why;
        EXPECT_FALSE(JsonUtil::parse(doc, c.text.data(), c.text.size(), why));
        EXPECT_NE(why.find(c.reason), std::string::npos) << why;
        if (!doc.HasParseError()) {
            EXPECT_TRUE(doc.IsNull());
        }
    }
    const std::string ok = std::string(256, '[') + std::string(256, ']');
    rapidjson::Document doc;
    std::string why = "stale";
    EXPECT_TRUE(JsonUtil::parse(doc, ok.data(), ok.size(), why));
    EXPECT_EQ(why, "");
}

// A document nested too deep is refused from its text, before any tree is built: neither the
// document's allocator nor its parse stack holds anything afterwards, so the refusal costs no more
// than the text (the whole tree built first took twenty times its size). The reason says where.
TEST(JsonUtilTest, NestedDocumentsAreRefusedBeforeAnyTreeIsBuilt) {
    struct Case {
        std::string text;
        const char* where;
    };
    const Case cases[] = {
        {std::string(400000, '[') + std::string(400000, ']'), "line 1, column 257"},
        {"{\"a\":\n" + std::string(300, '[') + std::string(300, ']') + "}", "line 2, column 256"},
        // Brackets in strings, escaped quotes included, do not nest.
        {"[\"[[\\\"[\"," + std::string(257, '[') + std::string(257, ']') + "]", "line 1, column 265"},
    };
    for (const Case& c : cases) {
        rapidjson::Document doc;
        std::string why;
        const std::string log =
            kytest::captureLog([&] { EXPECT_FALSE(JsonUtil::parse(doc, c.text.data(), c.text.size(), why)); });
        EXPECT_NE(why.find("nested deeper than 256 levels"), std::string::npos) << why;
        EXPECT_NE(why.find(c.where), std::string::npos) << why;
        EXPECT_NE(log.find("nested deeper than 256"), std::string::npos) << log;
        EXPECT_TRUE(doc.IsNull());
        EXPECT_EQ(doc.GetAllocator().Size(), 0u);
        EXPECT_EQ(doc.GetStackCapacity(), 0u);
    }
    // Strings holding brackets are no nesting: 300 of them inside a string parse.
    const std::string inString = "[\"" + std::string(300, '[') + "\\\"" + std::string(300, '{') + "\"]";
    rapidjson::Document doc;
    ASSERT_TRUE(JsonUtil::parse(doc, inString.data(), inString.size()));
    EXPECT_EQ(doc[0].GetStringLength(), 601u);
}

// Every JSON document has a size bound, the edit project's 64 MiB: a longer text is refused
// without being parsed, and a template's config.json or data file that large is not even read;
// each names the bound.
TEST(JsonUtilTest, DocumentsAboveTheSizeBoundAreRefusedNamingIt) {
    std::string text = "{}";
    text.resize(JsonUtil::kMaxBytes + 1, ' ');
    rapidjson::Document doc;
    std::string why;
    EXPECT_FALSE(JsonUtil::parse(doc, text.data(), text.size(), why));
    EXPECT_EQ(why, "the JSON document is larger than 64 MiB, the most a JSON document may hold");
    EXPECT_EQ(doc.GetAllocator().Size(), 0u);
    text.resize(JsonUtil::kMaxBytes);
    EXPECT_TRUE(JsonUtil::parse(doc, text.data(), text.size(), why)) << why;

    // Files of the bound and one byte more (sparse: nothing is written), as config.json and as a
    // data file.
    kytest::TempDir dir;
    std::filesystem::create_directory(dir.file("datas"));
    for (const std::string& name : {std::string("config.json"), std::string("datas/mask.json")}) {
        std::ofstream(dir.file(name)) << "{}";
        std::filesystem::resize_file(dir.file(name), JsonUtil::kMaxBytes + 1);
    }
    Config config(dir.path());
    EXPECT_FALSE(config.isValid());
    EXPECT_EQ(config.problem(), dir.file("config.json") + ": larger than 64 MiB, the most a JSON document may hold");
    const std::string log = kytest::captureLog([&] {
        rapidjson::Document data;
        EXPECT_FALSE(DataFileJson::read(dir.file("datas/mask.json"), data, "mask"));
    });
    EXPECT_NE(log.find("larger than 64 MiB"), std::string::npos) << log;
}

TEST(JsonUtilTest, AWriteThatCannotFinishFailsInsteadOfCuttingTheText) {
    rapidjson::Document doc;
    doc.SetObject();
    doc.AddMember("a", 1, doc.GetAllocator());
    doc.AddMember("b", INFINITY, doc.GetAllocator());
    std::string out = "untouched";
    std::string log = kytest::captureLog([&] { EXPECT_FALSE(JsonUtil::write(doc, out)); });
    EXPECT_EQ(out, "untouched");
    EXPECT_NE(log.find("could not be written"), std::string::npos);
    EXPECT_EQ(JsonUtil::write(doc), "");
}

// A template holding an overflowing number anywhere was valid with configContent and the asset JSON
// cut short at that member; now both readers refuse it with a log line.
TEST(JsonUtilTest, TemplateWithAnOverflowingNumberIsInvalidInEveryReader) {
    for (const char* number : kOverflowingNumbers) {
        SCOPED_TRACE(number);
        const std::string config = std::string(R"({"type":1,"fps":25,"main":"M","assets":[{"key":"a","x":)") + number +
                                   R"(}],"comps":[{"name":"M","size":[8,8],"duration":150}]})";
        kytest::TempDir dir;
        std::string log = kytest::captureLog([&] {
            Config c(config, dir.path());
            EXPECT_FALSE(c.isValid());
            EXPECT_TRUE(c.configContent().empty());
            EXPECT_TRUE(c.getAssets().empty());
        });
        EXPECT_NE(log.find("Template config.json parse error"), std::string::npos);
        ConfigUtils utils(config, 0);
        EXPECT_FALSE(utils.isValid());
    }
}

TEST(JsonUtilTest, InvalidUtf8IsKeptAndLogged) {
    const std::string text = "{\"a\":\"ok\\u00e9\",\"b\xff\":\"x\xc3\"}";
    rapidjson::Document doc;
    std::string log = kytest::captureLog([&] { EXPECT_TRUE(JsonUtil::parse(doc, text.data(), text.size())); });
    EXPECT_NE(log.find("not valid UTF-8"), std::string::npos);
    const std::string clean = "{\"a\":\"caf\xc3\xa9\"}";
    log = kytest::captureLog([&] { EXPECT_TRUE(JsonUtil::parse(doc, clean.data(), clean.size())); });
    EXPECT_EQ(log.find("UTF-8"), std::string::npos);
}

}  // namespace

namespace {

// An integer written with a zero fraction (30.0, as Python writes it) is that integer wherever an
// integer is read; a fraction, another kind or a value out of range is refused, named when asked.
TEST(JsonUtilTest, IntegersWithAZeroFractionAreReadAsIntegers) {
    struct Case {
        const char* json;
        bool taken;
        int64_t value;
    };
    const Case cases[] = {
        {"30", true, 30},
        {"30.0", true, 30},
        {"-4.0", true, -4},
        {"1e3", true, 1000},
        {"29.97", false, 0},
        {"\"30\"", false, 0},
        {"true", false, 0},
        {"null", false, 0},
        {"[30]", false, 0},
        {"3e10", false, 0},
        {"2147483647.0", true, 2147483647},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.json);
        rapidjson::Document doc;
        const std::string text = std::string("{\"fps\":") + c.json + "}";
        ASSERT_TRUE(JsonUtil::parse(doc, text.data(), text.size()));
        int out = -1;
        std::string log = kytest::captureLog([&] { EXPECT_EQ(JsonUtil::toInt(doc["fps"], out, "fps"), c.taken); });
        EXPECT_EQ(out, c.taken ? static_cast<int>(c.value) : -1) << "untouched when refused";
        if (c.taken) {
            EXPECT_TRUE(log.empty()) << log;
        } else {
            EXPECT_NE(log.find("\"fps\""), std::string::npos) << log;
        }
        EXPECT_EQ(JsonUtil::isInt(doc["fps"]), c.taken);
    }
    int64_t wide = 0;
    rapidjson::Document doc;
    ASSERT_TRUE(JsonUtil::parse(doc, "[3e10, 3.5]", 11));
    EXPECT_TRUE(JsonUtil::toInt64(doc[0], wide));
    EXPECT_EQ(wide, 30000000000);
    EXPECT_FALSE(JsonUtil::toInt64(doc[1], wide));
    uint32_t colour = 0;
    ASSERT_TRUE(JsonUtil::parse(doc, "[4294967295.0, -1]", 18));
    EXPECT_TRUE(JsonUtil::toUint(doc[0], colour));
    EXPECT_EQ(colour, 4294967295u);
    EXPECT_FALSE(JsonUtil::toUint(doc[1], colour));
}

// A template whose config.json writes its integers with a zero fraction reads as the one without.
TEST(JsonUtilTest, ATemplateWritingItsIntegersAsFractionsReadsTheSame) {
    kytest::TempDir dir;
    const std::string plain = R"({"type":1,"fps":25,"main":"M","comps":[{"name":"M","size":[64,48],"duration":150}]})";
    const std::string written =
        R"({"type":1.0,"fps":25.0,"main":"M","comps":[{"name":"M","size":[64.0,48.0],"duration":150.0}]})";
    Config a(plain, dir.path());
    Config b(written, dir.path());
    ASSERT_TRUE(a.isValid());
    ASSERT_TRUE(b.isValid());
    EXPECT_EQ(b.mainCompWidth(), 64);
    EXPECT_EQ(b.mainCompHeight(), 48);
    EXPECT_EQ(b.duration(), a.duration());
    EXPECT_EQ(b.duration(), 150u);
    ConfigUtils utils(written, 0);
    ASSERT_TRUE(utils.isValid());
    EXPECT_EQ(utils.getWidth(), 64u);
    EXPECT_EQ(utils.getHeight(), 48u);
}

}  // namespace
