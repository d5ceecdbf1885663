#pragma once
// A visual track showing styled text: content, font file and size, fill and stroke colours, stroke
// width and style, tracking, direction and alignment, an optional text style template that sets
// the colours and the stroke, and an optional bubble template that frames the text.
//
// Threading: no lock; the host's edit thread, with drawing excluded (the draw lock).

#include <string>
#include <vector>

#include "edit/public/KyWYEditTypes.h"
#include "edit/public/KyWYRenderTrack.h"
#include "edit/public/KyWYResource.h"
#include "edit/public/KyWYTextAnimationEffect.h"
#include "edit/public/KyWYValueTypes.h"

namespace KyEdit {

// 0: the stroke is drawn over the fill; 1: under it.
enum KyWYTextStrokeStyle : int32_t {
    KyWYTextStrokeStyleOverFill = 0,
    KyWYTextStrokeStyleUnderFill = 1,
};

// 0: horizontal lines; any other value: vertical columns.
enum KyWYTextDirectionType : int32_t {
    KyWYTextDirectionHorizontal = 0,
    KyWYTextDirectionVertical = 1,
};

// The text builder's alignments: 0 left, 1 right, 2 centre.
enum KyWYTextAlignmentType : int32_t {
    KyWYTextAlignmentLeft = 0,
    KyWYTextAlignmentRight = 1,
    KyWYTextAlignmentCenter = 2,
};

// A snapshot of a text track's attributes.
struct KyWYTextData {
    std::string content;
    KyWYColor fillColor;
    KyWYColor strokeColor;
    float strokeWidth = 0.0f;
    float fontSize = 0.0f;
    std::string fontFile;
    int32_t tracking = 0;
    int32_t strokeStyle = 0;
    int32_t direction = 0;
    int32_t alignment = 0;
};

class KyWYTextTrack : public virtual KyWYRenderTrack {
public:
    ~KyWYTextTrack() override = default;
    virtual void setContent(const std::string& content) = 0;
    virtual void setFillColor(const KyWYColor& color) = 0;
    // "#" and 3 (RGB), 4 (ARGB), 6 (RRGGBB) or 8 (AARRGGBB) hexadecimal digits; any other text is
    // opaque white.
    virtual void setFillColor(const std::string& color) = 0;
    virtual void setStrokeColor(const KyWYColor& color) = 0;
    virtual void setStrokeColor(const std::string& color) = 0;
    virtual void setStrokeWidth(float width) = 0;
    virtual void setFontSize(float size) = 0;
    // A font file (TrueType or OpenType); a path that is not a readable file draws with the
    // default font.
    virtual void setFontFile(const std::string& path) = 0;
    // Thousandths of the font size between characters.
    virtual void setTracking(int32_t tracking) = 0;
    virtual void setStrokeStyle(KyWYTextStrokeStyle style) = 0;
    virtual void setTextDirection(KyWYTextDirectionType direction) = 0;
    virtual void setAlignment(KyWYTextAlignmentType alignment) = 0;
    virtual std::string content() const = 0;
    virtual KyWYColor fillColor() const = 0;
    virtual KyWYColor strokeColor() const = 0;
    virtual float strokeWidth() const = 0;
    virtual float fontSize() const = 0;
    virtual std::string fontFile() const = 0;
    virtual int32_t tracking() const = 0;
    virtual KyWYTextStrokeStyle strokeStyle() const = 0;
    virtual KyWYTextDirectionType textDirection() const = 0;
    virtual KyWYTextAlignmentType alignment() const = 0;
    // A text style template (resource type 6): false with -201 (invalid) or -202 (another type).
    virtual bool setTextStyle(const KyWYResource& resource, KyWY_ERROR_CODE* error) = 0;
    // White fill and stroke, no stroke, stroke under the fill; the style is dropped.
    virtual void resetTextStyle() = 0;
    // Null without a style.
    virtual KyWYResource* styleResource() = 0;
    // A bubble template (resource type 7): false with -201 (invalid), -202 (another type) or -1
    // (the template holds no usable text slot); the track keeps its former look on failure.
    virtual bool setBubble(const KyWYResource& resource, KyWY_ERROR_CODE* error) = 0;
    virtual void removeBubble() = 0;
    // Null without a bubble.
    virtual KyWYResource* bubbleResource() = 0;
    // A text animation preset (resource type 8) over duration seconds at index (0 front; negative
    // or past the end appends): null with -201 (invalid) or -202 (another type).
    virtual KyWYTextAnimationEffect* addTextAnimation(const KyWYResource& resource, double duration, int index,
                                                      KyWY_ERROR_CODE* error) = 0;
    // A copy of a text animation (of this or another text track) at index, with its own id,
    // preset and timing: null with -201 when effect is null or not a text animation.
    virtual KyWYTextAnimationEffect* addTextAnimationByCopy(KyWYTextAnimationEffect* effect, int index,
                                                            KyWY_ERROR_CODE* error) = 0;
    virtual KyWYTextAnimationEffect* getTextAnimation(const std::string& uuid) = 0;
    // Appends the animations in list order.
    virtual void getTextAnimations(std::vector<KyWYTextAnimationEffect*>& effects) = 0;
    virtual int32_t numTextAnimations() = 0;
    virtual bool removeTextAnimation(const std::string& uuid) = 0;
    virtual KyWYTextData getCurrentTextProperty() const = 0;
};

}  // namespace KyEdit
