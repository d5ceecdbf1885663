#pragma once
// The two-pass Gaussian without a layer: a vertical pass from the input into a temporary texture,
// then a horizontal pass into the output texture, both through an EffectTargetLoan, after a pass
// that premultiplies an input of straight colour. The fast blur
// draws with the plain form (straight colour, like the layer blur); the glow's pyramid with the
// premultiplying form, whose first level also keeps only pixels above a luminance threshold.
// Samples keep the input's stored orientation (no flip). Temporary texture and program are made
// once per size and blur size, and released by release() or the destructor. The program is the
// render's shared one for its text when the caller passes the render's programs.
//
// Threading: the GL thread of the render manager that draws it; no locks.

#include <cstdint>
#include <memory>

#include "foundation/math/Vec2i.h"
#include "gl/GLTexture.h"

namespace Orrin::Core {

class EffectTargetLoan;
class GLProgramCache;
class GLShader;

class GaussianBlurRender {
public:
    enum class Form {
        Plain,                    // straight colour, as the layer blur
        Premultiplying,           // premultiplied sum; the input premultiplied first unless marked so
        ThresholdPremultiplying,  // as Premultiplying from straight colour, keeping bright pixels only
    };

    explicit GaussianBlurRender(Form form);
    ~GaussianBlurRender();

    GaussianBlurRender(const GaussianBlurRender&) = delete;
    GaussianBlurRender& operator=(const GaussianBlurRender&) = delete;

    // Blur size in output pixels (the caller converts): sigma and sample radius by the blur rule;
    // a new rounded size rebuilds the program at the next draw.
    void setBlurScale(float pixels);
    // The input's colour is already multiplied by its alpha (the Premultiplying form).
    void setPremultiplied(bool premultiplied);
    // Sigma truncated.
    int radius() const { return static_cast<int>(mSigma); }
    float sigma() const { return mSigma; }
    int64_t sampleRadius() const { return mSampleRadius; }
    bool shaderDirty() const { return mShaderDirty; }
    uint32_t tempTexture() const { return mTempTexture; }

    // input -> output (may be the same texture) at size; threshold (0..1) keeps pixels whose
    // luminance exceeds 1 - threshold in the threshold form. Neither clears nor blends. The
    // program comes from programs (shared with every pass of the render asking for the same
    // text), or is the render's own without them.
    void draw(EffectTargetLoan& target, const Vec2i& size, GLTexture input, uint32_t output, float threshold,
              GLProgramCache* programs = nullptr);
    // Frees the program, the quad and the temporary texture; the next draw makes them again.
    void release();

private:
    void pass(GLShader& shader, GLTexture input, const Vec2i& size, float offsetX, float offsetY, float threshold);

    Form mForm;
    // The pass that premultiplies the input (none for a form that does not), the vertical pass and
    // the horizontal one.
    std::shared_ptr<GLShader> mPremultiplyShader;
    std::shared_ptr<GLShader> mShader;
    std::shared_ptr<GLShader> mPairsShader;
    uint32_t mVertexBuffer = 0;
    uint32_t mTempTexture = 0;
    Vec2i mTempTextureSize;
    // The premultiplied input when the output is the input itself.
    uint32_t mPremultipliedTexture = 0;
    Vec2i mPremultipliedTextureSize;
    int64_t mSampleRadius = 4;
    float mSigma = 2.0f;
    bool mSizeApplied = false;
    bool mShaderDirty = true;
    bool mPremultiplied = true;
};

}  // namespace Orrin::Core
