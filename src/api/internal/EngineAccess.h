#pragma once
// What the SDK's own programs (the command-line host, the tests) reach inside the public classes:
// the engine objects a template binds and the sound outputs of the players. Hosts never see it:
// the header is not installed and the shared library does not export it.
//
// Threading: each call has the threading of the member it reaches.

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "api/KyAudioPlayer.h"
#include "api/edit/KyWYAudioPlayer.h"
#include "api/edit/internal/EditRuntime.h"
#include "api/template/KyCamera.h"
#include "api/template/KyFilter.h"
#include "api/template/KyTemplate.h"
#include "api/template/KyTemplatePlayer.h"
#include "platform/AudioSink.h"
#include "platform/CameraSourceProvider.h"
#include "template/Config.h"

class EngineAccess {
public:
    static Orrin::Core::Config* config(const KyTemplate& kyTemplate) { return kyTemplate.getConfigObject(); }
    static Orrin::Core::Config* config(const KyFilter& filter) { return filter.getConfig(); }
    static void setRenderContext(KyTemplate& kyTemplate, Orrin::Core::RenderContext* context) {
        kyTemplate.setRenderContext(context);
    }
    static Orrin::Core::RenderContext* renderContext(const KyTemplate& kyTemplate) {
        return kyTemplate.getRenderContext();
    }
    static void clearRenderContext(KyTemplate& kyTemplate) { kyTemplate.clearRenderContext(); }
    // The Configs of the template's stickers, which the owner keeps until its context is deleted.
    static std::vector<std::unique_ptr<Orrin::Core::Config>> takeStickerConfigs(KyTemplate& kyTemplate) {
        return kyTemplate.takeStickerConfigs();
    }
    // The cameras of setLayerWithCamera, which the owner keeps until its context is deleted.
    static std::vector<std::unique_ptr<Orrin::Core::CameraSourceProvider>> takeLayerCameras(KyTemplate& kyTemplate) {
        return kyTemplate.takeLayerCameras();
    }
    static Orrin::Core::Config* config(const KyCameraTemplate& cameraTemplate) { return cameraTemplate.getConfig(); }
    static Orrin::Core::Config* firstStickerConfig(const KyStickerManager& stickers) {
        return stickers.getFirstStickerConfig();
    }
    static size_t retiredStickerConfigs(const KyStickerManager& stickers) { return stickers.retiredCount(); }
    static void setCameraProvider(KyCamera& camera, Orrin::Core::CameraSourceProvider* provider) {
        camera.setSourceProvider(provider);
    }
    // Whether the camera's provider is attached and its feed captures (a source that is no camera
    // and no readable video never does).
    static bool cameraCapturing(KyCamera& camera) {
        std::lock_guard<std::mutex> lock(camera.mMutex);
        return camera.mCameraSource && camera.mCameraSource->isValid();
    }
    // Whether the camera has put a picture into its texture (what is drawn with it before is
    // black), and that picture's time (seconds from the start of its capture).
    static bool cameraPictureSeconds(KyCamera& camera, double& seconds) {
        std::lock_guard<std::mutex> lock(camera.mMutex);
        if (!camera.mCameraSource || camera.mCameraSource->framesShown() == 0) return false;
        seconds = camera.mCameraSource->shownFrameSeconds();
        return true;
    }
    static Orrin::Audio::AudioTrackManager* mixer(const KyTemplate& kyTemplate) { return kyTemplate.getAuidoManager(); }
    static std::string putLoopAudioIntoMixer(Orrin::Audio::AudioTrackManager& mixer, const std::string& path,
                                             float compositionSeconds) {
        return KyTemplate::putLoopAudioIntoMixer(mixer, path, compositionSeconds);
    }
    static void putAudioItemIntoMixer(Orrin::Audio::AudioTrackManager& mixer, KyAudioItem& item,
                                      float compositionSeconds) {
        KyTemplate::putAudioItemIntoMixer(mixer, item, compositionSeconds);
    }

    static std::unique_ptr<KyAudioPlayer> makeAudioPlayer(KyAudioPlayer::Mixer* mixer,
                                                          std::unique_ptr<Orrin::Core::AudioSink> sink) {
        return std::unique_ptr<KyAudioPlayer>(new KyAudioPlayer(mixer, std::move(sink)));
    }
    static std::unique_ptr<KyAudioPlayer> makeAudioPlayer(Orrin::Audio::AudioTrackManager* mixer,
                                                          std::unique_ptr<Orrin::Core::AudioSink> sink) {
        return std::unique_ptr<KyAudioPlayer>(new KyAudioPlayer(mixer, std::move(sink)));
    }
    static Orrin::Core::AudioSink* sink(const KyAudioPlayer& player) { return player.sink(); }
    // The sound following a picture, as a template's recording has it.
    static void followPicture(KyAudioPlayer& player, bool on) { player.followPicture(on); }
    static void pullForPicture(KyAudioPlayer& player, int64_t frames) { player.pullForPicture(frames); }

    // A template player whose every commit plays through the sink sinkFactory makes.
    static std::shared_ptr<KyTemplatePlayer> makeTemplatePlayer(
        std::shared_ptr<KyTemplate> kyTemplate, const std::string& audioPath,
        std::function<std::unique_ptr<Orrin::Core::AudioSink>()> sinkFactory) {
        return KyTemplatePlayer::create(std::move(kyTemplate), audioPath, std::move(sinkFactory));
    }
    static Orrin::Core::AudioSink* audioSink(const KyTemplatePlayer& player) { return player.audioSink(); }
    static bool hasDisplayThread(const KyTemplatePlayer& player) { return player.mDisplayThread != nullptr; }
    static std::string drawFailure(const KyTemplatePlayer& player) { return player.drawFailure(); }

    // An edit session's sound output over a chosen sink.
    static std::unique_ptr<KyWYAudioPlayer> makeEditAudioPlayer(KyEdit::KyWYAudioManager* manager,
                                                                std::unique_ptr<Orrin::Core::AudioSink> sink) {
        return std::unique_ptr<KyWYAudioPlayer>(new KyWYAudioPlayer(manager, std::move(sink)));
    }
    static Orrin::Core::AudioSink* sink(const KyWYAudioPlayer& player) { return player.sink(); }
    // The sound output of an edit manager's preview; null without audio. Read on the host's
    // thread while the session lives.
    static KyWYAudioPlayer* editAudioPlayer(const KyEditManager& manager) {
        return manager.mRuntime->audioPlayer.get();
    }
    // The edit layer's session of a manager, for edits the public classes do not offer yet; null
    // after stop. Read on the host's thread while the session lives.
    static KyEdit::KyWYEditManager* editSession(const KyEditManager& manager) { return manager.mRuntime->edit; }
};
