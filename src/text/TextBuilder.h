#pragma once
// One text document (content, font, size, colours, outline, spacing, alignment, direction, text box
// and the adaptive-size rule), its layout into positioned glyphs, and its drawing: into one 32-bit
// picture or picture file (the image path), or into a glyph atlas plus layout records that the
// GPU text sources upload and animate (the GPU path).
//
// Fonts are FreeType faces shaped with HarfBuzz (FontFace); pictures are drawn by TextRaster.
//
// Threading: a builder belongs to one thread at a time (its owner's); the static members take no
// shared state except the process-wide font registry, which is read only.

#include <rapidjson/document.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "foundation/math/Rect.h"
#include "foundation/math/Vec2.h"
#include "text/FontFace.h"
#include "text/TextPath.h"

namespace Orrin::Core {

class TextRaster;

// When the builder loads its font face (see TextBuilder::setFontFromFile).
using FontCacheMode = uint32_t;
// 0 point text; any other value box text (the adaptive search runs only for 1).
using TextType = uint32_t;
// 0 horizontal, 1 vertical (columns from right to left).
using TextDirectionType = uint32_t;
// 0 left, 1 right, 2 centre; any other value left.
using TextAlignmentType = uint32_t;
// 1 outline under the fill, 0 outline over the fill.
using TextStrokeStyle = uint32_t;

class TextBuilder {
public:
    // Font cache modes.
    static constexpr FontCacheMode kFontCacheNone = 0;  // load per call, release at its end
    static constexpr FontCacheMode kFontCacheNow = 1;   // setFontFromFile loads and keeps the face
    static constexpr FontCacheMode kFontCacheLazy = 2;  // the first draw or layout loads and keeps it

    static constexpr uint32_t kNoLimit = 4294967295u;
    // The most characters (line breaks included) a text lays out and draws, whatever its maxCount:
    // each costs its shaping, its outline and a cell of the glyph atlas.
    static constexpr uint32_t kMaxCharacters = 10000;

    using Metrics = FontFace::Metrics;

    struct Advance {
        double width = 0.0;  // along the line
        double depth = 0.0;  // across it
    };

    // One code point taken from the content (or, in scripts shaped by the run, one cluster of code
    // points that shape into one unit: a conjunct, a ligature), measured and positioned in its cell.
    struct CharacterData {
        TextPath::Box inkBox;
        Advance advance;
        TextPath outline;
        Metrics metrics{};
        const char* bytes = nullptr;
        double extraSpace = 0.0;
        uint8_t byteCount = 0;
        // Clusters of a run keep their shaped spacing: the cell starts penShift before the pen and
        // the pen moves on by penWidth (when not negative) instead of the cell's width.
        double penShift = 0.0;
        double penWidth = -1.0;
        // Bidi level (odd: right to left); lines show their characters in visual order.
        uint8_t level = 0;
    };

    // One laid-out character (a line feed gets none).
    struct LayoutData {
        Rect atlasRect;
        Rect glyphRect;
        Rect animatedRect;
        Rect layoutRect;
        Advance advance;
        int16_t line = 0;
        float ascent = 0.0f;
        float descent = 0.0f;
        float lineGap = 0.0f;
        float capHeight = 0.0f;
        const char* bytes = nullptr;
        double extraSpace = 0.0;
        uint8_t byteCount = 0;
        Vec2 trackingBase;
        Vec2 lineSpaceBase;

        LayoutData() = default;
        explicit LayoutData(const CharacterData& c);
    };

    // A drawn picture or glyph atlas: rows top first, tightly packed, words 0xAARRGGBB in machine
    // byte order (bytes B, G, R, A on little-endian machines).
    class ImageDataS {
    public:
        // Copies width x height words from pixels (zeros when null).
        ImageDataS(const uint32_t* pixels, uint32_t width, uint32_t height, uint32_t bytesPerRow, bool valid);
        // Takes the words without copying them.
        ImageDataS(std::vector<uint32_t>&& pixels, uint32_t width, uint32_t height, uint32_t bytesPerRow, bool valid);
        ~ImageDataS() = default;
        ImageDataS(const ImageDataS&) = delete;
        ImageDataS& operator=(const ImageDataS&) = delete;
        bool isValid() const { return valid; }

        bool valid = false;
        uint32_t width = 0;
        uint32_t height = 0;
        uint32_t bytesPerRow = 0;
        std::vector<uint32_t> pixels;
        // Of a glyph atlas: the colour glyphs (colour emoji) in their own colours, premultiplied, in
        // the same cells (pixels holds no coverage for them); empty when the text has none.
        std::vector<uint32_t> colorPixels;
        int32_t format = 2;
    };

    // The per-character animation offsets that layoutWithAnim reads.
    struct AnimOffsets {
        Vec2 tracking;
        Vec2 lineSpacing;
    };

    explicit TextBuilder(FontCacheMode mode);
    TextBuilder(const std::string& content, FontCacheMode mode);
    // Takes the settings, not the content, the font names, the face, adaptFill, areaText or maxCount.
    TextBuilder(const TextBuilder& other);
    TextBuilder& operator=(const TextBuilder&) = delete;
    ~TextBuilder();

    // Packs four 0..1 floats, alpha first, into 0xAARRGGBB (each truncated after * 255).
    static uint32_t convertColor(float a, float r, float g, float b);
    // Code points of a UTF-8 string up to its first zero byte (bytes that are not 10xxxxxx).
    static size_t characterSize(const std::string& text);
    // A new face owned by the caller, or null (see the log lines).
    static std::unique_ptr<FontFace> loadFontFaceFromFile(const std::string& path, const std::string& postScriptName,
                                                          const std::string& family, const std::string& style);

    // Reads a text description; unknown keys and values of the wrong kind are skipped.
    void loadFromJson(const rapidjson::Value& description);

    void setContent(const std::string& content) { mContent = content; }
    void setTextType(TextType type) { mTextType = type; }
    void setCanvasSize(uint32_t width, uint32_t height) {
        mCanvasWidth = width;
        mCanvasHeight = height;
    }
    void setTextBox(int32_t x, int32_t y, uint32_t width, uint32_t height);
    void setFontFace(std::unique_ptr<FontFace> face) { mFontFace = std::move(face); }
    void setFontSize(float size) { mFontSize = size; }
    void setMaxCount(uint32_t count) { mMaxCount = count; }
    void setFontColor(uint32_t argb) { mFontColor = argb; }
    void setBackgroundColor(uint32_t argb) { mBackgroundColor = argb; }
    void setCharacterSpace(int32_t space) { mCharacterSpace = space; }
    void setTextDirection(TextDirectionType direction) { mTextDirection = direction; }
    void setAlignment(TextAlignmentType alignment) { mAlignment = alignment; }
    void setStrokeWidth(float width) { mStrokeWidth = width; }
    void setStrokeColor(uint32_t argb) { mStrokeColor = argb; }
    void setStrokeStyle(TextStrokeStyle style) { mStrokeStyle = style; }
    void setLayoutAsOldVersion(bool old) { mLayoutAsOldVersion = old; }
    void setStandardLineSpace(bool standard) { mStandardLineSpace = standard; }
    void setApplyFill(bool apply) { mApplyFill = apply; }
    // Who the lines about the text's fit name: a template slot's text is named by its slot
    // ("slot title"), which the user fills; empty: the builder names itself.
    void setName(const std::string& name) { mName = name; }
    const std::string& name() const { return mName; }
    // Says, once per content, that the text drawn over [x0, x1] x [y0, y1] reaches past a frame of
    // width x height (where a layer puts it).
    void sayPastFrame(double x0, double y0, double x1, double y1, int width, int height);
    // Also turns the standard line space off.
    void setLineSpace(int32_t space);
    // Also sets the standard line space to adapt.
    void setAdaptive(bool adapt, bool adaptFill);
    // A non-empty family or style is stored and empties the PostScript name. Mode 1 loads and keeps
    // the face now (false when it cannot be loaded); the other modes record the path and return true.
    bool setFontFromFile(const std::string& path, const std::string& family, const std::string& style);

    TextType textType() const { return mTextType; }
    int32_t textBoxStartX() const { return mBoxX; }
    int32_t textBoxStartY() const { return mBoxY; }
    uint32_t textBoxWidth() const { return mBoxWidth; }
    uint32_t textBoxHeight() const { return mBoxHeight; }
    TextDirectionType textDirection() const { return mTextDirection; }
    TextAlignmentType textAlignment() const { return mAlignment; }
    float fontSize() const { return mFontSize; }
    float strokeWidth() const { return mStrokeWidth; }
    TextStrokeStyle strokeStyle() const { return mStrokeStyle; }
    uint32_t fontColor() const { return mFontColor; }
    uint32_t strokeColor() const { return mStrokeColor; }
    uint32_t backgroundColor() const { return mBackgroundColor; }
    bool applyFill() const { return mApplyFill; }
    std::string content() const { return mContent; }
    bool hasFont() const { return !mFontFile.empty() || mFontFace != nullptr; }
    uint32_t maxCount() const { return mMaxCount; }
    int32_t characterSpace() const { return mCharacterSpace; }
    int32_t lineSpace() const { return mLineSpace; }
    bool standardLineSpace() const { return mStandardLineSpace; }
    bool adaptive() const { return mAdaptive; }
    bool adaptFill() const { return mAdaptFill; }
    bool layoutAsOldVersion() const { return mLayoutAsOldVersion; }
    bool areaText() const { return mAreaText; }
    uint32_t canvasWidth() const { return mCanvasWidth; }
    uint32_t canvasHeight() const { return mCanvasHeight; }
    const std::string& fontFile() const { return mFontFile; }
    const std::string& fontName() const { return mFontName; }
    const std::string& fontFamily() const { return mFontFamily; }
    const std::string& fontStyle() const { return mFontStyle; }
    FontCacheMode fontCacheMode() const { return mFontCacheMode; }
    // The face kept by the builder, or null.
    const FontFace* fontFace() const { return mFontFace.get(); }
    // Metrics of the font at the size of the last layout.
    const Metrics& fontMetrics() const { return mFontMetrics; }

    // Image path. The picture of the whole text (premultiplied unless keepPremultiplied is false),
    // a blank picture when there is nothing to draw, or null when the font cannot be loaded. offset,
    // when given, receives the position in the picture of the layout frame's origin.
    ImageDataS* drawToData(Vec2* offset, bool keepPremultiplied);
    // Saves the picture as PNG for a ".png" suffix (any case), else as a 24-bit JPEG; false when
    // nothing was drawn or the file could not be written.
    bool drawToFile(const std::string& path, Vec2* offset, bool keepPremultiplied);
    // Writes a drawn picture as PNG for a ".png" suffix (any case), else as a 24-bit JPEG; false
    // for an invalid or empty picture or when the file could not be written.
    static bool saveImage(const ImageDataS& data, const std::string& path);
    // Draws a JSON text description (an object) with fontFile, or with the font the registry finds
    // for it when fontFile is empty. offset, when given, receives the anchor minus the drawing offset.
    // name: who the lines about the text's fit name (see setName).
    static ImageDataS* drawImage(const rapidjson::Value& description, const std::string& fontFile, Vec2* offset,
                                 bool keepPremultiplied, const std::string& name = {});
    // The same from JSON text; null when it does not parse.
    static ImageDataS* drawImage(const std::string& descriptionText, const std::string& fontFile, Vec2* offset,
                                 bool keepPremultiplied);
    // The background colour over the box size, else the canvas size, else 50 (per side).
    void drawBlank(TextRaster& image);

    // GPU path. A new glyph atlas (alpha: fill coverage, red: outline coverage; colour glyphs in
    // colorPixels) and one record per laid-out character in layout, or null when nothing could be
    // laid out. Cells lie one pixel
    // apart; with alignCells each cell instead keeps the sub-pixel offset its character has from
    // the text's top-left corner (at least one pixel apart, rows one pixel further apart), so that
    // text drawn from the atlas at its laid-out place samples whole atlas pixels.
    ImageDataS* cacheTextureAndLayout(std::vector<LayoutData>& layout, bool alignCells = false);
    // The worker: -1 nothing to lay out, 0 the text does not fit (adaptive builders), 1 done.
    int cacheTextureAndLayout(FontFace* face, ImageDataS** out, std::vector<LayoutData>& layout, float fontSize,
                              float characterSpace, float lineSpace, double strokeWidth, bool alignCells = false);

    // Moves every record's animatedRect by its tracking and line-spacing offsets (one entry of
    // animations per record, same order) and aligns the lines. False for an empty layout.
    bool layoutWithAnim(std::vector<LayoutData>& layout, const std::vector<AnimOffsets>& animations);
    // The same for any per-glyph record type with Vec2 members tracking and lineSpacing.
    template <class Animation>
    bool layoutWithAnim(std::vector<LayoutData>& layout, const std::vector<Animation>& animations) {
        std::vector<AnimOffsets> offsets;
        offsets.reserve(animations.size());
        for (const Animation& a : animations) offsets.push_back({a.tracking, a.lineSpacing});
        return layoutWithAnim(layout, offsets);
    }

private:
    // Result of one layout-and-draw attempt.
    struct Attempt {
        int result = -1;
        bool hasOffset = false;
        Vec2 offset;
    };

    // The face for one call: the kept one, else loaded from fontFile (kept unless mode 0, when
    // temporary holds it until the call ends). Null when it cannot be loaded.
    FontFace* acquireFace(std::unique_ptr<FontFace>& temporary);
    float lineDistance(float size, float lineSpace) const;
    // One past the last record of the line that starts at begin.
    static size_t lineEnd(const std::vector<LayoutData>& layout, size_t begin);
    // Origin of box text in the layout frame.
    void boxOrigin(double& ox, double& oy) const;
    // Takes and measures the characters; -1 when none was taken.
    int takeCharacters(FontFace* face, float size, float characterSpace, std::vector<CharacterData>& chars);
    // Places the characters; -1 nothing, 0 overflow of an adaptive builder, 1 placed.
    int placeCharacters(const std::vector<CharacterData>& chars, float size, float lineSpace, bool imagePath,
                        std::vector<LayoutData>& layout, std::vector<size_t>& charIndex);
    // The start of the content that names it in a log line.
    std::string namedContent() const;
    // Says, once per content, what of it the last layout left out: cutByMax characters past the
    // most the text takes, cutByBox of the taken ones that its box cannot hold.
    void sayCut(size_t cutByMax, size_t cutByBox, size_t taken);
    // Moves each line's layoutRects (or animatedRects) along the line by the alignment rule.
    void alignLines(std::vector<LayoutData>& layout, bool animated) const;
    // Image path: lay out and draw one attempt into image.
    Attempt cache(FontFace* face, TextRaster& image, float size, float characterSpace, float lineSpace,
                  double strokeWidth);
    // Runs attempt(size, space, distance, width) once, or the adaptive search when it applies.
    template <class Fn>
    int runAttempts(Fn&& attempt);

    std::string mFontName;
    std::string mFontFamily;
    std::string mFontStyle;
    std::string mFontFile;
    Metrics mFontMetrics{};
    FontCacheMode mFontCacheMode = kFontCacheNone;
    bool mAdaptive = false;
    bool mAdaptFill = false;
    std::string mContent;
    TextType mTextType = 0;
    uint32_t mCanvasWidth = 0;
    uint32_t mCanvasHeight = 0;
    int32_t mBoxX = 0;
    int32_t mBoxY = 0;
    uint32_t mBoxWidth = 0;
    uint32_t mBoxHeight = 0;
    int32_t mCharacterSpace = 0;
    int32_t mLineSpace = 0;
    bool mStandardLineSpace = true;
    std::unique_ptr<FontFace> mFontFace;
    float mFontSize = 20.0f;
    uint32_t mMaxCount = kNoLimit;
    size_t mCutByMax = 0;  // of the last characters taken, how many the most taken left out
    std::string mName;
    std::string mCutSaidFor;   // the content whose cut was said
    std::string mPastSaidFor;  // the content said to reach past its frame
    uint32_t mFontColor = 0xFFFFFFFFu;
    uint32_t mBackgroundColor = 0x00FFFFFFu;
    bool mApplyFill = true;
    TextDirectionType mTextDirection = 0;
    TextAlignmentType mAlignment = 0;
    float mStrokeWidth = 0.0f;
    uint32_t mStrokeColor = 0xFF000000u;
    TextStrokeStyle mStrokeStyle = 1;
    bool mLayoutAsOldVersion = false;
    bool mAreaText = false;
};

}  // namespace Orrin::Core
