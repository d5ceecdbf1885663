#pragma once
// Undoes the blending of semi-transparent pixels against a known background colour (the matte):
// a pixel stored as its true colour mixed with the matte by its alpha gets its true colour back,
// its alpha unchanged. Registered under "ADBE Remove Color Matting"; one matte colour per frame
// in "data" (four numbers inline, or a data file whose JSON array holds one list per frame); no
// colour at all removes an opaque black matte. Never grows its canvas.
//
// Threading: the GL thread of its render manager; no locks.

#include <cstdint>
#include <string>
#include <vector>

#include "comp/RenderEffect.h"
#include "effects/EffectSinglePass.h"
#include "foundation/math/Color.h"

namespace Orrin::Core {

class RemoveColorMatteEffect : public RenderEffect {
public:
    explicit RemoveColorMatteEffect(RenderLayer* layer);
    // Copies the colours and the current colour; GL objects start empty.
    RemoveColorMatteEffect(const RemoveColorMatteEffect& other);
    ~RemoveColorMatteEffect() override;

    void drawSelf(GLTexture texture, const TimeUnit& time) override;
    // Frees the shader and the vertex buffer with the pass's target.
    void unprepare() override;
    // The frame's colour (the last one past either end), then the base sizing.
    void prepareForFrame(const TimeUnit& time) override;
    // Appends the colours of "data" (each component kept in 0..1); a colour of fewer than four
    // numbers, or with anything but numbers, is refused with a log line.
    void loadFromJson(const rapidjson::Value& value, Config* config) override;
    // More than one colour.
    bool hasAnimation() override;
    std::string matchName() const override { return "ADBE Remove Color Matting"; }
    // Each pixel's colour from its own input pixel, nothing in pixels: a colour change.
    int inputReach() const override { return 0; }
    bool drawsAtAnyRatio() const override { return true; }

    void addColor(const Color& color) { mColors.push_back(color); }
    const std::vector<Color>& colors() const { return mColors; }
    const Color& currentColor() const { return mCurrent; }

private:
    EffectSinglePass mPass;
    std::vector<Color> mColors;
    Color mCurrent{0.0f, 0.0f, 0.0f, 1.0f};
};

}  // namespace Orrin::Core
