/*
 * Supplies what a solid needs to be seen: the matrices from model space to the part of the canvas
 * being drawn, the back-to-front triangle order, and the buffers and blend state around the draw
 * call. SolidEffect multiplies part window, view-projection and model into one matrix, and sorting
 * uses that product. A draw then runs upload, the draw call and finishDraw, with beginBlend before
 * the call and restoreBlend after it. Each view owns one camera and two buffers, where a buffer
 * name of 0 means not made yet.
 */
#include "effects/solid/SolidView.h"

#include <algorithm>
#include <cmath>
#include <numeric>

#include "comp/LayerSizeExtendData.h"
#include "comp/RenderCameraLayer.h"
#include "comp/RenderComp.h"
#include "comp/RenderEffect.h"
#include "comp/RenderLayer.h"
#include "foundation/TimeUnit.h"
#include "foundation/math/Euler.h"
#include "foundation/math/Quaternion.h"
#include "gl/CommonGl.h"
#include "gl/Driver.h"

namespace Orrin::Core {

namespace {

constexpr float kDegreesToRadians = 0.017453292f;
// A point is read as three position floats followed by two texture floats; the offsets in upload
// rely on that order.
constexpr GLsizei kStride = static_cast<GLsizei>(sizeof(SolidPoint));

// The size the composition's cameras stand in: as loaded, else (a composition loaded without a
// size) the size it has.
Vec2i compositionSize(RenderComp& comp) {
    const Vec2i loaded = comp.compOriginSize();
    if (loaded.x > 0 && loaded.y > 0) return loaded;
    return Vec2i(comp.width(false), comp.height(false));
}

}  // namespace

// Without a composition there is no camera, and viewProjection then returns the identity.
SolidView::SolidView(RenderLayer* layer) {
    RenderComp* comp = layer != nullptr ? layer->parentComp() : nullptr;
    if (comp == nullptr) return;
    mCamera = std::make_unique<RenderCameraLayer>(comp);
    mCamera->setNearFar(kNear, kFar, false);
}

// The camera is duplicated, but no buffer name is taken over: two views holding the same name
// would both delete it in release.
SolidView::SolidView(const SolidView& other) {
    if (other.mCamera != nullptr) mCamera = std::make_unique<RenderCameraLayer>(*other.mCamera);
}

SolidView::~SolidView() { release(); }

Vec2i SolidView::canvasSize(const RenderEffect& effect) {
    if (effect.isIndependent()) return Vec2i(effect.width(false), effect.height(false));
    RenderLayer* layer = effect.parent();
    if (layer == nullptr) return Vec2i();
    // The solid keeps its input's canvas; the chain may have cut that input and narrowed the record
    // to the part shown (RenderLayer::narrowToPlannedPart): the canvas is the one they came from.
    const LayerSizeExtendData& data = layer->layerSizeExtendData();
    // The sizes are tried from the most to the least specific: uncut, before the effect, extended,
    // and last the layer's own. A later one is used only when the one before has a zero side.
    Vec2i size = data.uncutSize.x > 0 && data.uncutSize.y > 0 ? data.uncutSize : data.sizeBeforeEffect;
    if (size.x == 0 || size.y == 0) size = data.extendedSize;
    if (size.x == 0 || size.y == 0) size = Vec2i(layer->width(false), layer->height(false));
    return size;
}

// Returns a matrix to be multiplied in front of the projection, so that a target holding only part
// of the canvas shows exactly that part. It is the identity when the whole canvas is drawn, for an
// independent effect, or when a size is empty and the divisions below would fail.
Mat4 SolidView::partWindow(const RenderEffect& effect) {
    Mat4 window;
    RenderLayer* layer = effect.parent();
    if (effect.isIndependent() || layer == nullptr) return window;
    const LayerSizeExtendData& data = layer->layerSizeExtendData();
    const Vec2i whole = canvasSize(effect);
    const Vec2i part = data.extendedSize;
    // The part's corner in that canvas: where the cut put the input, less the narrowing's shift.
    const Vec2 corner = data.cutCorner - data.contentOffset;
    if (part == whole && corner.x == 0.0f && corner.y == 0.0f) return window;
    if (whole.x <= 0 || whole.y <= 0 || part.x <= 0 || part.y <= 0) return window;
    const auto W = static_cast<float>(whole.x), H = static_cast<float>(whole.y);
    // Along x the part spans [-1 + 2 x / W, -1 + 2 (x + w) / W] of the canvas's clip space; along y,
    // whose rows count from the top, [1 - 2 (y + h) / H, 1 - 2 y / H]. Each is stretched to [-1, 1].
    const float sx = static_cast<float>(part.x) / W, sy = static_cast<float>(part.y) / H;
    // The centre of the part in clip space. For a 200 x 100 canvas and a 100 x 50 part at corner
    // (100, 0), sx and sy are 0.5 and cx and cy are 0.5, so the window doubles x and y and moves
    // both by -1: clip x from 0 to 1 becomes -1 to 1.
    const float cx = -1.0f + (2.0f * corner.x + static_cast<float>(part.x)) / W;
    const float cy = 1.0f - (2.0f * corner.y + static_cast<float>(part.y)) / H;
    window.setScale(1.0f / sx, 1.0f / sy, 1.0f);
    // These are the translation elements. They act on clip coordinates, where the shift is
    // multiplied by w, so it stays the same for near and far points after the perspective divide.
    window.elements[12] = -cx / sx;
    window.elements[13] = -cy / sy;
    return window;
}

// Scale is a factor, 1 for full size; SolidEffect has already turned its percentages into that.
Mat4 SolidView::modelMatrix(const Vec3& position, const Vec3& rotationDegrees, const Vec3& scale) {
    Quaternion q;
    q.setWithEuler(Euler(rotationDegrees.x * kDegreesToRadians, rotationDegrees.y * kDegreesToRadians,
                         rotationDegrees.z * kDegreesToRadians, Euler::XYZ));
    Mat4 model;
    model.compose(position, q, scale);
    return model;
}

Mat4 SolidView::cameraWorldMatrixWithoutCollapse(const Mat4& cameraWorld, Vec2i compSize) {
    const auto w = static_cast<float>(compSize.x);
    const auto h = static_cast<float>(compSize.y);
    const Mat4 toGL = Mat4::getAEToGLConversionMatrix(w, h);
    Mat4 fromGL;
    toGL.getInverse(fromGL);
    // Multiplying by the conversion on one side and its inverse on the other restates the same
    // camera transform in GL's axes; either factor alone would mix the two systems.
    Mat4 m = toGL * cameraWorld * fromGL;
    // The camera's own y axis points down the composition; model space has it up.
    m.elements[4] = -m.elements[4];
    m.elements[5] = -m.elements[5];
    m.elements[6] = -m.elements[6];
    // The shift has to come before the mirror: swapped, its y part would change sign. For a 1920 x
    // 1080 composition it is (-960, -540).
    m.translate(-w * 0.5f, -h * 0.5f, 0.0f);
    m.scale(1.0f, -1.0f, 1.0f);
    return m;
}

// Uses the view's own camera for film, near and far planes, and borrows only focal length and
// world transform from the active one, so the composition's camera keeps its own film size. Film
// size and focal length must both be set before the projection matrix is read at the end.
Mat4 SolidView::viewProjection(RenderEffect& effect, const TimeUnit& time, Vec2i film, float canvasWidth) {
    RenderLayer* layer = effect.parent();
    RenderComp* comp = layer != nullptr ? layer->parentComp() : nullptr;
    if (comp == nullptr || mCamera == nullptr) return Mat4();
    // An empty film or canvas would make the aspect or the angle of view infinite.
    mCamera->setFilmSize(std::max(film.x, 1), std::max(film.y, 1), true);
    Mat4 world;
    RenderCameraLayer* active = comp->cameraLayerInternal(time);
    if (active != nullptr) {
        // The active camera is brought to this time first, because its focal length and transform
        // are read straight after.
        active->prepareForFrame(time);
        mCamera->setFocalLength(active->getFocalLength(), true);
        world = active->getWorldAETransformNoCollapse(time.frame(false), false);
    } else {
        // The default camera stands this same distance in front of z = 0, over the composition's
        // centre, so half the canvas width at that plane is seen under kDefaultHalfAngle. The
        // floor of 1 keeps the distance above zero for an empty canvas.
        const float focal = 0.5f * std::max(canvasWidth, 1.0f) / std::tan(kDefaultHalfAngle);
        mCamera->setFocalLength(focal, true);
        const Vec2i c = compositionSize(*comp);
        world.compose(Vec3(static_cast<float>(c.x) * 0.5f, static_cast<float>(c.y) * 0.5f, -focal), Quaternion(),
                      Vec3(1.0f, 1.0f, 1.0f));
    }
    Mat4 view;
    cameraWorldMatrixWithoutCollapse(world, compositionSize(*comp)).getInverse(view);
    // The camera's projection grows y downwards, as compositions draw their layers; the effect's
    // target keeps y up like every picture an effect draws.
    Mat4 upright;
    upright.setScale(1.0f, -1.0f, 1.0f);
    return upright * *mCamera->getProjectionMatrix() * view;
}

// Returns triangle numbers, not point indices, farthest first, judged by the depth of each
// triangle's centre. Every index must lie within points; one or two indices left over at the end
// are ignored.
std::vector<uint32_t> SolidView::backToFront(const std::vector<SolidPoint>& points,
                                             const std::vector<uint32_t>& indices, const Mat4& mvp, bool project) {
    const size_t count = indices.size() / 3;
    std::vector<float> keys(count, 0.0f);
    for (size_t k = 0; k < count; ++k) {
        double sum[3] = {0.0, 0.0, 0.0};
        for (size_t c = 0; c < 3; ++c) {
            const SolidPoint& p = points[indices[3 * k + c]];
            sum[0] += p.x;
            sum[1] += p.y;
            sum[2] += p.z;
        }
        const Vec3 centre(static_cast<float>(sum[0] / 3.0), static_cast<float>(sum[1] / 3.0),
                          static_cast<float>(sum[2] / 3.0));
        keys[k] = project ? mvp.multAndProject(centre).z : mvp.mult(centre).z;
    }
    std::vector<uint32_t> order(count);
    std::iota(order.begin(), order.end(), 0u);
    // A larger depth is farther away and goes first: keys 0.2, 0.9, 0.5 give the order 1, 2, 0.
    // The sort is not stable, so triangles of equal depth come in no fixed order.
    std::sort(order.begin(), order.end(), [&keys](uint32_t a, uint32_t b) { return keys[a] > keys[b]; });
    return order;
}

// Makes the buffers at the first call and refills them at each later one. Both stay bound and the
// two arrays enabled, as the indexed draw that follows reads from them.
void SolidView::upload(const std::vector<SolidPoint>& points, const std::vector<uint32_t>& indices) {
    OpenGLSuite* gl = Driver::GL();
    if (mVertexBuffer == 0) gl->glGenBuffers(1, &mVertexBuffer);
    if (mIndexBuffer == 0) gl->glGenBuffers(1, &mIndexBuffer);
    gl->glBindBuffer(GL_ARRAY_BUFFER, mVertexBuffer);
    gl->glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(points.size() * sizeof(SolidPoint)), points.data(),
                     GL_STATIC_DRAW);
    gl->glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, mIndexBuffer);
    gl->glBufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(indices.size() * sizeof(uint32_t)),
                     indices.data(), GL_STATIC_DRAW);
    gl->glEnableVertexAttribArray(0);
    // The pointer calls record the array buffer bound at that moment, so they must follow its
    // binding. Slots 0 and 1 match the names bound in SolidEffect::useProgram.
    gl->glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, kStride, nullptr);
    gl->glEnableVertexAttribArray(1);
    gl->glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, kStride,
                              reinterpret_cast<const void*>(3 * sizeof(float)));  // NOLINT: GL buffer offset
    ++mUploads;
}

// Unbinds without deleting, so that later passes do not read their vertices or indices from these
// buffers, while the next upload can reuse them.
void SolidView::finishDraw() {
    OpenGLSuite* gl = Driver::GL();
    gl->glDisableVertexAttribArray(0);
    gl->glDisableVertexAttribArray(1);
    gl->glBindBuffer(GL_ARRAY_BUFFER, 0);
    gl->glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
}

// There is room for one saved state, so each call needs its restoreBlend before the next; a second
// call in between would save the solid's own blending over the caller's.
void SolidView::beginBlend() {
    OpenGLSuite* gl = Driver::GL();
    mBlendWasOn = gl->glIsEnabled(GL_BLEND) == GL_TRUE;
    gl->glGetIntegerv(GL_BLEND_SRC_RGB, &mBlend[0]);
    gl->glGetIntegerv(GL_BLEND_DST_RGB, &mBlend[1]);
    gl->glGetIntegerv(GL_BLEND_SRC_ALPHA, &mBlend[2]);
    gl->glGetIntegerv(GL_BLEND_DST_ALPHA, &mBlend[3]);
    gl->glEnable(GL_BLEND);
    // Alpha uses a source factor of one so that coverage adds up: 0.5 drawn over 0.5 gives 0.5 +
    // 0.5 * 0.5 = 0.75. With the colour's factor it would stay at 0.5.
    gl->glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
}

void SolidView::restoreBlend() {
    OpenGLSuite* gl = Driver::GL();
    // The factors are put back even if blending was off, since GL keeps them apart from the switch
    // and a later pass may only turn it on.
    gl->glBlendFuncSeparate(static_cast<GLenum>(mBlend[0]), static_cast<GLenum>(mBlend[1]),
                            static_cast<GLenum>(mBlend[2]), static_cast<GLenum>(mBlend[3]));
    if (mBlendWasOn) {
        gl->glEnable(GL_BLEND);
    } else {
        gl->glDisable(GL_BLEND);
    }
}

void SolidView::release() {
    // Leaves before asking for the driver, so a view that never drew can be destroyed without
    // using GL. The names are zeroed below, which makes a repeated call harmless, as when
    // SolidEffect's destructor releases and this view's own does so again, and lets the next
    // upload make new buffers.
    if (mVertexBuffer == 0 && mIndexBuffer == 0) return;
    OpenGLSuite* gl = Driver::GL();
    if (mVertexBuffer != 0) gl->glDeleteBuffers(1, &mVertexBuffer);
    if (mIndexBuffer != 0) gl->glDeleteBuffers(1, &mIndexBuffer);
    mVertexBuffer = 0;
    mIndexBuffer = 0;
}

}  // namespace Orrin::Core
