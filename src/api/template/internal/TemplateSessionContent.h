#pragma once
// A KyTemplate as the content of a TemplateRenderSession: a render context over the template's
// Config (with the picture layer of a video-file template, or the camera of a camera template,
// whose frame provider it keeps until it is destroyed, after the context), and the template bound
// to it, which builds its replacements and its sound mix in the context. The camera provider is
// attached to the template's KyCamera while it lives. What the template's overlays still need
// from the template (the Configs of its stickers) is kept here until the context is gone.
//
// Threading: the session's GL thread, like the session.

#include <memory>

#include "platform/RenderSessionContent.h"

#include <vector>

namespace Orrin::Core {
class CameraSourceProvider;
class Config;
class VideoSourceProvider;
}  // namespace Orrin::Core

class KyTemplate;

class TemplateSessionContent : public Orrin::Core::RenderContextContent {
public:
    explicit TemplateSessionContent(std::shared_ptr<KyTemplate> kyTemplate);
    ~TemplateSessionContent() override;
    TemplateSessionContent(const TemplateSessionContent&) = delete;
    TemplateSessionContent& operator=(const TemplateSessionContent&) = delete;

    // Folder, video-file and camera templates.
    std::unique_ptr<Orrin::Core::RenderContext> makeRenderContext(const Output& output) override;
    void bind(Orrin::Core::RenderContext* context) override;
    void unbind() override;

private:
    std::shared_ptr<KyTemplate> mTemplate;
    // Makes the camera provider of a camera template and attaches it to the template's camera.
    void makeCamera(Orrin::Core::RenderContext& context, void* glContext);

    std::unique_ptr<Orrin::Core::VideoSourceProvider> mVideo;
    std::unique_ptr<Orrin::Core::CameraSourceProvider> mCamera;
    std::vector<std::unique_ptr<Orrin::Core::Config>> mRetiredConfigs;
    std::vector<std::unique_ptr<Orrin::Core::CameraSourceProvider>> mRetiredCameras;
};
