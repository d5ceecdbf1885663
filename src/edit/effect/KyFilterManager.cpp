#include "edit/effect/KyFilterManager.h"

#include <cmath>

#include "comp/RenderAVLayer.h"
#include "comp/RenderComp.h"
#include "edit/WyEditRender.h"
#include "foundation/Unique.h"
#include "source/AVSource.h"

namespace KyEdit {

using Orrin::Core::GLTexture;
using Orrin::Core::RenderAVLayer;
using Orrin::Core::RenderComp;
using Orrin::Core::TimeUnit;

KyFilterManager::KyFilterManager(KyRenderTrackImpl* track) : mTrack(track), mFilters(track) {}

KyFilterManager::KyFilterManager(KyRenderTrackImpl* track, const KyFilterManager& source) : KyFilterManager(track) {
    mFilters.addCopiesOf(source.mFilters);
}

KyFilterManager::~KyFilterManager() {
    mInputLayer.reset();
    if (!mInputSourceKey.empty()) {
        if (WyEditRender* render = mTrack->editManager()->render()) render->removeSource(mInputSourceKey, true);
    }
}

// The old input layer may be in the frame being drawn: it and its source go on the GL thread
// before the next frame, which makes a new one at the new size.
void KyFilterManager::markTrackContentChanged() {
    mFilters.markTrackContentChanged();
    if (!mInputLayer) return;
    KyEditManagerInternal* session = mTrack->editManager();
    std::shared_ptr<RenderAVLayer> layer(mInputLayer.release());
    const std::string key = mInputSourceKey;
    mInputSourceKey.clear();
    session->addContextSafeTask([session, layer, key]() mutable {
        layer.reset();
        if (WyEditRender* render = session->render()) render->removeSource(key, true);
    });
}

void KyFilterManager::makeInputLayer() {
    WyEditRender* render = mTrack->editManager()->render();
    RenderComp* comp = mTrack->getEffectComp();
    if (render == nullptr || comp == nullptr) return;
    mInputSourceKey = render->createTextureSource(GLTexture(), Orrin::Core::ColorFormatRGBA, mTrack->trackWidth(),
                                                  mTrack->trackHeight(),
                                                  "filter_manager_input_" + Orrin::Core::Unique::getUniqueCounter());
    mInputLayer = std::make_unique<RenderAVLayer>(comp);
    mInputLayer->setSourceID(mInputSourceKey, true);
}

// Every visible filter lies above the input layer and the filters before it, and acts on what is
// drawn beneath it: one drawing of the effect composition applies them all in list order.
void KyFilterManager::draw(const TimeUnit& time) {
    mOutputTexture = mSourceTexture;
    RenderComp* comp = mTrack->getEffectComp();
    if (comp == nullptr) return;
    const double local = mTrack->speedTimeToLocal(time.seconds());
    const double fps = comp->frameRate();
    int drawn = 0;
    mFilters.forEach([&](KyFilterEffectImpl& f) {
        RenderAVLayer* layer = f.prepare();
        // A filter whose template could not be built has nothing to draw.
        if (layer == nullptr || f.package() == nullptr || !(f.duration() > 0.0) || !f.visibleAtTime(local)) return;
        f.templateRender().timeLayer(layer, fps);
        comp->addLayer(layer, false, Orrin::Core::LayerGroupTypeTemplate);
        ++drawn;
    });
    if (drawn == 0) return;
    if (!mInputLayer) makeInputLayer();
    if (!mInputLayer) {
        comp->clearLayer();
        return;
    }
    mInputLayer->layerSource()->setMainTexture(mSourceTexture);
    const double end = mTrack->offsetInSource() + mTrack->durationInSource();
    mInputLayer->setLayerDuration(TimeUnit(end, time.fps()));
    comp->addLayer(mInputLayer.get(), true, Orrin::Core::LayerGroupTypeTemplate);
    comp->setCompDuration(static_cast<unsigned long>(std::max(1.0, std::ceil(end * fps))));
    const TimeUnit u(local, fps);
    comp->setCurrentCompTime(u);
    comp->draw(GLTexture(), u);
    comp->clearLayer();
    mOutputTexture = KyTemplateEffectRender::takeStageOutput(mTrack);
}

}  // namespace KyEdit
