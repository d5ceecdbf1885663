#pragma once
// The track that shows text. Setters record a value and a change bit; the next frame preparation
// hands the values to the current text builder (the plain text's or a bubble slot's) and tells the
// text source what to rebuild. The text source, the bubble and the text animation list belong to
// the track's KyTextEffectInternal.
//
// Threading: setters on the host's edit thread with drawing excluded (the draw lock); frame
// preparation, unprepare and destruction on the GL thread. Changing a track and preparing a frame
// of it must not overlap.

#include <cstdint>
#include <memory>
#include <string>

#include "edit/KyRenderTrackImpl.h"
#include "edit/public/KyWYTextTrack.h"
#include "foundation/math/Rect.h"

namespace Orrin::Core {
class AVSource;
class TextBuilder;
}  // namespace Orrin::Core

namespace KyEdit {

class KyTextEffectInternal;
class KyTextStylePackage;

class KyTextTrackImpl : public KyWYTextTrack, public KyRenderTrackImpl {
public:
    // Change bits, with the text source call each one makes at the next frame preparation.
    static constexpr uint32_t kChangeTextMap = 1;    // markRebuildTextMap
    static constexpr uint32_t kChangeLayout = 2;     // markRebuildTextLayout
    static constexpr uint32_t kChangeAnimation = 4;  // markTextAnimChanged
    static constexpr uint32_t kChangeShader = 8;     // markRebuildShader
    static constexpr uint32_t kChangeAll = 15;

    static constexpr float kDefaultFontSize = 40.0f;

    // The text attributes, with their defaults.
    struct KyTextDataPriv {
        std::string content;
        uint32_t fillColor = 0xFFFFFFFFu;
        uint32_t strokeColor = 0xFFFFFFFFu;
        float strokeWidth = 0.0f;
        float fontSize = kDefaultFontSize;
        std::string fontFile;  // empty: none of its own, drawn in the engine's default font
        int32_t tracking = 0;
        int32_t strokeStyle = KyWYTextStrokeStyleUnderFill;
        int32_t direction = KyWYTextDirectionHorizontal;
        int32_t alignment = KyWYTextAlignmentLeft;

        KyTextDataPriv() { reset(); }
        void reset();
    };

    // Empty text with the defaults.
    explicit KyTextTrackImpl(KyCompositeImpl* composite);
    // A copy of source (its text, style, bubble and text animations) in composite.
    KyTextTrackImpl(KyCompositeImpl* composite, const KyTextTrackImpl& source);
    // A track made from its document object (see loadTrackFromJson).
    KyTextTrackImpl(KyCompositeImpl* composite, const rapidjson::Value& json);
    ~KyTextTrackImpl() override;

    // ---- text track ----
    void setContent(const std::string& content) override;
    void setFillColor(const KyWYColor& color) override;
    void setFillColor(const std::string& color) override;
    void setStrokeColor(const KyWYColor& color) override;
    void setStrokeColor(const std::string& color) override;
    void setStrokeWidth(float width) override;
    void setFontSize(float size) override;
    void setFontFile(const std::string& path) override;
    void setTracking(int32_t tracking) override;
    void setStrokeStyle(KyWYTextStrokeStyle style) override;
    void setTextDirection(KyWYTextDirectionType direction) override;
    void setAlignment(KyWYTextAlignmentType alignment) override;
    std::string content() const override { return mTextData.content; }
    KyWYColor fillColor() const override;
    KyWYColor strokeColor() const override;
    float strokeWidth() const override { return mTextData.strokeWidth; }
    float fontSize() const override { return mTextData.fontSize; }
    // The text's own font file, or the engine's default font for a text without one.
    std::string fontFile() const override;
    int32_t tracking() const override { return mTextData.tracking; }
    KyWYTextStrokeStyle strokeStyle() const override { return static_cast<KyWYTextStrokeStyle>(mTextData.strokeStyle); }
    KyWYTextDirectionType textDirection() const override {
        return static_cast<KyWYTextDirectionType>(mTextData.direction);
    }
    KyWYTextAlignmentType alignment() const override { return static_cast<KyWYTextAlignmentType>(mTextData.alignment); }
    bool setTextStyle(const KyWYResource& resource, KyWY_ERROR_CODE* error) override;
    void resetTextStyle() override;
    KyWYResource* styleResource() override;
    bool setBubble(const KyWYResource& resource, KyWY_ERROR_CODE* error) override;
    void removeBubble() override;
    KyWYResource* bubbleResource() override;
    KyWYTextAnimationEffect* addTextAnimation(const KyWYResource& resource, double duration, int index,
                                              KyWY_ERROR_CODE* error) override;
    KyWYTextAnimationEffect* addTextAnimationByCopy(KyWYTextAnimationEffect* effect, int index,
                                                    KyWY_ERROR_CODE* error) override;
    KyWYTextAnimationEffect* getTextAnimation(const std::string& uuid) override;
    void getTextAnimations(std::vector<KyWYTextAnimationEffect*>& effects) override;
    int32_t numTextAnimations() override;
    bool removeTextAnimation(const std::string& uuid) override;
    KyWYTextData getCurrentTextProperty() const override;

    // ---- track ----
    bool isValid() const override { return true; }
    std::unique_ptr<KyRenderTrackImpl> clone() override;
    double trackSourceDuration() const override { return 0.0; }
    int trackWidth() override;
    int trackHeight() override;
    bool trackHitTest(float x, float y) override;
    Orrin::Core::Vec2 trackAnchorPoint() override;
    void updateTimeLine() override;
    void toJson(KyJsonWriter& writer) override;
    void loadTrackFromJson(const rapidjson::Value& json) override;

    // ---- own ----
    // The source the layer shows as the render manager holds it under the current source id.
    Orrin::Core::AVSource* layerOriginSource();
    using KyRenderTrackImpl::layerOriginSource;
    KyTextEffectInternal* textEffect() const { return mTextEffect.get(); }
    uint32_t changeFlags() const { return mChangeFlags; }
    const KyTextDataPriv& textData() const { return mTextData; }
    // Bounds of the plain text without animation, as of the last frame preparation.
    const Orrin::Core::Rect& pureTextRect() const { return mTextRect; }
    // Hands the attributes to builder, the font size only when withFontSize.
    void resetTextProperty(Orrin::Core::TextBuilder* builder, bool withFontSize) const;
    // tracking in thousandths of the font size as the builder's character space; 0 for a font
    // size that is not above 0.
    static int32_t characterSpace(int32_t tracking, float fontSize);
    // path when it is a regular file; otherwise the engine's default font, with a log line.
    static std::string usableFontFile(const std::string& path);

    // ---- engine ----
    void preparePropertyForFrame(const Orrin::Core::TimeUnit& time) override;
    void unprepare() override;

private:
    void setColor(uint32_t& stored, const KyWYColor& color);

    uint32_t mChangeFlags = kChangeAll;
    KyTextDataPriv mTextData;
    std::unique_ptr<KyWYResource> mFontResource;
    std::unique_ptr<KyTextEffectInternal> mTextEffect;
    std::unique_ptr<KyTextStylePackage> mStylePackage;
    Orrin::Core::Rect mTextRect;
};

}  // namespace KyEdit
