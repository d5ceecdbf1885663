/*
 * Draws a source texture through a shader whose text is assembled from the current blend mode and
 * from whether a previous texture is set. The setters store state and mark the shader dirty only
 * when its text would change; drawSelf then rebuilds the program just before use, while texture
 * names, flips and opacity travel as uniforms. Subclasses supply the placement code and the
 * fragment options through virtual hooks. prepareForFrame must come before drawSelf, because
 * drawing needs the vertex buffer made there.
 */
#include "gl/blend/BlendPassBase.h"

#include <algorithm>

#include "gl/Driver.h"
#include "gl/GLQuad.h"
#include "gl/GLShader.h"
#include "gl/blend/BlendModes.h"

namespace Orrin::Core {

BlendPassBase::BlendPassBase(PassOwner* parent, const float* quad) : RenderPass(parent, false, 0, 0) {
    // The sixteen floats are copied, so the caller's array need not outlive the constructor.
    std::copy(quad, quad + 16, mQuad);
}

// The shader and vertex buffer keep their null and 0 defaults, because sharing them would make
// both destructors free the same GL objects. The copy needs its own prepareForFrame before it
// draws.
BlendPassBase::BlendPassBase(const BlendPassBase& other)
    : RenderPass(other.parent(), false, 0, 0),
      mPrevious(other.mPrevious),
      mBlendMode(other.mBlendMode),
      mShaderDirty(other.mShaderDirty),
      mOpacity(other.mOpacity) {
    std::copy(other.mQuad, other.mQuad + 16, mQuad);
}

BlendPassBase::~BlendPassBase() {
    delete mShader;
    GLQuad::deleteBuffer(mVertexBuffer);
}

void BlendPassBase::prepareForFrame(const TimeUnit& time) {
    if (mVertexBuffer == 0) {
        mVertexBuffer = GLQuad::createBuffer(mQuad);
    }
    RenderPass::prepareForFrame(time);
}

void BlendPassBase::unprepare() {
    delete mShader;
    // The null pointer is what makes the next drawSelf rebuild the program, since mShaderDirty may
    // well be false here.
    mShader = nullptr;
    GLQuad::deleteBuffer(mVertexBuffer);
    RenderPass::unprepare();
}

void BlendPassBase::setPreviousTexture(GLTexture texture) {
    if (texture.id == mPrevious.id) {
        return;
    }
    // Only a change between none and some alters the shader text. Swapping one non-zero name for
    // another just changes a uniform.
    if (texture.id == 0 || mPrevious.id == 0) {
        mShaderDirty = true;
    }
    mPrevious = texture;
}

void BlendPassBase::setBlendMode(BlendMode mode) {
    // Comparing the validated mode keeps repeated out-of-range values from forcing a rebuild each
    // time.
    const BlendMode valid = BlendModes::ValidBlendMode(mode);
    if (valid != mBlendMode) {
        mBlendMode = valid;
        mShaderDirty = true;
    }
}

void BlendPassBase::buildShader() {
    delete mShader;
    const bool withPrevious = mPrevious.id != 0;
    mShader = GLQuad::createShader(vertexSource(withPrevious).c_str(),
                                   fragmentSource(mBlendMode, withPrevious, fragmentOptions()).c_str());
    mShaderDirty = false;
}

void BlendPassBase::drawSelf(GLTexture texture, const TimeUnit& /*time*/) {
    if (texture.id == 0 || mVertexBuffer == 0) {
        return;
    }
    OpenGLSuite* gl = Driver::GL();
    gl->glDisable(GL_BLEND);
    gl->glDisable(GL_DEPTH_TEST);
    if (mShader == nullptr || mShaderDirty) {
        buildShader();
    }
    mShader->useProgram();
    setPlacementUniforms(mShader, texture);
    mShader->setUniformTexture("texture_v1e", GL_TEXTURE_2D, static_cast<int>(texture.id), 0);
    // This test matches the withPrevious used by buildShader, because setPreviousTexture marks the
    // shader dirty whenever the name moves to or from 0.
    if (mPrevious.id != 0) {
        mShader->setUniform1f("flip_previous", mPrevious.flip ? -1.0f : 1.0f);
        mShader->setUniformTexture("previousTexture", GL_TEXTURE_2D, static_cast<int>(mPrevious.id), 1);
    }
    GLQuad::draw(mShader, mVertexBuffer, GL_TRIANGLE_STRIP);
}

std::string BlendPassBase::vertexSource(bool withPrevious) const {
    std::string text =
        "attribute vec2 position;\n"
        "attribute vec2 inCoords;\n"
        "varying vec2 textureCoords;\n"
        "uniform lowp float flip_source;\n";
    if (withPrevious) {
        text += "varying vec4 location;\n";
    }
    // With flip_source at -1 the step term is 1, so v = 0.25 becomes -0.25 + 1 = 0.75; with 1 the
    // term is 0 and v stays.
    text += placementDeclarations() + "void main() {\n" + placedVertex() +
            "    gl_Position = vertex;\n"
            "    textureCoords = vec2(inCoords.x, inCoords.y * sign(flip_source) + step(flip_source, 0.0));\n";
    if (withPrevious) {
        text += "    location = vertex;\n";
    }
    return text + "}\n";
}

std::string BlendPassBase::fragmentSource(BlendMode mode, bool withPrevious, const FragmentOptions& options) {
    // The samplers are highp: a sampler of default (lowp) precision lets the driver (Mesa does)
    // carry the texels and the whole blend in half floats, which puts the modes that divide by a
    // small channel (Color Burn, Vivid Light, Reflect, Glow) many levels off.
    std::string text =
        "varying vec2 textureCoords;\n"
        "uniform float alpha;\n"
        "uniform highp sampler2D texture_v1e;\n";
    if (withPrevious) {
        text +=
            "varying vec4 location;\n"
            "uniform lowp float flip_previous;\n"
            "uniform highp sampler2D previousTexture;\n";
    }
    // The blend function has to be defined ahead of main, which calls it by the name from
    // GetBlendName.
    text += BlendModes::GetBlendDefineStr(mode);
    text +=
        "void main() {\n"
        "    vec4 sourceColor = texture2D(texture_v1e, textureCoords);\n";
    // Saved before opacity is applied: alpha 0.8 at opacity 0.5 leaves sourceAlpha at 0.8 and
    // sourceColor.a at 0.4.
    if (options.keepSourceAlpha) {
        text += "    float sourceAlpha = sourceColor.a;\n";
    }
    text += "    sourceColor.a = sourceColor.a * alpha;\n";
    if (!withPrevious) {
        return text + "    gl_FragColor = sourceColor;\n}\n";
    }
    // Maps the clip position to texture space, so an x of 0.5 after the divide reads the previous
    // texture at 0.75.
    text +=
        "    vec2 screenCoords = location.xy / location.w / 2.0 + 0.5;\n"
        "    screenCoords.y = screenCoords.y * sign(flip_previous) + step(flip_previous, 0.0);\n";
    if (options.keepSourceAlpha) {
        text +=
            "    if (sourceColor.a == 0.0) {\n"
            "        gl_FragColor = sourceColor;\n"
            "        return;\n"
            "    }\n";
    }
    // Where both alphas are 0 the union alpha is 0 too: the colour stays the previous one
    // instead of dividing by zero.
    text +=
        "    vec4 previousColor = texture2D(previousTexture, screenCoords);\n"
        "    float frag_alpha = sourceColor.a + previousColor.a * (1.0 - sourceColor.a);\n"
        "    float share = frag_alpha > 0.0 ? sourceColor.a / frag_alpha : 0.0;\n"
        "    vec3 colour = (1.0 - share) * previousColor.rgb + share * ((1.0 - previousColor.a) * sourceColor.rgb + "
        "previousColor.a * " +
        BlendModes::GetBlendName(mode) +
        "(previousColor.rgb, sourceColor.rgb));\n"
        "    gl_FragColor = vec4(colour, " +
        options.outputAlpha + ");\n}\n";
    // Over an opaque previous pixel, a source alpha of 0.5 gives a share of 0.5, mixing half
    // previous and half blended colour. Over a previous alpha of 0 the share is 1 and the plain
    // source colour comes through unblended.
    return text;
}

}  // namespace Orrin::Core
