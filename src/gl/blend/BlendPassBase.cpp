#include "gl/blend/BlendPassBase.h"

#include <algorithm>

#include "gl/Driver.h"
#include "gl/GLQuad.h"
#include "gl/GLShader.h"
#include "gl/blend/BlendModes.h"

namespace Orrin::Core {

BlendPassBase::BlendPassBase(PassOwner* parent, const float* quad) : RenderPass(parent, false, 0, 0) {
    std::copy(quad, quad + 16, quad_);
}

BlendPassBase::BlendPassBase(const BlendPassBase& other)
    : RenderPass(other.parent(), false, 0, 0),
      previous_(other.previous_),
      blendMode_(other.blendMode_),
      shaderDirty_(other.shaderDirty_),
      opacity_(other.opacity_) {
    std::copy(other.quad_, other.quad_ + 16, quad_);
}

BlendPassBase::~BlendPassBase() {
    delete shader_;
    GLQuad::deleteBuffer(vertexBuffer_);
}

void BlendPassBase::prepareForFrame(const TimeUnit& time) {
    if (vertexBuffer_ == 0) {
        vertexBuffer_ = GLQuad::createBuffer(quad_);
    }
    RenderPass::prepareForFrame(time);
}

void BlendPassBase::unprepare() {
    delete shader_;
    shader_ = nullptr;
    GLQuad::deleteBuffer(vertexBuffer_);
    RenderPass::unprepare();
}

void BlendPassBase::setPreviousTexture(GLTexture texture) {
    if (texture.id == previous_.id) {
        return;
    }
    if (texture.id == 0 || previous_.id == 0) {
        shaderDirty_ = true;
    }
    previous_ = texture;
}

void BlendPassBase::setBlendMode(BlendMode mode) {
    const BlendMode valid = BlendModes::ValidBlendMode(mode);
    if (valid != blendMode_) {
        blendMode_ = valid;
        shaderDirty_ = true;
    }
}

void BlendPassBase::buildShader() {
    delete shader_;
    const bool withPrevious = previous_.id != 0;
    shader_ = GLQuad::createShader(vertexSource(withPrevious).c_str(),
                                   fragmentSource(blendMode_, withPrevious, fragmentOptions()).c_str());
    shaderDirty_ = false;
}

void BlendPassBase::drawSelf(GLTexture texture, const TimeUnit& /*time*/) {
    if (texture.id == 0 || vertexBuffer_ == 0) {
        return;
    }
    OpenGLSuite* gl = Driver::GL();
    gl->glDisable(GL_BLEND);
    gl->glDisable(GL_DEPTH_TEST);
    if (shader_ == nullptr || shaderDirty_) {
        buildShader();
    }
    shader_->useProgram();
    setPlacementUniforms(shader_, texture);
    shader_->setUniformTexture("texture_v1e", GL_TEXTURE_2D, static_cast<int>(texture.id), 0);
    if (previous_.id != 0) {
        shader_->setUniform1f("flip_previous", previous_.flip ? -1.0f : 1.0f);
        shader_->setUniformTexture("previousTexture", GL_TEXTURE_2D, static_cast<int>(previous_.id), 1);
    }
    GLQuad::draw(shader_, vertexBuffer_, GL_TRIANGLE_STRIP);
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
    text += BlendModes::GetBlendDefineStr(mode);
    text +=
        "void main() {\n"
        "    vec4 sourceColor = texture2D(texture_v1e, textureCoords);\n";
    if (options.keepSourceAlpha) {
        text += "    float sourceAlpha = sourceColor.a;\n";
    }
    text += "    sourceColor.a = sourceColor.a * alpha;\n";
    if (!withPrevious) {
        return text + "    gl_FragColor = sourceColor;\n}\n";
    }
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
    return text;
}

}  // namespace Orrin::Core
