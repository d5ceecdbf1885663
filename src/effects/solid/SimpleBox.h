#pragma once
// Draws a cube in perspective whose faces show other layers' pictures (each the source of a layer
// of the composition, before its effects), seen through the composition's active camera or a
// default camera facing the layer's centre. Every face but the bottom can fold open about its
// hinge edge, so that the cube opens into a flat cross. Triangles are drawn back to front with a
// depth test and alpha blending. A parameter-list effect under "WY_Simple_Box", bound by index:
//   face i = 0..5: 5i+3 shows a layer; 5i+4 that layer's id; 5i+5 closed (%, 100 when absent)
//   34, 35 texture offset (%); 36, 37 texture scale (%); 40..42 position (template pixels);
//   45..47 rotation (degrees, x then y then z); 50..52 scale (%).
// Faces: 0 front (z = +h), 1 back, 2 top, 3 bottom (the base), 4 left, 5 right; the cube's edge
// is half the smaller side of the layer's source.
//
// Threading: the GL thread of its render manager, inside the frame's draw; no locks.

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "effects/solid/SolidEffect.h"
#include "gl/GLTexture.h"

namespace Orrin::Core {

class SimpleBox : public SolidEffect {
public:
    static constexpr int kFaceCount = 6;

    struct FaceParam {
        bool showsLayer = false;
        std::string layerId;
        // The named layer's source size when its picture was last taken.
        Vec2i sourceSize;
        GLTexture texture;
        // As loaded: 100 closed, 0 lying flat.
        float closedPercent = 100.0f;
        // 0 closed, 1 lying flat.
        float fold = 0.0f;
    };

    explicit SimpleBox(RenderLayer* layer);
    // Parameters, values and a copy of the camera; no GL object is shared.
    SimpleBox(const SimpleBox& other);
    ~SimpleBox() override;

    void drawSelf(GLTexture texture, const TimeUnit& time) override;
    // The frame's values; a new edge or a fold change on a shown face rebuilds the geometry.
    void prepareForFrame(const TimeUnit& time) override;
    // Releases the program, the buffers and the depth buffer (made again at the next draw).
    void unprepare() override;
    // The source times of every shown face's layer at time.
    void generateSourceTime(const TimeUnit& time, std::map<std::string, std::vector<double>>& times) override;
    // The loaded name, "WY_Simple_Box" when none.
    std::string matchName() const override;

    // Six faces in the order 4, 5, 0, 1, 2, 3 of four corners each (24 points), two triangles
    // per face (36 indices) and the face of each triangle (12), for an edge and six folds.
    static void GenerateBox(float edge, const std::array<float, kFaceCount>& folds, std::vector<SolidPoint>& points,
                            std::vector<uint32_t>& indices, std::vector<int32_t>& faces);

    const FaceParam& face(int i) const { return mFaces[static_cast<size_t>(i)]; }
    int edge() const { return mEdge; }
    // Geometry generations so far, for tests.
    uint64_t generations() const { return mGenerations; }
    // The depth buffer's name and size; 0 before the first draw.
    uint32_t depthBuffer() const { return mDepthBuffer; }
    Vec2i depthSize() const { return mDepthSize; }

private:
    void declareParams();
    // The depth buffer at the size of the bound target, attached to it.
    void attachDepth();
    void buildGeometry();
    void releaseDepth();

    uint32_t mDepthBuffer = 0;
    Vec2i mDepthSize;

    std::array<FaceParam, kFaceCount> mFaces;

    int mEdge = 0;
    std::vector<SolidPoint> mPoints;
    std::vector<uint32_t> mIndices;
    std::vector<int32_t> mTriangleFaces;
    // The triangles of the current view, back to front.
    std::vector<uint32_t> mSortedIndices;
    std::vector<int32_t> mSortedFaces;
    uint64_t mGenerations = 0;
};

}  // namespace Orrin::Core
