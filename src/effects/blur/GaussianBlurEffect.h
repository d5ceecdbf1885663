#pragma once
// The engine's separable Gaussian blur: a vertical pass into a temporary texture, then a
// horizontal pass into the current target, with shader texts generated for the current blur size
// (GaussianBlurShader). As a layer effect it is created from template JSON under
// "WY_Gaussian_Blur", "ADBE Fast Blur", "ADBE Box Blur2", "ADBE Gaussian Blur 2" and
// "ADBE Gaussian Blur" (one blur size per frame in "data"); as a tool it is made on a render
// manager and blurs a caller's texture, optionally painting one colour with the blurred alpha.
// Samples outside the picture repeat the edge texel; the blur never grows its layer's canvas.
//
// Threading: the GL thread of its render manager; no locks.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "comp/RenderEffect.h"
#include "foundation/math/Color.h"
#include "foundation/math/Vec2i.h"

namespace Orrin::Core {

class GLShader;
class GLRenderDestination;

class GaussianBlurEffect : public RenderEffect {
public:
    explicit GaussianBlurEffect(RenderLayer* layer);
    // A tool: the render manager is parent and manager; size it with setWidth and setHeight.
    GaussianBlurEffect(RenderRoot* manager, bool useNewDestination);
    // Copies blur values, colour, radius and sigma; GL objects start empty, the shader dirty.
    GaussianBlurEffect(const GaussianBlurEffect& other);
    ~GaussianBlurEffect() override;

    void drawSelf(GLTexture texture, const TimeUnit& time) override;
    // Frees the shader and an owned temporary texture (the vertex buffer stays).
    void unprepare() override;
    // The kernel's reach at the frame's blur size, two pixels more for the filtered taps.
    int chainReach(const TimeUnit& time) const override;
    // Its kernel's spread added to the input's (variances of successive smoothings add).
    double outputSpread(const TimeUnit& time, double input) const override;
    // The two passes of the kernel, each a full pass plus an eighth for every texel its
    // fragments read beyond the first: the plain form's first pass reads every tap, the other
    // passes pairs.
    double workPerPixel() const override;
    // The same of the kernel the frame's blur size gives at ratio: below the output's ratio, the
    // output's kernel seen at that fraction (a chain drawn smaller, see setBlurScale).
    double workPerPixelAt(const TimeUnit& time, float ratio) const override;
    // Targets, blur size and taps follow the resolution ratio.
    bool drawsAtAnyRatio() const override { return true; }
    // The base sizing, then the frame's blur value (the last one past either end) through
    // setBlurScale.
    void prepareForFrame(const TimeUnit& time) override;
    // "data": a number, or a data-file name whose JSON array holds one number per frame.
    void loadFromJson(const rapidjson::Value& value, Config* config) override;
    // More than one blur value.
    bool hasAnimation() override;
    // Whatever name created it.
    std::string matchName() const override { return "WY_Gaussian_Blur"; }

    // Appends one per-frame blur size (template pixels).
    void addAnimation(float value);
    // The blur size in template pixels: converted by the resolution ratio and rounded; a new
    // value recomputes sigma and radius and rebuilds the shader at the next draw. In a chain
    // drawn at a fraction of the output's size (drawingScale) the kernel is the full-size one
    // seen at that fraction (GaussianBlurShader::kernelAt).
    void setBlurScale(float pixels);
    // A non-nil colour paints that colour with the blurred alpha.
    void setColor(const Color& color);
    // A texture of the pass size for the first pass; own: the effect deletes it.
    void setTempTex(uint32_t texture, bool own);

    // Tool use: blurs input (width x height output pixels) into target, which is pushed on the
    // render manager's frame-buffer stack for the draw and popped again. The blur size is the one
    // set last.
    void blurTexture(GLTexture input, int width, int height, GLRenderDestination* target);

    const std::vector<float>& blurValues() const { return mBlurValues; }
    const Color& color() const { return mColor; }
    int64_t sampleRadius() const { return mSampleRadius; }
    float sigma() const { return mSigma; }
    bool shaderDirty() const { return mShaderDirty; }
    uint32_t tempTexture() const { return mTempTexture; }

protected:
    // The blur reads only its input, its kernel, its colour and its size: a still picture under a
    // steady blur is blurred once.
    bool appendReuseKey(std::vector<double>& key) const override;

private:
    // The frame's blur size at time in pixels of ratio; without per-frame values the size set
    // last, at full size.
    float framePixels(const TimeUnit& time, float ratio) const;
    // The work of the two passes of a kernel of radius with the blur's shader form.
    double workOfRadius(int64_t radius) const;
    // Both passes of input into the current destination at size.
    void drawPasses(GLTexture input, const Vec2i& size);
    void drawPass(GLShader& shader, GLTexture input, const Vec2i& size, float offsetX, float offsetY, float flip);
    void buildShader();
    // The copy that ends a blur in place.
    void buildCopyShader();
    void deleteTempTexture();

    // The render's shared programs for the kernel's texts (GLProgramCache), or ones of its own:
    // the premultiplying pass's (the plain form's), the first (vertical) pass's and the second's.
    std::shared_ptr<GLShader> mPremultiplyShader;
    std::shared_ptr<GLShader> mCopyShader;
    std::shared_ptr<GLShader> mShader;
    std::shared_ptr<GLShader> mSecondShader;
    uint32_t mVertexBuffer = 0;
    uint32_t mTempTexture = 0;
    bool mOwnsTempTexture = false;
    Vec2i mTempTextureSize;
    // The premultiplied input where the target cannot hold it (a caller's framebuffer).
    uint32_t mPremultipliedTexture = 0;
    Vec2i mPremultipliedTextureSize;
    std::vector<float> mBlurValues;
    Color mColor{-1.0f, -1.0f, -1.0f, -1.0f};
    int64_t mSampleRadius = 4;
    float mSigma = 2.0f;
    // Where the kernel ends (GaussianBlurShader::Kernel); negative: every tap up to the radius.
    float mReach = -1.0f;
    // The rounded output size the kernel was made for, and the drawing scale it was made at.
    float mFullSize = 0.0f;
    float mKernelScale = 1.0f;
    // A size went through the radius rule (the defaults above did not).
    bool mSizeApplied = false;
    bool mShaderDirty = true;
    // Stands in for the current destination's framebuffer when that one cannot lend its texture.
    GLRenderDestination* mScratch = nullptr;
};

}  // namespace Orrin::Core
