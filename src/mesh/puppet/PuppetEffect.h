#pragma once
// Bends a layer's picture like a puppet: the layer is cut along one or more outlines into
// PuppetMesh objects, pins are placed in them, and each frame the picture is drawn through the
// deformed meshes into the effect's target. The layer's canvas grows to the meshes' bounding box,
// so parts pulled outside the layer's rectangle stay visible. Built in code, not by the effect
// registry, and reads nothing from JSON; match name "ADBE ARAP". The rubber effect builds on it.
//
// Mesh positions are layer pixels at template resolution (y down); the vertex stage scales them by
// the resolution ratio like the canvas, adds the content offset and turns y up.
//
// Threading: the GL thread of its render manager, inside the frame's draw (the pin operations
// too, or under the render manager's draw lock); no locks of its own.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "comp/RenderEffect.h"
#include "foundation/math/Mat4.h"
#include "foundation/math/Rect.h"
#include "foundation/math/Vec2.h"
#include "foundation/math/Vec2i.h"

namespace Orrin::Core {

class GLShader;
class Polygon;
class PuppetMesh;

class PuppetEffect : public RenderEffect {
public:
    explicit PuppetEffect(RenderLayer* layer);
    PuppetEffect(const PuppetEffect&) = delete;
    PuppetEffect& operator=(const PuppetEffect&) = delete;
    ~PuppetEffect() override;

    // A new mesh from the outline (copied; the caller keeps it) with the layer's unscaled size as
    // texture size; its index.
    size_t addMesh(const Polygon* outline);
    size_t meshCount() const { return mMeshes.size(); }
    // The mesh at index, null out of range.
    PuppetMesh* mesh(size_t index) const;
    // Out-of-range mesh indices are ignored or give 0 / (0, 0).
    void addControlPoint(size_t mesh, float x, float y);
    // Builds every mesh and brings it up to date.
    void commitMeshes();
    uint32_t getControlPointCount(size_t mesh) const;
    void updateControlPoint(size_t mesh, uint32_t index, const Vec2& position);
    Vec2 getControlPointLocation(size_t mesh, uint32_t index) const;
    void updateMesh(size_t mesh);
    // The union of the meshes' bounding boxes (layer pixels); empty without meshes.
    Rect meshBounds() const;

    void drawSelf(GLTexture texture, const TimeUnit& time) override;
    // Canvas growth on the layer's record, then the target's size.
    void prepareForFrame(const TimeUnit& time) override;
    void loadFromJson(const rapidjson::Value&, Config*) override {}
    bool hasAnimation() override { return true; }
    std::string matchName() const override { return "ADBE ARAP"; }
    // The canvas becomes the meshes' bounding box (content offset minus its top-left corner);
    // false when there is no mesh, the box is exactly the incoming canvas, or the layer is
    // collapsed or an adjustment layer.
    bool willExtendLayerSize(LayerSizeExtendData& data, int64_t frame) override;
    // Frees the target and the meshes' GL buffers.
    void unprepare() override;

    const Mat4& projection() const { return mProjection; }

private:
    Vec2i mProjectionSize;
    Mat4 mProjection;
    std::unique_ptr<GLShader> mShader;
    std::vector<std::unique_ptr<PuppetMesh>> mMeshes;
};

}  // namespace Orrin::Core
