#pragma once
// What the two blend passes share: a source texture drawn as a quad into the bound target and
// blended by a blend mode and an opacity onto a previous texture (what lies beneath, taken to cover
// the whole target). Fixed-function blending is off; the shader writes colour and alpha itself.
// The passes differ in the quad's placement and in the alpha they write (AEBlendPass,
// AEBlendPass2).
//
// Threading: GL work (prepareForFrame, drawSelf, unprepare, destruction) on the thread that owns
// the GL context; the setters only store values.

#include <cstdint>
#include <string>

#include "gl/GLTexture.h"
#include "gl/RenderPass.h"
#include "gl/blend/BlendMode.h"

namespace Orrin::Core {

class GLShader;

class BlendPassBase : public RenderPass {
public:
    ~BlendPassBase() override;
    BlendPassBase& operator=(const BlendPassBase&) = delete;

    // Makes the quad's vertex buffer once.
    void prepareForFrame(const TimeUnit& time) override;
    // Draws nothing for a source named 0 or before prepareForFrame.
    void drawSelf(GLTexture texture, const TimeUnit& time) override;
    // Frees the shader and the vertex buffer; the next draw makes them again.
    void unprepare() override;

    // Switching between no previous texture and some rebuilds the shader; a texture with the
    // stored name changes nothing, its flip flag included.
    void setPreviousTexture(GLTexture texture);
    // A value outside 0..28 is logged and taken as Normal, so the shader always compiles.
    void setBlendMode(BlendMode mode);

    GLTexture previousTexture() const { return mPrevious; }
    BlendMode blendMode() const { return mBlendMode; }
    float opacity() const { return mOpacity; }
    bool shaderDirty() const { return mShaderDirty; }
    // The current program, for inspection (null before the first draw).
    const GLShader* shader() const { return mShader; }

protected:
    // quad: four vertices of (x, y, u, v), drawn as a triangle strip.
    BlendPassBase(PassOwner* parent, const float* quad);
    // Same parent and quad; copies the previous texture, blend mode, shader-dirty flag and
    // opacity; no GL objects.
    BlendPassBase(const BlendPassBase& other);

    // How the fragment stage treats the source alpha over a previous texture.
    struct FragmentOptions {
        // Keep the source's own alpha and write a fully transparent source pixel as it is.
        bool keepSourceAlpha = false;
        // The output alpha expression: "frag_alpha", "sourceColor.a" or "sourceAlpha".
        const char* outputAlpha = "frag_alpha";
    };

    // The vertex stage's placement uniforms and helper functions, and the statements of main
    // that compute "vec4 vertex" (the clip-space position) from position and inCoords.
    virtual std::string placementDeclarations() const = 0;
    virtual std::string placedVertex() const = 0;
    virtual FragmentOptions fragmentOptions() const = 0;
    // The placement and opacity uniforms of the program in use (source sampler excluded).
    virtual void setPlacementUniforms(GLShader* shader, GLTexture source) = 0;

    std::string vertexSource(bool withPrevious) const;
    static std::string fragmentSource(BlendMode mode, bool withPrevious, const FragmentOptions& options);

    void markShaderDirty() { mShaderDirty = true; }
    void setOpacityValue(float opacity) { mOpacity = opacity; }

private:
    void buildShader();

    float mQuad[16];
    GLShader* mShader = nullptr;
    uint32_t mVertexBuffer = 0;
    GLTexture mPrevious;
    BlendMode mBlendMode = BlendModeNormal;
    bool mShaderDirty = true;
    float mOpacity = 1.0f;
};

}  // namespace Orrin::Core
