#pragma once
// Recolours a layer through a colour look-up table: a square picture of colour tiles held by
// another layer of the same composition. A pixel's blue picks two neighbouring tiles (mixed by its
// fraction), its red and green the texel inside each; the result is mixed with the input by the
// frame's intensity and keeps the input's alpha. Table type 1: 512 x 512, 64 levels in 8 x 8
// tiles; type 2: 64 x 64, 16 levels in 4 x 4 tiles; any other type, or a table layer that cannot
// be found, passes the input through. Registered under "WY_Look_Up_Image"; "data" is an object of
// "layer" (list position counted from the top, or a layer id), "type" and "intensity" (percent, or
// a data file holding one percentage per frame). Never grows its canvas.
//
// Threading: the GL thread of its render manager; no locks.

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "comp/RenderEffect.h"
#include "effects/EffectSinglePass.h"

namespace Orrin::Core {

class LookUpImageEffect : public RenderEffect {
public:
    explicit LookUpImageEffect(RenderLayer* layer);
    // Copies intensities, table layer and type; GL objects start empty.
    LookUpImageEffect(const LookUpImageEffect& other);
    ~LookUpImageEffect() override;

    void drawSelf(GLTexture texture, const TimeUnit& time) override;
    // Frees the shader and the vertex buffer with the pass's target.
    void unprepare() override;
    // The frame's intensity (the last one past either end; 100 without any), then the base sizing.
    void prepareForFrame(const TimeUnit& time) override;
    // Reads the object "data"; a member of the wrong kind is refused with a log line and keeps
    // its default.
    void loadFromJson(const rapidjson::Value& value, Config* config) override;
    // The input itself while it passes through, else the pass's own target.
    GLTexture getOutputTexture() override;
    // More than one intensity, else whether the table layer is animated.
    bool hasAnimation() override;
    std::string matchName() const override { return "WY_Look_Up_Image"; }
    // Each pixel's colour from its own input pixel: the table layer is read at the place the
    // pixel's colour names, not at the pixel's place, so a colour change.
    int inputReach() const override { return 0; }
    bool drawsAtAnyRatio() const override { return true; }
    // The table picture's source times, for the frame cache.
    void generateSourceTime(const TimeUnit& time, std::map<std::string, std::vector<double>>& times) override;

    // The table layer: by id when one is set, else by position counted from the top of the
    // parent composition's list (0 is the topmost); null when there is none.
    RenderLayer* getLayer() const;

    void setTableLayer(int index) { mLayerIndex = index; }
    void setTableLayerId(const std::string& id) { mLayerId = id; }
    void setTableType(int type) { mTableType = type; }
    void addIntensity(float percent) { mIntensities.push_back(percent); }
    const std::vector<float>& intensities() const { return mIntensities; }
    float intensity() const { return mIntensity; }
    int tableType() const { return mTableType; }

private:
    // The input passes through; a table layer that is missing is reported once.
    void passThrough(GLTexture input, bool missingLayer);

    GLTexture mOutputTexture;
    EffectSinglePass mPass;
    // The table type the pass's shader text was made for.
    int mShaderType = 0;
    std::vector<float> mIntensities;
    float mIntensity = 100.0f;
    int mLayerIndex = -1;
    std::string mLayerId;
    int mTableType = 1;
    bool mReportedMissing = false;
    bool mAskingTable = false;
};

}  // namespace Orrin::Core
