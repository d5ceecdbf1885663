#include "text/TextSourceProviderPrecise.h"

#include "comp/RenderRoot.h"
#include "gl/CommonGl.h"
#include "gl/Driver.h"
#include "gl/GLFrameBufferManager.h"
#include "gl/GLRenderDestination.h"
#include "gl/GLShader.h"

namespace Orrin::Core {

TextSourceProviderPrecise::TextSourceProviderPrecise(const std::string& path, RenderRoot* manager,
                                                     bool parseAnimation)
    : TextSourceProvider2(path, manager, parseAnimation) {}

TextSourceProviderPrecise::TextSourceProviderPrecise(const rapidjson::Value& description, RenderRoot* manager,
                                                     bool parseAnimation)
    : TextSourceProvider2(description, manager, parseAnimation) {}

TextSourceProviderPrecise::TextSourceProviderPrecise(TextBuilder* builder, RenderRoot* manager,
                                                     bool parseAnimation)
    : TextSourceProvider2(builder, manager, parseAnimation) {}

TextSourceProviderPrecise::~TextSourceProviderPrecise() {
    // The destination renders into a ping-pong texture without owning it: delete it first.
    delete destination_;
    destination_ = nullptr;
    deletePingPong();
}

void TextSourceProviderPrecise::deletePingPong() {
    if (pingPongTextures_[0] == 0) return;
    Driver::GL()->glDeleteTextures(2, pingPongTextures_);
    pingPongTextures_[0] = pingPongTextures_[1] = 0;
}

void TextSourceProviderPrecise::generateTexture(int width, int height) {
    for (uint32_t& texture : pingPongTextures_) texture = CreateTexture(width, height, true, nullptr);
}

void TextSourceProviderPrecise::swapTexture(bool clear) {
    OpenGLSuite* gl = Driver::GL();
    pingPongIndex_ = 1 - pingPongIndex_;
    if (clear) {
        destination_->setTexture(pingPongTextures_[pingPongIndex_], false, true);
        gl->glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
        gl->glClear(GL_COLOR_BUFFER_BIT);
    }
    destination_->setTexture(pingPongTextures_[1 - pingPongIndex_], false, true);
    if (clear) gl->glClear(GL_COLOR_BUFFER_BIT);
}

void TextSourceProviderPrecise::buildShader() {
    buildIndexedShader("uniform sampler2D texture_pre;\nuniform vec2 sourceSize;\n",
                       "    vec4 p = texture2D(texture_pre, gl_FragCoord.xy / sourceSize);\n"
                       "    float A = g.a + p.a * (1.0 - g.a);\n"
                       "    float k = g.a / max(A, 1e-6);\n"
                       "    gl_FragColor = vec4((1.0 - k) * p.rgb + k * g.rgb, A);\n");
}

bool TextSourceProviderPrecise::drawFrame(int width, int height) {
    OpenGLSuite* gl = Driver::GL();
    const bool drawable = glyphImage_ != nullptr && textRect_.width > 0.0f && textRect_.height > 0.0f;
    const bool resized = destination_ == nullptr || destination_->width() != width || destination_->height() != height;
    // The ping-pong textures follow the target size so that the destination never renders into a
    // texture of another size.
    if (drawable && (pingPongTextures_[0] == 0 || (dirtyFlags_ & kDirtyGlyphMap) != 0 || resized)) {
        if (resized) {
            delete destination_;
            destination_ = nullptr;
        }
        deletePingPong();
        generateTexture(width, height);
    }
    if (pingPongTextures_[0] == 0) generateTexture(width, height);
    if (destination_ == nullptr || resized) {
        delete destination_;
        destination_ = new GLRenderDestination(width, height, static_cast<int>(pingPongTextures_[pingPongIndex_]),
                                               false, -1);
    }
    renderManager_->frameBufferManager()->pushDestination(destination_);
    swapTexture(true);
    if (!drawable) return false;
    uploadAtlas();
    gl->glDisable(GL_BLEND);
    if (shader_ == nullptr || (dirtyFlags_ & (kDirtyGlyphMap | kDirtyShader)) != 0) buildShader();
    setCommonUniforms(width, height);
    buildVBO();
    for (int i = 0; i < instanceCount_; ++i) {
        shader_->setUniformTexture("texture_pre", GL_TEXTURE_2D, static_cast<int>(pingPongTextures_[pingPongIndex_]), 1);
        drawIndexed(6 * i, 6);
        if (i + 1 < instanceCount_) {
            gl->glActiveTexture(GL_TEXTURE1);
            gl->glBindTexture(GL_TEXTURE_2D, pingPongTextures_[pingPongIndex_]);
            gl->glCopyTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 0, 0, width, height);
            gl->glBindTexture(GL_TEXTURE_2D, 0);
            gl->glActiveTexture(GL_TEXTURE0);
            swapTexture(false);
        }
    }
    shader_->unuseProgram();
    releaseBindings();
    return true;
}

}  // namespace Orrin::Core
