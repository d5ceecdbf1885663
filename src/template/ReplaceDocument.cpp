/*
 * Turns the text of a replace document into typed records in one pass, so nothing later touches
 * the JSON. The constructor parses the text, accepts only an array and hands each value to
 * readEntry, which calls readElement for the values of "replaces". Both first walk an object's
 * members and merely remember where the nested objects are, then build the MediaAttr and TextAttr
 * records from them. The small readers at the top store a value only when its kind fits, so a
 * later unfit member leaves an earlier good one in place. appendFiles then serves copies of the
 * finished file records.
 */
#include "template/ReplaceDocument.h"

#include <rapidjson/document.h>

#include <algorithm>
#include <limits>
#include <set>
#include <utility>

#include "foundation/CoreLog.h"
#include "template/JsonUtil.h"

namespace Orrin::Core {

namespace {

// An array element read as a number; anything else counts as 0.
float elementFloat(const rapidjson::Value& v) {
    float f = 0.0f;
    JsonUtil::toFloat(v, f);
    return f;
}

// A string value into out; false (out untouched) for any other kind.
bool readString(const rapidjson::Value& v, std::string& out) {
    if (!v.IsString()) return false;
    out = JsonUtil::stringOf(v);
    return true;
}

// A boolean value and its presence flag; other kinds leave both.
void readFlag(const rapidjson::Value& v, bool& value, bool& present) {
    if (!v.IsBool()) return;
    value = v.GetBool();
    present = true;
}

void readInt(const rapidjson::Value& v, int32_t& out) { JsonUtil::toInt(v, out); }

// A float truncated toward zero into an int32, kept inside its range.
int32_t truncatedInt(float f) {
    // The negated comparisons also catch NaN, which compares false with everything and so ends up
    // at the minimum. 24.9 gives 24, -3.7 gives -3.
    if (!(f > static_cast<float>(std::numeric_limits<int32_t>::min()))) return std::numeric_limits<int32_t>::min();
    // As a float the int32 maximum rounds up to 2147483648, so the test must be strictly below:
    // the next smaller float, 2147483520, still fits the cast, while 2147483648 itself would
    // overflow it.
    if (!(f < static_cast<float>(std::numeric_limits<int32_t>::max()))) return std::numeric_limits<int32_t>::max();
    return static_cast<int32_t>(f);
}

// "position" / "position_ali": the first two elements into x and y, element by element.
void readPosition(const rapidjson::Value& v, Vec2& position, bool& hasPosition) {
    if (!v.IsArray()) return;
    // A short array sets only what it has: [7] after [1, 2] leaves (7, 2), and an empty array
    // changes nothing, not even the flag.
    const rapidjson::SizeType n = std::min<rapidjson::SizeType>(2, v.Size());
    for (rapidjson::SizeType i = 0; i < n; ++i) {
        (i == 0 ? position.x : position.y) = elementFloat(v[i]);
        hasPosition = true;
    }
}

// The play attributes of an object ("loop", "volume", "clip_start", "clip_end"), in document
// order over what info already holds; clips are read in single precision.
void readPlay(const std::string& name, const rapidjson::Value& v, WyReplaceableAssetInfo& info) {
    if (name == "loop") {
        readInt(v, info.loop);
    } else if (name == "volume") {
        JsonUtil::toFloat(v, info.volume);
    } else if (name == "clip_start" || name == "clip_end") {
        float f = 0.0f;
        if (JsonUtil::toFloat(v, f)) (name == "clip_start" ? info.clipStart : info.clipEnd) = f;
    }
}

// Logs each member name that an object repeats, once.
void warnRepeated(const rapidjson::Value& object) {
    if (!object.IsObject()) return;
    std::set<std::string> seen;
    std::set<std::string> reported;
    for (const auto& m : object.GetObject()) {
        const std::string name = JsonUtil::stringOf(m.name);
        // Relies on short-circuiting: the first sighting goes into seen and stops there, the
        // second goes into reported and logs, and from the third on reported already holds the
        // name.
        if (seen.insert(name).second || !reported.insert(name).second) continue;
        WYLogWarn("replace document: member \"%s\" repeated; the last one is taken", name.c_str());
    }
}

}  // namespace

// ---- attribute records ----

ReplaceDocument::MediaAttr::MediaAttr(const rapidjson::Value& json) {
    if (!json.IsObject()) return;
    for (const auto& m : json.GetObject()) {
        const std::string name = JsonUtil::stringOf(m.name);
        const rapidjson::Value& v = m.value;
        // Both names write the same field, so whichever comes later in the object overrides the
        // other.
        if (name == "position" || name == "position_ali") {
            readPosition(v, position, hasPosition);
        } else if (name == "size") {
            if (!v.IsArray()) continue;
            const rapidjson::SizeType n = std::min<rapidjson::SizeType>(2, v.Size());
            // As with the position, one element is enough: [720] sets the width, keeps the height
            // and still raises hasSize.
            for (rapidjson::SizeType i = 0; i < n; ++i) {
                (i == 0 ? width : height) = JsonUtil::intOrZero(v[i]);
                hasSize = true;
            }
        } else if (name == "adapt_type") {
            readInt(v, adaptType);
        } else if (name == "transform") {
            if (!v.IsArray() || v.Size() != 6) continue;
            // The array is row by row, the arguments column by column: [1, 0, 50, 0, 1, 20]
            // becomes Affine(1, 0, 0, 1, 50, 20), a shift by (50, 20).
            transform = Affine(elementFloat(v[0]), elementFloat(v[3]), elementFloat(v[1]), elementFloat(v[4]),
                               elementFloat(v[2]), elementFloat(v[5]));
        } else {
            readPlay(name, v, assetInfo);
        }
    }
}

ReplaceDocument::TextAttr::TextAttr() {
    fillColor.setNil();
    strokeColor.setNil();
}

// Delegating first makes the colours nil even when the value is not an object and the body returns
// at once.
ReplaceDocument::TextAttr::TextAttr(const rapidjson::Value& json) : TextAttr() {
    if (!json.IsObject()) return;
    for (const auto& m : json.GetObject()) {
        const std::string name = JsonUtil::stringOf(m.name);
        const rapidjson::Value& v = m.value;
        if (name == "text") {
            // The read stands left of || so that it runs even when an earlier "text" has set the
            // flag; swapped, the first text would win instead of the last.
            hasText = readString(v, text) || hasText;
        } else if (name == "adapt") {
            readFlag(v, adapt, hasAdapt);
        } else if (name == "fill" || name == "stroke") {
            std::string colour;
            if (readString(v, colour)) (name == "fill" ? fillColor : strokeColor) = Color(colour);
        } else if (name == "stroke_width") {
            if (JsonUtil::toFloat(v, strokeWidth)) hasStrokeWidth = true;
        } else if (name == "size") {
            float f = 0.0f;
            if (JsonUtil::toFloat(v, f)) fontSize = truncatedInt(f);
        } else if (name == "stroke_over_fill") {
            readFlag(v, strokeOverFill, hasStrokeOverFill);
        } else if (name == "font_family" || name == "font_file") {
            readString(v, name == "font_family" ? fontFamily : fontFile);
        } else if (name == "position" || name == "position_ali") {
            readPosition(v, position, hasPosition);
        }
    }
}

ReplaceDocument::TextAttr ReplaceDocument::TextAttr::liveTextOnly() const {
    // Starts from the defaults, so whatever is not copied below counts as not set, such as the
    // font size of -1.
    TextAttr live;
    live.text = text;
    live.hasText = hasText;
    live.fillColor = fillColor;
    live.strokeColor = strokeColor;
    live.fontFile = fontFile;
    return live;
}

// ---- the document ----

ReplaceDocument::ReplaceDocument(std::string text) : mText(std::move(text)) {
    if (mText.empty()) return;
    rapidjson::Document doc;
    if (!JsonUtil::parse(doc, mText.data(), mText.size()) || !doc.IsArray()) return;
    // Set before any entry is read: an empty array is a valid document with no entries.
    mValid = true;
    mEntries.reserve(doc.Size());
    int64_t segments = 0;
    for (const auto& v : doc.GetArray()) {
        // A value that is not an object still takes a place, as a default entry, because the index
        // of an entry names the slot it fills.
        mEntries.push_back(readEntry(v));
        Entry& entry = mEntries.back();
        // Main files "a", "" and "b" get the segments 0, -1 and 1.
        if (!entry.mainFile.empty()) entry.segment = segments++;
    }
}

ReplaceDocument::Entry ReplaceDocument::readEntry(const rapidjson::Value& v) {
    Entry entry;
    if (!v.IsObject()) return entry;
    entry.isObject = true;
    warnRepeated(v);
    // These point into the parsed document and are followed only after the loop, so the outcome
    // does not depend on member order: with {"attr": {"volume": 0.5}, "volume": 1} the file record
    // still ends at 0.5.
    const rapidjson::Value* attr = nullptr;
    const rapidjson::Value* powerText = nullptr;
    const rapidjson::Value* replaces = nullptr;
    WyReplaceableAssetInfo top;
    for (const auto& m : v.GetObject()) {
        const std::string name = JsonUtil::stringOf(m.name);
        const rapidjson::Value& value = m.value;
        if (name == "type") {
            readInt(value, entry.type);
        } else if (name == "main_file") {
            readString(value, entry.mainFile);
        } else if (name == "volume" || name == "loop") {
            readPlay(name, value, top);
        } else if (name == "attr" && value.IsObject()) {
            // The kind is part of the condition, so a later "attr" that is a number leaves the
            // object found before it in force.
            attr = &value;
        } else if (name == "power_text" && value.IsObject()) {
            powerText = &value;
        } else if (name == "replaces" && value.IsArray()) {
            replaces = &value;
        }
    }

    // The configuration's record: the attributes "attr" holds win over the entry's own.
    entry.file = top;
    entry.media.assetInfo.volume = top.volume;
    entry.media.assetInfo.loop = top.loop;
    if (attr != nullptr) {
        warnRepeated(*attr);
        entry.hasAttr = true;
        // Merges over the entry's own values, unlike the media record below. For {"volume": 0.5,
        // "attr": {"loop": 2}} the file keeps volume 0.5, while the media record falls back to the
        // default volume.
        for (const auto& m : attr->GetObject()) readPlay(JsonUtil::stringOf(m.name), m.value, entry.file);
        // The binder reads "attr" alone: it replaces the entry's own "volume" and "loop".
        entry.media = MediaAttr(*attr);
        // The same object is read twice, and "size" is told apart by its kind: an array is the
        // fitting size for the media record, a number the font size here.
        entry.textAttr = TextAttr(*attr);
    }
    entry.file.filePath = entry.mainFile;
    if (powerText != nullptr) {
        warnRepeated(*powerText);
        entry.hasPowerText = true;
        entry.powerText = TextAttr(*powerText);
    }
    if (replaces != nullptr) {
        entry.hasReplaces = true;
        entry.replaces.reserve(replaces->Size());
        for (const auto& element : replaces->GetArray()) entry.replaces.push_back(readElement(element));
    }
    return entry;
}

ReplaceDocument::Element ReplaceDocument::readElement(const rapidjson::Value& v) {
    Element element;
    if (!v.IsObject()) return element;
    element.isObject = true;
    warnRepeated(v);
    const rapidjson::Value* attr = nullptr;
    for (const auto& m : v.GetObject()) {
        const std::string name = JsonUtil::stringOf(m.name);
        const rapidjson::Value& value = m.value;
        if (name == "type") {
            readInt(value, element.type);
        } else if (name == "file") {
            readString(value, element.file);
        } else if (name == "d_key") {
            readString(value, element.key);
        } else if (name == "d_key_prefix") {
            element.hasKeyPrefix = readString(value, element.keyPrefix) || element.hasKeyPrefix;
        } else if (name == "key_mode") {
            readInt(value, element.keyMode);
        } else if (name == "text") {
            element.hasText = readString(value, element.text) || element.hasText;
        } else if (name == "fill") {
            readString(value, element.fill);
        } else if (name == "stroke") {
            readString(value, element.stroke);
        } else if (name == "font_file") {
            readString(value, element.fontFile);
        } else if (name == "attr" && value.IsObject()) {
            attr = &value;
        }
    }
    if (attr != nullptr) {
        warnRepeated(*attr);
        element.hasAttr = true;
        // Built from the last "attr" object alone; members of an earlier one are not merged in.
        element.media = MediaAttr(*attr);
        element.textAttr = TextAttr(*attr);
    }
    // Reads the element's own members a second time, now with the colours parsed; the strings
    // stored above stay as written.
    element.liveText = TextAttr(v).liveTextOnly();
    // Written from the whole value, so members not read here survive too, and the overload taking
    // text can rebuild the element from it.
    element.json = JsonUtil::write(v);
    return element;
}

bool ReplaceDocument::readElement(const std::string& json, Element& out) {
    rapidjson::Document doc;
    if (!JsonUtil::parseObject(json, doc)) return false;
    // Assigned only once the text has parsed to an object, so a failure leaves out as it was.
    out = readElement(doc);
    return true;
}

bool ReplaceDocument::appendFiles(bool dynamic, std::vector<WyReplaceableAssetInfo>& files) const {
    // Must precede the validity test: an empty document is not valid either and would otherwise
    // log a parse error.
    if (empty()) return false;
    if (!mValid) {
        WYLogError("ReplaceJson parse error!");
        return false;
    }
    for (const Entry& entry : mEntries) {
        // With main files "a", "" and "b" a dynamic template gets two records, in the order of
        // their segment numbers, and a normal one three, the middle with an empty path.
        if (dynamic && entry.mainFile.empty()) continue;
        files.push_back(entry.file);
    }
    return true;
}

}  // namespace Orrin::Core
