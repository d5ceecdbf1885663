#pragma once
// How a composite draws its tracks when some need their finished picture as an input: a track
// with a visible animation is drawn alone and its animation drawn over that picture, and two
// consecutive tracks of a group joined by an active transition are drawn alone and blended. The
// composite's composition renders pass by pass: each pass paints the picture accumulated so far
// (auxiliary layer 0), the tracks waiting in order, and the finished picture that ended the pass
// (auxiliary layer 1); a blend that nothing lies under yet stays the composition's own picture
// and the last pass paints over it, which spares a pass that would only copy it (on a software
// rasterizer, one that also waits for the blend to be finished). Spare textures of the
// composite's size circulate through a pool, and the composition's own ping-pong textures are
// exchanged rather than copied.
//
// Threading: the GL thread only (the root under the session's draw lock).

#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "gl/GLTexture.h"

namespace Orrin::Core {
class AVSource;
class RenderAVLayer;
class RenderComp;
}  // namespace Orrin::Core

namespace KyEdit {

class KyCompositeImpl;
class KyRenderTrackImpl;

class KyCompositePasses {
public:
    explicit KyCompositePasses(KyCompositeImpl* composite);
    ~KyCompositePasses();
    KyCompositePasses(const KyCompositePasses&) = delete;
    KyCompositePasses& operator=(const KyCompositePasses&) = delete;

    // groups: per group, in group order, the tracks to draw now.
    void draw(const std::vector<std::vector<KyRenderTrackImpl*>>& groups);

    // Auxiliary layer 0 (below a pass) or 1 (on top), made on first use; null for another index.
    Orrin::Core::RenderAVLayer* getTempLayer(int index);
    Orrin::Core::AVSource* getTempLayerSource(int index);
    Orrin::Core::GLTexture generateCompTempTexture();
    void restoreCompTempTexture(Orrin::Core::GLTexture texture);
    void clearCompTempTexture();
    void removeTempLayer();
    size_t poolSize() const { return mTexturePool.size(); }

private:
    void drawOnceForTemp(std::vector<KyRenderTrackImpl*>& layers, Orrin::Core::GLTexture overlay,
                         Orrin::Core::GLTexture& accumulated, bool restoreFlip, bool isFinal);
    // Renders the composition at its time and empties its layer list.
    void render();
    // Takes the composition's result, leaving replacement in its place.
    Orrin::Core::GLTexture detach(Orrin::Core::GLTexture replacement);
    Orrin::Core::GLTexture passResult() const;
    // The track alone, rendered and taken out of the composition.
    Orrin::Core::GLTexture drawAlone(KyRenderTrackImpl* track);
    // A picture so far left in the composition is taken out into accumulated before anything
    // else renders there.
    void takeOutHeldPicture(Orrin::Core::GLTexture& accumulated);
    bool transitionActive(KyRenderTrackImpl* track, KyRenderTrackImpl* next, double t) const;

    KyCompositeImpl* mComposite;  // not owned: the composite owns this
    std::unique_ptr<Orrin::Core::RenderAVLayer> mTempLayers[2];
    std::string mTempLayerKeys[2];
    Orrin::Core::AVSource* mTempLayerSources[2] = {nullptr, nullptr};  // the render manager's
    std::deque<Orrin::Core::GLTexture> mTexturePool;
    // The picture so far is the composition's own (a blend with nothing under it yet), kept there
    // for the last pass to paint over instead of being laid in as a layer.
    bool mPictureHeld = false;
};

}  // namespace KyEdit
