#include "platform/KyTextCanvasInside.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>

#include "foundation/CoreLog.h"
#include "source/ImageLoader.h"
#include "template/JsonUtil.h"
#include "template/RenderSettings.h"
#include "template/SystemFont.h"
#include "text/FontFace.h"
#include "text/TextBreaks.h"
#include "text/TextBuilder.h"
#include "text/TextPath.h"
#include "text/TextRaster.h"
#include "text/TextShaper.h"

namespace Orrin::Core {

namespace {

constexpr const char* kEllipsis = "\xE2\x80\xA6";  // U+2026
// Points a glyph path takes before the next glyph starts a new one.
constexpr size_t kPathPoints = 16384;

// One character (or one cluster of a script shaped by the run), with the face that draws it.
struct ShapedChar {
    std::string bytes;
    uint32_t codepoint = 0;
    const FontFace* face = nullptr;
    std::vector<FontFace::Glyph> glyphs;  // font units of face
    double advance = 0;                   // ems: pixels per pixel of font size
    uint8_t level = 0;                    // bidi level; odd is right to left
    uint8_t paragraphLevel = 0;
    bool breakBefore = false;  // a line may end before it (the Unicode line-breaking rules)
};

// Indices into the shaped characters; kEllipsisItem stands for the ellipsis.
constexpr size_t kEllipsisItem = std::numeric_limits<size_t>::max();

struct Line {
    std::vector<size_t> items;
    double width = 0;  // pixels, trailing spaces left out
    bool endsParagraph = false;
    // Whether a word had to be broken inside (no break opportunity in a line's width).
    bool brokeWord = false;
    uint8_t paragraphLevel = 0;
};

bool isSpace(uint32_t c) { return c == ' ' || c == '\t' || c == 0x3000; }
bool isNewline(uint32_t c) { return c == '\n' || c == '\r' || c == 0x2028 || c == 0x2029; }
// CJK scripts: a line may break before or after any of their characters (besides where the
// line-breaking rules allow it).
bool isCjk(uint32_t c) {
    return (c >= 0x2E80 && c <= 0x9FFF) || (c >= 0xAC00 && c <= 0xD7AF) || (c >= 0xF900 && c <= 0xFAFF) ||
           (c >= 0xFF00 && c <= 0xFFEF) || (c >= 0x20000 && c <= 0x2FFFF);
}

// Where the face of a font name is: a file and the names that pick the face inside it.
struct FontChoice {
    std::string path;
    std::string postScriptName;
    std::string family;
    std::string style;
};

// A registered font (PostScript or family name), else an installed family (fontconfig); false
// when the name is neither.
bool findFont(const std::string& name, FontChoice& choice) {
    choice = FontChoice();
    SystemFont::Face installed;
    const bool isInstalled = SystemFont::familyFace(name, installed);
    const std::string registered =
        RenderSettings::getFontLength() != 0 ? RenderSettings::findFontByFontName(name, "", name) : std::string();
    if (!registered.empty()) {
        choice.path = registered;
        choice.postScriptName = name;
        choice.family = name;
        if (isInstalled) {
            // A family name: the registered face of the style fontconfig takes for the family
            // (its regular one), when the family has it.
            choice.path = RenderSettings::findFontByFontName(name, installed.style, name);
            choice.style = installed.style;
        }
        return true;
    }
    if (!isInstalled) return false;
    choice.path = installed.path;
    choice.family = installed.family;
    choice.style = installed.style;
    return true;
}

uint32_t toArgb(const Color& c) {
    const auto byte = [](float v) {
        if (!(v > 0.0f)) return 0u;
        return static_cast<uint32_t>(std::lround(std::min(v, 1.0f) * 255.0f));
    };
    return (byte(c.a) << 24) | (byte(c.r) << 16) | (byte(c.g) << 8) | byte(c.b);
}

}  // namespace

struct KyTextCanvasInsidePrivate {
    double canvasWidth = 0;
    double canvasHeight = 0;
    double areaX = 0;
    double areaY = 0;
    double areaWidth = 0;
    double areaHeight = 0;
    int fontSize = 0;
    std::string fontName;
    std::optional<Color> fill;
    std::optional<Color> stroke;
    int strokeWidth = 0;
    std::string content;
    int alignment = KyTextCanvasInside::AlignLeft;
    int lineBreak = KyTextCanvasInside::BreakByWordWrapping;

    // The face of fontName, opened once per name; null when none could be.
    std::unique_ptr<FontFace> face;
    std::optional<std::string> faceFor;
    // The content shaped with face, once per content and face.
    std::vector<ShapedChar> chars;
    std::optional<std::string> shapedFor;
    ShapedChar ellipsis;

    FontFace* resolveFace();
    bool shape();
    std::vector<Line> layout(double size, double width);
    double lineHeight(double size) const;
    void truncate(size_t begin, size_t end, double width, double scale, Line& line) const;
};

FontFace* KyTextCanvasInsidePrivate::resolveFace() {
    if (faceFor && *faceFor == fontName) return face.get();
    faceFor = fontName;
    face.reset();
    shapedFor.reset();
    FontChoice choice;
    if (!fontName.empty() && fontName != "system" && !findFont(fontName, choice)) {
        WYLogWarn("TextCanvas: no font \"%s\" is registered or installed; the system font is used", fontName.c_str());
    }
    if (choice.path.empty()) choice.path = SystemFont::sansSerifFile();
    if (choice.path.empty()) choice.path = RenderSettings::getDefaultFont();
    if (choice.path.empty()) {
        WYLogError("TextCanvas: no font to draw with");
        return nullptr;
    }
    face = TextBuilder::loadFontFaceFromFile(choice.path, choice.postScriptName, choice.family, choice.style);
    return face.get();
}

bool KyTextCanvasInsidePrivate::shape() {
    FontFace* f = resolveFace();
    if (f == nullptr) return false;
    if (shapedFor && *shapedFor == content) return true;
    chars.clear();
    auto fill = [](ShapedChar& c, const FontFace& face, std::vector<FontFace::Glyph>&& glyphs) {
        c.face = &face;
        c.glyphs = std::move(glyphs);
        double units = 0;
        for (const FontFace::Glyph& g : c.glyphs) units += g.xAdvance;
        c.advance = units / face.unitsPerEm();
    };
    // Paragraphs are shaped whole (runs by direction, script and face); each line break is a
    // character of its own.
    const char* text = content.data();
    // Only the characters that can be drawn are shaped.
    size_t length = 0;
    for (size_t n = 0; length < content.size() && n <= TextBuilder::kMaxCharacters; ++n) {
        size_t count = 1;
        TextShaper::decode(text, content.size(), length, count);
        length += count;
    }
    size_t begin = 0;
    bool full = false;
    while (begin < length && !full) {
        size_t end = begin;
        uint32_t breakCode = 0;
        size_t breakBytes = 0;
        while (end < length) {
            size_t count = 1;
            const uint32_t c = TextShaper::decode(text, length, end, count);
            if (isNewline(c)) {
                breakCode = c;
                breakBytes = count;
                break;
            }
            end += count;
        }
        uint8_t level = 0;
        const std::vector<uint32_t> breaks = TextBreaks::lineBreaks(text + begin, end - begin);
        for (TextShaper::Cluster& cluster : TextShaper::shapeParagraph(text + begin, end - begin, *f, &level)) {
            if (chars.size() >= TextBuilder::kMaxCharacters) {
                full = true;
                break;
            }
            ShapedChar c;
            c.bytes = content.substr(begin + cluster.begin, cluster.end - cluster.begin);
            c.codepoint = cluster.codepoint;
            c.level = cluster.level;
            c.paragraphLevel = level;
            c.breakBefore = std::binary_search(breaks.begin(), breaks.end(), cluster.begin);
            fill(c, *cluster.face, std::move(cluster.glyphs));
            chars.push_back(std::move(c));
        }
        if (breakBytes > 0 && !full) {
            if (chars.size() >= TextBuilder::kMaxCharacters) {
                full = true;
                break;
            }
            ShapedChar c;
            c.bytes = content.substr(end, breakBytes);
            c.codepoint = breakCode;
            c.face = f;
            c.paragraphLevel = level;
            end += breakBytes;
            if (breakCode == '\r' && end < length && content[end] == '\n') ++end;  // CR LF is one break
            chars.push_back(std::move(c));
        }
        begin = end;
    }
    if (full || length < content.size()) {
        WYLogWarn("TextCanvas: the text has more than %u characters; only the first %u are drawn",
                  TextBuilder::kMaxCharacters, TextBuilder::kMaxCharacters);
    }
    ellipsis = ShapedChar();
    ellipsis.bytes = kEllipsis;
    ellipsis.codepoint = 0x2026;
    const FontFace* ellipsisFace = f->faceFor(ellipsis.codepoint);
    std::vector<FontFace::Glyph> glyphs;
    ellipsisFace->shape(ellipsis.bytes.data(), static_cast<int>(ellipsis.bytes.size()), glyphs);
    fill(ellipsis, *ellipsisFace, std::move(glyphs));
    shapedFor = content;
    return true;
}

double KyTextCanvasInsidePrivate::lineHeight(double size) const {
    const FontFace::Metrics m = face->metrics(static_cast<float>(size));
    return m[FontFace::kAscent] + m[FontFace::kDescent] + std::max(0.0f, m[FontFace::kLineGap]);
}

// Ends a one-line paragraph [begin, end) with the ellipsis at its head, tail or middle so that it
// fits width; a paragraph that fits is kept whole.
void KyTextCanvasInsidePrivate::truncate(size_t begin, size_t end, double width, double scale, Line& line) const {
    auto adv = [&](size_t i) { return chars[i].advance * scale; };
    double whole = 0;
    for (size_t i = begin; i < end; ++i) whole += adv(i);
    if (whole <= width || lineBreak == KyTextCanvasInside::BreakByClipping) {
        for (size_t i = begin; i < end; ++i) line.items.push_back(i);
        return;
    }
    const double room = width - ellipsis.advance * scale;
    size_t front = 0;
    size_t back = 0;
    double used = 0;
    const size_t n = end - begin;
    if (lineBreak == KyTextCanvasInside::BreakByTruncatingTail) {
        while (front < n && used + adv(begin + front) <= room) used += adv(begin + front++);
    } else if (lineBreak == KyTextCanvasInside::BreakByTruncatingHead) {
        while (back < n && used + adv(end - 1 - back) <= room) used += adv(end - 1 - back++);
    } else {
        // Middle: the two ends take characters in turn, the front first; an end whose next
        // character does not fit stops, the other goes on.
        bool frontOpen = true;
        bool backOpen = true;
        for (bool takeFront = true; front + back < n && (frontOpen || backOpen); takeFront = !takeFront) {
            bool& open = takeFront ? frontOpen : backOpen;
            if (!open) continue;
            const size_t i = takeFront ? begin + front : end - 1 - back;
            if (used + adv(i) > room) {
                open = false;
                continue;
            }
            used += adv(i);
            (takeFront ? front : back)++;
        }
    }
    // The ellipsis takes the place of the spaces next to it.
    while (front > 0 && isSpace(chars[begin + front - 1].codepoint)) --front;
    while (back > 0 && isSpace(chars[end - back].codepoint)) --back;
    for (size_t i = 0; i < front; ++i) line.items.push_back(begin + i);
    line.items.push_back(kEllipsisItem);
    for (size_t i = back; i > 0; --i) line.items.push_back(end - i);
}

std::vector<Line> KyTextCanvasInsidePrivate::layout(double size, double width) {
    std::vector<Line> lines;
    if (face == nullptr || chars.empty()) return lines;
    const double scale = size;  // advances are in ems
    const bool wraps =
        lineBreak == KyTextCanvasInside::BreakByWordWrapping || lineBreak == KyTextCanvasInside::BreakByCharWrapping;
    auto itemAdvance = [&](size_t item) {
        return (item == kEllipsisItem ? ellipsis.advance : chars[item].advance) * scale;
    };
    uint8_t paragraphLevel = 0;
    auto emit = [&](Line line, bool last) {
        // Trailing spaces hang past the edge: they do not count in the width.
        size_t inked = line.items.size();
        while (inked > 0 && line.items[inked - 1] != kEllipsisItem && isSpace(chars[line.items[inked - 1]].codepoint))
            --inked;
        for (size_t k = 0; k < inked; ++k) line.width += itemAdvance(line.items[k]);
        line.endsParagraph = last;
        line.paragraphLevel = paragraphLevel;
        if (wraps && line.width > width) line.brokeWord = true;  // a word wider than the line
        lines.push_back(std::move(line));
    };
    auto emitRange = [&](size_t a, size_t b, bool last, bool brokeWord) {
        Line line;
        for (size_t i = a; i < b; ++i) line.items.push_back(i);
        line.brokeWord = brokeWord;
        emit(std::move(line), last);
    };

    size_t p0 = 0;
    while (p0 <= chars.size()) {
        size_t p1 = p0;
        while (p1 < chars.size() && !isNewline(chars[p1].codepoint)) ++p1;
        if (p1 == chars.size() && p0 == p1 && p0 > 0) break;  // a final line break opens no new line
        paragraphLevel = p0 < chars.size() ? chars[p0].paragraphLevel : 0;
        if (!wraps) {
            Line line;
            truncate(p0, p1, width, scale, line);
            emit(std::move(line), true);
        } else {
            size_t start = p0;
            size_t lastBreak = p0;  // where a new line may start; p0 = none yet
            double run = 0;         // width of [start, i)
            for (size_t i = p0; i < p1; ++i) {
                const uint32_t c = chars[i].codepoint;
                const double a = chars[i].advance * scale;
                if (isSpace(c)) {
                    run += a;
                    lastBreak = i + 1;
                    continue;
                }
                if (i > start && (chars[i].breakBefore || isCjk(c) || isCjk(chars[i - 1].codepoint))) lastBreak = i;
                if (run + a > width && i > start) {
                    const bool atWord = lineBreak == KyTextCanvasInside::BreakByWordWrapping && lastBreak > start;
                    const size_t cut = atWord ? lastBreak : i;
                    emitRange(start, cut, false, lineBreak == KyTextCanvasInside::BreakByWordWrapping && !atWord);
                    start = cut;
                    lastBreak = cut;
                    run = 0;
                    i = cut - 1;  // measure the carried characters again on the new line
                    continue;
                }
                run += a;
            }
            emitRange(start, p1, true, false);
        }
        p0 = p1 + 1;
    }
    return lines;
}

KyTextCanvasInside::KyTextCanvasInside() : d(std::make_unique<KyTextCanvasInsidePrivate>()) {}

KyTextCanvasInside::KyTextCanvasInside(const rapidjson::Value& description) : KyTextCanvasInside() {
    if (!description.IsObject()) return;
    bool editSizeRead = false;
    auto intArray = [](const rapidjson::Value& v, int* out, rapidjson::SizeType count) {
        if (!v.IsArray() || v.Size() < count) return false;
        for (rapidjson::SizeType i = 0; i < count; ++i) {
            if (!JsonUtil::isInt(v[i])) return false;
            out[i] = JsonUtil::intOrZero(v[i]);
        }
        return true;
    };
    auto skipped = [](const char* key) { WYLogWarn("TextCanvas: \"%s\" is not of the expected kind; skipped", key); };
    for (auto it = description.MemberBegin(); it != description.MemberEnd(); ++it) {
        const std::string key(it->name.GetString(), it->name.GetStringLength());
        if (key == "size") {
            int size[2];
            if (!intArray(it->value, size, 2)) {
                skipped("size");
            } else if (!editSizeRead) {
                setCanvasSize(Vec2(static_cast<float>(size[0]), static_cast<float>(size[1])));
            }
            continue;
        }
        if (key != "ui" || !it->value.IsObject()) continue;
        for (auto u = it->value.MemberBegin(); u != it->value.MemberEnd(); ++u) {
            const std::string k(u->name.GetString(), u->name.GetStringLength());
            const rapidjson::Value& v = u->value;
            const auto text = [&] { return std::string(v.GetString(), v.GetStringLength()); };
            int numbers[4];
            if (k == "default" || k == "font" || k == "fill" || k == "stroke") {
                if (!v.IsString()) {
                    skipped(k.c_str());
                } else if (k == "default") {
                    setContent(text());
                } else if (k == "font") {
                    setFont(text());
                } else if (k == "fill") {
                    setFillColor(Color(text()));
                } else {
                    setStrokeColor(Color(text()));
                }
            } else if (k == "size" || k == "width" || k == "align") {
                if (!JsonUtil::isInt(v)) {
                    skipped(k.c_str());
                } else if (k == "size") {
                    setFontSize(JsonUtil::intOrZero(v));
                } else if (k == "width") {
                    setStrokeWidth(JsonUtil::intOrZero(v));
                } else {
                    setAlignment(JsonUtil::intOrZero(v));
                }
            } else if (k == "area") {
                if (!intArray(v, numbers, 4)) {
                    skipped("area");
                } else if (!editSizeRead) {
                    setTextArea(Vec4(static_cast<float>(numbers[0]), static_cast<float>(numbers[1]),
                                     static_cast<float>(numbers[2]), static_cast<float>(numbers[3])));
                }
            } else if (k == "editSize") {
                if (!intArray(v, numbers, 2)) {
                    skipped("editSize");
                    continue;
                }
                editSizeRead = true;
                setCanvasSize(Vec2(static_cast<float>(numbers[0]), static_cast<float>(numbers[1])));
                setTextArea(Vec4(0, 0, static_cast<float>(numbers[0]), static_cast<float>(numbers[1])));
            }
        }
    }
}

KyTextCanvasInside::~KyTextCanvasInside() = default;

void KyTextCanvasInside::setCanvasSize(const Vec2& size) {
    d->canvasWidth = size.x;
    d->canvasHeight = size.y;
}
void KyTextCanvasInside::setContent(const std::string& content) { d->content = content; }
bool KyTextCanvasInside::setFont(const std::string& name) {
    d->fontName = name;
    FontChoice choice;
    // The caller learns of an unknown name from the result (a host may refuse it); the drawing
    // says that it falls back to the system font, if it comes to that.
    return name.empty() || name == "system" || findFont(name, choice);
}
void KyTextCanvasInside::setFontSize(int size) { d->fontSize = size; }
void KyTextCanvasInside::setStrokeWidth(int width) { d->strokeWidth = width; }
void KyTextCanvasInside::setFillColor(const Color& color) { d->fill = color; }
void KyTextCanvasInside::setStrokeColor(const Color& color) { d->stroke = color; }
void KyTextCanvasInside::setAlignment(int alignment) { d->alignment = alignment; }
void KyTextCanvasInside::setLineBreak(int lineBreak) { d->lineBreak = lineBreak; }
void KyTextCanvasInside::setTextArea(const Vec4& area) {
    d->areaX = area.x;
    d->areaY = area.y;
    d->areaWidth = area.z;
    d->areaHeight = area.w;
}

Vec2 KyTextCanvasInside::canvasSize() const {
    return Vec2(static_cast<float>(d->canvasWidth), static_cast<float>(d->canvasHeight));
}
Vec4 KyTextCanvasInside::textArea() const {
    return Vec4(static_cast<float>(d->areaX), static_cast<float>(d->areaY), static_cast<float>(d->areaWidth),
                static_cast<float>(d->areaHeight));
}
int KyTextCanvasInside::fontSize() const { return d->fontSize; }
const std::string& KyTextCanvasInside::content() const { return d->content; }
const std::string& KyTextCanvasInside::font() const { return d->fontName; }
int KyTextCanvasInside::strokeWidth() const { return d->strokeWidth; }
int KyTextCanvasInside::alignment() const { return d->alignment; }
int KyTextCanvasInside::lineBreak() const { return d->lineBreak; }
bool KyTextCanvasInside::fillColor(Color& color) const {
    if (d->fill) color = *d->fill;
    return d->fill.has_value();
}
bool KyTextCanvasInside::strokeColor(Color& color) const {
    if (d->stroke) color = *d->stroke;
    return d->stroke.has_value();
}

Vec4 KyTextCanvasInside::framePath() const {
    return Vec4(static_cast<float>(d->areaX), static_cast<float>(d->canvasHeight - (d->areaY + d->areaHeight)),
                static_cast<float>(d->areaWidth), static_cast<float>(d->areaHeight));
}

std::vector<std::string> KyTextCanvasInside::layoutLines() {
    std::vector<std::string> out;
    if (!d->shape()) return out;
    for (const Line& line : d->layout(d->fontSize, d->areaWidth)) {
        std::string text;
        for (size_t item : line.items) text += item == kEllipsisItem ? d->ellipsis.bytes : d->chars[item].bytes;
        out.push_back(std::move(text));
    }
    return out;
}

void KyTextCanvasInside::adjustSize() {
    if (d->fontSize < kMinFittedFontSize) return;
    if (!d->shape()) return;
    const double limit = d->areaHeight;
    int size = d->fontSize;
    // One line is at least lineHeight tall, which grows in proportion to the size: every size whose
    // single line is already too tall fails, so counting down starts below them (same result,
    // without one layout per point from a huge starting size).
    if (!d->chars.empty()) {
        const double perPoint = d->lineHeight(1000.0) / 1000.0;
        if (perPoint > 0 && static_cast<double>(size) * perPoint + 1.0 > limit) {
            const double fitting = std::floor((limit - 1.0) / perPoint) + 1.0;
            size = static_cast<int>(std::clamp(fitting, kMinFittedFontSize - 1.0, static_cast<double>(size)));
        }
    }
    // Under word wrapping a size also has to keep every word whole: words are broken only at the
    // smallest size.
    auto fits = [&](int size) {
        const std::vector<Line> lines = d->layout(size, d->areaWidth);
        if (static_cast<double>(lines.size()) * d->lineHeight(size) + 1.0 > limit) return false;
        return d->lineBreak != BreakByWordWrapping ||
               std::none_of(lines.begin(), lines.end(), [](const Line& line) { return line.brokeWord; });
    };
    while (size >= kMinFittedFontSize && !fits(size)) --size;
    d->fontSize = std::max(size, kMinFittedFontSize);
}

std::vector<uint8_t> KyTextCanvasInside::getCanvasData() {
    std::vector<uint8_t> out;
    const double w = std::trunc(d->canvasWidth);
    const double h = std::trunc(d->canvasHeight);
    if (!(w >= 1 && h >= 1) || w > TextRaster::kMaxSide || h > TextRaster::kMaxSide) {
        WYLogWarn("TextCanvas: a canvas of %g x %g cannot be drawn", d->canvasWidth, d->canvasHeight);
        return out;
    }
    TextRaster raster;
    if (!raster.create(static_cast<uint32_t>(w), static_cast<uint32_t>(h))) {
        WYLogWarn("TextCanvas: a canvas of %g x %g is too large to draw", w, h);
        return out;
    }
    if (!d->shape()) return out;
    const double size = d->fontSize;
    const bool outline = d->stroke && d->strokeWidth > 0;
    if ((outline || d->fill) && size > 0 && d->areaWidth > 0 && d->areaHeight > 0) {
        const FontFace::Metrics m = d->face->metrics(static_cast<float>(size));
        const double lineHeight = d->lineHeight(size);
        const std::vector<Line> lines = d->layout(size, d->areaWidth);
        // Lines that do not fit the area whole are left out, as are all after them; those that
        // fit are centred in the area's height.
        size_t shown = 0;
        while (shown < lines.size() && (static_cast<double>(shown) + 1) * lineHeight <= d->areaHeight + 1e-6) ++shown;
        if (shown < lines.size()) {
            WYLogWarn(
                "TextCanvas: the text takes %zu lines at size %g, of which the area holds %zu; the text is cut "
                "after line %zu",
                lines.size(), size, shown, shown);
        }
        // The glyphs go into paths of a bounded size: the rasteriser takes at most 32767 points an
        // outline, which a canvas full of text passes.
        std::vector<TextPath> paths(1);
        double top = d->areaY + std::max(0.0, (d->areaHeight - static_cast<double>(shown) * lineHeight) / 2);
        for (size_t n = 0; n < shown; ++n) {
            const Line& line = lines[n];
            double x = d->areaX;
            double gap = 0;
            const double spare = d->areaWidth - line.width;
            const bool rightToLeft = (line.paragraphLevel & 1) != 0;
            if (d->alignment == AlignRight || (d->alignment == AlignNatural && rightToLeft)) {
                x += spare;
            } else if (d->alignment == AlignCenter) {
                x += spare / 2;
            } else if (d->alignment == AlignJustified && !line.endsParagraph && spare > 0) {
                size_t spaces = 0;
                size_t last = line.items.size();
                while (last > 0 && line.items[last - 1] != kEllipsisItem &&
                       isSpace(d->chars[line.items[last - 1]].codepoint))
                    --last;
                for (size_t k = 0; k < last; ++k)
                    if (line.items[k] != kEllipsisItem && isSpace(d->chars[line.items[k]].codepoint)) ++spaces;
                if (spaces > 0) gap = spare / static_cast<double>(spaces);
            }
            // Right-to-left runs are shown in visual order.
            std::vector<uint8_t> levels;
            for (size_t item : line.items)
                levels.push_back(item == kEllipsisItem ? line.paragraphLevel : d->chars[item].level);
            const double baseline = top + m[FontFace::kAscent];
            for (size_t k : TextShaper::visualOrder(levels)) {
                const size_t item = line.items[k];
                const ShapedChar& c = item == kEllipsisItem ? d->ellipsis : d->chars[item];
                const double scale = size / c.face->unitsPerEm();
                double pen = x;
                for (const FontFace::Glyph& g : c.glyphs) {
                    if (paths.back().points().size() > kPathPoints) paths.emplace_back();
                    c.face->appendGlyphPath(g.id, scale, pen + g.xOffset * scale, baseline - g.yOffset * scale,
                                            paths.back());
                    pen += g.xAdvance * scale;
                }
                x += c.advance * size;
                if (gap > 0 && item != kEllipsisItem && isSpace(c.codepoint)) x += gap;
            }
            top += lineHeight;
        }
        // The outline first, the fill over it.
        if (outline) {
            raster.setStrokeColor(toArgb(*d->stroke));
            raster.setStrokeWidth(size * d->strokeWidth / 100.0);
            for (const TextPath& path : paths) raster.strokePath(path);
        }
        if (d->fill) {
            raster.setFillColor(toArgb(*d->fill));
            for (const TextPath& path : paths) raster.fillPath(path);
        }
        if (d->lineBreak == BreakByClipping) {
            // Clipped lines end at the area's edges.
            const auto x0 = static_cast<int64_t>(std::floor(std::max(0.0, d->areaX)));
            const auto x1 = static_cast<int64_t>(std::ceil(std::min(w, d->areaX + d->areaWidth)));
            auto& px = raster.pixels();
            for (uint32_t y = 0; y < raster.height(); ++y)
                for (int64_t x = 0; x < static_cast<int64_t>(raster.width()); ++x)
                    if (x < x0 || x >= x1) px[y * raster.width() + static_cast<size_t>(x)] = 0;
        }
    }
    out.resize(static_cast<size_t>(raster.width()) * raster.height() * 4);
    const auto& px = raster.pixels();
    for (size_t i = 0; i < px.size(); ++i) {
        out[i * 4 + 0] = static_cast<uint8_t>(px[i] >> 16);
        out[i * 4 + 1] = static_cast<uint8_t>(px[i] >> 8);
        out[i * 4 + 2] = static_cast<uint8_t>(px[i]);
        out[i * 4 + 3] = static_cast<uint8_t>(px[i] >> 24);
    }
    return out;
}

bool KyTextCanvasInside::saveToPath(const std::string& path) {
    if (path.empty()) return false;
    std::vector<uint8_t> rgba = getCanvasData();
    if (rgba.empty()) return false;
    // PNG holds straight alpha.
    for (size_t i = 0; i < rgba.size(); i += 4) {
        const unsigned a = rgba[i + 3];
        for (size_t k = 0; k < 3; ++k)
            rgba[i + k] = a == 0 ? 0 : static_cast<uint8_t>(std::min(255u, (rgba[i + k] * 255u + a / 2) / a));
    }
    const int width = static_cast<int>(std::trunc(d->canvasWidth));
    const int height = static_cast<int>(std::trunc(d->canvasHeight));
    ImageLoader loader;
    return loader.saveToPng(rgba.data(), width, height, width * 4, path);
}

}  // namespace Orrin::Core
