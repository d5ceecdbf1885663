/*
 * Passes a track's picture through its visible effects one after another, each taking the previous
 * result as its source. They share the track's single effect composition, so each layer is added,
 * drawn and cleared before the next one. The source texture must be set before draw, and the
 * output read after it.
 */
#include "edit/effect/KyVideoEffectManager.h"

#include <algorithm>
#include <cmath>

#include "comp/RenderAVLayer.h"
#include "comp/RenderComp.h"

namespace KyEdit {

using Orrin::Core::GLTexture;
using Orrin::Core::RenderAVLayer;
using Orrin::Core::RenderComp;
using Orrin::Core::TimeUnit;

KyVideoEffectManager::KyVideoEffectManager(KyRenderTrackImpl* track) : mTrack(track), mEffects(track) {}

KyVideoEffectManager::KyVideoEffectManager(KyRenderTrackImpl* track, const KyVideoEffectManager& source)
    : KyVideoEffectManager(track) {
    mEffects.addCopiesOf(source.mEffects);
}

KyVideoEffectManager::~KyVideoEffectManager() = default;

// Each visible effect sees the previous one's result as its input; the track picture itself is
// not a layer of the effect composition.
void KyVideoEffectManager::draw(const TimeUnit& time) {
    GLTexture current = mSourceTexture;
    // Preset so that the early returns below hand the picture on unchanged.
    mOutputTexture = current;
    const double local = mTrack->speedTimeToLocal(time.seconds());
    std::vector<KyVideoEffectImpl*> visible;
    mEffects.forEach([&](KyVideoEffectImpl& e) {
        if (e.duration() > 0.0 && e.visibleAtTime(local)) visible.push_back(&e);
    });
    if (visible.empty()) return;
    RenderComp* comp = mTrack->getEffectComp();
    if (comp == nullptr) return;
    const double fps = comp->frameRate();
    const TimeUnit u(local, time.fps());
    bool first = true;
    for (KyVideoEffectImpl* e : visible) {
        e->setSourceTexture(current);
        RenderAVLayer* layer = e->prepare();
        // An effect whose template could not be built has nothing to draw.
        if (layer == nullptr || e->package() == nullptr) continue;
        if (first) {
            const double end = mTrack->offsetInSource() + mTrack->durationInSource();
            // Rounded up to whole frames and at least 1: an end of 2.51 s at 30 fps is 75.3,
            // giving 76.
            comp->setCompDuration(static_cast<unsigned long>(std::max(1.0, std::ceil(end * fps))));
            comp->setCurrentCompTime(u);
            first = false;
        }
        e->templateRender().timeLayer(layer, fps);
        comp->addLayer(layer, false, Orrin::Core::LayerGroupTypeTemplate);
        comp->draw(GLTexture(), u);
        // Without this the next effect would be drawn together with this one's layer.
        comp->clearLayer();
        current = KyTemplateEffectRender::takeStageOutput(mTrack);
    }
    mOutputTexture = current;
}

}  // namespace KyEdit
