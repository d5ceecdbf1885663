#pragma once
// Up to twelve colour adjustments in one pass (channel pushes, sharpness, hue, saturation,
// highlights and shadows, exposure, brightness, temperature, contrast, in that order), with a
// fragment shader generated for the adjustments that are switched on: one that is off costs
// nothing, and with all off the effect draws nothing and hands its input on. "WY_Multi_Color_Adjust"
// reads no template parameters; the edit layer drives it through setValueForSetting. A change of
// value rebuilds nothing; only switching a setting on or off generates the shader again.
//
// Threading: the GL thread of its render manager, inside the draw lock; setValueForSetting may run
// on another thread only while the effect does not draw (callers serialise with the draw lock).

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "comp/RenderEffect.h"
#include "foundation/math/Vec2.h"
#include "foundation/math/Vec2i.h"

namespace Orrin::Core {

class GLShader;
class SourceColorStep;

class MultiColorAdjustEffect : public RenderEffect {
public:
    enum Settings : uint64_t {
        Brightness = 1,
        Contrast = 2,
        Saturation = 4,
        Sharpness = 8,
        Highlights = 16,
        Shadows = 32,
        Exposure = 64,
        Hue = 128,
        Temperature = 256,
        ChannelRed = 512,
        ChannelGreen = 1024,
        ChannelBlue = 2048,
    };

    explicit MultiColorAdjustEffect(RenderLayer* layer);
    MultiColorAdjustEffect(RenderRoot* manager, bool useNewDestination);
    // The settings; no GL objects, a shader to generate.
    MultiColorAdjustEffect(const MultiColorAdjustEffect& other);
    ~MultiColorAdjustEffect() override;

    void drawSelf(GLTexture texture, const TimeUnit& time) override;
    // Frees the program and the quad; the next draw generates the shader again.
    void unprepare() override;
    // Reads nothing: the values come from setValueForSetting.
    void loadFromJson(const rapidjson::Value& value, Config* config) override;
    // The input itself after a draw with nothing switched on, else the own target.
    GLTexture getOutputTexture() override;
    bool hasAnimation() override { return false; }
    std::string matchName() const override { return "WY_Multi_Color_Adjust"; }
    // Each pixel from its own input pixel; the sharpening reads its four neighbours as well.
    int inputReach() const override { return (validSettings() & Sharpness) != 0 ? 1 : 0; }
    // Without the sharpening, whose neighbours lie a drawn pixel away, every adjustment changes a
    // pixel's own colour: alike at any ratio.
    bool drawsAtAnyRatio() const override { return (validSettings() & Sharpness) == 0; }

    // Clamped to the setting's range; a value of 0 switches the setting off.
    void setValueForSetting(Settings setting, float value);
    float getValueForSetting(Settings setting) const;
    // (minimum, maximum); (0, 0) for anything that is not one of the twelve flags.
    static Vec2 GetValueRangeForSetting(Settings setting);
    // The flags of the settings whose value is not 0.
    uint64_t validSettings() const;

    // This frame's settings as a change of each colour on its own, for the pass that reads the
    // picture to apply (SourceColorStep); draw makes the changed picture for a reader that cannot
    // (it draws this effect). Null when nothing is on or the sharpening, which reads the
    // neighbours, is.
    std::shared_ptr<SourceColorStep> pointwiseStep(std::function<GLTexture()> draw) const;

    // The flags the current shader was generated for, and how many times one was generated.
    uint64_t builtSettings() const { return mBuiltSettings; }
    int shaderGenerations() const { return mGenerations; }

private:
    // The flags of the settings held, whatever their value.
    uint64_t settingsOn() const;
    void buildShader();
    void setUniforms(const Vec2i& size);

    bool mRebuild = true;
    uint64_t mBuiltSettings = 0;
    int mGenerations = 0;
    std::map<Settings, float> mSettings;
    std::unique_ptr<GLShader> mShader;
    uint32_t mVertexBuffer = 0;
    GLTexture mPassThrough;
};

}  // namespace Orrin::Core
