/*
 * Draws a box whose faces show pictures of other layers and can fold open about their hinges.
 * prepareForFrame() sets the edge and folds and may empty the mesh, which tells buildGeometry() to
 * generate it again. drawSelf() then takes the pictures, places the box, attaches a depth buffer,
 * has the triangles sorted for the current view and draws them one by one, each with its face's
 * picture. The placement has to come before the sorting, which uses its matrix, and the depth
 * buffer is attached only while the box is drawn.
 */
#include "effects/solid/SimpleBox.h"

#include <algorithm>
#include <cmath>

#include "comp/LayerSizeExtendData.h"
#include "comp/RenderEffectManager.h"
#include "comp/RenderLayer.h"
#include "comp/RenderRoot.h"
#include "effects/LayerPicture.h"
#include "foundation/TimeUnit.h"
#include "foundation/math/Euler.h"
#include "foundation/math/Quaternion.h"
#include "gl/CommonGl.h"
#include "gl/Driver.h"
#include "gl/GLFrameBufferManager.h"
#include "gl/GLRenderDestination.h"
#include "gl/GLShader.h"

namespace Orrin::Core {

namespace {

const EffectRegistration<SimpleBox> kRegistration("WY_Simple_Box");

// Far past any authored value, small enough that the matrices built from them stay finite.
constexpr float kMaxPercent = 100000.0f;
// A right angle in radians, the turn of a face at fold 1. A face closed by 100 percent has fold 0
// and stays in place, one closed by 50 percent turns 45 degrees, and one closed by 0 percent turns
// the full 90.
constexpr float kHalfTurn = 1.5707964f;

// One face: its corners (in half edges, u, v), the point its hinge passes through (in half
// edges), the hinge's axis (0 x, 2 z) and the turn's direction; direction 0 never folds.
struct FaceShape {
    // The number used for the face's parameters and fold, which is not its row in kShapes.
    int32_t face;
    float corners[4][5];
    float hinge[3];
    int axis;
    float direction;
};

// In the order the faces are generated.
constexpr FaceShape kShapes[SimpleBox::kFaceCount] = {
    {4, {{-1, 1, -1, 0, 1}, {-1, 1, 1, 1, 1}, {-1, -1, 1, 1, 0}, {-1, -1, -1, 0, 0}}, {-1, -1, 0}, 2, 1.0f},
    {5, {{1, 1, -1, 0, 1}, {1, 1, 1, 1, 1}, {1, -1, 1, 1, 0}, {1, -1, -1, 0, 0}}, {1, -1, 0}, 2, -1.0f},
    {0, {{-1, 1, 1, 0, 1}, {1, 1, 1, 1, 1}, {1, -1, 1, 1, 0}, {-1, -1, 1, 0, 0}}, {0, -1, 1}, 0, 1.0f},
    {1, {{-1, 1, -1, 0, 1}, {1, 1, -1, 1, 1}, {1, -1, -1, 1, 0}, {-1, -1, -1, 0, 0}}, {0, -1, -1}, 0, -1.0f},
    {2, {{-1, 1, -1, 0, 1}, {1, 1, -1, 1, 1}, {1, 1, 1, 1, 0}, {-1, 1, 1, 0, 0}}, {0, 1, -1}, 0, -1.0f},
    {3, {{-1, -1, -1, 0, 1}, {1, -1, -1, 1, 1}, {1, -1, 1, 1, 0}, {-1, -1, 1, 0, 0}}, {0, 0, 0}, 0, 0.0f},
};
constexpr int kBackFace = 1;
constexpr int kTopFace = 2;

// The turn of a face about its hinge for a fold (0 closed, 1 flat).
Mat4 hingeMatrix(const FaceShape& shape, float h, float fold) {
    Mat4 m;
    if (shape.direction == 0.0f) return m;
    const float angle = shape.direction * fold * kHalfTurn;
    Quaternion q;
    q.setWithEuler(Euler(shape.axis == 0 ? angle : 0.0f, 0.0f, shape.axis == 2 ? angle : 0.0f, Euler::XYZ));
    const Vec3 p(shape.hinge[0] * h, shape.hinge[1] * h, shape.hinge[2] * h);
    m.compose(p, p, q, Vec3(1.0f, 1.0f, 1.0f));
    return m;
}

const char* const kVertexShader = R"(attribute vec3 position;
attribute vec2 input_uv;
uniform mat4 mvp;
varying vec2 uv;
void main() {
  uv = input_uv;
  gl_Position = mvp * vec4(position, 1.0);
}
)";

// The picture repeats across a face; a flipped picture reads its v from the other end.
const char* const kFragmentShader = R"(uniform sampler2D videoTexture;
uniform vec2 uvScale;
uniform vec2 uvOffset;
uniform lowp float flip;
varying vec2 uv;
void main() {
  vec2 uv2 = uv * uvScale + uvOffset;
  gl_FragColor = texture2D(videoTexture, vec2(fract(uv2.x), fract(uv2.y * sign(flip) + step(flip, 0.0))));
}
)";

}  // namespace

SimpleBox::SimpleBox(RenderLayer* layer) : SolidEffect(layer) { declareParams(); }

// The declarations take the addresses of this object's own fields, so a copy has to declare them
// again. Faces, mesh and depth buffer are not taken over, which keeps two boxes from deleting the
// same renderbuffer.
SimpleBox::SimpleBox(const SimpleBox& other) : SolidEffect(other) { declareParams(); }

// Calls GL if the depth buffer is still held, so the context must be current unless unprepare()
// came first.
SimpleBox::~SimpleBox() { releaseDepth(); }

void SimpleBox::declareParams() {
    // Each face takes a stride of five indexes and declares three of them: face 0 has 3, 4 and 5,
    // face 5 has 28, 29 and 30. generateSourceTime() uses the same arithmetic, so the two must
    // change together.
    for (int i = 0; i < kFaceCount; ++i) {
        FaceParam& f = mFaces[static_cast<size_t>(i)];
        declareBool(5 * i + 3, &f.showsLayer);
        declareString(5 * i + 4, &f.layerId);
        declareFloat(5 * i + 5, &f.closedPercent).clamp(-kMaxPercent, kMaxPercent);
    }
    declarePlacement(34);
}

std::string SimpleBox::matchName() const {
    std::string name = GeneralEffectBase::matchName();
    return name.empty() ? "WY_Simple_Box" : name;
}

void SimpleBox::prepareForFrame(const TimeUnit& time) {
    SolidEffect::prepareForFrame(time);
    const Vec2i source = parent() != nullptr ? parent()->layerSizeExtendData().sourceSize : Vec2i();
    // Half the source's shorter side, rounded down: 1920 by 1080 gives 540. An edge of 0 makes
    // drawSelf() return at once.
    const int edge = std::max(0, static_cast<int>(static_cast<double>(std::min(source.x, source.y)) * 0.5));
    bool rebuild = edge != mEdge;
    mEdge = edge;
    for (FaceParam& f : mFaces) {
        const float fold = 1.0f - f.closedPercent / 100.0f;
        if (std::fabs(fold - f.fold) > 0.000001f) {
            f.fold = fold;
            // An empty face is not drawn: its fold alone changes nothing on screen.
            if (f.showsLayer && !f.layerId.empty()) rebuild = true;
        }
    }
    if (rebuild) {
        mPoints.clear();
        mIndices.clear();
    }
}

void SimpleBox::generateSourceTime(const TimeUnit& time, std::map<std::string, std::vector<double>>& times) {
    const int64_t frame = time.frame(false);
    // Looks up the switch and the layer id at the requested frame instead of reading mFaces, as
    // the time asked for need not be the one last prepared.
    for (int i = 0; i < kFaceCount; ++i) {
        if (!LayerPicture::switchAt(*this, 5 * i + 3, frame, false)) continue;
        LayerPicture::requestSourceTimes(*this, LayerPicture::idAt(*this, 5 * i + 4, frame), time, times);
    }
}

void SimpleBox::GenerateBox(float edge, const std::array<float, kFaceCount>& folds, std::vector<SolidPoint>& points,
                            std::vector<uint32_t>& indices, std::vector<int32_t>& faces) {
    points.clear();
    indices.clear();
    faces.clear();
    points.reserve(4 * kFaceCount);
    indices.reserve(6 * kFaceCount);
    const float h = edge * 0.5f;
    // Row 3 of kShapes is the back, face 1; reordering the table means changing this index.
    const Mat4 back = hingeMatrix(kShapes[3], h, folds[kBackFace]);
    for (const FaceShape& shape : kShapes) {
        Mat4 m = hingeMatrix(shape, h, folds[static_cast<size_t>(shape.face)]);
        // The top is hinged to the back and turns with it.
        if (shape.face == kTopFace) m = back * m;
        const auto b = static_cast<uint32_t>(points.size());
        for (const auto& c : shape.corners) {
            const Vec3 p = m.mult(Vec3(c[0] * h, c[1] * h, c[2] * h));
            points.push_back({p.x, p.y, p.z, c[3], c[4]});
        }
        // One entry for each of the face's two triangles, so that a triangle's number finds its
        // face.
        faces.push_back(shape.face);
        faces.push_back(shape.face);
        indices.insert(indices.end(), {b, b + 1, b + 2, b + 2, b + 3, b});
    }
}

void SimpleBox::buildGeometry() {
    if (mPoints.empty() || mIndices.empty()) {
        std::array<float, kFaceCount> folds{};
        for (int i = 0; i < kFaceCount; ++i) folds[static_cast<size_t>(i)] = mFaces[static_cast<size_t>(i)].fold;
        GenerateBox(static_cast<float>(mEdge), folds, mPoints, mIndices, mTriangleFaces);
        ++mGenerations;
    }
    // Sorted at every draw, since the view can change while the mesh stays. Translucent pictures
    // blend correctly only over what lies behind them, which the depth test alone can't ensure.
    // Each entry is a triangle number: 5 stands for indices 15 to 17. mSortedFaces follows the
    // same order so that drawSelf() can pick the picture.
    const std::vector<uint32_t> order = SolidView::backToFront(mPoints, mIndices, mvp(), false);
    mSortedIndices.clear();
    mSortedFaces.clear();
    for (uint32_t k : order) {
        mSortedIndices.insert(mSortedIndices.end(), mIndices.begin() + 3 * k, mIndices.begin() + 3 * k + 3);
        mSortedFaces.push_back(mTriangleFaces[k]);
    }
    view().upload(mPoints, mSortedIndices);
}

void SimpleBox::attachDepth() {
    GLFrameBufferManager* buffers = manager() != nullptr ? manager()->frameBufferManager() : nullptr;
    GLRenderDestination* target = buffers != nullptr ? buffers->currentDestination() : nullptr;
    if (target == nullptr) return;
    const Vec2i size(target->width(), target->height());
    OpenGLSuite* gl = Driver::GL();
    // The depth buffer follows the target: a depth attachment of another size leaves the
    // framebuffer incomplete.
    if (mDepthBuffer == 0 || size != mDepthSize) {
        // Allocating storage needs this buffer bound, so the binding found here is put back
        // afterwards.
        GLint previous = 0;
        gl->glGetIntegerv(GL_RENDERBUFFER_BINDING, &previous);
        if (mDepthBuffer == 0) gl->glGenRenderbuffers(1, &mDepthBuffer);
        gl->glBindRenderbuffer(GL_RENDERBUFFER, mDepthBuffer);
        gl->glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH_COMPONENT24, size.x, size.y);
        gl->glBindRenderbuffer(GL_RENDERBUFFER, static_cast<GLuint>(previous));
        mDepthSize = size;
    }
    target->setAttachment(GLRenderDestination::DepthAttachment, static_cast<int>(mDepthBuffer), false);
}

void SimpleBox::drawSelf(GLTexture texture, const TimeUnit& time) {
    if (mEdge <= 0) return;
    for (FaceParam& f : mFaces) {
        if (!f.showsLayer || f.layerId.empty()) continue;
        f.texture = LayerPicture::take(*this, f.layerId, time, texture, &f.sourceSize);
    }
    const Vec2i canvas = SolidView::canvasSize(*this);
    placeForFrame(time, canvas, static_cast<float>(canvas.x));
    attachDepth();
    buildGeometry();

    OpenGLSuite* gl = Driver::GL();
    gl->glEnable(GL_DEPTH_TEST);
    // glClear leaves depth untouched while depth writes are masked, so the mask has to be opened
    // first.
    gl->glDepthMask(GL_TRUE);
    gl->glClearDepthf(1.0f);
    gl->glClear(GL_DEPTH_BUFFER_BIT);
    view().beginBlend();
    GLShader& shader = useProgram(kVertexShader, kFragmentShader);
    // Back faces are drawn too: a face seen from behind shows its picture mirrored.
    for (size_t k = 0; k < mSortedFaces.size(); ++k) {
        const FaceParam& f = mFaces[static_cast<size_t>(mSortedFaces[k])];
        // A skipped triangle still counts in k, so the byte offsets below stay right: triangle 5
        // starts at 5 * 3 * 4 = 60.
        if (!f.showsLayer || f.layerId.empty() || f.texture.id == 0) continue;
        shader.setUniformTexture("videoTexture", GL_TEXTURE_2D, static_cast<int>(f.texture.id), 0);
        shader.setUniform1f("flip", f.texture.flip ? -1.0f : 1.0f);
        gl->glDrawElements(GL_TRIANGLES, 3, GL_UNSIGNED_INT,
                           reinterpret_cast<const void*>(k * 3 * sizeof(uint32_t)));  // NOLINT: GL buffer offset
    }
    shader.unuseProgram();
    view().finishDraw();
    view().restoreBlend();
    gl->glDisable(GL_DEPTH_TEST);
    gl->glBindTexture(GL_TEXTURE_2D, 0);
    // The renderbuffer belongs to this effect, which may resize or delete it later, so it does not
    // stay attached to the manager's target.
    GLFrameBufferManager* buffers = manager() != nullptr ? manager()->frameBufferManager() : nullptr;
    if (GLRenderDestination* target = buffers != nullptr ? buffers->currentDestination() : nullptr) {
        target->removeAttachment(GLRenderDestination::DepthAttachment);
    }
}

void SimpleBox::unprepare() {
    releaseDepth();
    SolidEffect::unprepare();
}

void SimpleBox::releaseDepth() {
    // The zeroed handle makes a repeated call harmless and has attachDepth() create a new buffer
    // at the next draw.
    if (mDepthBuffer != 0) {
        Driver::GL()->glDeleteRenderbuffers(1, &mDepthBuffer);
        mDepthBuffer = 0;
        mDepthSize = Vec2i();
    }
}

}  // namespace Orrin::Core
