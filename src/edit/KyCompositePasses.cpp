/*
 * draw() walks the groups' track lists, queues plain tracks and renders a track by itself when its
 * animation or transition needs a finished picture. drawOnceForTemp() ends a run by laying the
 * accumulated picture, the queued tracks and an overlay into one render of the composition.
 * Pictures leave the composition through detach(), which puts a spare texture in their place, so
 * textures change hands instead of being copied. mPictureHeld marks a blend still lying in the
 * composition; takeOutHeldPicture() has to run before an unrelated render there.
 */
#include "edit/KyCompositePasses.h"

#include <cassert>

#include "comp/RenderAVLayer.h"
#include "comp/RenderComp.h"
#include "edit/KyCompositeImpl.h"
#include "edit/KyEditManagerInternal.h"
#include "edit/KyRenderTrackImpl.h"
#include "edit/KyTrackGroupImpl.h"
#include "edit/WyEditRender.h"
#include "edit/effect/KyAnimationManager.h"
#include "edit/effect/KyTransitionEffectImpl.h"
#include "foundation/Unique.h"
#include "foundation/WyTime.h"
#include "foundation/math/Vec3.h"
#include "gl/CommonGl.h"
#include "gl/Driver.h"
#include "source/AVSource.h"
#include "template/RenderSettings.h"

namespace KyEdit {

using Orrin::Core::GLTexture;
using Orrin::Core::TimeUnit;

namespace {
// Long enough that an auxiliary layer is visible at any time of any composite.
constexpr int64_t kAlwaysVisibleFrames = 100000000;
}  // namespace

KyCompositePasses::KyCompositePasses(KyCompositeImpl* composite) : mComposite(composite) {}

// The composite and its edit manager must still be reachable here, since removeTempLayer() asks
// them for the renderer that holds the layer sources.
KyCompositePasses::~KyCompositePasses() {
    removeTempLayer();
    clearCompTempTexture();
}

Orrin::Core::RenderAVLayer* KyCompositePasses::getTempLayer(int index) {
    assert(index < 2 && index >= 0);
    // The assert vanishes in builds with NDEBUG, where this check gives null instead of reading
    // past the two-element arrays.
    if (index < 0 || index > 1) return nullptr;
    if (mTempLayers[index]) return mTempLayers[index].get();
    WyEditRender* render = mComposite->internalEditManager()->render();
    Orrin::Core::RenderComp* comp = mComposite->renderComp();
    if (render == nullptr || comp == nullptr) return nullptr;
    const int w = mComposite->width();
    const int h = mComposite->height();
    // The source starts with an empty texture; drawOnceForTemp() sets the real picture before it
    // adds the layer to a pass. A fresh id per source keeps the two layers' sources apart.
    const std::string key =
        render->createTextureSource(GLTexture(), Orrin::Core::ColorFormatRGBA, w, h, Orrin::Core::Unique::GenerateID());
    if (key.empty()) return nullptr;
    auto layer = std::make_unique<Orrin::Core::RenderAVLayer>(comp);
    layer->setSourceID(key, true);
    const double rate = comp->frameRate();
    layer->setLayerStartTime(TimeUnit(0.0, rate));
    layer->setLayerInPoint(TimeUnit(0.0, rate));
    layer->setLayerDuration(TimeUnit(kAlwaysVisibleFrames, rate));
    // Anchor and position are the same point, so the picture is not shifted: at 1920x1080 both are
    // (960, 540) and it covers the composition exactly.
    const Orrin::Core::Vec3 centre(static_cast<float>(w) * 0.5f, static_cast<float>(h) * 0.5f, 0.0f);
    layer->setAnchorAtTime(centre, 0);
    layer->setPositionAtTime(centre, 0);
    mTempLayers[index] = std::move(layer);
    mTempLayerKeys[index] = key;
    mTempLayerSources[index] = render->source(key);
    return mTempLayers[index].get();
}

Orrin::Core::AVSource* KyCompositePasses::getTempLayerSource(int index) {
    // getTempLayer() runs first because it fills the source pointer as it builds the layer.
    return getTempLayer(index) != nullptr ? mTempLayerSources[index] : nullptr;
}

GLTexture KyCompositePasses::generateCompTempTexture() {
    // A texture is made only when no spare one is left, so the pool grows to the number in use at
    // once. The caller holds the texture until it gives it back or leaves it in the composition
    // through detach().
    if (mTexturePool.empty()) {
        WyEditRender* render = mComposite->internalEditManager()->render();
        const Orrin::Core::RenderSettings* settings = render->getRenderSettings();
        mTexturePool.emplace_back(
            Orrin::Core::CreateTexture(settings->convertByResolutionRatio(mComposite->width()),
                                       settings->convertByResolutionRatio(mComposite->height()), true, nullptr),
            false);
    }
    const GLTexture texture = mTexturePool.front();
    mTexturePool.pop_front();
    return texture;
}

// Give a texture back once and only when nothing reads it any more: the pool does not look for
// duplicates and may hand it to the next pass.
void KyCompositePasses::restoreCompTempTexture(GLTexture texture) { mTexturePool.push_back(texture); }

void KyCompositePasses::clearCompTempTexture() {
    if (Orrin::Core::Driver::GL() != nullptr) {
        for (GLTexture& texture : mTexturePool) Orrin::Core::Driver::GL()->glDeleteTextures(1, &texture.id);
    }
    mTexturePool.clear();
}

void KyCompositePasses::removeTempLayer() {
    WyEditRender* render = mComposite->internalEditManager()->render();
    for (int i = 0; i < 2; ++i) {
        if (mTempLayers[i]) {
            // The layer leaves its parent composition before it is destroyed, or the parent would
            // keep a pointer to a dead layer. Its source goes after it.
            if (Orrin::Core::RenderComp* parent = mTempLayers[i]->parentComp())
                parent->removeLayer(mTempLayers[i].get());
            mTempLayers[i].reset();
        }
        if (render != nullptr && !mTempLayerKeys[i].empty()) render->removeSource(mTempLayerKeys[i], true);
        mTempLayerKeys[i].clear();
        mTempLayerSources[i] = nullptr;
    }
}

void KyCompositePasses::render() {
    Orrin::Core::RenderComp* comp = mComposite->renderComp();
    // The qualified name calls RenderComp's own draw, even where the composition's class overrides
    // it.
    comp->Orrin::Core::RenderComp::draw(GLTexture(), comp->currentLocalTime());
    // The next pass must start from an empty layer list, or these tracks would be painted again in
    // it.
    comp->clearLayer();
}

GLTexture KyCompositePasses::detach(GLTexture replacement) {
    Orrin::Core::RenderComp* comp = mComposite->renderComp();
    // The result is read before the exchange, because afterwards the replacement stands in its
    // place.
    const GLTexture result = passResult();
    comp->setDistTextures(replacement.id, comp->writeTexture().id);
    return result;
}

// A pass renders without the output flip, so its rows are stored bottom-up relative to the
// pictures the layers show: whoever shows it is told so.
GLTexture KyCompositePasses::passResult() const { return GLTexture(mComposite->renderComp()->readTexture().id, true); }

// A held picture implies that accumulated is empty, since draw() holds one only then; so the
// assignment below loses no texture.
void KyCompositePasses::takeOutHeldPicture(GLTexture& accumulated) {
    if (!mPictureHeld) return;
    mPictureHeld = false;
    accumulated = detach(generateCompTempTexture());
}

GLTexture KyCompositePasses::drawAlone(KyRenderTrackImpl* track) {
    track->addToCompToRendering(mComposite->renderComp());
    render();
    return detach(generateCompTempTexture());
}

// Only the group's next member is the incoming side; a template that could not be built draws
// no blend, and the two tracks are drawn as they are.
bool KyCompositePasses::transitionActive(KyRenderTrackImpl* track, KyRenderTrackImpl* next, double t) const {
    if (!track->hasTransition()) return false;
    const double length = track->transitionDuration();
    if (length == 0.0) return false;
    // The blend covers the end of the outgoing track: displayed at 2 s, 5 s long, with a 1 s
    // transition, it starts at t = 6 s.
    if (!Orrin::Core::WySecondsGEqualThan(t, track->trackDisplayTime() + track->trackDuration() - length, true)) {
        return false;
    }
    KyWYTrackGroup* group = mComposite->group(track->groupId());
    if (group == nullptr || group->findNextTrack(track->trackId()) != next) return false;
    KyTransitionEffectImpl* transition = track->transitionEffect();
    return transition != nullptr && transition->ready();
}

void KyCompositePasses::draw(const std::vector<std::vector<KyRenderTrackImpl*>>& groups) {
    Orrin::Core::RenderComp* comp = mComposite->renderComp();
    // The output flip is off for the intermediate passes. Its former state goes to
    // drawOnceForTemp(), which turns it back on for the final pass.
    const bool flip = comp->flipPassEnabled();
    comp->setFlipPassEnable(false);
    const double t = comp->currentLocalTime().seconds();
    mPictureHeld = false;
    GLTexture accumulated;
    std::vector<KyRenderTrackImpl*> pending;
    // Tells whether a pass with isFinal set has run; the frame needs one, as that pass restores
    // the flip.
    bool finalDone = false;
    for (size_t g = 0; g < groups.size(); ++g) {
        const std::vector<KyRenderTrackImpl*>& list = groups[g];
        const bool lastList = g + 1 == groups.size();
        for (size_t j = 0; j < list.size(); ++j) {
            KyRenderTrackImpl* cur = list[j];
            // An id of 0 means the track has not been rendered by itself.
            GLTexture own;
            KyAnimationManager* animations = cur->existingAnimationManager();
            // Animations count from the track's layer start: at t = 7 s a layer that starts at 5 s
            // is 2 s into its time.
            const double trackTime = t - cur->layerStartTime().seconds();
            if (animations != nullptr && cur->hasVideoAnimationAtTime(trackTime)) {
                takeOutHeldPicture(accumulated);
                const GLTexture src = drawAlone(cur);
                animations->setSourceTexture(src);
                animations->draw(TimeUnit(trackTime, comp->frameRate()));
                // An output id other than the source's shows that the animation drew something.
                // The result is then detached with src as the replacement, so src needs no return
                // to the pool.
                const bool drew = animations->getOutputTexture().id != src.id;
                comp->clearLayer();
                // Without an animation to draw, the track's own picture stands.
                own = drew ? detach(src) : src;
            }
            if (j + 1 == list.size()) {
                if (own.id != 0) {
                    drawOnceForTemp(pending, own, accumulated, flip, lastList);
                    pending.clear();
                    finalDone = finalDone || lastList;
                } else {
                    // The queue carries over to the next list, so groups of plain tracks share one
                    // pass: with three plain tracks in all, only the call after the loops renders.
                    pending.push_back(cur);
                }
                continue;
            }
            KyRenderTrackImpl* next = list[j + 1];
            if (transitionActive(cur, next, t)) {
                KyTransitionEffectImpl* transition = cur->transitionEffect();
                takeOutHeldPicture(accumulated);
                if (own.id == 0) own = drawAlone(cur);
                next->addToCompToRendering(comp);
                render();
                transition->setFirstTexture(own);
                transition->setSecondTexture(passResult());
                // The incoming picture leaves the composition before the blend is drawn there, so
                // the blend does not write to a texture it reads.
                const GLTexture second = detach(generateCompTempTexture());
                transition->draw(comp->currentLocalTime(), comp);
                comp->clearLayer();
                restoreCompTempTexture(second);
                // The blend uses up two tracks: in a last list of two, j = 0 gives 0 + 2 == 2 and
                // this is the final pass.
                const bool isFinal = lastList && j + 2 == list.size();
                if (!isFinal && pending.empty() && accumulated.id == 0) {
                    // Nothing under the blend: it stays where it was drawn.
                    restoreCompTempTexture(own);
                    mPictureHeld = true;
                } else {
                    // The own texture takes the blend's place in the composition, so it is not
                    // returned to the pool here.
                    drawOnceForTemp(pending, detach(own), accumulated, flip, isFinal);
                    pending.clear();
                    finalDone = finalDone || isFinal;
                }
                ++j;  // the incoming track is drawn inside the blend
            } else if (own.id != 0) {
                // An animated track in mid-list ends the pass as its overlay, because the tracks
                // after it must lie on top of it.
                drawOnceForTemp(pending, own, accumulated, flip, false);
                pending.clear();
            } else {
                pending.push_back(cur);
            }
        }
    }
    // Paints what is still queued or held. It also runs for empty groups, which keeps the flip
    // state restored.
    if (!finalDone) drawOnceForTemp(pending, GLTexture(), accumulated, flip, true);
}

void KyCompositePasses::drawOnceForTemp(std::vector<KyRenderTrackImpl*>& layers, GLTexture overlay,
                                        GLTexture& accumulated, bool restoreFlip, bool isFinal) {
    Orrin::Core::RenderComp* comp = mComposite->renderComp();
    // The last pass paints over a picture the composition holds; any other takes it out first.
    const bool paintOver = mPictureHeld && isFinal && accumulated.id == 0;
    if (paintOver) {
        mPictureHeld = false;
        comp->paintOverHeldPictureNext();
    } else {
        takeOutHeldPicture(accumulated);
    }
    // A picture with nothing under it or over it before the last pass is already what this pass
    // would make of it: it is handed on as it is, not copied.
    if (!isFinal && layers.empty() && accumulated.id == 0 && overlay.id != 0) {
        accumulated = overlay;
        return;
    }
    // The order of adding is the stacking order: the picture so far, then the waiting tracks, then
    // the overlay.
    if (accumulated.id != 0) {
        if (Orrin::Core::AVSource* below = getTempLayerSource(0)) {
            below->setMainTexture(accumulated);
            comp->addLayer(getTempLayer(0), false, Orrin::Core::LayerGroupTypeTemplate);
        }
    }
    for (KyRenderTrackImpl* track : layers) track->addToCompToRendering(comp);
    if (overlay.id != 0) {
        if (Orrin::Core::AVSource* above = getTempLayerSource(1)) {
            above->setMainTexture(overlay);
            comp->addLayer(getTempLayer(1), false, Orrin::Core::LayerGroupTypeTemplate);
        }
    }
    if (isFinal && restoreFlip) comp->setFlipPassEnable(true);
    render();
    GLTexture result = passResult();
    if (overlay.id != 0) {
        if (isFinal) {
            restoreCompTempTexture(overlay);
        } else {
            // The overlay has been painted, so its texture can replace the result that leaves.
            // draw() gives each non-final pass an overlay, which is why the detaching hangs on it.
            result = detach(overlay);
        }
    }
    // The old picture was an input of the render above, so its texture becomes free only now.
    if (accumulated.id != 0) restoreCompTempTexture(accumulated);
    accumulated = result;
}

}  // namespace KyEdit
