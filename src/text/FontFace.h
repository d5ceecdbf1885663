#pragma once
// One face of a font file, opened with FreeType (outlines, names, metrics) and HarfBuzz (shaping)
// over the same bytes. Sizes are applied by scaling unhinted outlines in font units, so fractional
// and tiny pixel sizes are exact.
//
// Threading: a face belongs to one thread at a time (it owns its own FreeType library instance, so
// different faces may be used on different threads at once).

#include <array>
#include <cstdint>
#include <memory>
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

    const std::string& postScriptName() const { return mPostScriptName; }
    const std::string& familyName() const { return mFamilyName; }
    const std::string& styleName() const { return mStyleName; }
    int unitsPerEm() const { return mUnitsPerEm; }

    Metrics metrics(float size) const;
    // Shapes UTF-8 bytes (script and direction guessed from the text, as command-line shapers do).
    // Invalid sequences become the replacement character; nothing past length is read.
    void shape(const char* bytes, int length, std::vector<Glyph>& glyphs) const;
    // Appends the outline of a glyph at scale (pixels per font unit), its origin at (x, y) in a
    // y-down frame. False when the glyph has no outline to load (the path is left unchanged).
    bool appendGlyphPath(uint32_t glyph, double scale, double x, double y, TextPath& path) const;

private:
    FontFace() = default;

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
};

}  // namespace Orrin::Core
