#pragma once
// Text to picture: one font at one size laid out in a rectangle (the text area) of a canvas, with
// an optional fill and an optional outline, an alignment and a line-break mode. It can shrink the
// font until the text fits the area, hand back the drawn pixels or save them as PNG. The template
// object uses it to turn a user's text into a picture; KyTextCanvas wraps it for hosts.
//
// Layout is our own over the engine's font faces: paragraphs are shaped by runs of direction,
// script and face (TextShaper; characters the font lacks come from the fallback faces), lines are
// broken where the Unicode line-breaking rules allow it (word wrapping: after spaces, between CJK
// characters, between the words of Thai, Lao, Khmer and Burmese found by dictionary; TextBreaks),
// at any character, or not at all (clipping and the three truncations, which end a line with "…")
// and show right-to-left runs in visual order; the lines that fit the area's height whole are
// drawn, centred in that height (as ImageMagick centres a label), the others are not (a log line
// says where the text is cut).
//
// Threading: one thread at a time.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <rapidjson/document.h>

#include "foundation/math/Color.h"
#include "foundation/math/Vec2.h"
#include "foundation/math/Vec4.h"

namespace Orrin::Core {

struct KyTextCanvasInsidePrivate;

class KyTextCanvasInside {
public:
    enum Alignment { AlignLeft = 0, AlignRight = 1, AlignCenter = 2, AlignJustified = 3, AlignNatural = 4 };
    enum LineBreak {
        BreakByWordWrapping = 0,
        BreakByCharWrapping = 1,
        BreakByClipping = 2,
        BreakByTruncatingHead = 3,
        BreakByTruncatingTail = 4,
        BreakByTruncatingMiddle = 5
    };
    // Fitting never goes below this size (a smaller starting size is kept as it is).
    static constexpr int kMinFittedFontSize = 4;

    KyTextCanvasInside();
    // Reads a text layer's description: "size" [w, h], and "ui" with "default", "font", "size",
    // "fill", "stroke", "width", "align", "area" [x, y, w, h] and "editSize" [w, h] (which sets the
    // canvas and the whole area and makes later "size" and "area" members ignored). A value that is
    // not an object leaves the defaults; members of the wrong kind or too short are skipped.
    explicit KyTextCanvasInside(const rapidjson::Value& description);
    virtual ~KyTextCanvasInside();
    KyTextCanvasInside(const KyTextCanvasInside&) = delete;
    KyTextCanvasInside& operator=(const KyTextCanvasInside&) = delete;

    void setCanvasSize(const Vec2& size);
    void setContent(const std::string& content);
    // Empty or "system" is the system's UI font; another name is looked up among the registered
    // fonts (PostScript or family name), then among the installed families (fontconfig). A name
    // that is neither is kept but draws with the system font: false (the drawing logs the fallback).
    bool setFont(const std::string& name);
    void setFontSize(int size);
    // Percent of the font size; 0 or less draws no outline.
    void setStrokeWidth(int width);
    void setFillColor(const Color& color);
    void setStrokeColor(const Color& color);
    void setAlignment(int alignment);
    void setLineBreak(int lineBreak);
    // x, y, width, height from the canvas's top-left corner, y down.
    void setTextArea(const Vec4& area);

    // Lowers the font size one point at a time until the text's height + 1 fits the area's height
    // and, under word wrapping, no word has to be broken inside (as ImageMagick's caption keeps
    // words whole), never below kMinFittedFontSize; a size already below it is left.
    void adjustSize();
    // Canvas width × height × 4 bytes (R, G, B, A premultiplied, top row first); empty (with a log
    // line) when the canvas has no size or is too large to draw, or when no font can be opened.
    std::vector<uint8_t> getCanvasData();
    // Draws and writes a PNG (straight alpha); false for an empty path, nothing drawn or a failed write.
    bool saveToPath(const std::string& path);

    // What the canvas holds now.
    Vec2 canvasSize() const;
    Vec4 textArea() const;
    int fontSize() const;
    const std::string& content() const;
    const std::string& font() const;
    int strokeWidth() const;
    int alignment() const;
    int lineBreak() const;
    // False when no colour was set.
    bool fillColor(Color& color) const;
    bool strokeColor(Color& color) const;
    // The lines the text takes in the area at the current font size, as UTF-8 text (a truncated line
    // holds its "…"), and the bitmap rectangle (bottom-up y) the text is framed in.
    std::vector<std::string> layoutLines();
    Vec4 framePath() const;

private:
    std::unique_ptr<KyTextCanvasInsidePrivate> d;
};

}  // namespace Orrin::Core
