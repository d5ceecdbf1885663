/*
 * Draws a layer's picture through a set of deformable meshes, each addressed by the index addMesh
 * returned. Per frame, the meshes are updated and their joint bounds are used to grow the layer's
 * size data; only then does the base class prepare. Drawing reads that same size and offset,
 * builds the matching projection and draws the meshes in order with one shared shader. The shader
 * is created on the first draw that needs it and dropped by unprepare, while the meshes themselves
 * stay.
 */
#include "mesh/puppet/PuppetEffect.h"

#include "comp/LayerSizeExtendData.h"
#include "comp/RenderLayer.h"
#include "comp/RenderRoot.h"
#include "effects/geometry/ProjectiveWarpPass.h"
#include "gl/Driver.h"
#include "gl/GLShader.h"
#include "mesh/puppet/PuppetMesh.h"
#include "template/RenderSettings.h"

namespace Orrin::Core {

namespace {

// Layer pixels (y down) scaled to the output resolution, moved by the content offset, centred and
// turned y up. The mesh's v counts from the picture's top while an engine texture stores its
// bottom row first, so an unflipped texture reads 1 - v and a flipped one (top row first) v.
const char* const kVertexShader = R"(attribute vec3 position;
attribute vec2 inCoords;
uniform highp vec2 viewPort;
uniform vec2 offset;
uniform float scale;
uniform mat4 projection;
uniform lowp float flip;
varying vec2 textureCoords;
void main() {
  vec2 vertex = vec2(position.x * scale - viewPort.x * 0.5 + offset.x, viewPort.y * 0.5 - position.y * scale + offset.y);
  gl_Position = projection * vec4(vertex, 0.0, 1.0);
  textureCoords = vec2(inCoords.x, step(0.0, flip) - inCoords.y * sign(flip));
}
)";

// The outline is widened beyond the picture: there the mesh shows nothing rather than the
// picture's edge pixels stretched outwards.
const char* const kFragmentShader = R"(uniform sampler2D texture_v1e;
varying vec2 textureCoords;
void main() {
  vec2 inside = step(vec2(0.0), textureCoords) * step(textureCoords, vec2(1.0));
  gl_FragColor = texture2D(texture_v1e, textureCoords) * (inside.x * inside.y);
}
)";

}  // namespace

PuppetEffect::PuppetEffect(RenderLayer* layer) : RenderEffect(layer) {}

PuppetEffect::~PuppetEffect() = default;

// The picture size is taken at this moment and handed to the new mesh, so the effect's width and
// height must already be known.
size_t PuppetEffect::addMesh(const Polygon* outline) {
    const Vec2 textureSize(static_cast<float>(width(false)), static_cast<float>(height(false)));
    mMeshes.push_back(std::make_unique<PuppetMesh>(outline, textureSize));
    return mMeshes.size() - 1;
}

// Gives null for an index out of range; the methods that take an index rely on this and then do
// nothing, or return 0 or a default Vec2.
PuppetMesh* PuppetEffect::mesh(size_t index) const { return index < mMeshes.size() ? mMeshes[index].get() : nullptr; }

void PuppetEffect::addControlPoint(size_t index, float x, float y) {
    if (PuppetMesh* m = mesh(index)) m->addControlPoint(x, y);
}

void PuppetEffect::commitMeshes() {
    for (const auto& m : mMeshes) {
        m->commit();
        m->updateDeformedMesh();
    }
}

uint32_t PuppetEffect::getControlPointCount(size_t index) const {
    const PuppetMesh* m = mesh(index);
    return m != nullptr ? m->getControlPointCount() : 0;
}

void PuppetEffect::updateControlPoint(size_t index, uint32_t pin, const Vec2& position) {
    if (PuppetMesh* m = mesh(index)) m->updateControlPoint(pin, position);
}

Vec2 PuppetEffect::getControlPointLocation(size_t index, uint32_t pin) const {
    const PuppetMesh* m = mesh(index);
    return m != nullptr ? m->getControlPointLocation(pin) : Vec2();
}

void PuppetEffect::updateMesh(size_t index) {
    if (PuppetMesh* m = mesh(index)) m->updateDeformedMesh();
}

Rect PuppetEffect::meshBounds() const {
    if (mMeshes.empty()) return Rect();
    // Starts from a real mesh rather than an empty Rect, so that the default rectangle takes no
    // part in the union.
    Rect box = mMeshes.front()->getBoundingBox();
    for (size_t i = 1; i < mMeshes.size(); ++i) box = box.unite(mMeshes[i]->getBoundingBox());
    return box;
}

// Updates each mesh before asking for its bounds. Without meshes it returns false and leaves data
// alone.
bool PuppetEffect::willExtendLayerSize(LayerSizeExtendData& data, int64_t) {
    for (const auto& m : mMeshes) m->updateDeformedMesh();
    if (mMeshes.empty()) return false;
    const Rect box = meshBounds();
    return ProjectiveWarpPass::growToBounds(data, *this, box.x, box.y, box.width, box.height);
}

void PuppetEffect::prepareForFrame(const TimeUnit& time) {
    // Runs before the base class prepares, and for its effect on the layer's size data alone: the
    // result is not used.
    if (parent() != nullptr) willExtendLayerSize(parent()->layerSizeExtendData(), time.frame(false));
    RenderEffect::prepareForFrame(time);
}

void PuppetEffect::drawSelf(GLTexture texture, const TimeUnit&) {
    auto* gl = Driver::GL();
    // Clearing comes before the early return, so a missing layer, texture or mesh leaves a
    // transparent picture rather than old contents.
    gl->glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
    gl->glClear(GL_COLOR_BUFFER_BIT);
    // With blending and depth testing off, a later mesh replaces an earlier one where they
    // overlap, even with the transparent pixels the shader gives outside the picture.
    gl->glDisable(GL_BLEND);
    gl->glDisable(GL_DEPTH_TEST);
    RenderLayer* layer = parent();
    if (layer == nullptr || texture.id == 0 || mMeshes.empty()) return;
    // Built again after the layer was unprepared: every uniform is set below.
    if (mShader == nullptr) {
        mShader = std::make_unique<GLShader>(kVertexShader, kFragmentShader);
        mShader->addAttributeBinding("position", 0);
        mShader->addAttributeBinding("inCoords", 1);
    }
    mShader->useProgram();
    const LayerSizeExtendData& data = layer->layerSizeExtendData();
    Vec2i size = data.extendedSize;
    Vec2 offset = data.offset;
    if (manager() != nullptr) {
        size = manager()->getRenderSettings()->convertByResolutionRatio(size);
        offset = manager()->getRenderSettings()->convertByResolutionRatio(offset);
    }
    // The shader works y up and adds this offset, hence the minus. In a view 100 high, a scaled y
    // of 20 with an offset of 10 gives 50 - 20 - 10 = 20, which is 30 below the top edge at 50.
    mShader->setUniform2f("offset", offset.x, -offset.y);
    // Rebuilt only when the size changes. The limits match the shader's centred coordinates: for a
    // width of 200, x runs from -100 to 100.
    if (size != mProjectionSize) {
        const float w = static_cast<float>(size.x), h = static_cast<float>(size.y);
        mProjection.setOrtho(-w / 2.0f, w / 2.0f, h / 2.0f, -h / 2.0f, -1.0f, 100.0f);
        mProjectionSize = size;
    }
    mShader->setUniformMatrix4f("projection", mProjection, 1);
    mShader->setUniform2f("viewPort", static_cast<float>(size.x), static_cast<float>(size.y));
    mShader->setUniform1f("scale", convertByResolutionRatio(1.0f));
    // The value must be 1 or -1, never 0, because the shader uses its sign. For v = 0.25, 1 gives
    // 1 - 0.25 = 0.75, and -1 gives 0 + 0.25 = 0.25.
    mShader->setUniform1f("flip", texture.flip ? -1.0f : 1.0f);
    mShader->setUniformTexture("texture_v1e", GL_TEXTURE_2D, static_cast<int>(texture.id), 0);
    for (const auto& m : mMeshes) m->draw(mShader.get());
    mShader->unuseProgram();
}

void PuppetEffect::unprepare() {
    RenderEffect::unprepare();
    // A null shader makes the next drawSelf build a new one. The cached projection can stay, as it
    // is uploaded again on every draw.
    mShader.reset();
    for (const auto& m : mMeshes) m->releaseBuffers();
}

}  // namespace Orrin::Core
