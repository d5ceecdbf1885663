#pragma once
// Base of every layer of a composition: a render pass with a place in the composition tree and a
// set of layer-type flags. The frame-buffer manager and the render manager are found by asking up
// the chain of parent compositions; the render manager at the root answers with its own.
//
// Threading: the thread that draws the composition.

#include <cstdint>

#include "comp/LayerSizeExtendData.h"
#include "gl/RenderPass.h"

namespace Orrin::Core {

class GLFrameBufferManager;
class RenderComp;
class RenderManager;

class RenderLayer : public RenderPass {
public:
    static constexpr int64_t kTypeAV = 0x1;
    static constexpr int64_t kTypeCamera = 0x4;
    static constexpr int64_t kTypeAdjustment = 0x200;
    static constexpr int64_t kTypeNull = 0x400;
    static constexpr int64_t kType3D = 0x10000;
    static constexpr int64_t kTypeCollapse = 0x20000;

    // The pass takes comp as its parent and comp's size (fixed size 0).
    RenderLayer(RenderComp* comp, int64_t type, bool useNewDestination);
    ~RenderLayer() override;

    // Null for a layer that is in no composition.
    virtual GLFrameBufferManager* frameBufferManager();
    // Stores the composition, makes it the pass parent and marks it content-dirty.
    virtual void setParentComp(RenderComp* comp);
    // Null for a layer that is in no composition.
    virtual RenderManager* manager();

    RenderComp* parentComp() const { return parentComp_; }

    int64_t layerType() const { return layerType_; }
    // merge: the bits are ORed in; otherwise they replace the set.
    void setLayerType(int64_t type, bool merge);
    bool is3D() const { return (layerType_ & kType3D) != 0; }
    bool isCollapse() const { return (layerType_ & kTypeCollapse) != 0; }
    bool isAdjustmentLayer() const { return (layerType_ & kTypeAdjustment) != 0; }

    // The canvas as grown by the effects this frame.
    LayerSizeExtendData& layerSizeExtendData() { return sizeExtend_; }

private:
    RenderComp* parentComp_ = nullptr;
    LayerSizeExtendData sizeExtend_;
    int64_t layerType_ = 0;
};

}  // namespace Orrin::Core
