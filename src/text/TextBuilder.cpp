/*
 * Turns a text description into pixels, either one finished picture or an atlas of glyph cells
 * with a layout for animated drawing. Both paths acquire a font face and hand runAttempts a step
 * that shapes the content into cells, places the cells on lines and draws them. A step's result
 * steers the loop: 1 is done, 0 lets adaptive text try again smaller, -1 gives up. Vertical text
 * is laid out in a frame turned by a quarter turn, so x runs along the line in both directions.
 * layoutWithAnim later moves the cells of a layout without drawing anew.
 */
#include "text/TextBuilder.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include <FreeImage.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "foundation/CoreLog.h"
#include "foundation/FileManager.h"
#include "foundation/StringUtil.h"
#include "foundation/math/Color.h"
#include "source/ImageLoader.h"
#include "template/JsonUtil.h"
#include "template/RenderSettings.h"
#include "text/TextRaster.h"
#include "text/TextShaper.h"

namespace Orrin::Core {

namespace {

// How many characters of a text a log line quotes to name it.
constexpr size_t kNamedCharacters = 32;

// Reads the first n elements of an array when each is a 32-bit integer.
bool readInts(const rapidjson::Value& v, size_t n, int* out) {
    if (!v.IsArray() || v.Size() < n) return false;
    // All elements are checked before the first is written, so out keeps its old values on
    // failure. Longer arrays pass and the surplus is ignored.
    for (size_t i = 0; i < n; ++i) {
        if (!JsonUtil::isInt(v[static_cast<rapidjson::SizeType>(i)])) return false;
    }
    for (size_t i = 0; i < n; ++i) out[i] = JsonUtil::intOrZero(v[static_cast<rapidjson::SizeType>(i)]);
    return true;
}

// A "#..." colour string packed as 0xAARRGGBB; false for a nil colour.
bool packColor(const std::string& text, uint32_t& out) {
    const Color c(text);
    if (c.isNil()) return false;
    out = TextBuilder::convertColor(c.a, c.r, c.g, c.b);
    return true;
}

// A picture side from a double; 0 when it is not a usable size.
uint32_t pictureSide(double v) {
    const double c = std::ceil(v);
    // The comparison is written negated so that NaN also ends as 0. A side of 199.2 becomes 200,
    // which keeps the last partly covered column or row.
    if (!(c >= 1.0) || c > static_cast<double>(TextRaster::kMaxSide)) return 0;
    return static_cast<uint32_t>(c);
}

// Holds the number at 32767 instead of letting it wrap negative. Lines beyond that share the
// number, and lineEnd takes them for one line.
int16_t lineNumber(int line) { return static_cast<int16_t>(std::min(line, 32767)); }

// A JSON number as a float, limited to the float range.
float toFloat(const rapidjson::Value& v) {
    if (!v.IsNumber()) return 0.0f;
    return static_cast<float>(std::clamp(v.GetDouble(), -3.0e38, 3.0e38));
}

}  // namespace

// Copies the measures that layout needs later. The outline and the ink box stay in the
// CharacterData, so placeCharacters hands back an index for each entry to find them again.
TextBuilder::LayoutData::LayoutData(const CharacterData& c)
    : advance(c.advance),
      ascent(c.metrics[FontFace::kAscent]),
      descent(c.metrics[FontFace::kDescent]),
      lineGap(c.metrics[FontFace::kLineGap]),
      capHeight(c.metrics[FontFace::kCapHeight]),
      bytes(c.bytes),
      extraSpace(c.extraSpace),
      byteCount(c.byteCount) {}

TextBuilder::ImageDataS::ImageDataS(const uint32_t* source, uint32_t w, uint32_t h, uint32_t pitch, bool isValid)
    : valid(isValid), width(w), height(h), bytesPerRow(pitch) {
    const size_t count = static_cast<size_t>(w) * h;
    if (source != nullptr) {
        pixels.assign(source, source + count);
    } else {
        pixels.assign(count, 0u);
    }
}

TextBuilder::ImageDataS::ImageDataS(std::vector<uint32_t>&& source, uint32_t w, uint32_t h, uint32_t pitch,
                                    bool isValid)
    : valid(isValid), width(w), height(h), bytesPerRow(pitch), pixels(std::move(source)) {
    pixels.resize(static_cast<size_t>(w) * h, 0u);
}

TextBuilder::TextBuilder(FontCacheMode mode) : mFontCacheMode(mode) {}

TextBuilder::TextBuilder(const std::string& content, FontCacheMode mode) : mFontCacheMode(mode), mContent(content) {}

TextBuilder::TextBuilder(const TextBuilder& o)
    : mFontCacheMode(o.mFontCacheMode),
      mAdaptive(o.mAdaptive),
      mTextType(o.mTextType),
      mCanvasWidth(o.mCanvasWidth),
      mCanvasHeight(o.mCanvasHeight),
      mBoxX(o.mBoxX),
      mBoxY(o.mBoxY),
      mBoxWidth(o.mBoxWidth),
      mBoxHeight(o.mBoxHeight),
      mCharacterSpace(o.mCharacterSpace),
      mLineSpace(o.mLineSpace),
      mStandardLineSpace(o.mStandardLineSpace),
      mFontSize(o.mFontSize),
      mFontColor(o.mFontColor),
      mBackgroundColor(o.mBackgroundColor),
      mApplyFill(o.mApplyFill),
      mTextDirection(o.mTextDirection),
      mAlignment(o.mAlignment),
      mStrokeWidth(o.mStrokeWidth),
      mStrokeColor(o.mStrokeColor),
      mStrokeStyle(o.mStrokeStyle),
      mLayoutAsOldVersion(o.mLayoutAsOldVersion) {}

TextBuilder::~TextBuilder() = default;

// Scales each channel from 0..1 to a byte and packs them with alpha on top: (1, 0.5, 0, 0) gives
// 127.5 for red, cut to 127, and so 0xFF7F0000.
uint32_t TextBuilder::convertColor(float a, float r, float g, float b) {
    auto byte = [](float v) {
        const float x = v * 255.0f;
        // Truncation toward zero; values outside a byte are kept to the byte's range.
        if (!(x > 0.0f)) return 0u;
        if (x >= 255.0f) return 255u;
        return static_cast<uint32_t>(x);
    };
    return (byte(a) << 24) | (byte(r) << 16) | (byte(g) << 8) | byte(b);
}

// Counts code points by skipping continuation bytes, and stops at a zero byte because
// takeCharacters also ends the content there. Line breaks count here, unlike in the limit on the
// number of characters.
size_t TextBuilder::characterSize(const std::string& text) {
    size_t count = 0;
    for (const char ch : text) {
        if (ch == '\0') break;
        if ((static_cast<uint8_t>(ch) & 0xC0) != 0x80) ++count;
    }
    return count;
}

void TextBuilder::setTextBox(int32_t x, int32_t y, uint32_t width, uint32_t height) {
    mBoxX = x;
    mBoxY = y;
    mBoxWidth = width;
    mBoxHeight = height;
}

// An explicit distance turns the standard one off, while setAdaptive sets that switch to match its
// argument, so the later of the two calls decides. The same holds for the order of "line_height"
// and "adapt" in a description.
void TextBuilder::setLineSpace(int32_t space) {
    mLineSpace = space;
    mStandardLineSpace = false;
}

void TextBuilder::setAdaptive(bool adapt, bool adaptFill) {
    mAdaptive = adapt;
    mAdaptFill = adaptFill;
    mStandardLineSpace = adapt;
}

bool TextBuilder::setFontFromFile(const std::string& path, const std::string& family, const std::string& style) {
    // A new family or style drops the PostScript name, which could otherwise still pick another
    // face. Empty strings leave the names as they are.
    if (!family.empty()) {
        mFontFamily = family;
        mFontName.clear();
    }
    if (!style.empty()) {
        mFontStyle = style;
        mFontName.clear();
    }
    // Only this mode opens the file here and can report failure. Otherwise the path is just noted
    // and true returned, and a bad file shows up when acquireFace loads it.
    if (mFontCacheMode == kFontCacheNow) {
        mFontFace.reset();
        mFontFace = loadFontFaceFromFile(path, mFontName, mFontFamily, mFontStyle);
        if (mFontFace != nullptr) mFontFile = path;
        return mFontFace != nullptr;
    }
    mFontFile = path;
    return true;
}

std::unique_ptr<FontFace> TextBuilder::loadFontFaceFromFile(const std::string& path, const std::string& postScriptName,
                                                            const std::string& family, const std::string& style) {
    WYLogDebug("TextBuilder: load a font : %s", path.c_str());
    char* bytes = nullptr;
    size_t length = 0;
    if (!FileManager::readFile(path, bytes, length)) {
        WYLogError("TextBuilder: Failed to load a font (err=%u)", static_cast<unsigned>(FT_Err_Cannot_Open_Resource));
        return nullptr;
    }
    // One shared vector is handed to every face opened below. The block from readFile is this
    // method's to release, with free and not delete.
    auto data = std::make_shared<std::vector<uint8_t>>(reinterpret_cast<uint8_t*>(bytes),
                                                       reinterpret_cast<uint8_t*>(bytes) + length);
    std::free(bytes);
    long count = 0;
    int error = 0;
    if (!FontFace::countFaces(data, count, error)) {
        WYLogError("TextBuilder: Failed to load a font (err=%u)", static_cast<unsigned>(error));
        return nullptr;
    }
    std::unique_ptr<FontFace> firstUsable;
    for (long i = 0; i < count; ++i) {
        std::unique_ptr<FontFace> face = FontFace::open(data, i, error);
        if (face == nullptr) {
            WYLogError("TextBuilder: Failed to load a font-face (err=%u)", static_cast<unsigned>(error));
            continue;
        }
        // The first match in file order wins: the PostScript name, or the family with the style,
        // where an empty style fits any. An empty family accepts the first face that opens.
        // Without a match the first face that opened is used, so a wrong name still gives text.
        const bool take = (!postScriptName.empty() && postScriptName == face->postScriptName()) || family.empty() ||
                          (family == face->familyName() && (style.empty() || style == face->styleName()));
        if (take) return face;
        if (firstUsable == nullptr) firstUsable = std::move(face);
    }
    return firstUsable;
}

void TextBuilder::loadFromJson(const rapidjson::Value& d) {
    if (!d.IsObject()) return;
    int type = 3;
    // Read ahead of the loop because the meaning of the box keys depends on it and members come in
    // any order. The default 3 has to agree with the one in drawImage.
    JsonUtil::getInt(d, "type", type);
    const bool hasEditSize = d.HasMember("editSize");
    for (auto it = d.MemberBegin(); it != d.MemberEnd(); ++it) {
        const std::string key(it->name.GetString(), it->name.GetStringLength());
        const rapidjson::Value& v = it->value;
        int box[4] = {0, 0, 0, 0};
        if (key == "default") {
            if (v.IsString()) mContent.assign(v.GetString(), v.GetStringLength());
        } else if (key == "max") {
            if (JsonUtil::isInt(v)) mMaxCount = static_cast<uint32_t>(JsonUtil::intOrZero(v));
        } else if (key == "size") {
            if (JsonUtil::isInt(v)) mFontSize = static_cast<float>(JsonUtil::intOrZero(v));
        } else if (key == "line_height") {
            if (JsonUtil::isInt(v)) setLineSpace(JsonUtil::intOrZero(v));
        } else if (key == "character_space") {
            if (JsonUtil::isInt(v)) mCharacterSpace = JsonUtil::intOrZero(v);
        } else if (key == "font") {
            if (v.IsString()) mFontName.assign(v.GetString(), v.GetStringLength());
        } else if (key == "font_family") {
            if (v.IsString()) mFontFamily.assign(v.GetString(), v.GetStringLength());
        } else if (key == "font_style") {
            if (v.IsString()) mFontStyle.assign(v.GetString(), v.GetStringLength());
        } else if (key == "font_file") {
            if (v.IsString()) mFontFile.assign(v.GetString(), v.GetStringLength());
        } else if (key == "apply_fill") {
            if (v.IsBool()) mApplyFill = v.GetBool();
        } else if (key == "fill") {
            if (v.IsString()) packColor(std::string(v.GetString(), v.GetStringLength()), mFontColor);
        } else if (key == "stroke") {
            if (v.IsString()) packColor(std::string(v.GetString(), v.GetStringLength()), mStrokeColor);
        } else if (key == "width") {
            if (v.IsNumber()) {
                // The float is compared, so 0.1 (whose float lies just above the double) is kept.
                const float width = toFloat(v);
                mStrokeWidth = static_cast<double>(width) > 0.1 ? width : 0.0f;
            }
        } else if (key == "strokeOverFill") {
            if (v.IsBool()) mStrokeStyle = v.GetBool() ? 0 : 1;
        } else if (key == "align") {
            if (JsonUtil::isInt(v)) mAlignment = static_cast<uint32_t>(JsonUtil::intOrZero(v));
        } else if (key == "direction") {
            if (JsonUtil::isInt(v)) mTextDirection = static_cast<uint32_t>(JsonUtil::intOrZero(v));
        } else if (key == "editSize" || key == "bound") {
            // Type 3 takes four numbers: x, y, width and height. Type 2 takes just a width and a
            // height from "editSize" and keeps the box position. With both keys present in type 3,
            // the later valid one wins.
            if (type == 3 && readInts(v, 4, box)) {
                setTextBox(box[0], box[1], static_cast<uint32_t>(box[2]), static_cast<uint32_t>(box[3]));
                mAreaText = false;
            } else if (type == 2 && key == "editSize" && readInts(v, 2, box)) {
                mBoxWidth = static_cast<uint32_t>(box[0]);
                mBoxHeight = static_cast<uint32_t>(box[1]);
                mAreaText = false;
            }
        } else if (key == "area") {
            // Area text keeps a box that already has a size and only otherwise takes the one given
            // here.
            if (type == 2 && !hasEditSize && readInts(v, 4, box)) {
                mAreaText = true;
                if (mBoxWidth == 0 || mBoxHeight == 0) {
                    setTextBox(box[0], box[1], static_cast<uint32_t>(box[2]), static_cast<uint32_t>(box[3]));
                }
            }
        } else if (key == "box_text") {
            if (JsonUtil::isInt(v)) {
                mTextType = static_cast<uint32_t>(JsonUtil::intOrZero(v));
            } else if (v.IsBool()) {
                mTextType = v.GetBool() ? 1 : 0;
            }
        } else if (key == "adapt") {
            if (v.IsBool()) setAdaptive(v.GetBool(), false);
        }
    }
}

// Returns the held face or loads one, and null when the file gives none. Without caching the new
// face goes to temporary, so the caller has to keep that pointer alive until the last glyph is
// drawn.
FontFace* TextBuilder::acquireFace(std::unique_ptr<FontFace>& temporary) {
    if (mFontFace != nullptr) return mFontFace.get();
    std::unique_ptr<FontFace> face = loadFontFaceFromFile(mFontFile, mFontName, mFontFamily, mFontStyle);
    if (face == nullptr) return nullptr;
    if (mFontCacheMode == kFontCacheNone) {
        temporary = std::move(face);
        return temporary.get();
    }
    mFontFace = std::move(face);
    return mFontFace.get();
}

// A box at (10, 20) that is 200 wide starts at (20, -210) in the layout frame of vertical text.
void TextBuilder::boxOrigin(double& ox, double& oy) const {
    if (mTextDirection == 1) {
        // The box's top-right corner turned by -90 degrees into the layout frame.
        ox = static_cast<double>(mBoxY);
        oy = -(static_cast<double>(mBoxX) + mBoxWidth);
    } else {
        ox = mBoxX;
        oy = mBoxY;
    }
}

float TextBuilder::lineDistance(float size, float lineSpace) const {
    return mStandardLineSpace ? size * 1.2f : lineSpace;
}

// Shapes the content into cells at this size: it measures how many bytes the limits allow, defines
// how one cell is built, then walks the paragraphs. It leaves the metrics and mCutByMax in members
// that placeCharacters reads, so it has to run first. Returns -1 when no cell results, else 1.
int TextBuilder::takeCharacters(FontFace* face, float size, float characterSpace, std::vector<CharacterData>& chars) {
    chars.clear();
    mFontMetrics = face->metrics(size);
    const Metrics& m = mFontMetrics;
    const double ascent = m[FontFace::kAscent];
    const double below = m[FontFace::kBoxYMax];
    // Character space is in thousandths of the size: 50 at size 40 adds 2 pixels.
    const double extra = static_cast<double>(size) * characterSpace / 1000.0;
    const bool vertical = mTextDirection == 1;
    const char* text = mContent.c_str();
    const size_t length = std::strlen(text);  // the content ends at its first zero byte

    // How much of the content is taken: maxCount characters (line breaks not counted), at most
    // kMaxCharacters in all.
    size_t taken = 0;
    mCutByMax = 0;
    {
        uint64_t counted = 0;
        size_t characters = 0;
        for (size_t i = 0; i < length; ++i) {
            const uint8_t lead = static_cast<uint8_t>(text[i]);
            if ((lead & 0xC0) == 0x80) continue;
            const bool lineBreak = lead == '\n' || lead == '\r';
            // With a maximum of 3, "ab", a line break and "cd" are taken up to and including "c";
            // "d" is left out and mCutByMax becomes 1.
            if (!lineBreak && ++counted > mMaxCount) {
                // The rest is left out; only counted, for the line that says so.
                for (size_t k = i; k < length; ++k) {
                    const uint8_t rest = static_cast<uint8_t>(text[k]);
                    if ((rest & 0xC0) != 0x80 && rest != '\n' && rest != '\r') ++mCutByMax;
                }
                break;
            }
            // This ceiling does count line breaks, so it also bounds the work for a text of
            // nothing but breaks.
            if (characters >= kMaxCharacters) {
                WYLogWarn("TextBuilder: the text has more than %u characters; only the first %u are drawn",
                          kMaxCharacters, kMaxCharacters);
                break;
            }
            ++characters;
            size_t count = 1;
            TextShaper::decode(text, length, i, count);
            taken = i + count;
        }
    }

    std::vector<FontFace::Glyph> glyphs;
    // One cell from shaped glyphs of f; alone: measured as a character shaped on its own always was.
    auto add = [&](const char* bytes, size_t count, const FontFace& f, const std::vector<FontFace::Glyph>& shaped,
                   bool alone, uint8_t level) {
        CharacterData c;
        c.bytes = bytes;
        c.byteCount = static_cast<uint8_t>(std::min<size_t>(count, 255));
        c.extraSpace = extra;
        c.metrics = m;
        c.level = level;
        // The scale comes from the cluster's own face, since another face may have other units per
        // em, while the metrics are the main face's so that lines keep one height.
        const double scale = static_cast<double>(size) / f.unitsPerEm();
        const double firstAdvance = shaped.empty() ? 0.0 : shaped.front().xAdvance * scale;
        double pen = 0.0;
        for (const FontFace::Glyph& g : shaped) {
            // Font offsets grow upward and the picture's y grows downward, hence the sign.
            f.appendGlyphPath(g.id, scale, pen + g.xOffset * scale, -g.yOffset * scale, c.outline);
            pen += g.xAdvance * scale;
        }
        TextPath::Box b;
        c.outline.boundingBox(b);
        // Also taken in vertical text by single-byte characters shaped alone: they stay unturned
        // here and so lie on their side in the final column.
        if (!vertical || (alone && count == 1)) {
            // Ink left of the pen pushes the outline right, and ink above the ascent pushes the
            // baseline down, so no ink is left at negative coordinates. With ascent 30, ink
            // starting at (-3, -34) gives dx 3 and dy 34.
            const double dx = std::max(0.0, -b.x0);
            const double dy = std::max(ascent, -b.y0);
            c.outline.translate(dx, dy);
            TextPath::Box ink;
            c.outline.boundingBox(ink);
            if (alone) {
                c.advance.width = std::max(ink.x1, firstAdvance);
            } else {
                // The ink may reach past the pen on either side (joining strokes, matras): the cell
                // holds all of it, the pen keeps the shaped spacing.
                c.advance.width = std::max(ink.x1, pen + dx);
                c.penShift = dx;
                c.penWidth = pen;
            }
            c.advance.depth = ascent + below;
        } else {
            // Upright in the final picture: turned against the quarter turn the picture gets.
            c.advance.width = ascent + below;
            c.advance.depth = std::max({b.x1, b.x1 - b.x0, alone ? firstAdvance : pen});
            TextPath::Matrix turn;
            turn.a = 0.0;
            turn.b = 1.0;
            turn.c = -1.0;
            turn.d = 0.0;
            turn.tx = ascent;
            turn.ty = c.advance.depth;
            c.outline.transform(turn);
        }
        c.outline.boundingBox(c.inkBox);
        chars.push_back(std::move(c));
    };
    // Paragraphs are shaped whole; each line break is a character of its own.
    size_t begin = 0;
    while (begin < taken) {
        size_t end = begin;
        while (end < taken && text[end] != '\n' && text[end] != '\r') ++end;
        for (const TextShaper::Cluster& cluster : TextShaper::shapeParagraph(text + begin, end - begin, *face)) {
            add(text + begin + cluster.begin, cluster.end - cluster.begin, *cluster.face, cluster.glyphs, cluster.alone,
                cluster.level);
        }
        // A carriage return also ends a paragraph and gets a cell, but placeCharacters starts a
        // new line at '\n' alone.
        if (end < taken) {
            face->shape(text + end, 1, glyphs);
            add(text + end, 1, *face, glyphs, true, 0);
        }
        begin = end + 1;
    }
    return chars.empty() ? -1 : 1;
}

// Copies whole characters, since continuation bytes are added without counting; the 33rd start
// byte turns into an ellipsis.
std::string TextBuilder::namedContent() const {
    std::string start;
    size_t characters = 0;
    for (size_t i = 0; i < mContent.size() && characters <= kNamedCharacters; ++i) {
        if ((static_cast<uint8_t>(mContent[i]) & 0xC0) != 0x80 && ++characters > kNamedCharacters) {
            start += "\xE2\x80\xA6";  // an ellipsis for the rest
            break;
        }
        start += mContent[i];
    }
    return start;
}

void TextBuilder::sayCut(size_t cutByMax, size_t cutByBox, size_t taken) {
    // Said once per content (a text is laid out again as it is drawn again), with the text's start
    // and its slot to name it: the user may want to shorten it.
    if ((cutByMax == 0 && cutByBox == 0) || mCutSaidFor == mContent) return;
    mCutSaidFor = mContent;
    const std::string who = mName.empty() ? std::string("TextBuilder") : mName;
    const std::string start = namedContent();
    if (cutByMax > 0) {
        WYLogWarn("%s: the text \"%s\" is longer than the %u characters it takes: its last %zu characters are cut",
                  who.c_str(), start.c_str(), mMaxCount, cutByMax);
    }
    if (cutByBox > 0) {
        WYLogWarn("%s: the text \"%s\" does not fit its box: %zu of its %zu characters are cut", who.c_str(),
                  start.c_str(), cutByBox, taken);
    }
}

void TextBuilder::sayPastFrame(double x0, double y0, double x1, double y1, int width, int height) {
    if (mPastSaidFor == mContent) return;
    mPastSaidFor = mContent;
    WYLogWarn("%s: the text \"%s\" reaches past the %d x %d frame: it is drawn from (%.0f, %.0f) to (%.0f, %.0f)",
              (mName.empty() ? std::string("TextBuilder") : mName).c_str(), namedContent().c_str(), width, height, x0,
              y0, x1, y1);
}

// Walks a pen over the cells and writes one layout entry per placed cell, with charIndex giving
// its place in chars; '\n' gets none. Returns 1 when something was placed, 0 when adaptive text
// ran out of room and can be tried smaller, and -1 for a box without size or when nothing was
// placed. Lines come out start-aligned; alignLines moves them later.
int TextBuilder::placeCharacters(const std::vector<CharacterData>& chars, float size, float lineSpace, bool imagePath,
                                 std::vector<LayoutData>& layout, std::vector<size_t>& charIndex) {
    layout.clear();
    charIndex.clear();
    layout.reserve(chars.size());
    charIndex.reserve(chars.size());
    const Metrics& m = mFontMetrics;
    const double ascent = m[FontFace::kAscent];
    const double descent = m[FontFace::kDescent];
    const double vExtent = static_cast<double>(m[FontFace::kVAscent]) - m[FontFace::kVDescent];
    const bool vertical = mTextDirection == 1;
    const double distance = lineDistance(size, lineSpace);
    const bool boxText = mTextType != 0;

    auto isBreak = [](const CharacterData& c) { return c.byteCount == 1 && c.bytes[0] == '\n'; };
    auto multiByteVertical = [&](const CharacterData& c) { return vertical && c.byteCount > 1; };
    // The way from the pen's y to the top of the cell. Horizontal text has its baseline at the
    // pen, so the cell starts one ascent above it. Vertical text without a box is centred on the
    // pen instead, by half its extent.
    auto cellOffset = [&](const CharacterData& c) {
        if (boxText) return multiByteVertical(c) ? -0.8 * size : -ascent;
        if (!vertical) return -ascent;
        if (c.byteCount == 1) return -(ascent + descent) * 0.5;
        const double h = m[FontFace::kVAscent] > 0.1f ? vExtent : c.advance.depth;
        return -h * 0.5;
    };
    // How far the pen moves on, which can differ from the cell width: a shaped cluster uses its
    // pen width so that overhanging ink does not spread the spacing. Vertical multi-byte
    // characters advance by the vertical extent, or by ascent plus descent when that extent is
    // below 1.
    auto penAdvance = [&](const CharacterData& c) {
        if (multiByteVertical(c)) return (vExtent >= 1.0 ? vExtent : ascent + descent) + c.extraSpace;
        return (c.penWidth >= 0.0 ? c.penWidth : c.advance.width) + c.extraSpace;
    };
    int line = 0;
    auto place = [&](size_t index, double x, double y) {
        const CharacterData& c = chars[index];
        LayoutData d(c);
        // The shift is taken off again so that the glyph's origin, not the edge of its overhanging
        // ink, lands on the pen.
        d.layoutRect = Rect(static_cast<float>(x - c.penShift), static_cast<float>(y + cellOffset(c)),
                            static_cast<float>(c.advance.width), static_cast<float>(c.advance.depth));
        d.line = lineNumber(line);
        if (boxText || !imagePath) {
            d.glyphRect =
                Rect(static_cast<float>(c.inkBox.x0), static_cast<float>(c.inkBox.y0),
                     static_cast<float>(c.inkBox.x1 - c.inkBox.x0), static_cast<float>(c.inkBox.y1 - c.inkBox.y0));
        }
        layout.push_back(d);
        charIndex.push_back(index);
    };
    bool overflow = false;
    if (!boxText) {
        const double lengthLimit = mCanvasWidth != 0 ? (vertical ? mCanvasHeight : mCanvasWidth) : 2147483647.0;
        const double depthLimit = mCanvasHeight != 0 ? (vertical ? mCanvasWidth : mCanvasHeight) : 2147483647.0;
        double x = 0.0, y = 0.0;
        for (size_t i = 0; i < chars.size() && !overflow; ++i) {
            const CharacterData& c = chars[i];
            const bool lineBreak = isBreak(c);
            // A character wider than the whole limit still gets placed, at the start of a new
            // line, since the width is not tested again after the wrap.
            if (lineBreak || lengthLimit < x + c.advance.width) {
                ++line;
                x = 0.0;
                y += distance;
                if (depthLimit < y + ascent) {
                    overflow = true;
                    break;
                }
                if (lineBreak) continue;
            }
            place(i, x, y);
            x += penAdvance(c);
        }
    } else {
        if (mBoxWidth == 0 || mBoxHeight == 0) {
            WYLogWarn("TextBuilder(gpu): Box size is zero");
            return -1;
        }
        const double boxLength = vertical ? mBoxHeight : mBoxWidth;
        const double boxDepth = vertical ? mBoxWidth : mBoxHeight;
        double ox = 0.0, oy = 0.0;
        boxOrigin(ox, oy);
        // The first baseline lies 0.7 of the size into the box: size 40 in a box at y 10 starts at
        // 38.
        double x = ox, y = oy + 0.7 * size;
        bool firstOfLine = true;
        for (size_t i = 0; i < chars.size(); ++i) {
            const CharacterData& c = chars[i];
            // A line opened by a break is tested only once a further character arrives, so a
            // trailing break does not count as overflow.
            if (firstOfLine && oy + boxDepth < y) {
                overflow = true;
                break;
            }
            if (isBreak(c)) {
                ++line;
                x = ox;
                y += distance;
                firstOfLine = true;
                continue;
            }
            firstOfLine = false;
            const double placing = multiByteVertical(c) ? ascent : c.advance.width;
            if (ox + boxLength < x + placing) {
                ++line;
                x = ox;
                y += distance;
                if (oy + boxDepth < y) {
                    overflow = true;
                    break;
                }
            }
            place(i, x, y);
            x += penAdvance(c);
        }
    }
    // Leaves before sayCut, so an attempt that may be repeated smaller reports no cut.
    if (overflow && mAdaptive) return 0;
    size_t taken = 0;
    for (const CharacterData& c : chars) taken += isBreak(c) ? 0 : 1;
    // Breaks have no layout entry and are not counted, so the difference is the number of
    // characters that found no room.
    sayCut(mCutByMax, overflow ? taken - std::min(taken, layout.size()) : 0, taken);
    // Lines with right-to-left characters show them in visual order: the same pen walk along the
    // line, in that order.
    size_t begin = 0;
    while (begin < layout.size()) {
        const size_t end = lineEnd(layout, begin);
        std::vector<uint8_t> levels;
        for (size_t i = begin; i < end; ++i) levels.push_back(chars[charIndex[i]].level);
        if (std::any_of(levels.begin(), levels.end(), [](uint8_t l) { return (l & 1) != 0; })) {
            const std::vector<size_t> order = TextShaper::visualOrder(levels);
            const CharacterData& first = chars[charIndex[begin]];
            // Undoing the shift gives the pen's start of the line, from which the cells are walked
            // again in visual order.
            double x = layout[begin].layoutRect.x + first.penShift;
            std::vector<LayoutData> lineLayout;
            std::vector<size_t> lineIndex;
            for (size_t k : order) {
                LayoutData d = layout[begin + k];
                const CharacterData& c = chars[charIndex[begin + k]];
                d.layoutRect.x = static_cast<float>(x - c.penShift);
                x += penAdvance(c);
                lineLayout.push_back(d);
                // The index moves with its entry, otherwise an outline would be drawn in another
                // character's cell.
                lineIndex.push_back(charIndex[begin + k]);
            }
            std::copy(lineLayout.begin(), lineLayout.end(), layout.begin() + static_cast<ptrdiff_t>(begin));
            std::copy(lineIndex.begin(), lineIndex.end(), charIndex.begin() + static_cast<ptrdiff_t>(begin));
        }
        begin = end;
    }
    return layout.empty() ? -1 : 1;
}

// Relies on the entries of a line being adjacent, which placement and reordering both keep. begin
// has to be a valid index.
size_t TextBuilder::lineEnd(const std::vector<LayoutData>& layout, size_t begin) {
    size_t end = begin + 1;
    while (end < layout.size() && layout[end].line == layout[begin].line) ++end;
    return end;
}

// Shifts whole lines by alignment: 1 to the end, 2 to the middle, other values not at all. In a
// box 300 long, a line of 180 has 120 of room and moves by 120 or 60. Without a box the line hangs
// on its origin, so the same line moves by -180 or -90.
void TextBuilder::alignLines(std::vector<LayoutData>& layout, bool animated) const {
    Rect LayoutData::*field = animated ? &LayoutData::animatedRect : &LayoutData::layoutRect;
    const bool vertical = mTextDirection == 1;
    const double boxLength = vertical ? mBoxHeight : mBoxWidth;
    size_t begin = 0;
    while (begin < layout.size()) {
        const size_t end = lineEnd(layout, begin);
        double x0 = (layout[begin].*field).x, x1 = (layout[begin].*field).getRight();
        for (size_t i = begin + 1; i < end; ++i) {
            x0 = std::min(x0, static_cast<double>((layout[i].*field).x));
            x1 = std::max(x1, static_cast<double>((layout[i].*field).getRight()));
        }
        const LayoutData& last = layout[end - 1];
        if (vertical && last.byteCount > 1) {
            // Takes off what the last cell has beyond ascent plus descent, so that this surplus is
            // not counted as line length.
            x1 -= std::max(0.0, last.advance.width - (static_cast<double>(last.ascent) + last.descent));
        }
        double shift = 0.0;
        if (mAlignment == 1 || mAlignment == 2) {
            const double room = mTextType == 0 ? x0 - x1 : boxLength - (x1 - x0);
            shift = mAlignment == 1 ? room : room * 0.5;
        }
        if (shift != 0.0) {
            for (size_t i = begin; i < end; ++i) (layout[i].*field).x += static_cast<float>(shift);
        }
        begin = end;
    }
}

// One attempt at the whole picture for a given size. A result of 0 asks runAttempts for a smaller
// size, other results end the search, and only 1 leaves a finished drawing in image.
TextBuilder::Attempt TextBuilder::cache(FontFace* face, TextRaster& image, float size, float characterSpace,
                                        float lineSpace, double strokeWidth) {
    Attempt attempt;
    if (mContent.empty() || !(size > 0.0f)) return attempt;
    std::vector<CharacterData> chars;
    if (takeCharacters(face, size, characterSpace, chars) < 0) {
        WYLogDebug("TextBuilder(gpu): No available character");
        return attempt;
    }
    std::vector<LayoutData> layout;
    std::vector<size_t> index;
    attempt.result = placeCharacters(chars, size, lineSpace, true, layout, index);
    if (attempt.result != 1) return attempt;
    alignLines(layout, false);

    // Two unions are kept: the cells decide the size of a fitted picture, the ink decides whether
    // text in the old layout overflows its box.
    Rect text = layout.front().layoutRect;
    Rect ink(layout.front().layoutRect.x + layout.front().glyphRect.x,
             layout.front().layoutRect.y + layout.front().glyphRect.y, layout.front().glyphRect.width,
             layout.front().glyphRect.height);
    for (const LayoutData& d : layout) {
        text = text.unite(d.layoutRect);
        ink = ink.unite(Rect(d.layoutRect.x + d.glyphRect.x, d.layoutRect.y + d.glyphRect.y, d.glyphRect.width,
                             d.glyphRect.height));
    }

    const double s = strokeWidth;
    const bool vertical = mTextDirection == 1;
    double w = 0.0, h = 0.0;
    if (!mLayoutAsOldVersion) {
        // The picture is turned for vertical text, so width and height trade places. A horizontal
        // text of 200 x 50 with a stroke of 3 needs 206 x 56.
        w = vertical ? text.height + 2 * s : text.width + 2 * s;
        h = vertical ? text.width + 2 * s : text.height + 2 * s;
    } else if (!mAreaText) {
        w = mBoxWidth + 2 * s;
        h = mBoxHeight + 2 * s;
    } else {
        // Area text keeps its distance from the canvas corner inside the picture: x 10, width 200
        // and stroke 3 give 213.
        w = std::max(mBoxX, 0) + static_cast<double>(mBoxWidth) + s;
        h = std::max(mBoxY, 0) + static_cast<double>(mBoxHeight) + s;
    }
    const uint32_t width = pictureSide(w);
    const uint32_t height = pictureSide(h);
    if (width == 0 || height == 0 || !image.create(width, height)) {
        WYLogError("TextBuilder: cannot make a picture of %.0f x %.0f pixels", w, h);
        attempt.result = -1;
        return attempt;
    }

    // A fill of 0 is fully transparent, so without a fill just the stroke shows.
    image.setFillColor(mApplyFill ? mFontColor : 0u);
    if (s > 0.0) {
        image.setStrokeColor(mStrokeColor);
        image.setStrokeWidth(s);
    }
    size_t drawCount = layout.size();
    if (!mLayoutAsOldVersion) {
        if (vertical) {
            attempt.offset = Vec2(static_cast<float>(width + text.y - s), static_cast<float>(s - text.x));
            // The transforms reach the outlines in reverse order of these calls: the text is moved
            // to the origin, then turned, then brought back into view by the width.
            image.translate(width, 0.0);
            image.rotate90();
        } else {
            // The offset is where the layout origin lands in the picture. Right-aligned text from
            // -100 to 0 with a stroke of 3 has its origin at x 103.
            attempt.offset = Vec2(static_cast<float>(s - text.x), static_cast<float>(s - text.y));
        }
        attempt.hasOffset = true;
        image.translate(s - text.x, s - text.y);
    } else {
        double ox = 0.0, oy = 0.0;
        boxOrigin(ox, oy);
        const double boxDepth = vertical ? mBoxWidth : mBoxHeight;
        if (vertical) image.rotate90();
        // Beyond the stroke margin, the drawing moves only when ink begins before the box, and by
        // just that amount, so other text keeps its place relative to the box.
        image.translate(s - std::min(0.0, ink.x - ox), s - std::min(0.0, ink.y - oy));
        // Placement tested the baselines; this tests the ink, so descenders of the last line can
        // still fall below the box.
        if (ink.getBottom() > oy + boxDepth) {
            if (mAdaptive) {
                attempt.result = 0;
                return attempt;
            }
            // Too long: the last line is left out unless it is the only one.
            const int16_t lastLine = layout.back().line;
            if (lastLine != layout.front().line) {
                while (drawCount > 0 && layout[drawCount - 1].line == lastLine) --drawCount;
            }
        }
    }
    for (size_t i = 0; i < drawCount; ++i) {
        const TextPath& outline = chars[index[i]].outline;
        image.save();
        image.translate(layout[i].layoutRect.x, layout[i].layoutRect.y);
        // Style 1 paints the stroke first and the fill covers its inner half; otherwise the stroke
        // lies on top.
        if (s > 0.0 && mStrokeStyle == 1) {
            image.strokePath(outline);
            image.fillPath(outline);
        } else if (s > 0.0) {
            image.fillPath(outline);
            image.strokePath(outline);
        } else {
            image.fillPath(outline);
        }
        image.restore();
    }
    attempt.result = 1;
    return attempt;
}

// Calls attempt until it returns something other than 0. Just adaptive box text is tried again,
// and size, spacing, line distance and stroke shrink by one factor so that the proportions hold.
// From size 50 the steps give 45, then 40.5; from 8 the step is one pixel and gives 7. Once the
// size is 1 or below it gives up with 0.
template <class Fn>
int TextBuilder::runAttempts(Fn&& attempt) {
    float size = mFontSize;
    float space = static_cast<float>(mCharacterSpace);
    float distance = static_cast<float>(mLineSpace);
    float width = mStrokeWidth;
    if (!(mAdaptive && mTextType == 1)) return attempt(size, space, distance, width);
    const bool vertical = mTextDirection == 1;
    const float boxSize = static_cast<float>(vertical ? mBoxWidth : mBoxHeight);
    // The search starts no higher than the depth of the box across its lines; with filling it
    // starts there even when the font size is smaller.
    size = mAdaptFill ? boxSize : std::min(size, boxSize);
    for (;;) {
        const int result = attempt(size, space, distance, width);
        if (result != 0) return result;
        // Every step shrinks by at least 10 % or one pixel, so the search ends.
        const float step = std::max(size * 0.1f, 1.0f);
        const float f = (size - step) / size;
        size *= f;
        space *= f;
        distance *= f;
        width *= f;
        if (!(size > 1.0f)) return 0;
    }
}

void TextBuilder::drawBlank(TextRaster& image) {
    const uint32_t width = mBoxWidth != 0 ? mBoxWidth : (mCanvasWidth != 0 ? mCanvasWidth : 50);
    const uint32_t height = mBoxHeight != 0 ? mBoxHeight : (mCanvasHeight != 0 ? mCanvasHeight : 50);
    if (!image.create(width, height)) {
        WYLogError("TextBuilder: cannot make a blank picture of %u x %u pixels", width, height);
        return;
    }
    image.fillAll(mBackgroundColor);
}

// Returns a picture that the caller owns and has to delete. When the attempts fail it is blank in
// the background colour with a default offset; null means that no face or no raster could be had.
TextBuilder::ImageDataS* TextBuilder::drawToData(Vec2* offset, bool keepPremultiplied) {
    std::unique_ptr<FontFace> temporary;
    FontFace* face = acquireFace(temporary);
    if (face == nullptr) return nullptr;
    TextRaster image;
    Attempt last;
    const int result = runAttempts([&](float size, float space, float distance, float width) {
        last = cache(face, image, size, space, distance, width);
        return last.result;
    });
    if (result != 1) drawBlank(image);
    temporary.reset();
    if (offset != nullptr) *offset = (result == 1 && last.hasOffset) ? last.offset : Vec2();
    if (!image.valid()) return nullptr;
    if (result == 1 && !keepPremultiplied) image.unpremultiply();
    const uint32_t width = image.width(), height = image.height();
    return new ImageDataS(image.release(), width, height, width * 4, true);
}

// Makes the atlas and the layout for animated text. The caller owns the result, and the layout
// belongs to the attempt that succeeded, at its possibly reduced size.
TextBuilder::ImageDataS* TextBuilder::cacheTextureAndLayout(std::vector<LayoutData>& layout, bool alignCells) {
    if (mContent.empty()) return nullptr;  // nothing to draw is no fault
    if (mFontSize < 0.0f || std::fabs(mFontSize) < 1e-6f) {
        WYLogWarn("text:%s font_size:%f", mContent.c_str(), static_cast<double>(mFontSize));
        return nullptr;
    }
    std::unique_ptr<FontFace> temporary;
    FontFace* face = acquireFace(temporary);
    if (face == nullptr) return nullptr;
    std::unique_ptr<ImageDataS> atlas;
    const int result = runAttempts([&](float size, float space, float distance, float width) {
        ImageDataS* made = nullptr;
        const int r = cacheTextureAndLayout(face, &made, layout, size, space, distance, width, alignCells);
        // Takes hold of the atlas at once, so one from an attempt that does not count is freed.
        std::unique_ptr<ImageDataS> owned(made);
        if (r == 1) atlas = std::move(owned);
        return r;
    });
    return result == 1 ? atlas.release() : nullptr;
}

// One atlas attempt: shape, place, pack the cells row by row, then draw. The layout keeps its
// lines start-aligned, because layoutWithAnim aligns the moved cells.
int TextBuilder::cacheTextureAndLayout(FontFace* face, ImageDataS** out, std::vector<LayoutData>& layout,
                                       float fontSize, float characterSpace, float lineSpace, double strokeWidth,
                                       bool alignCells) {
    layout.clear();
    if (out != nullptr) *out = nullptr;
    if (face == nullptr || mContent.empty() || !(fontSize > 0.0f)) return -1;
    std::vector<CharacterData> chars;
    if (takeCharacters(face, fontSize, characterSpace, chars) < 0) {
        WYLogWarn("TextBuilder(gpu): No available character");
        return -1;
    }
    std::vector<size_t> index;
    const int placed = placeCharacters(chars, fontSize, lineSpace, false, layout, index);
    if (placed != 1) return placed;

    // Cells of n characters per row, one pixel apart, each with the outline's margin on every side
    // (aligned cells: see the header).
    const double sw = strokeWidth;
    // A near-square grid: 10 characters give 4 per row. Line breaks are counted though they get no
    // cell, so the grid may stay partly empty.
    const size_t n = static_cast<size_t>(std::ceil(std::sqrt(static_cast<double>(chars.size()))));
    const double pitch =
        static_cast<double>(mFontMetrics[FontFace::kAscent]) + mFontMetrics[FontFace::kBoxYMax] + 2 * sw;
    double ox = 0.0, oy = 0.0;
    for (size_t i = 0; i < layout.size(); ++i) {
        ox = i == 0 ? layout[i].layoutRect.x : std::min(ox, static_cast<double>(layout[i].layoutRect.x));
        oy = i == 0 ? layout[i].layoutRect.y : std::min(oy, static_cast<double>(layout[i].layoutRect.y));
    }
    // With aligned cells, gives the first position at or after from whose fraction matches the
    // cell's place in the text: from 12.25 with place 40.75 gives 12.75. The glyph then meets the
    // pixel grid in the atlas as it does in the layout.
    auto after = [alignCells](double from, double position) {
        return alignCells ? from + (position - from - std::floor(position - from)) : from;
    };
    // Aligned cells can start almost one pixel further down, so their rows get one more pixel and
    // are rounded up.
    const double rowPitch = alignCells ? std::ceil(pitch + 2) : pitch + 1;
    double x = 0.0, y = 0.0, atlasWidth = 0.0, atlasHeight = 0.0;
    for (size_t i = 0; i < layout.size(); ++i) {
        LayoutData& d = layout[i];
        const TextPath::Box& ink = chars[index[i]].inkBox;
        const double cellX = after(x, d.layoutRect.x - ox);
        const double cellY = after(y, d.layoutRect.y - oy);
        d.atlasRect = Rect(static_cast<float>(cellX), static_cast<float>(cellY),
                           static_cast<float>(d.advance.width + 2 * sw), static_cast<float>(d.advance.depth + 2 * sw));
        d.glyphRect = Rect(static_cast<float>(ink.x0), static_cast<float>(ink.y0), static_cast<float>(ink.x1 - ink.x0),
                           static_cast<float>(ink.y1 - ink.y0));
        x = cellX + d.advance.width + 2 * sw + 1;
        if (i % n == n - 1 || i + 1 == layout.size()) {
            atlasWidth = std::max(atlasWidth, std::ceil(x));
            atlasHeight += std::ceil(rowPitch);
            x = 0.0;
            y += rowPitch;
        }
    }
    const uint32_t width = pictureSide(atlasWidth);
    const uint32_t height = pictureSide(atlasHeight);
    TextRaster fill;
    if (width == 0 || height == 0 || !fill.create(width, height)) {
        WYLogError("TextBuilder(gpu): cannot make a glyph atlas of %.0f x %.0f pixels", atlasWidth, atlasHeight);
        // The rects already refer to an atlas that could not be made, so no layout is left behind.
        layout.clear();
        return -1;
    }
    // The coverage atlas takes the outlines; picture glyphs (colour emoji) go to a colour atlas of
    // the same cells, drawn in their own colours as the text canvas draws them (the stroke leaves
    // them out).
    enum class Cells { Fill, Stroke, Pictures };
    bool pictures = false;
    auto drawCells = [&](TextRaster& raster, Cells what) {
        // Opaque black has zero colour bytes, so only alpha carries coverage and the red byte
        // stays free for the stroke.
        raster.setFillColor(0xFF000000u);
        raster.setStrokeColor(0xFF000000u);
        raster.setStrokeWidth(sw);
        for (size_t i = 0; i < layout.size(); ++i) {
            const TextPath& outline = chars[index[i]].outline;
            const bool hasPictures = !outline.images().empty();
            // Found out during the fill pass, which therefore has to run before the test that
            // makes the colour atlas.
            pictures = pictures || hasPictures;
            if (what == Cells::Pictures && !hasPictures) continue;
            raster.resetTransform();
            raster.translate(layout[i].atlasRect.x + sw, layout[i].atlasRect.y + sw);
            if (what == Cells::Stroke) {
                raster.strokePath(outline);
            } else if (what == Cells::Pictures) {
                raster.fillPath(outline.imagesOnly());
            } else {
                raster.fillPath(hasPictures ? outline.outlineOnly() : outline);
            }
        }
    };
    drawCells(fill, Cells::Fill);
    std::vector<uint32_t> colour;
    if (pictures) {
        TextRaster picture;
        // If this raster cannot be made, colour stays empty and the coverage atlas is still
        // returned.
        if (picture.create(width, height)) {
            drawCells(picture, Cells::Pictures);
            colour = picture.release();
        }
    }
    if (sw >= 0.1) {
        TextRaster outline;
        outline.create(width, height);
        drawCells(outline, Cells::Stroke);
        // The outline's alpha byte goes to the red byte of the atlas.
        std::vector<uint32_t>& atlas = fill.pixels();
        const std::vector<uint32_t>& stroke = outline.pixels();
        // Works because the colour bytes are zero in both: fill 0xFF000000 and stroke 0x80000000
        // make 0xFF800000.
        for (size_t i = 0; i < atlas.size(); ++i) atlas[i] |= stroke[i] >> 8;
    }
    if (out != nullptr) {
        *out = new ImageDataS(fill.release(), width, height, width * 4, true);
        (*out)->colorPixels = std::move(colour);
    }
    return 1;
}

// Works out animatedRect from layoutRect, which stays untouched, so calling it for frame after
// frame does not add up. animations runs parallel to layout, and entries beyond its end count as
// no offset.
bool TextBuilder::layoutWithAnim(std::vector<LayoutData>& layout, const std::vector<AnimOffsets>& animations) {
    if (layout.empty()) {
        WYLogWarn("layout_datas empty");
        return false;
    }
    const bool vertical = mTextDirection == 1;
    auto offsetsOf = [&](size_t i) { return i < animations.size() ? animations[i] : AnimOffsets(); };
    double X = 0.0, Y = 0.0;
    size_t begin = 0;
    bool firstLine = true;
    while (begin < layout.size()) {
        const size_t end = lineEnd(layout, begin);
        if (!firstLine) {
            double mx = 0.0, my = 0.0;
            for (size_t i = begin; i < end; ++i) {
                const Vec2 ls = offsetsOf(i).lineSpacing;
                mx += vertical ? ls.y : ls.x;
                my += vertical ? ls.x : ls.y;
            }
            const double count = static_cast<double>(end - begin);
            // A line moves by the mean of its characters' line spacing less the base, and the
            // shift carries over to later lines. In horizontal text, y offsets of 10 and 20 over a
            // base of 5 move this line and those below by 10.
            X += mx / count - layout[begin].lineSpaceBase.x;
            Y += my / count - layout[begin].lineSpaceBase.y;
        }
        firstLine = false;
        double a = X;
        for (size_t i = begin; i < end; ++i) {
            LayoutData& d = layout[i];
            Vec2 delta = offsetsOf(i).tracking - d.trackingBase;
            // The first character gets no leading offset, so tracking does not push the line's
            // start.
            if (i == begin) delta.x = 0.0f;
            d.animatedRect = d.layoutRect;
            d.animatedRect.x = static_cast<float>(d.layoutRect.x + a + delta.x);
            d.animatedRect.y = static_cast<float>(d.layoutRect.y + Y);
            // x opens space before a character and y after it. With (2, 3) throughout, the second
            // character moves by 5 and the third by 10.
            a += static_cast<double>(delta.x) + delta.y;
        }
        begin = end;
    }
    // Comes last because tracking changed the line lengths that alignment measures.
    alignLines(layout, true);
    return true;
}

bool TextBuilder::saveImage(const ImageDataS& data, const std::string& path) {
    // The products are taken in 64 bits so that a large picture cannot wrap and pass. The pixels
    // have to cover all rows in full, since FreeImage reads them by the pitch.
    if (!data.isValid() || data.width == 0 || data.height == 0 || data.bytesPerRow < data.width * 4ull ||
        data.pixels.size() * 4ull < static_cast<uint64_t>(data.bytesPerRow) * data.height) {
        return false;
    }
    // A suffix other than PNG, compared without regard to case, writes a JPEG, which loses the
    // alpha.
    const bool png = StringUtil::strToUpper(FileManager::suffix(path)) == "PNG";
    // The words are 0xAARRGGBB: red in bits 16-23, green in 8-15, blue in 0-7; rows top first.
    FIBITMAP* bitmap = FreeImage_ConvertFromRawBits(
        reinterpret_cast<BYTE*>(const_cast<uint32_t*>(data.pixels.data())), static_cast<int>(data.width),
        static_cast<int>(data.height), static_cast<int>(data.bytesPerRow), 32, 0xFF0000, 0xFF00, 0xFF, TRUE);
    if (bitmap == nullptr) return false;
    bool saved = false;
    if (png) {
        saved = ImageLoader::saveBitmap(bitmap, FIF_PNG, PNG_DEFAULT, path);
    } else {
        // JPEG has no alpha channel: the writer takes 24-bit pictures only.
        FIBITMAP* rgb = FreeImage_ConvertTo24Bits(bitmap);
        saved = rgb != nullptr && ImageLoader::saveBitmap(rgb, FIF_JPEG, JPEG_DEFAULT, path);
        if (rgb != nullptr) FreeImage_Unload(rgb);
    }
    FreeImage_Unload(bitmap);
    return saved;
}

// The picture lives just for this call. A blank one from failed attempts is saved like any other,
// so true does not tell that text was drawn.
bool TextBuilder::drawToFile(const std::string& path, Vec2* offset, bool keepPremultiplied) {
    std::unique_ptr<ImageDataS> data(drawToData(offset, keepPremultiplied));
    if (data == nullptr || !data->isValid()) return false;
    const bool saved = saveImage(*data, path);
    if (!saved) WYLogError("TextBuilder: failed to save the text picture to %s", path.c_str());
    return saved;
}

// Draws a JSON description with a builder made for this call. The font comes from the argument,
// else from the description's file name, else from its font names, else it is the default font.
// The caller owns the picture returned.
TextBuilder::ImageDataS* TextBuilder::drawImage(const rapidjson::Value& description, const std::string& fontFile,
                                                Vec2* offset, bool keepPremultiplied, const std::string& name) {
    if (!description.IsObject()) {
        WYLogError("TextBuilder: the text description is not a JSON object");
        return nullptr;
    }
    TextBuilder builder(kFontCacheNone);
    builder.loadFromJson(description);
    builder.setName(name);
    std::string path = fontFile;
    if (path.empty() && !builder.mFontFile.empty()) {
        path = RenderSettings::findFontByFileName(FileManager::getFileName(builder.mFontFile, true));
    }
    if (path.empty())
        path = RenderSettings::findFontByFontName(builder.mFontFamily, builder.mFontStyle, builder.mFontName);
    if (path.empty()) path = RenderSettings::getDefaultFont();
    // The description's PostScript name, family and style still choose the face inside the file.
    builder.setFontFromFile(path, "", "");

    int kind = 3;
    JsonUtil::getInt(description, "type", kind);
    if (kind == 2) {
        // Set after loadFromJson so that it overrules the description's own "box_text".
        builder.setTextType(1);
        builder.setLayoutAsOldVersion(true);
    }
    Vec2 anchor;
    if (kind == 3) {
        const rapidjson::Value* start = JsonUtil::member(description, "img_start");
        const rapidjson::Value* a = JsonUtil::member(description, "a");
        // The anchor comes from "img_start" negated, else for box text from the box corner
        // negated, else from "a" as it stands. An array of one element sets just x.
        if (start != nullptr && start->IsArray()) {
            for (rapidjson::SizeType i = 0; i < std::min<rapidjson::SizeType>(2, start->Size()); ++i) {
                const float v = toFloat((*start)[i]);
                (i == 0 ? anchor.x : anchor.y) = -v;
            }
        } else if (builder.textType() == 1) {
            anchor = Vec2(-static_cast<float>(builder.mBoxX), -static_cast<float>(builder.mBoxY));
        } else if (a != nullptr && a->IsArray()) {
            for (rapidjson::SizeType i = 0; i < std::min<rapidjson::SizeType>(2, a->Size()); ++i) {
                const float v = toFloat((*a)[i]);
                (i == 0 ? anchor.x : anchor.y) = v;
            }
        }
    }
    Vec2 drawn;
    ImageDataS* image = builder.drawToData(&drawn, keepPremultiplied);
    // With type 3, "img_start" [10, 20] and a drawn offset of (3, 3), this gives (-13, -23).
    if (offset != nullptr) *offset = (kind == 3 ? anchor : Vec2()) - drawn;
    return image;
}

TextBuilder::ImageDataS* TextBuilder::drawImage(const std::string& descriptionText, const std::string& fontFile,
                                                Vec2* offset, bool keepPremultiplied) {
    rapidjson::Document doc;
    if (!JsonUtil::parse(doc, descriptionText.c_str(), descriptionText.size())) {
        WYLogError("TextBuilder: the text description is not valid JSON");
        return nullptr;
    }
    return drawImage(doc, fontFile, offset, keepPremultiplied);
}

}  // namespace Orrin::Core
