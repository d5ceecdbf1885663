#include "gl/FullScreenRenderPass.h"

#include "gl/Driver.h"
#include "gl/GLQuad.h"
#include "gl/GLShader.h"

namespace Orrin::Core {

namespace {

const char* const kVertexShader =
    "attribute vec2 position;\n attribute vec2 inCoords;\n varying vec2 textureCoords;\n uniform float flip;\n"
    "void main(){gl_Position = vec4(position, 0.0, 1.0); "
    "textureCoords = vec2(inCoords.x, inCoords.y * sign(flip) + step(flip, 0.0));}";

const char* const kCopyFragmentShader =
    "varying vec2 textureCoords;\nuniform sampler2D texture_v1e;\nvoid main(){\n"
    "   gl_FragColor = texture2D(texture_v1e, textureCoords);\n}";

// The texture laid over the background colour; where both are fully transparent the result is
// transparent black (the weight would be 0 / 0).
const char* const kBackgroundFragmentShader =
    "varying vec2 textureCoords;\nuniform sampler2D texture_v1e;\nuniform vec4 color;\nvoid main(){\n"
    "   vec4 sourceColor = texture2D(texture_v1e, textureCoords);\n"
    "   float frag_alpha = sourceColor.a + color.a * (1.0 - sourceColor.a);\n"
    "   float k = frag_alpha > 0.0 ? sourceColor.a / frag_alpha : 0.0;\n"
    "   gl_FragColor = vec4((1.0 - k) * color.rgb + k * "
    "((1.0 - color.a) * sourceColor.rgb + color.a * sourceColor.rgb), frag_alpha);\n}";

// (x, y, u, v) for a triangle fan.
const float kQuad[16] = {-1, 1, 0, 1, -1, -1, 0, 0, 1, -1, 1, 0, 1, 1, 1, 1};

}  // namespace

FullScreenRenderPass::FullScreenRenderPass(PassOwner* layer, bool forceFlip, uint32_t customOutput,
                                           int customOutputFramebuffer)
    : RenderPass(layer, false, 0, 0),
      customOutput_(customOutput),
      customOutputFramebuffer_(customOutputFramebuffer),
      forceFlip_(forceFlip) {}

FullScreenRenderPass::~FullScreenRenderPass() {
    delete shader_;
    GLQuad::deleteBuffer(vertexBuffer_);
    delete customDestination_;
}

void FullScreenRenderPass::setJustCopy(bool justCopy) {
    if (justCopy != justCopy_) {
        justCopy_ = justCopy;
        shaderDirty_ = true;
    }
}

bool FullScreenRenderPass::useCustomOutputDestination() const {
    return customOutput_ != 0 || customOutputFramebuffer_ >= 0;
}

void FullScreenRenderPass::setCustomOutput(uint32_t texture) {
    if (customDestination_ != nullptr) {
        customDestination_->setTexture(texture, false, false);
    } else {
        customOutput_ = texture;
    }
}

GLRenderDestination* FullScreenRenderPass::getDestination() {
    return useCustomOutputDestination() ? customDestination_ : RenderPass::getDestination();
}

GLTexture FullScreenRenderPass::getOutputTexture() {
    // The destination holds the texture currently drawn into, also after setCustomOutput.
    if (customDestination_ != nullptr && customDestination_->texture() != 0) {
        return customDestination_->grabTextureForRead(false);
    }
    if (customOutput_ != 0) {
        return GLTexture(customOutput_, false);
    }
    return RenderPass::getOutputTexture();
}

void FullScreenRenderPass::createCustomDestination() {
    if (useCustomOutputDestination() && customDestination_ == nullptr) {
        customDestination_ = new GLRenderDestination(width(true), height(true), static_cast<int>(customOutput_),
                                                     false, customOutputFramebuffer_);
    }
}

void FullScreenRenderPass::prepareForFrame(const TimeUnit&) {
    createCustomDestination();
}

void FullScreenRenderPass::unprepare() {
    RenderPass::unprepare();
    delete customDestination_;
    customDestination_ = nullptr;
    GLQuad::deleteBuffer(vertexBuffer_);
    delete shader_;
    shader_ = nullptr;
}

void FullScreenRenderPass::drawSelf(GLTexture texture, const TimeUnit&) {
    if (texture.id == 0) {
        return;
    }
    OpenGLSuite* gl = Driver::GL();
    GLint previousFramebuffer = 0;
    const bool custom = useCustomOutputDestination() && !forceUnuseCustomOutputDestination_;
    if (custom) {
        createCustomDestination();
        gl->glGetIntegerv(GL_FRAMEBUFFER_BINDING, &previousFramebuffer);
        customDestination_->bindDestination();
        gl->glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
        gl->glClear(GL_COLOR_BUFFER_BIT);
    }
    gl->glDisable(GL_BLEND);
    if (vertexBuffer_ == 0) {
        vertexBuffer_ = GLQuad::createBuffer(kQuad);
    }
    if (shader_ == nullptr || shaderDirty_) {
        delete shader_;
        shader_ = GLQuad::createShader(kVertexShader, justCopy_ ? kCopyFragmentShader : kBackgroundFragmentShader);
        shaderDirty_ = false;
    }
    shader_->useProgram();
    shader_->setUniformTexture("texture_v1e", GL_TEXTURE_2D, static_cast<int>(texture.id), 0);
    shader_->setUniform4f("color", background_);
    shader_->setUniform1f("flip", texture.flip != forceFlip_ ? -1.0f : 1.0f);
    GLQuad::draw(shader_, vertexBuffer_, GL_TRIANGLE_FAN);
    if (custom) {
        gl->glBindFramebuffer(GL_FRAMEBUFFER, static_cast<GLuint>(previousFramebuffer));
    }
}

}  // namespace Orrin::Core
