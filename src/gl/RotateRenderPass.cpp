/*
 * Redraws a texture turned in quarter steps, and optionally mirrored, into a render destination
 * that the pass owns. The constructors fix the turn and the output size, drawSelf creates the GL
 * objects when first needed and draws one textured quad, and getRotatedTexture hands out the
 * result. The turn lives entirely in the quad's texture coordinates, so the shaders are the same
 * for each rotation. release() drops the GL objects, and a later draw builds the shader and
 * destination again.
 */
#include "gl/RotateRenderPass.h"

#include "gl/Driver.h"
#include "gl/GLQuad.h"
#include "gl/GLShader.h"
#include "template/VideoSourceMetadata.h"

namespace Orrin::Core {

namespace {

// With flip at 1, sign gives 1 and step gives 0, so y passes through. With flip at -1 they give -1
// and 1, so y becomes 1 - y and a texture stored upside down is read upright.
const char* const kVertexShader =
    "attribute vec2 position;\n attribute vec2 inCoords;\n varying vec2 textureCoords;\n uniform lowp float flip;\n"
    "void main(){gl_Position = vec4(position, 0.0, 1.0); "
    "textureCoords = vec2(inCoords.x, inCoords.y * sign(flip) + step(flip, 0.0));}";

const char* const kFragmentShader =
    "varying vec2 textureCoords;\n uniform sampler2D texture_v1e;\n"
    "void main(){gl_FragColor = texture2D(texture_v1e, textureCoords);\n}";

bool swapsSides(RotationType type) { return type == RotationQuarter || type == RotationThreeQuarter; }

// Texture coordinates for the strip positions (1, 1), (1, -1), (-1, 1), (-1, -1); a mirrored
// picture takes the coordinates of the position across from it (x negated).
void quadFor(RotationType type, bool mirrored, float* quad) {
    static const float kPositions[8] = {1, 1, 1, -1, -1, 1, -1, -1};
    static const float kCoords[4][8] = {
        {1, 1, 1, 0, 0, 1, 0, 0},
        {0, 1, 1, 1, 0, 0, 1, 0},
        {0, 0, 0, 1, 1, 0, 1, 1},
        {1, 0, 0, 0, 1, 1, 0, 1},
    };
    // The row is the enum's number. In row 1 the top-right corner (1, 1) reads (0, 1), the
    // source's top-left, which is a clockwise quarter turn.
    const int row = (type >= RotationNone && type <= RotationThreeQuarter) ? type : RotationNone;
    for (int i = 0; i < 4; ++i) {
        // Positions two apart in the strip differ only in x, so this swap mirrors the picture
        // after it was turned.
        const int from = mirrored ? (i + 2) % 4 : i;
        quad[i * 4 + 0] = kPositions[i * 2];
        quad[i * 4 + 1] = kPositions[i * 2 + 1];
        quad[i * 4 + 2] = kCoords[row][from * 2];
        quad[i * 4 + 3] = kCoords[row][from * 2 + 1];
    }
}

}  // namespace

RotateRenderPass::RotateRenderPass(int width, int height, RotationType type, bool mirrored)
    : RenderPass(nullptr, false, 0, 0), mRotationType(type), mMirrored(mirrored) {
    // A 1920 by 1080 input with a quarter turn gives a 1080 by 1920 pass.
    setWidth(swapsSides(type) ? height : width);
    setHeight(swapsSides(type) ? width : height);
}

RotateRenderPass::RotateRenderPass(int width, int height, int degrees)
    : RotateRenderPass(width, height, rotationTypeForDegrees(degrees)) {}

RotateRenderPass::~RotateRenderPass() { release(); }

RotationType RotateRenderPass::rotationTypeForDegrees(int degrees) {
    // The remainder keeps the sign of the dividend: -90 stays -90 and becomes 270 below, which
    // selects three quarters.
    int angle = degrees % 360;
    if (angle < 0) {
        angle += 360;
    }
    if (angle <= 45 || angle > 315) {
        return RotationNone;
    }
    if (angle <= 135) {
        return RotationQuarter;
    }
    if (angle <= 225) {
        return RotationHalf;
    }
    return RotationThreeQuarter;
}

// The caller owns the returned pass. The size passed on is the unturned one, because the
// constructor does the swapping.
RotateRenderPass* RotateRenderPass::createFor(const VideoSourceMetadata& metadata) {
    const RotationType type = rotationTypeForDegrees(static_cast<int>(metadata.rotation));
    if (type == RotationNone && !metadata.mirrored) return nullptr;
    return new RotateRenderPass(metadata.width, metadata.height, type, metadata.mirrored);
}

GLTexture RotateRenderPass::getRotatedTexture() {
    return mDestination != nullptr ? mDestination->grabTextureForRead(false) : GLTexture();
}

void RotateRenderPass::prepareForFrame(const TimeUnit&) {
    // An existing destination is kept, so a changed pass size takes effect only after release().
    if (mDestination == nullptr) {
        mDestination = new GLRenderDestination(width(false), height(false), -1, true, -1);
    }
}

void RotateRenderPass::release() {
    delete mShader;
    mShader = nullptr;
    delete mDestination;
    mDestination = nullptr;
    GLQuad::deleteBuffer(mVertexBuffer);
}

void RotateRenderPass::unprepare() { release(); }

void RotateRenderPass::drawSelf(GLTexture texture, const TimeUnit& time) {
    if (texture.id == 0) {
        return;
    }
    // The destination is made by prepareForFrame, which draw runs first; a direct drawSelf makes it too.
    prepareForFrame(time);
    OpenGLSuite* gl = Driver::GL();
    mDestination->bindDestination();
    // The turn and the mirroring are set only at construction, so the quad can be uploaded once
    // and reused.
    if (mVertexBuffer == 0) {
        float quad[16];
        quadFor(mRotationType, mMirrored, quad);
        mVertexBuffer = GLQuad::createBuffer(quad);
    }
    if (mShader == nullptr) {
        mShader = GLQuad::createShader(kVertexShader, kFragmentShader);
    }
    gl->glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
    gl->glClear(GL_COLOR_BUFFER_BIT);
    // With blending off, the texture's alpha is written as it is instead of being mixed with the
    // cleared pixels.
    gl->glDisable(GL_BLEND);
    mShader->useProgram();
    mShader->setUniform1f("flip", texture.flip ? -1.0f : 1.0f);
    mShader->setUniformTexture("texture_v1e", GL_TEXTURE_2D, static_cast<int>(texture.id), 0);
    GLQuad::draw(mShader, mVertexBuffer, GL_TRIANGLE_STRIP);
    gl->glBindFramebuffer(GL_FRAMEBUFFER, 0);
}

}  // namespace Orrin::Core
