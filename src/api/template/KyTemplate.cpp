#include "api/template/KyTemplate.h"

#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <cmath>

#include "api/KyCommon.h"
#include "foundation/Common.h"
#include "foundation/Unique.h"
#include "platform/VideoSourceProvider.h"
#include "template/Config.h"
#include "template/JsonUtil.h"
#include "template/RenderSettings.h"
#include "template/TemplateType.h"
#include "template/VersionManager.h"

using Orrin::Core::Config;

std::string KyTemplate::getCoreVersion() {
    return Orrin::Core::KyVersion();
}

void KyTemplate::setDefaultFontPath(const std::string& path) {
    Orrin::Core::RenderSettings::setDefaultFont(path);
}

void KyTemplate::setFontFolder(const std::string& folder) {
    Orrin::Core::RenderSettings::loadFontFromFolder(folder);
}

KyTemplate::KyTemplate() = default;

KyTemplate::~KyTemplate() = default;

void KyTemplate::initCommon() {
    setNeedSourcePrepare(false);
    m_version = Orrin::Core::KyVersion();
}

std::shared_ptr<KyTemplate> KyTemplate::create(const std::string& folder, uint32_t type) {
    std::shared_ptr<KyTemplate> t(new KyTemplate());
    t->initCommon();
    t->m_source = SourceFolder;
    t->m_type = type;
    t->m_config = std::make_unique<Config>(folder);
    // Filter, sticker and camera templates are not templates one plays or exports on their own.
    const int kind = t->m_config->templateType();
    t->m_isVaild = (kind & (Orrin::Core::TemplateNormal | Orrin::Core::TemplateDynamic)) != 0 && t->m_config->isValid();
    t->m_version = t->m_config->version();
    t->m_backgroundColor = t->m_config->backgroundColor();
    return t;
}

std::shared_ptr<KyTemplate> KyTemplate::createWithCamera(std::shared_ptr<KyCamera> camera) {
    if (!camera) {
        KyCommon::printLog("camera is null", 5);
    }
    std::shared_ptr<KyTemplate> t(new KyTemplate());
    t->initCommon();
    t->m_source = SourceCamera;
    t->m_type = TypePreview;
    t->m_camera = std::move(camera);
    t->makeGeneratedConfig("camera");
    return t;
}

std::shared_ptr<KyTemplate> KyTemplate::createWithVideo(const std::string& videoPath, uint32_t type) {
    std::shared_ptr<KyTemplate> t(new KyTemplate());
    t->initCommon();
    t->m_source = SourceVideo;
    t->m_type = type;
    t->m_videoPath = videoPath;
    Orrin::Core::VideoSourceProvider probe(videoPath, nullptr);
    if (probe.isValid()) {
        Orrin::Core::VideoSourceMetadata& m = probe.getMetadata();
        // Upright size: a quarter turn swaps width and height.
        const long quarterTurns = std::lround(m.rotation / 90.0);
        const bool swap = (quarterTurns % 2) != 0;
        t->m_videoWidth = swap ? m.height : m.width;
        t->m_videoHeight = swap ? m.width : m.height;
        t->m_videoRate = m.getFrameRate();
        t->m_videoSeconds = m.getDurationInSeconds();
    } else {
        KyCommon::printLog("can not read video " + videoPath, 5);
    }
    t->makeGeneratedConfig("video");
    return t;
}

std::shared_ptr<KyTemplate> KyTemplate::createWithSize(double width, double height, int32_t frameRate,
                                                       std::shared_ptr<KyCamera> camera) {
    std::shared_ptr<KyTemplate> t(new KyTemplate());
    t->initCommon();
    t->m_source = SourceSizedCamera;
    t->m_type = TypePreview;
    t->m_contextSize = {width, height};
    t->m_contextFrameRate = frameRate;
    t->m_camera = std::move(camera);
    t->makeGeneratedConfig("camera");
    return t;
}

void KyTemplate::generatedGeometry(int32_t& width, int32_t& height, float& rate, int32_t& frames) const {
    width = height = frames = 0;
    rate = 0;
    switch (m_source) {
        case SourceCamera: {
            const uint32_t size = m_camera ? m_camera->size : 0;
            const uint32_t choice = m_camera ? m_camera->frameRate : 0;
            KyCamera::dimensionsFor(size, width, height);
            rate = KyCamera::framesPerSecondFor(choice);
            frames = kCameraFrames;
            break;
        }
        case SourceVideo:
            width = m_videoWidth;
            height = m_videoHeight;
            rate = static_cast<float>(m_videoRate);
            // Duration × nominal rate, truncated (the small allowance keeps 10 s × 30 at 300).
            frames = static_cast<int32_t>(std::floor(m_videoSeconds * m_videoRate + 1e-6));
            break;
        case SourceSizedCamera:
            width = static_cast<int32_t>(m_contextSize.first);
            height = static_cast<int32_t>(m_contextSize.second);
            rate = static_cast<float>(m_contextFrameRate);
            frames = kCameraFrames;
            break;
        default:
            break;
    }
}

void KyTemplate::makeGeneratedConfig(const char* folderName) {
    int32_t width, height, frames;
    float rate;
    generatedGeometry(width, height, rate, frames);
    m_backgroundColor = Orrin::Core::Color(0, 0, 0, 1);
    m_config = std::make_unique<Config>(width, height, rate, static_cast<uint64_t>(std::max(0, frames)), folderName,
                                        Orrin::Core::TemplateGenerated);
    m_isVaild = true;
}

int32_t KyTemplate::mainCompWidth() const {
    if (m_config) return m_config->mainCompWidth();
    int32_t w, h, f;
    float r;
    generatedGeometry(w, h, r, f);
    return w;
}

int32_t KyTemplate::mainCompHeight() const {
    if (m_config) return m_config->mainCompHeight();
    int32_t w, h, f;
    float r;
    generatedGeometry(w, h, r, f);
    return h;
}

float KyTemplate::frameRate() const {
    if (m_config) return static_cast<float>(m_config->frameRate());
    int32_t w, h, f;
    float r;
    generatedGeometry(w, h, r, f);
    return r;
}

int64_t KyTemplate::getOutputWidth() {
    return m_config ? m_config->outputWidth() : mainCompWidth();
}

int64_t KyTemplate::getOutputHeight() {
    return m_config ? m_config->outputHeight() : mainCompHeight();
}

int32_t KyTemplate::videoDuration() {
    switch (m_source) {
        case SourceFolder:
            return m_config ? static_cast<int32_t>(m_config->duration()) : 0;
        case SourceCamera:
        case SourceSizedCamera:
        case SourceVideo: {
            int32_t w, h, f;
            float r;
            generatedGeometry(w, h, r, f);
            return f;
        }
        default:
            return 0;
    }
}

void KyTemplate::setNeedSourcePrepare(bool need) {
    if (!m_config) {
        return;
    }
    m_config->getSettings()->enableSourceCache(need);
    if (need && m_cacheSize == 0) {
        setPrepareCacheSize(kDefaultPrepareCacheSize);
    }
}

void KyTemplate::setPrepareCacheSize(int64_t bytes) {
    m_cacheSize = bytes;
    if (m_config) {
        m_config->getSettings()->setSourceCacheSize(bytes);
    }
}

void KyTemplate::setResolutionRatio(uint32_t percent) {
    if (m_renderContext || !m_config) {
        return;
    }
    m_config->getSettings()->setResolutionRatio(static_cast<Orrin::Public::ResolutionRatio>(percent));
    if (auto delegate = m_delegate.lock()) {
        delegate->updateContentScale();
    }
}

void KyTemplate::setDefaultAssetLoop(bool loop) {
    if (m_config) {
        m_config->getSettings()->setLoopAsset(loop);
    }
}

int KyTemplate::compareWithCurrentVersion() const {
    return Orrin::Core::VersionManager::compareVersion(m_version, Orrin::Core::KyVersion(), false);
}

void KyTemplate::setReplaceableFilePaths(const std::vector<std::string>& paths, bool isAdaptVideo) {
    if (!m_config) {
        return;
    }
    m_replaceFilePaths = paths;
    m_config->setReplaceableFilePaths(paths, isAdaptVideo);
}

void KyTemplate::setReplaceableJson(const std::string& json, bool isAdaptVideo) {
    if (m_config) {
        m_config->setReplaceableConfig(json, isAdaptVideo);
    }
}

std::shared_ptr<rapidjson::Document> KyTemplate::getAssetDataForUIKey(const std::string& uiKey) const {
    if (!m_config) {
        return nullptr;
    }
    const std::string text = m_config->getAssetJsonForUIKey(uiKey);
    if (text.empty()) {
        return nullptr;
    }
    auto doc = std::make_shared<rapidjson::Document>();
    if (!Orrin::Core::JsonUtil::parse(*doc, text.data(), text.size()) || !doc->IsObject()) {
        return nullptr;
    }
    return doc;
}

bool KyTemplate::setFile(const std::string& filePath, const std::string& uiKey) {
    return m_config && m_config->setFileForAsset(uiKey, filePath);
}

std::string KyTemplate::getExtraDataForUIKey(const std::string& uiKey) const {
    return m_config ? m_config->getExtraDataForUIKey(uiKey) : std::string();
}

bool KyTemplate::commit() {
    if (!m_isVaild) {
        return false;
    }
    if (auto delegate = m_delegate.lock()) {
        delegate->commit();
    }
    return true;
}

void KyTemplate::setRenderContext(Orrin::Core::RenderContext* context) {
    if (!context) {
        KyCommon::printLog("set render context error", 5);
        return;
    }
    m_renderContext = context;
}

void KyTemplate::clearRenderContext() {
    m_renderContext = nullptr;
}

std::pair<std::string, bool> KyTemplate::drawReplaceText(const rapidjson::Value& slot) {
    if (auto delegate = m_drawDelegate.lock()) {
        rapidjson::StringBuffer buffer(nullptr, 256);
        rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
        slot.Accept(writer);
        if (std::optional<std::string> drawn = delegate->drawReplaceTextWithJson(buffer.GetString())) {
            return {*drawn, true};
        }
    }
    return {KyCommon::getTempPath() + "/" + Orrin::Core::Unique::GenerateID() + ".png", false};
}
