#include "api/template/KyTemplate.h"

#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <algorithm>
#include <cmath>

#include "api/KyCommon.h"
#include "audio/AudioTrackManager.h"
#include "foundation/Common.h"
#include "foundation/TempFolder.h"
#include "foundation/math/Color.h"
#include "platform/VideoSourceProvider.h"
#include "render/RenderContext.h"
#include "template/Config.h"
#include "template/ConfigUtils.h"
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
    const Orrin::Core::Color bg = t->m_config->backgroundColor();
    t->m_backgroundColor = {bg.r, bg.g, bg.b, bg.a};
    return t;
}

std::shared_ptr<KyTemplate> KyTemplate::createWithCamera(std::shared_ptr<KyCamera> camera, uint32_t type) {
    if (!camera) {
        KyCommon::printLog("camera is null", 5);
    }
    std::shared_ptr<KyTemplate> t(new KyTemplate());
    t->initCommon();
    t->m_source = SourceCamera;
    t->m_type = type;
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
                                                       std::shared_ptr<KyCamera> camera, uint32_t type) {
    std::shared_ptr<KyTemplate> t(new KyTemplate());
    t->initCommon();
    t->m_source = SourceSizedCamera;
    t->m_type = type;
    t->m_contextSize = {width, height};
    t->m_contextFrameRate = frameRate;
    t->m_camera = std::move(camera);
    t->makeGeneratedConfig("camera");
    return t;
}

KyTemplate::Geometry KyTemplate::generatedGeometry() const {
    Geometry g;
    switch (m_source) {
        case SourceCamera:
            KyCamera::dimensionsFor(m_camera ? m_camera->size : 0, g.width, g.height);
            g.rate = KyCamera::framesPerSecondFor(m_camera ? m_camera->frameRate : 0);
            g.frames = kCameraFrames;
            break;
        case SourceVideo:
            g.width = m_videoWidth;
            g.height = m_videoHeight;
            g.rate = static_cast<float>(m_videoRate);
            // Duration × nominal rate, truncated (the small allowance keeps 10 s × 30 at 300).
            g.frames = static_cast<int32_t>(std::floor(m_videoSeconds * m_videoRate + 1e-6));
            break;
        case SourceSizedCamera:
            g.width = static_cast<int32_t>(m_contextSize.first);
            g.height = static_cast<int32_t>(m_contextSize.second);
            g.rate = static_cast<float>(m_contextFrameRate);
            g.frames = kCameraFrames;
            break;
        default:
            break;
    }
    return g;
}

void KyTemplate::makeGeneratedConfig(const char* folderName) {
    const Geometry g = generatedGeometry();
    m_backgroundColor = {0, 0, 0, 1};
    m_config = std::make_unique<Config>(g.width, g.height, g.rate, static_cast<uint64_t>(std::max(0, g.frames)), folderName,
                                        Orrin::Core::TemplateGenerated);
    m_isVaild = true;
}

KyColor KyTemplate::backgroundColor() const {
    return m_backgroundColor;
}

int32_t KyTemplate::mainCompWidth() const {
    return m_config ? m_config->mainCompWidth() : generatedGeometry().width;
}

int32_t KyTemplate::mainCompHeight() const {
    return m_config ? m_config->mainCompHeight() : generatedGeometry().height;
}

float KyTemplate::frameRate() const {
    return m_config ? static_cast<float>(m_config->frameRate()) : generatedGeometry().rate;
}

int64_t KyTemplate::getOutputWidth() {
    return m_config ? m_config->outputWidth() : mainCompWidth();
}

int64_t KyTemplate::getOutputHeight() {
    return m_config ? m_config->outputHeight() : mainCompHeight();
}

int32_t KyTemplate::videoDuration() {
    // Each composition is at most kMaxFrameCount frames, but a dynamic template's segments add up.
    const auto frames = [](uint64_t count) {
        if (count > Orrin::Core::kMaxFrameCount) {
            KyCommon::printLog("KyTemplate: the template has " + std::to_string(count) + " frames, more than " +
                                   std::to_string(Orrin::Core::kMaxFrameCount) + "; its length is cut there",
                               5);
        }
        return static_cast<int32_t>(std::min<uint64_t>(count, Orrin::Core::kMaxFrameCount));
    };
    if (m_renderContext) {
        return frames(static_cast<uint64_t>(std::max<int64_t>(0, m_renderContext->durationFrame())));
    }
    switch (m_source) {
        case SourceFolder:
            return m_config ? frames(m_config->duration()) : 0;
        case SourceCamera:
        case SourceSizedCamera:
        case SourceVideo:
            return generatedGeometry().frames;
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

std::string KyTemplate::getAssetDataForUIKey(const std::string& uiKey) const {
    if (!m_config) {
        return {};
    }
    const std::string text = m_config->getAssetJsonForUIKey(uiKey);
    if (text.empty()) {
        return {};
    }
    rapidjson::Document doc;
    if (!Orrin::Core::JsonUtil::parse(doc, text.data(), text.size()) || !doc.IsObject()) {
        return {};
    }
    return text;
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
    replaceSource();
    manageAudio();
}

void KyTemplate::replaceSource() {
    if (!m_renderContext) {
        return;
    }
    // The callback keeps the template alive while the context may still call it.
    std::shared_ptr<KyTemplate> self = weak_from_this().lock();
    m_renderContext->handleConfigReplaceJson([this, self](const rapidjson::Value& slot) {
        rapidjson::StringBuffer buffer(nullptr, 256);
        rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
        slot.Accept(writer);
        return drawReplaceText(buffer.GetString());
    });
}

void KyTemplate::clearRenderContext() {
    m_renderContext = nullptr;
    // The tracks went with the context's mixer.
    m_contextAudioIds.clear();
    m_loopAudioId.clear();
}

std::pair<std::string, bool> KyTemplate::drawReplaceText(const std::string& slotJson) {
    if (auto delegate = m_drawDelegate.lock()) {
        if (std::optional<std::string> drawn = delegate->drawReplaceTextWithJson(slotJson)) {
            return {*drawn, true};
        }
    }
    // A file created exclusively in the SDK's private folder: nobody else can have placed it.
    return {Orrin::Core::TempFolder::createFile(".png"), false};
}

void KyTemplate::addAudioTrack(const std::shared_ptr<KyAudioItem>& item) {
    if (!item || std::find(m_audioTrackArray.begin(), m_audioTrackArray.end(), item) != m_audioTrackArray.end()) {
        return;
    }
    m_audioTrackArray.push_back(item);
    if (m_renderContext) {
        addAudioTrackToManager(item);
    }
}

void KyTemplate::deleteAudioTrack(const std::shared_ptr<KyAudioItem>& item) {
    m_audioTrackArray.erase(std::remove(m_audioTrackArray.begin(), m_audioTrackArray.end(), item), m_audioTrackArray.end());
    Orrin::Audio::AudioTrackManager* mixer = getAuidoManager();
    if (item && mixer) {
        for (const std::string& id : item->getAudioIds()) {
            mixer->removeTrack(id);
        }
    }
}

void KyTemplate::addAudioTrackToManager(const std::shared_ptr<KyAudioItem>& item) {
    if (!item) {
        return;
    }
    Orrin::Audio::AudioTrackManager* mixer = getAuidoManager();
    if (!mixer) {
        item->getAudioIds().clear();
        return;
    }
    putAudioItemIntoMixer(*mixer, *item, compositionSeconds());
}

Orrin::Audio::AudioTrackManager* KyTemplate::getAuidoManager() const {
    return m_renderContext ? m_renderContext->audioManager() : nullptr;
}

float KyTemplate::compositionSeconds() const {
    return m_renderContext ? static_cast<float>(m_renderContext->duration()) : 0.0f;
}

void KyTemplate::manageAudio() {
    Orrin::Audio::AudioTrackManager* mixer = getAuidoManager();
    if (!mixer) {
        return;
    }
    mixer->setTotalLength(compositionSeconds());
    mixer->removeAllTracks();
    // Those tracks are gone; ids kept from them would stop the asset sound from coming back.
    m_contextAudioIds.clear();
    m_loopAudioId.clear();
    // The template's own music comes first, so that its sound is in every preview and export.
    m_renderContext->pushAudioTrackToAudioManager();
    addLoopAudio();
    if (m_isKeepAssetVoice) {
        m_renderContext->addAudiosOfVideo(m_contextAudioIds);
    }
    for (const auto& item : m_audioTrackArray) {
        addAudioTrackToManager(item);
    }
}

void KyTemplate::addLoopAudio() {
    Orrin::Audio::AudioTrackManager* mixer = getAuidoManager();
    if (!mixer) {
        return;
    }
    if (!m_loopAudioId.empty()) {
        mixer->removeTrack(m_loopAudioId);
        m_loopAudioId.clear();
    }
    std::string path;
    if (auto delegate = m_delegate.lock()) {
        path = delegate->getLoopAudioPath();
    }
    if (!path.empty()) {
        m_loopAudioId = putLoopAudioIntoMixer(*mixer, path, compositionSeconds());
    }
}

void KyTemplate::setIsKeepAssetVoice(bool keep) {
    m_isKeepAssetVoice = keep;
    if (!m_renderContext) {
        return;
    }
    if (m_contextAudioIds.empty() && keep) {
        m_renderContext->addAudiosOfVideo(m_contextAudioIds);
    } else if (!m_contextAudioIds.empty() && !keep) {
        if (Orrin::Audio::AudioTrackManager* mixer = getAuidoManager()) {
            for (const std::string& id : m_contextAudioIds) {
                mixer->removeTrack(id);
            }
        }
        m_contextAudioIds.clear();
    }
}

std::string KyTemplate::putLoopAudioIntoMixer(Orrin::Audio::AudioTrackManager& mixer, const std::string& path,
                                              float compositionSeconds) {
    if (path.empty()) {
        return {};
    }
    const std::string id = mixer.addTrack(path, 0.0f);
    mixer.setTrackStartTime(id, 0.0f);
    mixer.setTrackOutPoint(id, compositionSeconds);
    mixer.setTrackLoop(id, true);
    return id;
}

void KyTemplate::putAudioItemIntoMixer(Orrin::Audio::AudioTrackManager& mixer, KyAudioItem& item, float compositionSeconds) {
    std::vector<std::string>& ids = item.getAudioIds();
    ids.clear();
    if (!item.isVaild()) {
        return;
    }
    const float length = item.duration() < 0.1f ? compositionSeconds - item.inPoint() : item.duration();
    auto addPiece = [&](float in, float start, float piece) {
        const std::string id = mixer.addTrack(item.filePath(), 0.0f);
        ids.push_back(id);
        mixer.setTrackLoop(id, item.isLoop());
        mixer.setTrackStartTime(id, start);
        mixer.setTrackInPoint(id, in);
        mixer.setTrackOutPoint(id, in + piece);
        mixer.setTrackGain(id, item.volume());
    };
    if (item.endTime() < 0.1f) {
        addPiece(item.inPoint(), item.inPoint() - item.startTime(), length);
        return;
    }
    // The stretch repeats as a row of tracks; a stretch shorter than 0.01 s makes none, so the
    // row always ends.
    for (float q = 0; q < length;) {
        const float in = item.inPoint() + q;
        const float piece = std::min(item.endTime() - item.startTime(), length - q);
        if (piece < 0.01f) {
            break;
        }
        addPiece(in, in - item.startTime(), piece);
        q += piece;
        if (!item.isLoop()) {
            break;
        }
    }
}
