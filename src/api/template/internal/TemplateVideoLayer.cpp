/*
 * Shows the frames of one provider as a single layer lasting the template's length: addTo makes
 * the provider for a video file and passes it on, and addProvider registers it with the context as
 * a source and ties the layer to it by the returned key.
 */
#include "api/template/internal/TemplateVideoLayer.h"

#include "api/template/KyTemplate.h"
#include "comp/LayerManager.h"
#include "comp/RenderAVLayer.h"
#include "foundation/TimeUnit.h"
#include "foundation/Unique.h"
#include "platform/VideoSourceProvider.h"
#include "render/RenderContext.h"

using Orrin::Core::TimeUnit;

Orrin::Core::VideoSourceProvider* TemplateVideoLayer::addTo(Orrin::Core::RenderContext& context, KyTemplate& kyTemplate,
                                                            void* glContext) {
    // Held only as a raw pointer here; TemplateSessionContent takes the returned provider into its
    // mVideo.
    auto* video = new Orrin::Core::VideoSourceProvider(kyTemplate.videoPath(), glContext);
    addProvider(context, kyTemplate, video);
    return video;
}

void TemplateVideoLayer::addProvider(Orrin::Core::RenderContext& context, KyTemplate& kyTemplate,
                                     Orrin::Core::BaseVideoSourceProvider* provider) {
    const double frameRate = kyTemplate.frameRate();
    context.setBackgroundColor(Orrin::Core::Color(0, 0, 0, 1));
    auto* layer = new Orrin::Core::RenderAVLayer(&context);
    const std::string key = context.createCustomVideoProviderSource(provider, Orrin::Core::Unique::GenerateID(), 0.0);
    layer->setSourceID(key, true);
    layer->setLayerInPoint(TimeUnit(static_cast<int64_t>(0), frameRate));
    // Both times count frames at the template's rate: a realDuration of 90 at 30 frames a second
    // lasts 3 seconds.
    layer->setLayerDuration(TimeUnit(static_cast<int64_t>(kyTemplate.realDuration()), frameRate));
    context.addLayer(layer, false, Orrin::Core::LayerGroupTypeTemplate);
    layer->contentLoaded();
}
