#include "api/template/internal/TemplateSessionContent.h"

#include "api/internal/EngineAccess.h"
#include "api/template/KyTemplate.h"
#include "api/template/internal/TemplateVideoLayer.h"
#include "platform/CameraFeed.h"
#include "platform/CameraSourceProvider.h"
#include "platform/VideoSourceProvider.h"
#include "render/CameraTemplateManager.h"
#include "render/RenderContext.h"
#include "template/Config.h"

TemplateSessionContent::TemplateSessionContent(std::shared_ptr<KyTemplate> kyTemplate)
    : mTemplate(std::move(kyTemplate)) {}

TemplateSessionContent::~TemplateSessionContent() {
    // The host's camera controls stop reaching the provider before it goes.
    if (mCamera) {
        if (std::shared_ptr<KyCamera> camera = mTemplate->camera()) {
            camera->setSourceProvider(nullptr);
        }
        mCamera.reset();
    }
}

std::unique_ptr<Orrin::Core::RenderContext> TemplateSessionContent::makeRenderContext(const Output& output) {
    const uint32_t source = mTemplate->source();
    if (source > KyTemplate::SourceSizedCamera) {
        return nullptr;
    }
    auto context =
        std::make_unique<Orrin::Core::RenderContext>(EngineAccess::config(*mTemplate), output.glContext, output.flip,
                                                     output.outputTexture, output.outputFramebuffer);
    if (!context->isValid()) {
        return context;
    }
    if (source == KyTemplate::SourceVideo) {
        mVideo.reset(TemplateVideoLayer::addTo(*context, *mTemplate, output.glContext));
    } else if (source == KyTemplate::SourceCamera || source == KyTemplate::SourceSizedCamera) {
        makeCamera(*context, output.glContext);
    }
    return context;
}

void TemplateSessionContent::makeCamera(Orrin::Core::RenderContext& context, void* glContext) {
    std::shared_ptr<KyCamera> camera = mTemplate->camera();
    uint32_t size = 0;
    bool back = false;
    std::string feedSource;
    if (camera) {
        std::lock_guard<std::mutex> lock(camera->mMutex);
        size = camera->size;
        back = camera->position == 1;
        feedSource = camera->mFeedSource;
    }
    const int rate = static_cast<int>(mTemplate->frameRate());
    int width = 0;
    int height = 0;
    Orrin::Core::CameraSourceProvider::sizeForChoice(static_cast<int>(size), width, height);
    mCamera = std::make_unique<Orrin::Core::CameraSourceProvider>(
        glContext, rate, static_cast<int>(size), back, Orrin::Core::CameraFeed::open(feedSource, width, height, rate));
    if (mTemplate->source() == KyTemplate::SourceCamera) {
        // One layer over the whole template showing the camera, on black.
        TemplateVideoLayer::addProvider(context, *mTemplate, mCamera.get());
    } else {
        context.setBackgroundColor(Orrin::Core::Color(0, 0, 0, 1));
        if (Orrin::Core::CameraTemplateManager* manager = context.cameraTemplateManager()) {
            manager->setProvider(mCamera.get());
        }
    }
    if (camera) {
        camera->setSourceProvider(mCamera.get());
    }
}

void TemplateSessionContent::bind(Orrin::Core::RenderContext* context) {
    // Builds the template's mix (its music, the loop audio, the sound it keeps and the host's
    // items) in the context's own mixer, which the owner pulls.
    EngineAccess::setRenderContext(*mTemplate, context);
}

void TemplateSessionContent::unbind() {
    // The stickers' Configs are read by the context until it is deleted, after this.
    for (auto& config : EngineAccess::takeStickerConfigs(*mTemplate)) {
        mRetiredConfigs.push_back(std::move(config));
    }
    // So are the cameras put into layers.
    for (auto& camera : EngineAccess::takeLayerCameras(*mTemplate)) {
        mRetiredCameras.push_back(std::move(camera));
    }
    EngineAccess::clearRenderContext(*mTemplate);
}
