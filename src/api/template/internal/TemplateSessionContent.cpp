#include "api/template/internal/TemplateSessionContent.h"

#include "api/internal/EngineAccess.h"
#include "api/template/KyTemplate.h"
#include "api/template/internal/TemplateVideoLayer.h"
#include "platform/VideoSourceProvider.h"
#include "render/RenderContext.h"

TemplateSessionContent::TemplateSessionContent(std::shared_ptr<KyTemplate> kyTemplate)
    : m_template(std::move(kyTemplate)) {}

TemplateSessionContent::~TemplateSessionContent() = default;

std::unique_ptr<Orrin::Core::RenderContext> TemplateSessionContent::makeRenderContext(const Output& output) {
    const uint32_t source = m_template->source();
    if (source != KyTemplate::SourceFolder && source != KyTemplate::SourceVideo) {
        return nullptr;
    }
    auto context = std::make_unique<Orrin::Core::RenderContext>(EngineAccess::config(*m_template), output.glContext,
                                                                output.flip, output.outputTexture,
                                                                output.outputFramebuffer);
    if (source == KyTemplate::SourceVideo && context->isValid()) {
        m_video.reset(TemplateVideoLayer::addTo(*context, *m_template, output.glContext));
    }
    return context;
}

void TemplateSessionContent::bind(Orrin::Core::RenderContext* context) {
    // Builds the template's mix (its music, the loop audio, the sound it keeps and the host's
    // items) in the context's own mixer, which the owner pulls.
    EngineAccess::setRenderContext(*m_template, context);
}

void TemplateSessionContent::unbind() { EngineAccess::clearRenderContext(*m_template); }
