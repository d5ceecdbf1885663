#pragma once
// The drop shadow layer style ("dropShadow/enabled", index 8): a blurred, coloured and offset
// copy of the layer's silhouette laid beneath the layer. One record per frame,
// [mode, r, g, b, a, angle, distance, size]: the shadow lies at distance (template pixels) in
// the direction angle + 180 degrees, blurred by size with the Gaussian blur, drawn with the
// colour's alpha and composed over the background with the blend mode. Without any record the
// style leaves the layer as it is.
//
// Threading: the GL thread of the render manager that draws the layer; no locks.

#include <string>
#include <vector>

#include "comp/RenderLayerStyle.h"
#include "foundation/math/Affine.h"
#include "foundation/math/Color.h"
#include "gl/blend/BlendMode.h"

namespace Orrin::Core {

class AEBlendPass;
class AEBlendPass2;
class GaussianBlurEffect;

class DropShadowLayerStyle : public RenderLayerStyle {
public:
    struct Data {
        BlendMode mode = BlendModeNormal;
        Color color{0.0f, 0.0f, 0.0f, 1.0f};
        // Degrees; the shadow goes the opposite way.
        float angle = 0.0f;
        // Template pixels (full resolution).
        float distance = 0.0f;
        // Blur size in template pixels.
        float size = 0.0f;
    };

    explicit DropShadowLayerStyle(RenderAVLayer* layer);
    // Copies the records and the current record; a new blur (with the records' sizes) and new
    // passes for the layer the copy is made for; the offset is worked out again.
    DropShadowLayerStyle(const DropShadowLayerStyle& other);
    ~DropShadowLayerStyle() override;

    void drawSelf(GLTexture texture, const TimeUnit& time) override;
    // A new parent gets a new blur and new passes of its own (a clone is re-parented so).
    void setParent(PassOwner* parent) override;
    void unprepare() override;
    // The frame's record; the offset is worked out again when its angle or distance changed.
    void prepareForFrame(const TimeUnit& time) override;
    // Appends the records of "data", and each record's size to the blur.
    void loadFromJson(const rapidjson::Value& value, Config* config) override;
    bool hasAnimation() override { return mRecords.size() > 1; }
    std::string matchName() const override { return "dropShadow/enabled"; }

    const std::vector<Data>& records() const { return mRecords; }
    bool hasRecord() const { return mHasCurrent; }
    const Data& currentRecord() const { return mCurrent; }
    // The shadow's translation in output pixels of the composition's projection.
    const Affine& offset() const { return mOffset; }
    GaussianBlurEffect* blur() const { return mBlur; }

private:
    // The blur (holding every record's size) and the passes, for the current parent.
    void makeTools();
    void deleteTools();

    std::vector<Data> mRecords;
    Data mCurrent;
    bool mHasCurrent = false;
    Affine mOffset;
    GaussianBlurEffect* mBlur = nullptr;
    AEBlendPass* mComposite = nullptr;
    AEBlendPass2* mShadow = nullptr;
};

}  // namespace Orrin::Core
