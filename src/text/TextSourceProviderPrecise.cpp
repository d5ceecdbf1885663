/*
 * Composites text one glyph at a time between two textures. drawFrame draws a glyph into one of
 * them while the program reads the result so far from the other, then copies the outcome across
 * and has swapTexture exchange their roles. At each draw mPingPongIndex names the texture being
 * read and the destination holds the other, so the one drawn into last is the frame.
 */
#include "text/TextSourceProviderPrecise.h"

#include "comp/RenderRoot.h"
#include "gl/CommonGl.h"
#include "gl/Driver.h"
#include "gl/GLFrameBufferManager.h"
#include "gl/GLRenderDestination.h"
#include "gl/GLShader.h"

namespace Orrin::Core {

TextSourceProviderPrecise::TextSourceProviderPrecise(const std::string& path, RenderRoot* manager, bool parseAnimation)
    : TextSourceProvider2(path, manager, parseAnimation) {}

TextSourceProviderPrecise::TextSourceProviderPrecise(const rapidjson::Value& description, RenderRoot* manager,
                                                     bool parseAnimation)
    : TextSourceProvider2(description, manager, parseAnimation) {}

TextSourceProviderPrecise::TextSourceProviderPrecise(TextBuilder* builder, RenderRoot* manager, bool parseAnimation)
    : TextSourceProvider2(builder, manager, parseAnimation) {}

TextSourceProviderPrecise::~TextSourceProviderPrecise() {
    // The destination renders into a ping-pong texture without owning it: delete it first.
    delete mDestination;
    // Cleared so that the base destructors, which run next, find no dangling pointer.
    mDestination = nullptr;
    deletePingPong();
}

// The first name stands for the pair; zeroing both makes a second call harmless and tells
// drawFrame that new textures are due.
void TextSourceProviderPrecise::deletePingPong() {
    if (mPingPongTextures[0] == 0) return;
    Driver::GL()->glDeleteTextures(2, mPingPongTextures);
    mPingPongTextures[0] = mPingPongTextures[1] = 0;
}

void TextSourceProviderPrecise::releaseTarget() {
    TextSourceProvider2::releaseTarget();
    deletePingPong();
}

// Overwrites the names without deleting them, so drawFrame calls it only when the pair has been
// deleted or not yet made.
void TextSourceProviderPrecise::generateTexture(int width, int height) {
    for (uint32_t& texture : mPingPongTextures) texture = CreateTexture(width, height, true, nullptr);
}

// The destination must already be bound, as glClear acts on the current framebuffer. From index 0,
// a clearing call clears texture 1, then texture 0, and ends with 1 to read and 0 to draw into.
void TextSourceProviderPrecise::swapTexture(bool clear) {
    OpenGLSuite* gl = Driver::GL();
    mPingPongIndex = 1 - mPingPongIndex;
    if (clear) {
        mDestination->setTexture(mPingPongTextures[mPingPongIndex], false, true);
        gl->glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
        gl->glClear(GL_COLOR_BUFFER_BIT);
    }
    mDestination->setTexture(mPingPongTextures[1 - mPingPongIndex], false, true);
    if (clear) gl->glClear(GL_COLOR_BUFFER_BIT);
}

void TextSourceProviderPrecise::buildShader() {
    // Colours are not premultiplied, so k weights the mix: a glyph alpha of 0.5 over 0.5 gives A
    // 0.75 and k about 0.67. The 1e-6 keeps the division defined where both are transparent.
    buildIndexedShader("uniform sampler2D texture_pre;\nuniform vec2 sourceSize;\n",
                       "    vec4 p = texture2D(texture_pre, gl_FragCoord.xy / sourceSize);\n"
                       "    float A = g.a + p.a * (1.0 - g.a);\n"
                       "    float k = g.a / max(A, 1e-6);\n"
                       "    gl_FragColor = vec4((1.0 - k) * p.rgb + k * g.rgb, A);\n");
}

bool TextSourceProviderPrecise::drawFrame(int width, int height) {
    OpenGLSuite* gl = Driver::GL();
    const bool drawable = mGlyphImage != nullptr && mTextRect.width > 0.0f && mTextRect.height > 0.0f;
    const bool resized = mDestination == nullptr || mDestination->width() != width || mDestination->height() != height;
    // The ping-pong textures follow the target size so that the destination never renders into a
    // texture of another size.
    if (drawable && (mPingPongTextures[0] == 0 || (mDirtyFlags & kDirtyGlyphMap) != 0 || resized)) {
        if (resized) {
            delete mDestination;
            mDestination = nullptr;
        }
        deletePingPong();
        generateTexture(width, height);
    }
    if (mPingPongTextures[0] == 0) generateTexture(width, height);
    if (mDestination == nullptr || resized) {
        delete mDestination;
        mDestination =
            new GLRenderDestination(width, height, static_cast<int>(mPingPongTextures[mPingPongIndex]), false, -1);
    }
    mRenderManager->frameBufferManager()->pushDestination(mDestination);
    // Clearing comes before the early return so that a text with nothing to draw leaves a
    // transparent target.
    swapTexture(true);
    if (!drawable) return false;
    uploadAtlas();
    // The program already mixes in the earlier glyphs; blending would apply them twice.
    gl->glDisable(GL_BLEND);
    if (mShader == nullptr || (mDirtyFlags & (kDirtyGlyphMap | kDirtyShader)) != 0) buildShader();
    setCommonUniforms(width, height);
    buildVBO();
    for (int i = 0; i < mInstanceCount; ++i) {
        mShader->setUniformTexture("texture_pre", GL_TEXTURE_2D, static_cast<int>(mPingPongTextures[mPingPongIndex]),
                                   1);
        drawIndexed(6 * i, 6);
        // A quad covers only its own area, so the other texture needs the whole result before it
        // becomes the target. The copy reads the bound framebuffer and must therefore precede the
        // swap; after the last glyph no draw follows, so it is skipped.
        if (i + 1 < mInstanceCount) {
            gl->glActiveTexture(GL_TEXTURE1);
            gl->glBindTexture(GL_TEXTURE_2D, mPingPongTextures[mPingPongIndex]);
            gl->glCopyTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 0, 0, width, height);
            gl->glBindTexture(GL_TEXTURE_2D, 0);
            gl->glActiveTexture(GL_TEXTURE0);
            swapTexture(false);
        }
    }
    mShader->unuseProgram();
    releaseBindings();
    return true;
}

}  // namespace Orrin::Core
