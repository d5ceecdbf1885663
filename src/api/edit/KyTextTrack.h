#pragma once
// A handle on a text track: a text drawn with its look (fill and stroke colours, stroke width and
// style, font size and file, tracking, direction, alignment), an optional text style and bubble,
// and a list of text animations; placed, keyframed and animated as any visual track
// (KyRenderTrack), which refuses filters, video effects and generic effects on text.
//
// The getters read one snapshot of the track's text taken on each call. A track that is gone, or
// is not a text track, answers nullopt, 0 and stroke style 1 (stroke under the fill); its setters
// do nothing. Changes are laid out at the next draw.
//
// Threading: the host's thread.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <kysdk/api/KyExport.h>
#include <kysdk/api/edit/KyRenderTrack.h>

class KyEffect;
class KyResource;
class KyTextAnimationEffect;

class KY_API KyTextTrack : public KyRenderTrack {
public:
    using KyRenderTrack::KyRenderTrack;
    ~KyTextTrack() override;

    std::optional<std::string> content();
    // The same text as before changes nothing.
    void setContent(const std::string& content);
    float strokeWidth();
    void setStrokeWidth(float width);
    float fontSize();
    void setFontSize(float size);
    // Thousandths of the font size between characters.
    int32_t tracking();
    void setTracking(int32_t tracking);
    // A TrueType or OpenType file; a path that is not a readable font draws with the default font.
    // An empty path goes back to the default font, as a new track has it.
    std::optional<std::string> fontFile();
    void setFontFile(const std::string& path);
    // 0 the stroke over the fill, 1 under it.
    uint32_t strokeStyle();
    void setStrokeStyle(uint32_t style);
    // 0 horizontal lines, any other value vertical columns.
    uint32_t direction();
    void setDirection(uint32_t direction);
    // 0 left, 1 right, 2 centre.
    uint32_t alignment();
    void setAlignment(uint32_t alignment);
    // Components 0 to 1, opaque; the text engine keeps 8-bit channels (component × 255, truncated).
    void setFillColor(double red, double green, double blue);
    void setStrokeColor(double red, double green, double blue);

    // A text style resource (type 6): its colours, stroke and look replace the track's. False for
    // an invalid resource or one of another type.
    bool setTextStyle(const KyResource& resource);
    // White fill and stroke, stroke width 0, stroke under the fill; the style is dropped.
    void resetTextStyle();
    // A copy of the style's resource (holding none without a style); null when gone.
    std::shared_ptr<KyResource> styleResource();
    // A text bubble resource (type 7); false for an invalid resource or one of another type.
    bool setBubble(const KyResource& resource);
    void removeBubble();
    std::shared_ptr<KyResource> bubbleResource();

    // A text animation resource (type 8), as long as the resource's own duration, at index (as
    // KyRenderTrack's effect lists); null when refused.
    std::shared_ptr<KyTextAnimationEffect> addTextAnimation(const KyResource& resource, int index);
    // A copy of a text animation of this or another text track of the session, at index (as
    // addTextAnimation): its own id, the same preset and timing, changed apart from the original
    // afterwards. Null when effect is not a text animation or is gone.
    std::shared_ptr<KyTextAnimationEffect> addTextAnimationByCopy(const KyEffect& effect, int index);
    void removeTextAnimation(const std::string& effectId);
    std::optional<std::vector<std::shared_ptr<KyTextAnimationEffect>>> getTextAnimations();
};
