#pragma once
// A separable box blur of 2N + 1 taps a direction (N = the step count) spaced by the step in
// texels of the working size: a vertical pass into a temporary texture, then a horizontal pass
// back into the target, each the plain mean of its taps (the alpha is the centre's). The tap
// offsets are computed in the vertex stage, so the fragment stage only reads; the shader text is
// generated for N and made again only when N changes. Step count or step 0 hands the input on and
// draws nothing. Not registered: the beauty effect builds it as a tool, with the working size set
// through setWidth / setHeight and a temporary texture lent by it ("WY_Fast_Blur_Low_Quality").
//
// Threading: the GL thread of the owner's render manager; no locks.

#include <cstdint>
#include <string>

#include "face/BeautyFilterPass.h"
#include "foundation/math/Vec2i.h"

namespace Orrin::Core {

class FastBlurLowQuality : public BeautyFilterPass {
public:
    // One varying per tap pair plus the centre's must fit the eight varying vectors that every
    // GLES implementation offers.
    static constexpr unsigned int kMaxStepCount = 7;

    explicit FastBlurLowQuality(RenderLayer* layer);
    FastBlurLowQuality(RenderRoot* manager, bool useNewDestination);
    // Step and step count: no shader, no temporary texture.
    FastBlurLowQuality(const FastBlurLowQuality& other);
    ~FastBlurLowQuality() override;

    void drawSelf(GLTexture texture, const TimeUnit& time) override;
    // Also deletes an owned temporary texture; a lent one is forgotten.
    void unprepare() override;
    // No JSON parameters.
    void loadFromJson(const rapidjson::Value& value, Config* config) override;
    // The input itself when nothing was drawn.
    GLTexture getOutputTexture() override;
    std::string matchName() const override { return "WY_Fast_Blur_Low_Quality"; }

    void setBlurStep(unsigned int step);
    // Above kMaxStepCount is taken as kMaxStepCount; a change makes the shader again.
    void setBlurStepCount(unsigned int count);
    // A blur of about size texels a side: the step becomes max(1, round(size / count)); size 0
    // (or count 0) sets the count to 0, which hands the input on.
    void setBlurSize(unsigned int size);
    // Deletes an owned temporary texture first. A lent texture (owned false) must be of the
    // working size; the pass never resizes it.
    void setTempTexture(uint32_t texture, bool owned);

    unsigned int blurStep() const { return mBlurStep; }
    unsigned int blurStepCount() const { return mBlurStepCount; }
    uint32_t tempTexture() const { return mTempTexture; }
    bool tempTextureOwned() const { return mTempOwned; }
    // The size the pass blurs at: its own width and height (output pixels) when built as a tool,
    // else its layer's canvas; the parent's size when that is 0 x 0.
    Vec2i workingSize();

    // The vertex and fragment texts for count taps a side.
    static std::string vertexSource(unsigned int count);
    static std::string fragmentSource(unsigned int count);

private:
    void releaseTempTexture();

    uint32_t mTempTexture = 0;
    bool mTempOwned = true;
    Vec2i mTempSize;
    GLTexture mOutput;
    bool mShaderDirty = true;
    unsigned int mBlurStep = 1;
    unsigned int mBlurStepCount = 2;
};

}  // namespace Orrin::Core
