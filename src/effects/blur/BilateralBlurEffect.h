#pragma once
// An edge-preserving blur: each output colour is the mean of a square window of input texels,
// weighted by their distance in pixels and by how far their colour lies from the centre texel's,
// so a sharp colour edge stays sharp. One blur size per frame in "data" (template JSON under
// "WY_Bilateral_Blur"); the window is compiled into a fragment shader generated for the size in
// force. The alpha is the centre texel's; the layer is not enlarged.
//
// Threading: the GL thread of its render manager; no locks.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "comp/RenderEffect.h"

namespace Orrin::Core {

class GLShader;

class BilateralBlurEffect : public RenderEffect {
public:
    // The widest window a frame computes: 31 by 31 texels, whatever the template asks.
    static constexpr int kMaxWindow = 31;
    // The spatial sigma of every window, in pixels; the colour sigma is its reciprocal.
    static constexpr int kSigma = 10;

    explicit BilateralBlurEffect(RenderLayer* layer);
    // Copies the blur values; blur size 0, no GL objects, the shader dirty.
    BilateralBlurEffect(const BilateralBlurEffect& other);
    ~BilateralBlurEffect() override;
    // Gives back the program and the quad; the next draw builds them again.
    void unprepare() override;

    void drawSelf(GLTexture texture, const TimeUnit& time) override;
    // The frame's blur value (the last one outside the list) through setBlurScale, then the base sizing.
    void prepareForFrame(const TimeUnit& time) override;
    // "data": a number, or a data-file name whose JSON array holds one number per frame (other
    // elements are skipped).
    void loadFromJson(const rapidjson::Value& value, Config* config) override;
    bool hasAnimation() override;
    std::string matchName() const override { return "WY_Bilateral_Blur"; }
    // The window's texels are pixels of the full-size output: a chain drawn at a fraction of its
    // size reads them that much nearer in the reduced input (between its texels), with the same
    // weights.
    bool drawsAtAnyRatio() const override { return true; }
    // Half the frame's window, which is counted in pixels of the full-size output, in template
    // pixels.
    int chainReach(const TimeUnit& time) const override;

    // The window size in pixels of the full-size output (not scaled by the resolution ratio); a change
    // rebuilds the shader at the next draw.
    void setBlurScale(float size);

    // The fragment shader for a window of n texels a side (n below 1 copies the input; n above
    // kMaxWindow is drawn as kMaxWindow) and spatial sigma.
    static std::string fragmentSource(int n, int sigma);
    // The window that n asks for, inside 0 .. kMaxWindow.
    static int boundedWindow(int n);

    float blurSize() const { return mBlurSize; }
    const std::vector<float>& blurValues() const { return mBlurValues; }
    bool shaderDirty() const { return mShaderDirty; }
    const GLShader* shader() const { return mShader.get(); }

private:
    void rebuildShader(int n, int sigma);
    // The window the blur size asks for, inside 0 .. kMaxWindow.
    static int windowOf(float size);

    std::unique_ptr<GLShader> mShader;
    uint32_t mVertexBuffer = 0;
    std::vector<float> mBlurValues;
    float mBlurSize = 0.0f;
    bool mShaderDirty = true;
};

}  // namespace Orrin::Core
