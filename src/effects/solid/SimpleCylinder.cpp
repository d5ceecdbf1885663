/*
 * Builds, sorts and draws a tube or cone section with another layer's picture wrapped round it.
 * Preparing a frame turns the parameters into a Shape and empties the mesh when that differs from
 * the last one; the mesh is made again only at the next draw, which finds it empty. Drawing first
 * takes the picture, whose height is the surface's height, then places the solid, and only then
 * sorts the triangles, because their order depends on that frame's matrix. With no depth buffer,
 * this order alone makes the far side blend under the near one.
 */
#include "effects/solid/SimpleCylinder.h"

#include <algorithm>
#include <cmath>

#include "comp/RenderComp.h"
#include "comp/RenderEffectManager.h"
#include "comp/RenderLayer.h"
#include "effects/LayerPicture.h"
#include "foundation/CoreLog.h"
#include "foundation/TimeUnit.h"
#include "gl/CommonGl.h"
#include "gl/Driver.h"
#include "gl/GLShader.h"

namespace Orrin::Core {

namespace {

const EffectRegistration<SimpleCylinder> kRegistration("WY_Simple_Cylinder");

// Far past any authored value, small enough that the matrices built from them stay finite.
constexpr float kMaxPercent = 100000.0f;
// Also bounds the segment counts, which SegmentCount then cuts to kMaxSegments.
constexpr float kMaxPixels = 1.0e6f;
constexpr double kFullTurn = 6.283185307179586;

// GenerateTorso gives the top row a v of 1, so 1 - v makes it 0 here; the fragment stage's scale
// then leaves the top edge in place and moves the rest.
const char* const kVertexShader = R"(attribute vec3 position;
attribute vec2 input_uv;
uniform mat4 mvp;
varying vec2 uv;
void main() {
  uv = vec2(input_uv.x, 1.0 - input_uv.y);
  gl_Position = mvp * vec4(position, 1.0);
}
)";

// The picture repeats round and along the surface, scaled from its top edge.
const char* const kFragmentShader = R"(uniform sampler2D videoTexture;
uniform vec2 uvScale;
uniform vec2 uvOffset;
uniform float flip;
varying vec2 uv;
void main() {
  vec2 uv2 = uv * uvScale + uvOffset;
  gl_FragColor = texture2D(videoTexture, vec2(fract(uv2.x), mix(1.0 - fract(uv2.y), fract(uv2.y), flip)));
}
)";

}  // namespace

SimpleCylinder::SimpleCylinder(RenderLayer* layer) : SolidEffect(layer) { declareParams(); }

// The declarations hold addresses of members, so a copy must declare its own. The mesh is not
// copied; the copy's first draw builds one.
SimpleCylinder::SimpleCylinder(const SimpleCylinder& other) : SolidEffect(other) { declareParams(); }

SimpleCylinder::~SimpleCylinder() = default;

void SimpleCylinder::declareParams() {
    declareString(1, &mLayerId);
    declareFloat(2, &mTopRadius).clamp(-kMaxPixels, kMaxPixels);
    declareFloat(3, &mBottomRadius).clamp(-kMaxPixels, kMaxPixels);
    declareFloat(4, &mRadialSegments).clamp(-kMaxPixels, kMaxPixels);
    declareFloat(5, &mHeightSegments).clamp(-kMaxPixels, kMaxPixels);
    declareFloat(6, &mStartPercent).clamp(-kMaxPercent, kMaxPercent);
    declareFloat(7, &mEndPercent).clamp(-kMaxPercent, kMaxPercent);
    // From 9 the run takes 9 to 12, 15 to 17, 20 to 22 and 25 to 27; the indices between stay
    // unbound.
    declarePlacement(9);
}

std::string SimpleCylinder::matchName() const {
    std::string name = GeneralEffectBase::matchName();
    return name.empty() ? "WY_Simple_Cylinder" : name;
}

bool SimpleCylinder::SegmentCount(float value, int& out) {
    const float rounded = std::round(value);
    // Written as a negated test so that NaN fails it too. 0.5 rounds to 1 and passes; 0.4 rounds
    // to 0 and is refused.
    if (!(rounded >= 1.0f)) {
        out = 0;
        return false;
    }
    // The cap is compared as a float, before the cast, so a value too large for an int is never
    // converted.
    out = rounded > static_cast<float>(kMaxSegments) ? kMaxSegments : static_cast<int>(rounded);
    return true;
}

void SimpleCylinder::clearGeometry() {
    mPoints.clear();
    mIndices.clear();
}

void SimpleCylinder::prepareForFrame(const TimeUnit& time) {
    SolidEffect::prepareForFrame(time);
    Shape shape;
    shape.topRadius = mTopRadius;
    shape.bottomRadius = mBottomRadius;
    const bool around = SegmentCount(mRadialSegments, shape.radialSegments);
    const bool along = SegmentCount(mHeightSegments, shape.heightSegments);
    // A start of 25 % and an end of 75 % give a start of pi/2 and a length of pi. An end below the
    // start gives a negative length, and the surface runs the other way round.
    const double start = static_cast<double>(mStartPercent) / 100.0 * kFullTurn;
    shape.start = static_cast<float>(start);
    shape.length = static_cast<float>(static_cast<double>(mEndPercent) / 100.0 * kFullTurn - start);
    // The warnings sit inside this test so that an unchanging bad count is logged once and not at
    // every frame.
    if (!(shape == mShape) || (around && along) != mDrawable) {
        if (!(around && along)) {
            WYLogWarn("WY_Simple_Cylinder: segment counts %g x %g leave no surface; nothing is drawn",
                      static_cast<double>(mRadialSegments), static_cast<double>(mHeightSegments));
        } else if (std::round(mRadialSegments) > kMaxSegments || std::round(mHeightSegments) > kMaxSegments) {
            WYLogWarn("WY_Simple_Cylinder: segment counts %g x %g capped at %d", static_cast<double>(mRadialSegments),
                      static_cast<double>(mHeightSegments), kMaxSegments);
        }
        mShape = shape;
        mDrawable = around && along;
        clearGeometry();
    }
}

void SimpleCylinder::generateSourceTime(const TimeUnit& time, std::map<std::string, std::vector<double>>& times) {
    // The id is read at the time asked for, under the index declared in declareParams; mLayerId
    // holds only the value of the frame last prepared.
    LayerPicture::requestSourceTimes(*this, LayerPicture::idAt(*this, 1, time.frame(false)), time, times);
}

void SimpleCylinder::GenerateTorso(const Shape& shape, int height, std::vector<SolidPoint>& points,
                                   std::vector<uint32_t>& indices) {
    points.clear();
    indices.clear();
    const int r = shape.radialSegments;
    const int h = shape.heightSegments;
    if (r < 1 || h < 1 || r > kMaxSegments || h > kMaxSegments) return;
    const auto columns = static_cast<uint32_t>(r + 1);
    // One column more than there are segments: after a full turn the last column lies on the first
    // but carries u = 1 instead of 0, so the last cell does not run the picture backwards. 36 x 1
    // segments give 74 points and 216 indices.
    points.reserve(static_cast<size_t>(r + 1) * static_cast<size_t>(h + 1));
    indices.reserve(static_cast<size_t>(r) * static_cast<size_t>(h) * 6);
    const auto tall = static_cast<float>(height);
    for (int y = 0; y <= h; ++y) {
        const float v = static_cast<float>(y) / static_cast<float>(h);
        const float radius = v * (shape.bottomRadius - shape.topRadius) + shape.topRadius;
        for (int x = 0; x <= r; ++x) {
            const float u = static_cast<float>(x) / static_cast<float>(r);
            const float theta = u * shape.length + shape.start;
            points.push_back(
                {radius * std::sin(theta), -v * tall + tall * 0.5f, radius * std::cos(theta), u, 1.0f - v});
        }
    }
    for (uint32_t x = 0; x < static_cast<uint32_t>(r); ++x) {
        for (uint32_t y = 0; y < static_cast<uint32_t>(h); ++y) {
            // The cell's corners are a top, b below it, c and d the same in the next column; both
            // triangles share the edge b-d. With 37 columns the first cell gives 0, 37, 1 and 37,
            // 38, 1.
            const uint32_t a = y * columns + x;
            const uint32_t b = (y + 1) * columns + x;
            const uint32_t c = b + 1;
            const uint32_t d = a + 1;
            indices.insert(indices.end(), {a, b, d, b, c, d});
        }
    }
}

void SimpleCylinder::buildGeometry() {
    if (mPoints.empty() || mIndices.empty()) {
        GenerateTorso(mShape, mWrappedSize.y, mPoints, mIndices);
        ++mGenerations;
    }
    // Sorted at every draw, even over a kept mesh, since the camera or the placement may have
    // moved. The result holds triangle numbers, so each k stands for three entries from 3k on.
    const std::vector<uint32_t> order = SolidView::backToFront(mPoints, mIndices, mvp(), true);
    mSortedIndices.clear();
    mSortedIndices.reserve(mIndices.size());
    for (uint32_t k : order) {
        mSortedIndices.insert(mSortedIndices.end(), mIndices.begin() + 3 * k, mIndices.begin() + 3 * k + 3);
    }
    view().upload(mPoints, mSortedIndices);
}

void SimpleCylinder::drawSelf(GLTexture texture, const TimeUnit& time) {
    Vec2i wrapped = mWrappedSize;
    const GLTexture picture = LayerPicture::take(*this, mLayerId, time, texture, &wrapped);
    // The mesh is as tall as the wrapped picture, so a new size makes it stale. This must come
    // before buildGeometry, which keeps whatever mesh it finds.
    if (wrapped != mWrappedSize) {
        mWrappedSize = wrapped;
        clearGeometry();
    }
    if (!mDrawable) return;

    const Vec2i canvas = SolidView::canvasSize(*this);
    Vec2i film = canvas;
    RenderComp* comp = parent() != nullptr ? parent()->parentComp() : nullptr;
    // Definition version 1, compared with a tolerance, is seen on a film of the composition's
    // size; other versions use the canvas.
    if (std::fabs(defineVersion() - 1.0f) <= 0.000001f && comp != nullptr) {
        film = Vec2i(comp->width(false), comp->height(false));
    }
    placeForFrame(time, film, static_cast<float>(canvas.x));
    buildGeometry();
    // The upload has already bound buffers and enabled arrays, so they are undone here as well;
    // blending has not been touched yet.
    if (mSortedIndices.empty()) {
        view().finishDraw();
        return;
    }
    OpenGLSuite* gl = Driver::GL();
    view().beginBlend();
    GLShader& shader = useProgram(kVertexShader, kFragmentShader);
    shader.setUniformTexture("videoTexture", GL_TEXTURE_2D, static_cast<int>(picture.id), 0);
    shader.setUniform1f("flip", picture.flip ? 1.0f : 0.0f);
    // The null pointer is an offset into the index buffer that upload left bound, so finishDraw
    // may only follow this call. Indices are 32 bits wide because 256 x 256 segments make 66049
    // points, more than 16 bits can number.
    gl->glDrawElements(GL_TRIANGLES, static_cast<GLsizei>(mSortedIndices.size()), GL_UNSIGNED_INT, nullptr);
    shader.unuseProgram();
    view().finishDraw();
    // The chain's next pass finds the blend state as it was.
    view().restoreBlend();
    gl->glBindTexture(GL_TEXTURE_2D, 0);
}

}  // namespace Orrin::Core
