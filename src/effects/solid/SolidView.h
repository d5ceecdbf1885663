#pragma once
// What the box and the cylinder share: the camera they see through (the composition's active
// camera, or a default one facing the layer's centre), their model matrix, their triangles sorted
// back to front for every view, the vertex and index buffers those are drawn from, and the blend
// state they change and give back. Points are template pixels: x right, y up, z towards the viewer,
// with the origin at the centre of the view.
//
// Threading: the GL thread of the owning effect's render manager, inside the frame's draw.

#include <cstdint>
#include <memory>
#include <vector>

#include "foundation/math/Mat4.h"
#include "foundation/math/Vec2i.h"
#include "foundation/math/Vec3.h"

namespace Orrin::Core {

class RenderCameraLayer;
class RenderEffect;
class RenderLayer;
class TimeUnit;

// One vertex: position (x, y, z) and texture coordinates (u, v), 20 bytes.
struct SolidPoint {
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;
    float u = 0.0f;
    float v = 0.0f;
};

class SolidView {
public:
    // The default camera's horizontal half angle of view (radians): its focal length is
    // 0.5 canvas width / tan of it.
    static constexpr float kDefaultHalfAngle = 0.34557518f;
    static constexpr float kNear = 1.0f;
    static constexpr float kFar = 200000.0f;

    // The own camera on the layer's composition (none without a layer).
    explicit SolidView(RenderLayer* layer);
    // A camera of its own copied from other's; no GL object is shared.
    SolidView(const SolidView& other);
    ~SolidView();
    SolidView& operator=(const SolidView&) = delete;

    // The canvas an effect draws on, template pixels: its own size when independent, else its
    // layer's canvas as it reached the effect (whole, though the chain cut it), else the layer's
    // size.
    static Vec2i canvasSize(const RenderEffect& effect);
    // The clip-space change that puts the part of that canvas the effect's target holds (the
    // chain drew only the part shown: RenderEffect::inputPartFor) over the whole target;
    // identity when the target holds the whole canvas.
    static Mat4 partWindow(const RenderEffect& effect);
    // T(position) R(rotation, degrees, x then y then z applied last-first) S(scale).
    static Mat4 modelMatrix(const Vec3& position, const Vec3& rotationDegrees, const Vec3& scale);
    // A camera's world matrix in the composition (y down, w x h) re-expressed in model space.
    static Mat4 cameraWorldMatrixWithoutCollapse(const Mat4& cameraWorld, Vec2i compSize);
    // Projection times view at time: through the composition's active camera (its focal length
    // on a film of film size) or the default camera on that film with the focal length of
    // canvasWidth. Identity when the effect has no layer.
    Mat4 viewProjection(RenderEffect& effect, const TimeUnit& time, Vec2i film, float canvasWidth);
    const RenderCameraLayer* camera() const { return mCamera.get(); }

    // Triangle positions (of indices, three each) ordered by the depth of their centroids under
    // mvp, farthest first; project divides by w before comparing.
    static std::vector<uint32_t> backToFront(const std::vector<SolidPoint>& points,
                                             const std::vector<uint32_t>& indices, const Mat4& mvp, bool project);

    // Fills the vertex and index buffers (made at the first call) and leaves them bound with the
    // position at attribute 0 and the texture coordinates at attribute 1.
    void upload(const std::vector<SolidPoint>& points, const std::vector<uint32_t>& indices);
    // Disables both attributes and unbinds both buffers.
    void finishDraw();
    // Turns on alpha blending (straight colour, added alpha) and remembers what was set before;
    // restoreBlend gives that back.
    void beginBlend();
    void restoreBlend();
    // Deletes the buffers (made again at the next upload).
    void release();
    // Buffer uploads so far, for tests.
    uint64_t uploads() const { return mUploads; }

private:
    std::unique_ptr<RenderCameraLayer> mCamera;
    uint32_t mVertexBuffer = 0;
    uint32_t mIndexBuffer = 0;
    uint64_t mUploads = 0;
    bool mBlendWasOn = false;
    int mBlend[4] = {0, 0, 0, 0};
};

}  // namespace Orrin::Core
