#pragma once
// The replace document read once: the JSON array that binds a user's media files and texts to a
// template's replaceable slots, as typed records. The template configuration, the analyser and
// both replace binders take these records; none of them reads a replace document's JSON itself.
//
// The array has two forms that share their member names. In the document of a normal template
// entry i fills the i-th replaceable slot ("type", "main_file", "volume", "loop", "attr",
// "power_text") and its "replaces" array holds precise entries ("type", "d_key", "key_mode",
// "file", "attr"). In that of a dynamic template an entry with a non-empty "main_file" is one user
// file, and its "replaces" array holds replacement elements ("type", "file", "attr", "text",
// "d_key", "d_key_prefix"). Both kinds of "replaces" object are read into one Element record.
//
// Repeated member names (RFC 8259 leaves their meaning open): every object (an entry, an element,
// an "attr" or "power_text" object) is read member by member in document order, and a member
// whose value has the kind read overwrites what an earlier one of that name gave: the last member
// of the right kind wins (an object or array member is taken whole from the last one); members of
// another kind are passed over. Since every reader takes these records, the answer is the same in
// all of them. Each name that an entry, an element or their "attr" or "power_text" object repeats
// is logged once, with "replace document: member \"<name>\" repeated; the last one is taken".
//
// Untrusted input: every member is kind-checked; a number is read as a float only when it is an
// int or a fraction that fits one. A plain value; any thread.

#include <rapidjson/fwd.h>

#include <cstdint>
#include <string>
#include <vector>

#include "foundation/math/Affine.h"
#include "foundation/math/Color.h"
#include "foundation/math/Vec2.h"
#include "template/WyReplaceableAssetInfo.h"

namespace Orrin::Core {

class ReplaceDocument {
public:
    // How a replacement picture or video is fitted and placed, with its play attributes.
    struct MediaAttr {
        MediaAttr() = default;
        // Reads "position"/"position_ali", "size", "adapt_type", "transform", "loop", "volume",
        // "clip_start", "clip_end" in document order; anything else is skipped.
        explicit MediaAttr(const rapidjson::Value& json);

        Vec2 position{0.0f, 0.0f};  // the layer's top-left corner, composition pixels
        int32_t width = 0;          // fitting size, overrides the slot's
        int32_t height = 0;
        int32_t adaptType = 0;  // the binder's fit mode; 0 uses the new source as it is
        // x' = a*x + c*y + tx, y' = b*x + d*y + ty: the JSON array in storage order (a, c, tx, b, d, ty).
        Affine transform;
        WyReplaceableAssetInfo assetInfo;  // never carries a file path
        bool hasPosition = false;
        bool hasSize = false;
    };

    // The user's overrides of a replaceable text.
    struct TextAttr {
        TextAttr();
        // Reads "text", "adapt", "fill", "stroke", "stroke_width", "size", "stroke_over_fill",
        // "font_family", "font_file", "position"/"position_ali" in document order.
        explicit TextAttr(const rapidjson::Value& json);

        // Only the content, fill, stroke and font file: what the older binder applies.
        TextAttr liveTextOnly() const;

        Vec2 position{0.0f, 0.0f};
        Color fillColor;        // nil: not set
        Color strokeColor;      // nil: not set
        int32_t fontSize = -1;  // applied only when above 0
        float strokeWidth = 0.0f;
        std::string fontFamily;
        std::string fontFile;
        std::string text;
        bool adapt = false;
        bool strokeOverFill = false;
        bool hasPosition = false;
        bool hasText = false;
        bool hasAdapt = false;
        bool hasStrokeWidth = false;
        bool hasStrokeOverFill = false;
    };

    // One element of an entry's "replaces" array: a precise entry or a replacement element.
    struct Element {
        bool isObject = false;
        int32_t type = 0;       // "type"; 0 when missing
        std::string file;       // "file"
        std::string key;        // "d_key"
        std::string keyPrefix;  // "d_key_prefix"
        bool hasKeyPrefix = false;
        int32_t keyMode = 1;  // "key_mode"
        // "text", "fill", "stroke", "font_file" of the element itself (the colours as written).
        std::string text;
        bool hasText = false;
        std::string fill;
        std::string stroke;
        std::string fontFile;
        bool hasAttr = false;  // "attr" is an object
        MediaAttr media;       // "attr" read as media attributes, or the defaults
        TextAttr textAttr;     // "attr" read as text attributes, or the defaults
        TextAttr liveText;     // the element's own "text", "fill", "stroke", "font_file"
        std::string json;      // the element as compact JSON text
    };

    // One entry of the array.
    struct Entry {
        bool isObject = false;
        int32_t type = 1;      // "type"; 1 when missing
        std::string mainFile;  // "main_file"
        // Among the entries with a non-empty "main_file", this one's index; -1 without one.
        int64_t segment = -1;
        // The user file as the configuration and the analyser keep it: the path, "volume" and
        // "loop", then the "volume", "loop", "clip_start" and "clip_end" that "attr" holds.
        WyReplaceableAssetInfo file;
        // The media attributes a binder applies: "attr" read whole when it is an object, else the
        // defaults with the entry's "volume" and "loop".
        MediaAttr media;
        bool hasAttr = false;       // "attr" is an object
        TextAttr textAttr;          // "attr" read as text attributes, or the defaults
        bool hasPowerText = false;  // "power_text" is an object
        TextAttr powerText;         // "power_text" read as text attributes, or the defaults
        bool hasReplaces = false;   // "replaces" is an array
        std::vector<Element> replaces;
    };

    // No document: empty() is true.
    ReplaceDocument() = default;
    // Reads the text; isValid() tells whether it was a JSON array. Logs only the repeated names
    // (and what the JSON parser logs): each caller logs the refusal in its own words.
    explicit ReplaceDocument(std::string text);

    // No text was given (an empty text).
    bool empty() const { return mText.empty(); }
    // The text parsed to a JSON array.
    bool isValid() const { return mValid; }
    const std::string& text() const { return mText; }
    const std::vector<Entry>& entries() const { return mEntries; }

    // The user files for the configuration and the analyser: for a normal template one per entry
    // (with an empty path when "main_file" is missing), for a dynamic template one per entry with a
    // non-empty "main_file"; appended to files. False, with files unchanged, for an empty document
    // (no log line) and for one that is not an array ("ReplaceJson parse error!").
    bool appendFiles(bool dynamic, std::vector<WyReplaceableAssetInfo>& files) const;

    // One "replaces" element from its JSON value, and from its JSON text (false unless an object).
    static Element readElement(const rapidjson::Value& v);
    static bool readElement(const std::string& json, Element& out);

private:
    static Entry readEntry(const rapidjson::Value& v);

    std::string mText;
    bool mValid = false;
    std::vector<Entry> mEntries;
};

}  // namespace Orrin::Core
