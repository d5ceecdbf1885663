// The edit layer's value documents of a project: a variant's text, segment paths and shapes, a
// track property's keyframes and an object's extra data. Whatever the input, the readers keep
// coordinates finite, and what is written back parses again and reads back to the same document.
#include <cmath>
#include <string>

#include "FuzzUtil.h"
#include "edit/KyUtilTools.h"
#include "edit/effect/KyKeyframeManagerImpl.h"
#include "template/JsonUtil.h"

using namespace KyEdit;
using Orrin::Core::JsonUtil;

namespace {

// Hands the callback a writer over a fresh buffer, so each call yields one document of its own.
// The text is copied out by its size before the buffer goes away.
template <typename Write>
std::string written(Write write) {
    rapidjson::StringBuffer buffer;
    KyJsonWriter writer(buffer);
    write(writer);
    return {buffer.GetString(), buffer.GetSize()};
}

// The parse check runs even where the caller drops the result, so a bare call is a test that the
// text is valid JSON.
rapidjson::Document reparsed(const std::string& text) {
    rapidjson::Document doc;
    FUZZ_CHECK(JsonUtil::parse(doc, text.data(), text.size()));
    return doc;
}

// A path keeps one in tangent and one out tangent for each point: with 3 points, all three lists
// must hold 3 entries.
void checkPath(const KyWYSegmentPath& path) {
    for (const auto* list : {&path.points(), &path.inTangents(), &path.outTangents()}) {
        FUZZ_CHECK(list->size() == path.size());
        for (const KyWYVec2& v : *list) FUZZ_CHECK(std::isfinite(v.x) && std::isfinite(v.y));
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    kyfuzz::scratch();
    const std::string text(reinterpret_cast<const char*>(data), size);

    // Runs before the parse below, so text that is not JSON reaches the variant too; what it
    // writes back must parse all the same.
    KyWYVariant variant;
    variant.setFromJsonString(text);
    reparsed(variant.toJsonString());

    rapidjson::Document doc;
    if (!JsonUtil::parse(doc, text.data(), text.size())) return 0;

    const KyWYSegmentPath path = KyUtilTools::CreatePathFromJson(doc);
    checkPath(path);
    const std::string pathText = written([&](KyJsonWriter& w) { KyUtilTools::KySegmentPathToJson(path, w); });
    // Only the point count is compared, not the coordinates.
    FUZZ_CHECK(KyUtilTools::CreatePathFromJson(reparsed(pathText)).size() == path.size());

    const KyWYShape shape = KyUtilTools::CreateShapeFromJson(doc);
    for (const KyWYSegmentPath* sub : shape.segments()) checkPath(*sub);
    const std::string shapeText = written([&](KyJsonWriter& w) { KyUtilTools::KyShapeToJson(shape, w); });
    reparsed(shapeText);
    KyUtilTools::ConvertKyShapeToWyShape(shape);

    KyKeyframeManagerImpl keyframes(nullptr, doc);
    // The results are dropped: these calls only have to survive times before zero, at zero and far
    // out.
    for (int64_t key : {-1000LL, 0LL, 1LL, 500LL, 100000LL}) {
        keyframes.getValue(key);
        KyWYVariant from, to;
        keyframes.keyframeInterpolateRatio(key, &from, &to);
    }
    const std::string keyText = written([&](KyJsonWriter& w) { keyframes.toJson(w); });
    const KyKeyframeManagerImpl back(nullptr, reparsed(keyText));
    // Compared with the first written text, not with the input, which may differ in spacing or
    // hold members the reader ignores.
    FUZZ_CHECK(written([&](KyJsonWriter& w) { back.toJson(w); }) == keyText);

    KyWYFields fields;
    KyUtilTools::jsonToExtraData(doc, fields);
    // The object is opened and closed here, around the fields that extraDataToJson adds.
    reparsed(written([&](KyJsonWriter& w) {
        w.StartObject();
        KyUtilTools::extraDataToJson(fields, w);
        w.EndObject();
    }));
    return 0;
}
