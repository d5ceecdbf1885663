#include "api/template/internal/TemplateSessionContent.h"

#include "api/internal/EngineAccess.h"
#include "api/template/KyTemplate.h"
#include "api/template/internal/TemplateVideoLayer.h"
#include "platform/VideoSourceProvider.h"
#include "render/RenderContext.h"

TemplateSessionContent::TemplateSessionContent(std::shared_ptr<KyTemplate> kyTemplate)
    : mTemplate(std::move(kyTemplate)) {}

TemplateSessionContent::~TemplateSessionContent() = default;

std::unique_ptr<Orrin::Core::RenderContext> TemplateSessionContent::makeRenderContext(const Output& output) {
    const uint32_t source = mTemplate->source();
    if (source != KyTemplate::SourceFolder && source != KyTemplate::SourceVideo) {
        return nullptr;
    }
    auto context =
        std::make_unique<Orrin::Core::RenderContext>(EngineAccess::config(*mTemplate), output.glContext, output.flip,
                                                     output.outputTexture, output.outputFramebuffer);
    if (source == KyTemplate::SourceVideo && context->isValid()) {
        mVideo.reset(TemplateVideoLayer::addTo(*context, *mTemplate, output.glContext));
    }
    return context;
}

void TemplateSessionContent::bind(Orrin::Core::RenderContext* context) {
    // Builds the template's mix (its music, the loop audio, the sound it keeps and the host's
    // items) in the context's own mixer, which the owner pulls.
    EngineAccess::setRenderContext(*mTemplate, context);
}

void TemplateSessionContent::unbind() { EngineAccess::clearRenderContext(*mTemplate); }
