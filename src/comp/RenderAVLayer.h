#pragma once
// The layer that shows a media source; the base of compositions, which are layers of their parent
// composition.
//
// Threading: the thread that draws the composition.

#include "comp/RenderLayer.h"

namespace Orrin::Core {

class AVSource;

class RenderAVLayer : public RenderLayer {
public:
    // An audio-visual layer (type 0x1) of comp, drawing into the bound target.
    explicit RenderAVLayer(RenderComp* comp);
    ~RenderAVLayer() override;

    // The source the layer shows (not owned); null lets go of it.
    virtual void setAVSource(AVSource* source) { source_ = source; }
    AVSource* avSource() const { return source_; }

private:
    AVSource* source_ = nullptr;
};

}  // namespace Orrin::Core
