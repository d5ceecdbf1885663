#pragma once
// The drawing shared by the corner pin and the Bezier warp: vertices of six floats (x, y in
// canvas pixels of the source's space at output resolution, s·q, t·q, q, alpha) drawn with
// projective texture reads into the effect's cleared target, the layer's content offset added and
// y turned upwards by an orthographic projection of the canvas; and the canvas growth to a warped
// picture's bounding box.
//
// Threading: the GL thread of the effect's render manager; the program and the vertex buffer are
// made on first use and released by release() or the destructor on that thread.

#include <cstdint>
#include <memory>
#include <vector>

#include "foundation/math/Mat4.h"
#include "foundation/math/Vec2i.h"
#include "gl/GLTexture.h"

namespace Orrin::Core {

class GLShader;
class RenderEffect;
struct LayerSizeExtendData;

class ProjectiveWarpPass {
public:
    // How the fringe's alpha reaches the colour: Colour multiplies every channel (premultiplied
    // fade), Alpha only the alpha.
    enum class Fade { Colour, Alpha };

    explicit ProjectiveWarpPass(Fade fade);
    ~ProjectiveWarpPass();
    ProjectiveWarpPass(const ProjectiveWarpPass&) = delete;
    ProjectiveWarpPass& operator=(const ProjectiveWarpPass&) = delete;

    // Clears the bound target, disables blending and makes the program current with the
    // canvas's offset, projection, flip, viewport and the texture on unit 0.
    void begin(RenderEffect& effect, GLTexture texture);
    // Uploads the vertices when upload is set (every call otherwise reuses the last upload) and
    // draws them as mode.
    void draw(const std::vector<float>& vertices, uint32_t mode, bool upload);
    void end();
    // Deletes the vertex buffer and the program; the next begin builds the program again.
    void release();

    const Mat4& projection() const { return mProjection; }
    uint32_t vertexBuffer() const { return mBuffer; }

    // Grows the canvas record to the box at (x, y) of width x height (template pixels of the
    // source's space): content offset (-x, -y), shift by the difference to the old offset, size
    // the box's truncated extent, capped at WarpRecords::kMaxCanvasSide. False, record untouched,
    // when the box is exactly the incoming canvas or the layer must not grow (collapsed,
    // adjustment).
    static bool growToBounds(LayerSizeExtendData& data, RenderEffect& effect, float x, float y, float width,
                             float height);

    static constexpr int kFloatsPerVertex = 6;

private:
    const char* mFragment;
    std::unique_ptr<GLShader> mShader;
    uint32_t mBuffer = 0;
    Vec2i mProjectionSize;
    Mat4 mProjection;
};

}  // namespace Orrin::Core
