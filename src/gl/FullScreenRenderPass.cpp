/*
 * Draws one textured quad over the current viewport, into either the framebuffer the caller has
 * bound or a custom destination built from the host's texture or framebuffer. The GL objects are
 * made lazily: prepareForFrame or drawSelf creates the custom destination, and drawSelf creates
 * the vertex buffer and the shader. unprepare drops them again, and the next draw rebuilds what it
 * needs. The setters only record state, which takes effect at the following draw.
 */
#include "gl/FullScreenRenderPass.h"

#include "gl/Driver.h"
#include "gl/GLQuad.h"
#include "gl/GLShader.h"
#include "gl/NearestSampling.h"

namespace Orrin::Core {

namespace {

// A flip of 1 gives sign 1 and step 0, so v is unchanged; a flip of -1 gives sign -1 and step 1,
// so v becomes 1 - v, for example 0.25 becomes 0.75.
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
      mCustomOutput(customOutput),
      mCustomOutputFramebuffer(customOutputFramebuffer),
      mForceFlip(forceFlip) {}

FullScreenRenderPass::~FullScreenRenderPass() {
    delete mShader;
    GLQuad::deleteBuffer(mVertexBuffer);
    delete mCustomDestination;
}

void FullScreenRenderPass::setJustCopy(bool justCopy) {
    // Only a real change marks the shader dirty, so repeating the same value each frame costs no
    // rebuild. The rebuild waits for drawSelf, so no GL call is made here.
    if (justCopy != mJustCopy) {
        mJustCopy = justCopy;
        mShaderDirty = true;
    }
}

bool FullScreenRenderPass::useCustomOutputDestination() const {
    // Framebuffer 0 is a valid custom output, the default framebuffer, whereas texture 0 means
    // none; hence the two different tests.
    return mCustomOutput != 0 || mCustomOutputFramebuffer >= 0;
}

void FullScreenRenderPass::setCustomOutput(uint32_t texture) {
    if (mCustomDestination != nullptr) {
        // Not attached now, because the framebuffer bound at this moment may belong to someone
        // else; bindDestination attaches it later. Before the destination exists, the name is only
        // stored for createCustomDestination.
        mCustomDestination->setTexture(texture, false, false);
    } else {
        mCustomOutput = texture;
    }
}

GLRenderDestination* FullScreenRenderPass::getDestination() {
    // The custom destination is null until prepareForFrame or a draw has created it.
    return useCustomOutputDestination() ? mCustomDestination : RenderPass::getDestination();
}

GLTexture FullScreenRenderPass::getOutputTexture() {
    // The destination holds the texture currently drawn into, also after setCustomOutput.
    if (mCustomDestination != nullptr && mCustomDestination->texture() != 0) {
        return mCustomDestination->grabTextureForRead(false);
    }
    if (mCustomOutput != 0) {
        return GLTexture(mCustomOutput, false);
    }
    return RenderPass::getOutputTexture();
}

void FullScreenRenderPass::createCustomDestination() {
    if (useCustomOutputDestination() && mCustomDestination == nullptr) {
        // With only a framebuffer given, mCustomOutput is 0, which the destination takes as
        // texture name 0 and not as a request to make a texture; that needs a negative value.
        mCustomDestination = new GLRenderDestination(width(true), height(true), static_cast<int>(mCustomOutput), false,
                                                     mCustomOutputFramebuffer);
    }
}

void FullScreenRenderPass::prepareForFrame(const TimeUnit&) { createCustomDestination(); }

void FullScreenRenderPass::unprepare() {
    RenderPass::unprepare();
    delete mCustomDestination;
    mCustomDestination = nullptr;
    // deleteBuffer also zeroes the name, and the shader pointer is nulled below, so drawSelf sees
    // both as absent and makes new ones.
    GLQuad::deleteBuffer(mVertexBuffer);
    delete mShader;
    mShader = nullptr;
}

bool FullScreenRenderPass::drawsOneToOne() const {
    if (!mOneToOneInput) {
        return false;
    }
    // The viewport is read from GL because the target may be one this pass did not bind. A pass of
    // 100 by 50 needs exactly (0, 0, 100, 50); an offset or another size makes texels and pixels
    // disagree, so nearest sampling is refused.
    GLint viewport[4] = {};
    Driver::GL()->glGetIntegerv(GL_VIEWPORT, viewport);
    return viewport[0] == 0 && viewport[1] == 0 && viewport[2] == width(true) && viewport[3] == height(true);
}

void FullScreenRenderPass::drawSelf(GLTexture texture, const TimeUnit&) {
    if (texture.id == 0) {
        return;
    }
    OpenGLSuite* gl = Driver::GL();
    GLint previousFramebuffer = 0;
    // The force flag overrides the custom output for drawing only: the quad then goes to whatever
    // framebuffer and viewport the caller has set.
    const bool custom = useCustomOutputDestination() && !mForceUnuseCustomOutputDestination;
    if (custom) {
        createCustomDestination();
        // Saved before the custom destination is bound, so that the caller's framebuffer can be
        // bound again after the draw.
        gl->glGetIntegerv(GL_FRAMEBUFFER_BINDING, &previousFramebuffer);
        // No clear: the quad below covers the whole output with blending off.
        mCustomDestination->bindDestination();
    }
    gl->glDisable(GL_BLEND);
    if (mVertexBuffer == 0) {
        mVertexBuffer = GLQuad::createBuffer(kQuad);
    }
    // The dirty flag covers a change of fragment shader while a program already exists; deleting a
    // null shader on the first draw is harmless.
    if (mShader == nullptr || mShaderDirty) {
        delete mShader;
        mShader = GLQuad::createShader(kVertexShader, mJustCopy ? kCopyFragmentShader : kBackgroundFragmentShader);
        mShaderDirty = false;
    }
    // Comes after the custom destination is bound, since drawsOneToOne reads the viewport that the
    // binding sets. As a named local it lives until drawSelf returns, past the draw call.
    const NearestSampling oneToOne(drawsOneToOne() ? texture.id : 0);
    mShader->useProgram();
    mShader->setUniformTexture("texture_v1e", GL_TEXTURE_2D, static_cast<int>(texture.id), 0);
    mShader->setUniform4f("color", mBackground);
    // The two flips cancel out: a flipped texture with mForceFlip set is drawn with 1.0, and only
    // one of the two being set gives -1.0.
    mShader->setUniform1f("flip", texture.flip != mForceFlip ? -1.0f : 1.0f);
    GLQuad::draw(mShader, mVertexBuffer, GL_TRIANGLE_FAN);
    if (custom) {
        gl->glBindFramebuffer(GL_FRAMEBUFFER, static_cast<GLuint>(previousFramebuffer));
    }
}

}  // namespace Orrin::Core
