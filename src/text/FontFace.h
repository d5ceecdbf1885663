#pragma once
// One face of a font file, opened with FreeType (outlines, names, metrics) and HarfBuzz (shaping)
// over the same bytes. Sizes are applied by scaling unhinted outlines in font units, so fractional
// and tiny pixel sizes are exact. Colour fonts (bitmap strikes or colour layers) are drawn through
// FreeType's colour loading, at the nearest strike, scaled. A face finds the faces it falls back
// to for characters it lacks through FontFallback and keeps them.
//
// Threading: a face belongs to one thread at a time (it owns its own FreeType library instance, so
// different faces may be used on different threads at once).

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "text/TextPath.h"

struct FT_LibraryRec_;
struct FT_FaceRec_;
struct hb_blob_t;
struct hb_face_t;
struct hb_font_t;

namespace Orrin::Core {

class FontFace {
public:
    // The bytes of a font file, shared by every face opened from it.
    using Data = std::shared_ptr<const std::vector<uint8_t>>;

    // Metrics of the face at one size, in pixels; y points down for the font box and the
    // underline and strikethrough positions. vDescent keeps the sign of the vertical header (below
    // the origin is negative), so vAscent - vDescent is the vertical extent.
    enum Metric {
        kSize = 0,
        kAscent,
        kVAscent,
        kDescent,
        kVDescent,
        kLineGap,
        kXHeight,
        kCapHeight,
        kBoxXMin,
        kBoxYMin,
        kBoxXMax,
        kBoxYMax,
        kUnderlinePosition,
        kUnderlineThickness,
        kStrikethroughPosition,
        kStrikethroughThickness,
        kMetricCount
    };
    using Metrics = std::array<float, kMetricCount>;

    // One shaped glyph, in font units.
    struct Glyph {
        uint32_t id = 0;
        int32_t xAdvance = 0;
        int32_t yAdvance = 0;
        int32_t xOffset = 0;
        int32_t yOffset = 0;
    };
    // One glyph of a shaped run; cluster is the byte offset in the text of the first character the
    // glyph stands for.
    struct RunGlyph {
        Glyph glyph;
        uint32_t cluster = 0;
    };

    ~FontFace();
    FontFace(const FontFace&) = delete;
    FontFace& operator=(const FontFace&) = delete;

    // Number of faces in the data (1 for a single font); false with the FreeType error code when
    // the bytes are not a font file.
    static bool countFaces(const Data& data, long& count, int& error);
    // The face at index, or null with the FreeType error code. A face is usable when FreeType opens
    // it, it has scalable outlines, a non-zero em size and at least one glyph; FreeType reads past
    // faulty name and kerning tables by itself.
    static std::unique_ptr<FontFace> open(const Data& data, long index, int& error);
    // The face at index of a font file whose bytes are read once per process and shared by every
    // face opened this way (fallback faces are opened by every face that needs them); null when
    // the file cannot be read or opened.
    static std::unique_ptr<FontFace> openShared(const std::string& path, long index);

    const std::string& postScriptName() const { return mPostScriptName; }
    const std::string& familyName() const { return mFamilyName; }
    const std::string& styleName() const { return mStyleName; }
    int unitsPerEm() const { return mUnitsPerEm; }

    Metrics metrics(float size) const;
    // Shapes UTF-8 bytes (script and direction guessed from the text, as command-line shapers do).
    // Invalid sequences become the replacement character; nothing past length is read.
    void shape(const char* bytes, int length, std::vector<Glyph>& glyphs) const;
    // Shapes bytes [offset, offset + length) of text with a script (HarfBuzz's script number, an
    // ISO 15924 tag), a direction and a language (BCP 47; empty for none). The rest of text is
    // context, so letters join across the run's ends. Glyphs come in visual order, left to right.
    void shapeRun(const char* text, int textLength, int offset, int length, uint32_t script, bool rightToLeft,
                  const std::string& language, std::vector<RunGlyph>& glyphs) const;
    bool hasGlyph(uint32_t codepoint) const;
    // This face when it has a glyph for codepoint; else the face the installed fallback offers for
    // it (opened once and kept with this face, chosen once per range of 128 code points while it
    // serves); else this face.
    const FontFace* faceFor(uint32_t codepoint) const;
    // For a character shown as an emoji (emoji presentation, or asked for with U+FE0F): a colour
    // face that has it (this one, a kept fallback or the system's "emoji" face); else faceFor.
    const FontFace* emojiFaceFor(uint32_t codepoint) const;
    bool hasColor() const { return mHasColor; }
    // Appends the outline of a glyph at scale (pixels per font unit), its origin at (x, y) in a
    // y-down frame. A colour glyph of a colour font is appended as a picture instead. False when
    // the glyph has neither (the path is left unchanged).
    bool appendGlyphPath(uint32_t glyph, double scale, double x, double y, TextPath& path) const;

private:
    FontFace() = default;
    bool appendColorGlyph(uint32_t glyph, double scale, double x, double y, TextPath& path) const;
    // The kept fallback face opened from the choice (opened now when new); null when it cannot be
    // opened or lacks the character.
    const FontFace* fallbackFace(const std::string& path, long index, uint32_t codepoint) const;

    Data mData;
    FT_LibraryRec_* mLibrary = nullptr;
    FT_FaceRec_* mFace = nullptr;
    hb_blob_t* mBlob = nullptr;
    hb_face_t* mHbFace = nullptr;
    hb_font_t* mHbFont = nullptr;
    std::string mPostScriptName;
    std::string mFamilyName;
    std::string mStyleName;
    int mUnitsPerEm = 0;
    bool mHasColor = false;
    // Fallback faces, the face chosen last per range of code points, and characters no face has.
    mutable std::vector<std::unique_ptr<FontFace>> mFallbacks;
    mutable std::vector<std::pair<std::string, long>> mFallbackSources;
    mutable std::map<uint32_t, const FontFace*> mFallbackByRange;
    mutable std::set<uint32_t> mUnavailable;
};

}  // namespace Orrin::Core
