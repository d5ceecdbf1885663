/*
 * Parses JSON replacement lists with ReplaceDocument and checks the entries, the user files it
 * appends and what it logs. The first tests look at the parsed document alone: wrong roots, the
 * shapes an entry can take, and repeated members. The last one hands a single text to Config and
 * lets ConfigUtils read the document Config holds, so that both must end with equal file records.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/LogCapture.h"
#include "support/TestUtil.h"
#include "template/Config.h"
#include "template/ConfigUtils.h"
#include "template/ReplaceDocument.h"
#include "template/TemplateType.h"

using namespace Orrin::Core;

namespace {

// The search resumes one character after the last hit, so overlapping matches count too: "aa" is
// found twice in "aaa".
size_t count(const std::string& text, const std::string& part) {
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

TEST(ReplaceDocumentTest, EmptyAndMalformedDocuments) {
    const ReplaceDocument none;
    EXPECT_TRUE(none.empty());
    EXPECT_FALSE(none.isValid());
    // Starts with one record so that a failed append can be seen to leave the vector alone; its
    // size is checked again after the loop.
    std::vector<WyReplaceableAssetInfo> files(1);
    // Empty text fails silently, while the texts in the loop below fail with a log line. Callers
    // can thus tell "no document" from "bad document" by empty().
    EXPECT_EQ(kytest::captureLog([&] { EXPECT_FALSE(ReplaceDocument("").appendFiles(false, files)); }), "");
    // The root must be a complete array: an object, a cut-off array, a bare number and an entry
    // without its surrounding brackets are refused alike.
    for (const char* text : {"{}", "[1,", "5", R"({"main_file":"a"})"}) {
        SCOPED_TRACE(text);
        const ReplaceDocument document(text);
        EXPECT_FALSE(document.empty());
        EXPECT_FALSE(document.isValid());
        EXPECT_TRUE(document.entries().empty());
        const std::string log = kytest::captureLog([&] { EXPECT_FALSE(document.appendFiles(true, files)); });
        EXPECT_NE(log.find("ReplaceJson parse error!"), std::string::npos) << log;
    }
    EXPECT_EQ(files.size(), 1u);
    // An array without entries is still valid, unlike the empty string above.
    const ReplaceDocument array("[]");
    EXPECT_TRUE(array.isValid());
    EXPECT_EQ(array.text(), "[]");
}

TEST(ReplaceDocumentTest, EntriesOfBothFormsAndTheirSegments) {
    // Five array items give five entries, the bare 7 included, so indexes in entries() match
    // positions in the JSON. Segments number just the entries with a non-empty main file: the
    // first and the last get 0 and 1, the three between them -1.
    const ReplaceDocument document(R"([
        {"main_file": "a.jpg", "type": 2, "replaces": [{"type": 3, "d_key_prefix": "t_", "text": "Hi"}, 4]},
        7,
        {"replaces": [{"type": 1, "d_key": "logo", "file": "l.png", "key_mode": 0, "attr": {"adapt_type": 2}}]},
        {"main_file": "", "power_text": {"text": "P", "size": 20}},
        {"main_file": "b.mp4", "volume": 0.5, "attr": {"clip_start": 1.5, "adapt_type": 1}}])");
    ASSERT_TRUE(document.isValid());
    const std::vector<ReplaceDocument::Entry>& entries = document.entries();
    ASSERT_EQ(entries.size(), 5u);

    EXPECT_TRUE(entries[0].isObject);
    EXPECT_EQ(entries[0].type, 2);
    EXPECT_EQ(entries[0].segment, 0);
    ASSERT_EQ(entries[0].replaces.size(), 2u);
    const ReplaceDocument::Element& text = entries[0].replaces[0];
    EXPECT_TRUE(text.isObject);
    EXPECT_EQ(text.type, 3);
    EXPECT_TRUE(text.hasKeyPrefix);
    EXPECT_EQ(text.keyPrefix, "t_");
    EXPECT_TRUE(text.hasText);
    EXPECT_EQ(text.liveText.text, "Hi");
    EXPECT_EQ(text.keyMode, 1);  // the default
    EXPECT_FALSE(entries[0].replaces[1].isObject);

    EXPECT_FALSE(entries[1].isObject);
    EXPECT_EQ(entries[1].segment, -1);
    // An item that is no object still carries the default type 1.
    EXPECT_EQ(entries[1].type, 1);

    EXPECT_EQ(entries[2].segment, -1);
    ASSERT_EQ(entries[2].replaces.size(), 1u);
    const ReplaceDocument::Element& media = entries[2].replaces[0];
    EXPECT_EQ(media.key, "logo");
    EXPECT_EQ(media.file, "l.png");
    EXPECT_EQ(media.keyMode, 0);
    EXPECT_FALSE(media.hasKeyPrefix);
    EXPECT_TRUE(media.hasAttr);
    EXPECT_EQ(media.media.adaptType, 2);
    // The element's JSON is written anew without spaces, not cut out of the input, so comparisons
    // with it need the compact form.
    EXPECT_EQ(media.json, R"({"type":1,"d_key":"logo","file":"l.png","key_mode":0,"attr":{"adapt_type":2}})");

    EXPECT_EQ(entries[3].segment, -1);  // an empty main file is no user file
    EXPECT_TRUE(entries[3].hasPowerText);
    EXPECT_EQ(entries[3].powerText.text, "P");
    EXPECT_EQ(entries[3].powerText.fontSize, 20);
    // The size of 20 set in the document is dropped here; -1 marks it as not given.
    EXPECT_EQ(entries[3].powerText.liveTextOnly().fontSize, -1);

    // "attr" wins member by member for the configuration's record; the binder's media take it whole.
    EXPECT_EQ(entries[4].segment, 1);
    EXPECT_EQ(entries[4].file.filePath, "b.mp4");
    EXPECT_FLOAT_EQ(entries[4].file.volume, 0.5f);
    EXPECT_EQ(entries[4].file.clipStart, 1.5);
    // "attr" names no volume, so the outer 0.5 does not reach this record and it keeps 1.0. The
    // clip start of 1.5 comes from "attr" and shows up in both.
    EXPECT_FLOAT_EQ(entries[4].media.assetInfo.volume, 1.0f);
    EXPECT_EQ(entries[4].media.assetInfo.clipStart, 1.5);
    EXPECT_EQ(entries[4].media.adaptType, 1);
    EXPECT_TRUE(entries[4].media.assetInfo.filePath.empty());

    std::vector<WyReplaceableAssetInfo> normal;
    std::vector<WyReplaceableAssetInfo> dynamic;
    // With false there is one record per array item, 5 here, even for the bare number. With true
    // just the items that have a segment are appended, which leaves a.jpg and b.mp4.
    ASSERT_TRUE(document.appendFiles(false, normal));
    ASSERT_TRUE(document.appendFiles(true, dynamic));
    EXPECT_EQ(normal.size(), 5u);
    ASSERT_EQ(dynamic.size(), 2u);
    EXPECT_EQ(dynamic[0].filePath, "a.jpg");
    EXPECT_EQ(dynamic[1].filePath, "b.mp4");
}

// Every object of the document: the last member of the right kind wins, and each repeated name is
// logged once for its object.
TEST(ReplaceDocumentTest, RepeatedMembersTheLastOfTheRightKindWins) {
    std::string log = kytest::captureLog([] {
        const ReplaceDocument document(R"([{"main_file": "a.jpg", "main_file": "b.jpg", "main_file": 5,
            "type": 2, "type": 3,
            "replaces": [{"type": 1}], "replaces": [{"d_key": "x", "d_key": "y", "key_mode": 0, "key_mode": 2,
                                                     "text": "A", "text": "B"}],
            "power_text": {"text": "one"}, "power_text": {"size": 9}, "power_text": "no"}])");
        ASSERT_TRUE(document.isValid());
        const ReplaceDocument::Entry& entry = document.entries().front();
        // The third "main_file" is a number and so of the wrong kind; the choice falls back to the
        // last string, b.jpg.
        EXPECT_EQ(entry.mainFile, "b.jpg");
        EXPECT_EQ(entry.file.filePath, "b.jpg");
        EXPECT_EQ(entry.type, 3);
        ASSERT_EQ(entry.replaces.size(), 1u);
        EXPECT_EQ(entry.replaces[0].key, "y");
        EXPECT_EQ(entry.replaces[0].keyMode, 2);
        EXPECT_EQ(entry.replaces[0].text, "B");
        EXPECT_FALSE(entry.powerText.hasText);  // the last object, whole
        EXPECT_EQ(entry.powerText.fontSize, 9);
    });
    // The name occurs three times in the object but gives one log line, not one per extra
    // occurrence.
    EXPECT_EQ(count(log, R"(member "main_file" repeated; the last one is taken)"), 1u) << log;
    for (const char* name : {"type", "replaces", "power_text", "d_key", "key_mode", "text"}) {
        EXPECT_NE(log.find(std::string("member \"") + name + "\" repeated"), std::string::npos) << name;
    }
    // The nested "attr" has members of its own; with no name used twice in one object nothing is
    // logged.
    log = kytest::captureLog([] { ReplaceDocument(R"([{"main_file": "a.jpg", "attr": {"volume": 1}}])"); });
    EXPECT_EQ(log.find("repeated"), std::string::npos) << log;
}

// The configuration and the analyser keep the same user files of one document, also for a
// dynamic template and with repeated members.
TEST(ReplaceDocumentTest, ConfigAndAnalyserKeepTheSameFiles) {
    kytest::TempDir dir;
    const std::string text =
        R"([{"main_file": "a.mp4", "attr": {"volume": 0.2, "volume": 0.8, "loop": 1, "loop": 3}},
            {"main_file": "b.jpg", "volume": 0.4, "volume": 0.6, "attr": {"clip_end": 2, "clip_end": 4}},
            {"replaces": []}, {"main_file": "c.jpg", "loop": 1, "attr": []}])";
    // The type decides which entries are kept, so the comparison runs once for each way of
    // filtering.
    for (int type : {static_cast<int>(TemplateNormal), static_cast<int>(TemplateDynamic)}) {
        SCOPED_TRACE(type);
        const std::string json = R"({"type":)" + std::to_string(type) + R"(,"fps":25,"size":[8,6]})";
        Config config(json, dir.path());
        ConfigUtils analyser(json, 0);
        std::vector<WyReplaceableAssetInfo> files;
        ASSERT_TRUE(config.setReplaceableConfig(text, true));
        // The analyser is given the document object that Config already parsed, not the text.
        ASSERT_TRUE(analyser.parseReplaceJson(config.replaceDocument(), files));
        EXPECT_EQ(config.replaceJson(), text);
        const std::vector<WyReplaceableAssetInfo>& kept = config.mReplaceableAssetInfos;
        // The third entry has no main file: the normal template keeps a record for it, the dynamic
        // one drops it, giving 4 and 3.
        ASSERT_EQ(kept.size(), type == TemplateNormal ? 4u : 3u);
        ASSERT_EQ(files.size(), kept.size());
        for (size_t i = 0; i < kept.size(); ++i) {
            EXPECT_EQ(kept[i].filePath, files[i].filePath);
            EXPECT_EQ(kept[i].volume, files[i].volume);
            EXPECT_EQ(kept[i].loop, files[i].loop);
            EXPECT_EQ(kept[i].clipStart, files[i].clipStart);
            EXPECT_EQ(kept[i].clipEnd, files[i].clipEnd);
        }
        // Indexes 0 and 1 come before the entry that may be dropped, so they name the same files
        // for both types.
        EXPECT_FLOAT_EQ(kept[0].volume, 0.8f);
        EXPECT_EQ(kept[0].loop, 3);
        EXPECT_FLOAT_EQ(kept[1].volume, 0.6f);
        EXPECT_EQ(kept[1].clipEnd, 4.0);
        // back() is c.jpg whether 3 or 4 records were kept. Its "attr" is an array, not an object,
        // so the outer loop value of 1 stands.
        EXPECT_EQ(kept.back().loop, 1);
    }
}

}  // namespace
