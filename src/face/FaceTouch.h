#pragma once
// Skin retouch in one full-frame pass, under "WY_Face_Touch": pixels whose hue lies near the skin
// hue are smoothed by an edge-preserving (bilateral) blur whose kernel is written into the shader
// text, then the whole picture may be whitened, reddened and tinted pink. A parameter-list effect
// (by "param_index": 1 blur amount 0..30, 2 skin colour range, 3 whiten, 4 redden, 5 pinking, all
// in percent but the blur), also driven through the setters by camera templates and the edit
// layer; the skin hue (0..1) comes only from its setter.
//
// The shader is generated for one variant: the blur's kernel and which colour stages (a value of
// at least 1) are on. It is made again only when the variant changes, never per draw, and the
// kernel is bounded: at most (2 kMaxTapsPerSide + 1)^2 taps; a wider kernel spreads them evenly
// over the same reach (between pixels, where the linear filter averages two), so that no setting
// makes a shader that takes many seconds to compile on a CPU GL or hundreds of reads a pixel.
//
// Threading: the GL thread of its render manager; the setters store plain values read by the next
// frame (camera templates and the edit layer call them on the drawing thread); no locks.

#include <cstdint>
#include <memory>
#include <string>

#include "comp/GeneralEffectBase.h"

namespace Orrin::Core {

class GLShader;

class FaceTouch : public GeneralEffectBase {
public:
    // The blur's reach, and the taps on each side of the centre the shader may hold: no setting
    // costs more than the default amount's 9 x 9.
    static constexpr float kMaxBlurAmount = 30.0f;
    static constexpr int kMaxTapsPerSide = 4;
    // Spatial sigma in pixels; the colour sigma is its reciprocal.
    static constexpr float kSigma = 10.0f;

    // What the shader text depends on.
    struct ShaderVariant {
        int reach = 0;  // the kernel's half width in pixels (0: no blur)
        int taps = 0;   // taps on each side of the centre, spread evenly over the reach
        bool whitening = false;
        bool reddening = false;
        bool pinking = false;
        bool operator==(const ShaderVariant& o) const {
            return reach == o.reach && taps == o.taps && whitening == o.whitening && reddening == o.reddening &&
                   pinking == o.pinking;
        }
        bool operator!=(const ShaderVariant& o) const { return !(*this == o); }
    };

    explicit FaceTouch(RenderLayer* layer);
    // Values, skin hue and parameters; no shader, no buffer; declared again.
    FaceTouch(const FaceTouch& other);
    ~FaceTouch() override;
    // Gives back the program and the quad; the next draw builds them again.
    void unprepare() override;

    // The frame's parameter values (bounded as the setters bound them) are loaded by the base.
    void drawSelf(GLTexture texture, const TimeUnit& time) override;
    // The loaded name, "WY_Face_Touch" when none.
    std::string matchName() const override;
    // The blur's kernel, in template pixels, for the blur amount at time; its taps are spaced in
    // template pixels scaled by the drawing scale and every other stage reads its own pixel, so
    // the picture drawn smaller is the full one seen smaller.
    int chainReach(const TimeUnit& time) const override;
    bool drawsAtAnyRatio() const override { return true; }

    // Clamped to 0..kMaxBlurAmount; a value that is not a number is ignored (all setters).
    void setBlurAmount(float amount);
    // Percent, clamped to 0..100.
    void setSkinColorRange(float range);
    void setWhiten(float whiten);
    void setRedden(float redden);
    void setPinking(float pinking);
    // A fraction of the hue circle, clamped to 0..1.
    void setSkinHue(float hue);

    float getBlurAmount() const { return mBlurAmount; }
    float getSkinColorRange() const { return mSkinColorRange; }
    float getWhiten() const { return mWhiten; }
    float getRedden() const { return mRedden; }
    float getPinking() const { return mPinking; }
    float getSkinHue() const { return mSkinHue; }

    // The variant the current values ask for, and the one the shader was made for.
    ShaderVariant variant() const;
    const ShaderVariant& builtVariant() const { return mBuiltVariant; }
    const GLShader* shader() const { return mShader.get(); }
    // How many times a shader was generated (a test reads that draws alone make none).
    int shaderBuilds() const { return mShaderBuilds; }

    // The variant of a blur amount (truncated) and the three colour values.
    static ShaderVariant variantFor(float blurAmount, float whiten, float redden, float pinking);
    static std::string fragmentSource(const ShaderVariant& variant);
    static float normpdf(float x, float sigma);

private:
    void declareParams();
    void buildShader();

    std::unique_ptr<GLShader> mShader;
    uint32_t mVertexBuffer = 0;
    float mBlurAmount = 9.0f;
    float mSkinColorRange = 10.0f;
    float mWhiten = 30.0f;
    float mRedden = 0.0f;
    float mPinking = 0.0f;
    float mSkinHue = 0.05f;
    ShaderVariant mBuiltVariant;
    int mShaderBuilds = 0;
};

}  // namespace Orrin::Core
