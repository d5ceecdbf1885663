#pragma once
// A KyTemplate as the content of a TemplateRenderSession: a render context over the template's
// Config (with the picture layer of a video-file template, whose frame provider it keeps until it
// is destroyed, after the context), and the template bound to it, which builds its replacements
// and its sound mix in the context.
//
// Threading: the session's GL thread, like the session.

#include <memory>

#include "platform/RenderSessionContent.h"

namespace Orrin::Core {
class VideoSourceProvider;
}

class KyTemplate;

class TemplateSessionContent : public Orrin::Core::RenderSessionContent {
public:
    explicit TemplateSessionContent(std::shared_ptr<KyTemplate> kyTemplate);
    ~TemplateSessionContent() override;
    TemplateSessionContent(const TemplateSessionContent&) = delete;
    TemplateSessionContent& operator=(const TemplateSessionContent&) = delete;

    // Folder and video-file templates; null for camera templates.
    std::unique_ptr<Orrin::Core::RenderContext> makeRenderContext(const Output& output) override;
    void bind(Orrin::Core::RenderContext* context) override;
    void unbind() override;

private:
    std::shared_ptr<KyTemplate> mTemplate;
    std::unique_ptr<Orrin::Core::VideoSourceProvider> mVideo;
};
