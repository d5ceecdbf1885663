#pragma once
// Blurs a layer's picture around a centre: along the rays from it (zoom, fading zoom, zoom both
// ways) or along circles around it (spin, spin both ways, fading spin). "CC Radial Blur", a
// parameter-list effect: 1 type (1, 2, 3 zoom; 5, 6, 7 spin; anything else the picture
// unchanged), 2 amount (zoom: amount / 200 of the distance to the centre; spin: degrees), 3
// quality (samples 1 / (quality / 100)^1.5 template pixels apart, the first one template pixel
// out), 4 centre (template pixels from the canvas's top-left corner). The samples lie at the same
// template positions at any resolution ratio and drawing scale, so a chain is drawn smaller with
// it (drawsAtAnyRatio): its paths then read the reduced picture between its texels, which
// docs/limitations.md measures. A path reaches
// as far as the amount takes the pixel's distance from the centre, which no bound holds: the blur
// states no reach. The fragment shader holds only the code of the current type and is generated
// again when the type changes; a path takes at most kMaxSamples samples a direction.
//
// Threading: the GL thread of its render manager, inside the draw lock; no locks.

#include <cstdint>
#include <memory>
#include <string>

#include "comp/GeneralEffectBase.h"
#include "foundation/math/Vec2.h"

namespace Orrin::Core {

class GLShader;

class CCRadialBlur : public GeneralEffectBase {
public:
    static constexpr int kMaxSamples = 256;

    explicit CCRadialBlur(RenderLayer* layer);
    // Parameters, type, amount and quality; the centre comes back at the next frame; GL objects
    // of its own.
    CCRadialBlur(const CCRadialBlur& other);
    ~CCRadialBlur() override;

    void drawSelf(GLTexture texture, const TimeUnit& time) override;
    // Frees the program and the quad as well as the own target.
    void unprepare() override;
    // The frame's values; a new type drops the shader, then the base sizing.
    void prepareForFrame(const TimeUnit& time) override;
    // The loaded name, "CC Radial Blur" when none (copies are made by this name).
    std::string matchName() const override;
    bool drawsAtAnyRatio() const override { return true; }

    int type() const { return mType; }
    float amount() const { return mAmount; }
    float quality() const { return mQuality; }
    const Vec2& centre() const { return mCentre; }
    // How many fragment shaders were generated so far.
    int shaderGenerations() const { return mGenerations; }
    // The fragment shader text of a type.
    static std::string fragmentShader(int type);

private:
    void declareParams();
    void buildShader();

    std::unique_ptr<GLShader> mShader;
    uint32_t mVertexBuffer = 0;
    int mType = 6;
    float mTypeValue = 6.0f;
    float mAmount = 0.0f;
    float mQuality = 10.0f;
    Vec2 mCentre;
    int mGenerations = 0;
};

}  // namespace Orrin::Core
