#pragma once
// Text drawn into pictures for the host: a canvas configured from a text layer's description or
// through its properties, optionally shrunk to fit its text area, saved as PNG. drawImage draws a
// description of the template engine's own text renderer instead.
//
// The getters give back what was last set through the setters, nothing else: after the
// description constructor every property reads empty or 0, and after adjustSize fontSize still
// reads the size last set.
//
// Threading: one thread at a time per canvas; drawImage on any thread.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include <kysdk/api/KyColor.h>
#include <kysdk/api/KyExport.h>
#include <kysdk/api/KyGeometry.h>
#include <kysdk/api/KyImage.h>

namespace Orrin::Core {
class KyTextCanvasInside;
}

class KY_API KyTextCanvas {
public:
    // Alignment codes and line-break codes of alignment and lineBreak.
    enum Alignment : uint32_t { AlignLeft = 0, AlignRight = 1, AlignCenter = 2, AlignJustified = 3, AlignNatural = 4 };
    enum LineBreak : uint32_t {
        WordWrapping = 0,
        CharWrapping = 1,
        Clipping = 2,
        TruncatingHead = 3,
        TruncatingTail = 4,
        TruncatingMiddle = 5
    };

    KyTextCanvas();
    // A text layer's description as JSON text: "size" [w, h] and "ui" with "default", "font",
    // "size", "fill", "stroke", "width", "align", "area" [x, y, w, h] and "editSize" [w, h]. Text
    // that does not parse into an object gives an empty canvas.
    explicit KyTextCanvas(const std::string& descriptionJson);
    ~KyTextCanvas();
    KyTextCanvas(const KyTextCanvas&) = delete;
    KyTextCanvas& operator=(const KyTextCanvas&) = delete;

    // The text area in canvas pixels; a rectangle of negative width or height is normalised.
    KyRect area() const { return mArea; }
    void setArea(const KyRect& area);
    // The picture's size in pixels.
    KySize canvasSize() const { return mCanvasSize; }
    void setCanvasSize(const KySize& size);
    int fontSize() const { return mFontSize; }
    void setFontSize(int size);
    // A registered font's name (PostScript or family name) or an installed font family; empty or
    // "system" is the system font. A name that is neither is kept and draws with the system font:
    // false (drawing with it logs that the system font is used).
    const std::string& font() const { return mFont; }
    bool setFont(const std::string& font);
    // No colour: no fill (or no outline).
    std::optional<KyColor> fillColor() const { return mFillColor; }
    void setFillColor(const KyColor& color);
    std::optional<KyColor> strokeColor() const { return mStrokeColor; }
    void setStrokeColor(const KyColor& color);
    // The outline's width in percent of the font size; 0 draws none.
    int strokeWidth() const { return mStrokeWidth; }
    void setStrokeWidth(int width);
    const std::string& content() const { return mContent; }
    void setContent(const std::string& content);
    uint32_t alignment() const { return mAlignment; }
    void setAlignment(uint32_t alignment);
    uint32_t lineBreak() const { return mLineBreak; }
    void setLineBreak(uint32_t lineBreak);

    // Shrinks the font one point at a time until the text fits the area's height with every word
    // whole (never below 4). The lines are drawn centred in the area's height.
    void adjustSize();
    // Draws and writes a PNG; false for an empty path or when nothing could be drawn or written.
    bool saveToPath(const std::string& path);

    // Draws a text description of the template engine's text renderer with the font file (empty:
    // the font the description names, else the default font). Null for JSON that does not parse,
    // a description that is not an object or no usable font; offset (when given) then keeps its
    // value, else receives the offset of the text's anchor in the picture.
    static std::shared_ptr<KyImage> drawImage(const std::string& descriptionJson, const std::string& fontPath,
                                              KyPoint* offset);

private:
    std::unique_ptr<Orrin::Core::KyTextCanvasInside> mCanvas;
    KyRect mArea;
    KySize mCanvasSize;
    int mFontSize = 0;
    std::string mFont;
    std::optional<KyColor> mFillColor;
    std::optional<KyColor> mStrokeColor;
    int mStrokeWidth = 0;
    std::string mContent;
    uint32_t mAlignment = 0;
    uint32_t mLineBreak = 0;
};
