/*
 * Draws a list of warped vertices into the bound target in three stages that share one program and
 * one vertex buffer. begin clears the target and sets the uniforms from the layer's size record
 * and the resolution ratio, draw fills the buffer and issues the call, and end unbinds. draw and
 * end use the program without a null check, so begin must come first. growToBounds is static and
 * works earlier: it writes the offset and size that begin later reads back through outputCanvas.
 */
#include "effects/geometry/ProjectiveWarpPass.h"

#include <algorithm>
#include <cmath>

#include "comp/LayerSizeExtendData.h"
#include "comp/RenderEffect.h"
#include "comp/RenderLayer.h"
#include "comp/RenderRoot.h"
#include "effects/geometry/WarpRecords.h"
#include "foundation/CoreLog.h"
#include "gl/Driver.h"
#include "gl/GLShader.h"
#include "template/RenderSettings.h"

namespace Orrin::Core {

namespace {

// Canvas pixels (y down, the source's top-left at offset) to the target (y up); texture reads
// divide by q, and a flipped texture reads t·q as q - t·q.
const char* const kVertexShader = R"(attribute vec2 position;
attribute vec4 inCoords;
uniform highp vec2 viewPort;
uniform vec2 offset;
uniform mat4 projection;
uniform lowp float flip;
varying vec4 textureCoords;
void main() {
  gl_Position = projection * vec4(position.x - viewPort.x * 0.5 + offset.x, viewPort.y * 0.5 - position.y + offset.y, 0.0, 1.0);
  textureCoords = vec4(inCoords.x, inCoords.y * sign(flip) + step(flip, 0.0) * inCoords.z, inCoords.z, inCoords.w);
}
)";

// Scales all four channels, so a premultiplied pixel stays premultiplied: (0.8, 0.4, 0, 0.8) at
// fade 0.5 gives (0.4, 0.2, 0, 0.4).
const char* const kColourFadeFragment = R"(uniform sampler2D texture_v1e;
varying vec4 textureCoords;
void main() {
  gl_FragColor = texture2DProj(texture_v1e, textureCoords.xyz) * textureCoords.w;
}
)";

// Leaves the colour as read and scales alpha alone: (0.8, 0.4, 0, 0.8) at fade 0.5 gives (0.8,
// 0.4, 0, 0.4).
const char* const kAlphaFadeFragment = R"(uniform sampler2D texture_v1e;
varying vec4 textureCoords;
void main() {
  vec4 color = texture2DProj(texture_v1e, textureCoords.xyz);
  gl_FragColor = vec4(color.rgb, color.a * textureCoords.w);
}
)";

// Size and offset pass through the same ratio so that they agree with vertices given at output
// resolution; without a manager they stay in template pixels.
Vec2i outputCanvas(RenderEffect& effect, Vec2* offset) {
    RenderLayer* layer = effect.parent();
    RenderRoot* root = effect.manager();
    Vec2i size = layer != nullptr ? layer->layerSizeExtendData().extendedSize : Vec2i();
    Vec2 contentOffset = layer != nullptr ? layer->layerSizeExtendData().offset : Vec2();
    if (root != nullptr) {
        size = root->getRenderSettings()->convertByResolutionRatio(size);
        contentOffset = root->getRenderSettings()->convertByResolutionRatio(contentOffset);
    }
    *offset = contentOffset;
    return size;
}

}  // namespace

ProjectiveWarpPass::ProjectiveWarpPass(Fade fade)
    : mFragment(fade == Fade::Colour ? kColourFadeFragment : kAlphaFadeFragment) {}

ProjectiveWarpPass::~ProjectiveWarpPass() { release(); }

// Zeroing the name makes a second call harmless, as when the destructor follows a release. The GL
// context must be current if a buffer exists.
void ProjectiveWarpPass::release() {
    mShader.reset();
    if (mBuffer != 0) {
        Driver::GL()->glDeleteBuffers(1, &mBuffer);
        mBuffer = 0;
    }
}

void ProjectiveWarpPass::begin(RenderEffect& effect, GLTexture texture) {
    auto* gl = Driver::GL();
    // This makes only the name; storage comes with an uploading draw, so the first draw after a
    // release must set upload.
    if (mBuffer == 0) gl->glGenBuffers(1, &mBuffer);
    gl->glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
    gl->glClear(GL_COLOR_BUFFER_BIT);
    gl->glDisable(GL_BLEND);
    Vec2 offset;
    const Vec2i size = outputCanvas(effect, &offset);
    // Built again after a release: every uniform is set below.
    if (mShader == nullptr) {
        mShader = std::make_unique<GLShader>(kVertexShader, mFragment);
        mShader->addAttributeBinding("position", 0);
        mShader->addAttributeBinding("inCoords", 1);
    }
    mShader->useProgram();
    // The shader computes height / 2 - y + offset.y, so a shift down the canvas has to arrive
    // negated: at height 100 and offset 10, source row 0 lands at 40 instead of 50.
    mShader->setUniform2f("offset", offset.x, -offset.y);
    // The matrix depends on the size alone and is kept across frames and releases; the uniform is
    // still set on each begin because the program may be new.
    if (size != mProjectionSize) {
        const float w = static_cast<float>(size.x), h = static_cast<float>(size.y);
        mProjection.setOrtho(-w / 2.0f, w / 2.0f, h / 2.0f, -h / 2.0f, -1.0f, 100.0f);
        mProjectionSize = size;
    }
    // With -1 the shader reads q - t·q: for t·q = 0.5 and q = 2 that is 1.5, which divides to
    // 0.75, the mirror of 0.25.
    mShader->setUniform1f("flip", texture.flip ? -1.0f : 1.0f);
    mShader->setUniformMatrix4f("projection", mProjection, 1);
    mShader->setUniform2f("viewPort", static_cast<float>(size.x), static_cast<float>(size.y));
    mShader->setUniformTexture("texture_v1e", GL_TEXTURE_2D, static_cast<int>(texture.id), 0);
}

void ProjectiveWarpPass::draw(const std::vector<float>& vertices, uint32_t mode, bool upload) {
    // The list's length also sets the vertex count when nothing is uploaded, so a reusing call
    // must pass a list no longer than the uploaded one.
    if (vertices.empty()) return;
    auto* gl = Driver::GL();
    gl->glBindBuffer(GL_ARRAY_BUFFER, mBuffer);
    if (upload) {
        gl->glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(vertices.size() * sizeof(float)), vertices.data(),
                         GL_DYNAMIC_DRAW);
    }
    // A vertex takes 24 bytes: position at byte 0, the four texture values at byte 8. The pointers
    // are offsets into the buffer bound above.
    const int stride = kFloatsPerVertex * static_cast<int>(sizeof(float));
    mShader->setAttribute2fv(0, nullptr, stride);
    mShader->setAttribute4fv(1, reinterpret_cast<const float*>(2 * sizeof(float)), stride);
    gl->glDrawArrays(mode, 0, static_cast<GLsizei>(vertices.size() / kFloatsPerVertex));
    mShader->disableVertexAttributeArray(0);
    mShader->disableVertexAttributeArray(1);
}

void ProjectiveWarpPass::end() {
    auto* gl = Driver::GL();
    mShader->unuseProgram();
    gl->glBindBuffer(GL_ARRAY_BUFFER, 0);
    gl->glActiveTexture(GL_TEXTURE0);
}

bool ProjectiveWarpPass::growToBounds(LayerSizeExtendData& data, RenderEffect& effect, float x, float y, float width,
                                      float height) {
    RenderLayer* layer = effect.parent();
    if (layer == nullptr || layer->isCollapse() || layer->isAdjustmentLayer()) return false;
    // The incoming canvas lies at -offset of the source's space: a box of its size elsewhere (a
    // quad over the source's own corner after a tile grew the canvas around it) still moves it.
    if (x == -data.offset.x && y == -data.offset.y && width == static_cast<float>(data.sizeBeforeEffect.x) &&
        height == static_cast<float>(data.sizeBeforeEffect.y)) {
        return false;
    }
    const Vec2 oldOffset = data.offset;
    // The shift is relative to the incoming canvas: with an old offset of 10 and a box starting at
    // x = -30, the new offset is 30 and the content moves by 20.
    data.contentOffset = Vec2(-x - oldOffset.x, -y - oldOffset.y);
    data.offset = Vec2(-x, -y);
    // Capping before the cast keeps huge extents within int; 300.9 gives 300 and 20000 gives
    // 16384.
    const auto side = [](float extent) {
        const float capped = std::min(std::fabs(extent), static_cast<float>(WarpRecords::kMaxCanvasSide));
        return static_cast<int>(capped);
    };
    data.extendedSize = Vec2i(side(width), side(height));
    return true;
}

}  // namespace Orrin::Core
