// kyhost play --camera: previews a camera template over a live camera headless. The camera is a
// V4L2 device (/dev/video*), the test pattern ("pattern") or a video file played in a loop; every
// K-th of N shown frames is written as PNG into the output folder when one is given.

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Environment.h"
#include "HostInput.h"
#include "HostOptions.h"
#include "RecordOption.h"
#include "api/KyCommon.h"
#include "api/internal/EngineAccess.h"
#include "api/template/KyCamera.h"
#include "api/template/KyCameraTemplate.h"
#include "api/template/KyTemplate.h"
#include "api/template/KyTemplatePlayer.h"
#include "foundation/FileManager.h"
#include "platform/NullAudioSink.h"
#include "source/ImageLoader.h"
#include "template/Config.h"

namespace {

int cameraFail(const std::string& message) {
    std::fprintf(stderr, "kyhost play: %s\n", message.c_str());
    return 1;
}

// The size choice whose portrait size is the template's; 720 × 1280 otherwise.
uint32_t sizeChoiceFor(int width, int height) {
    for (uint32_t choice = 0; choice < 3; ++choice) {
        int32_t w = 0, h = 0;
        KyCamera::dimensionsFor(choice, w, h);
        if (w == width && h == height) return choice;
    }
    return 1;
}

// The rate choice nearest above the template's rate, at most 30.
uint32_t rateChoiceFor(double fps) {
    for (uint32_t choice = 0; choice < 3; ++choice) {
        if (fps <= KyCamera::framesPerSecondFor(choice)) return choice;
    }
    return 3;
}

}  // namespace

bool isCameraPlay(const std::vector<std::string>& args) {
    for (const std::string& arg : args) {
        if (arg == "--camera") return true;
    }
    return false;
}

int playCamera(const HostOptions& options) {
    std::string source;
    long frames = 30;
    long every = 10;
    std::vector<std::string> positional;
    std::vector<std::string> args = options.args;
    kyhost::PlayRecorder recorder;  // --record (RecordOption.cpp)
    if (std::string why; !recorder.take(args, why)) return cameraFail(why);
    for (size_t i = 0; i < args.size(); ++i) {
        const bool valued = args[i] == "--camera" || args[i] == "--frames" || args[i] == "--snapshot-every";
        if (!valued) {
            positional.push_back(args[i]);
            continue;
        }
        if (i + 1 >= args.size()) return usageError("play");
        const std::string& value = args[++i];
        if (args[i - 1] == "--camera") {
            source = value;
            continue;
        }
        char* end = nullptr;
        const long number = std::strtol(value.c_str(), &end, 10);
        if (end == value.c_str() || *end != '\0' || number <= 0) return usageError("play");
        (args[i - 1] == "--frames" ? frames : every) = number;
    }
    if (source.empty() || positional.empty() || positional.size() > 2) return usageError("play");
    if (recorder.active()) {
        std::string why = kyhost::outputIsInput(recorder.output(), {source});
        // The recording waits in the temporary folder until it is whole.
        if (why.empty() && !(why = kyhost::temporaryFolderProblem()).empty()) {
            return kyhost::environmentFail("play", why);
        }
        if (!why.empty() || !recorder.open(options, why)) return cameraFail(why);
    }
    const std::string outDir = positional.size() == 2 ? positional[1] : std::string();

    if (source != "pattern") {
        if (const std::string reason = Orrin::Core::FileManager::unreadableReason(source); !reason.empty()) {
            return cameraFail(source + ": " +
                              (reason == "no such file or folder" ? "no camera or video there" : reason));
        }
    }
    if (const std::string reason = Orrin::Core::FileManager::unreadableReason(positional[0]); !reason.empty()) {
        return cameraFail(positional[0] + ": " + reason);
    }
    std::shared_ptr<KyCameraTemplate> cameraTemplate = KyCameraTemplate::createWithFilePath(positional[0]);
    if (!cameraTemplate) return cameraFail(positional[0] + " is not a camera template");
    const Orrin::Core::Config& config = *EngineAccess::config(*cameraTemplate);
    auto camera = std::make_shared<KyCamera>(sizeChoiceFor(config.mainCompWidth(), config.mainCompHeight()),
                                             rateChoiceFor(config.frameRate()), 1);
    camera->setFeedSource(source);
    const auto size = camera->getSizeFromCamera();
    auto kyTemplate = KyTemplate::createWithSize(size.first, size.second, camera->getFrameRateFromCamera(), camera);
    if (!outDir.empty()) {
        std::error_code made;
        std::filesystem::create_directories(outDir, made);
        if (!std::filesystem::is_directory(outDir)) return cameraFail("cannot make " + outDir);
    }

    auto player = EngineAccess::makeTemplatePlayer(kyTemplate, "", []() -> std::unique_ptr<Orrin::Core::AudioSink> {
        return std::make_unique<Orrin::Core::NullAudioSink>();
    });
    if (!player) return 1;
    std::atomic<long> shown{0};
    std::atomic<int> written{0};
    std::mutex failedMutex;
    std::string failed;  // the first snapshot that could not be written
    // Written on the display thread as they are shown: a preview, not a timed recording. Named by
    // the count of pictures shown, the first (camera_00000.png) being the camera's first picture.
    player->getPlayerView()->setFrameCallback([&](const uint8_t* rgba, int width, int height, int64_t) {
        const long n = shown++;
        if (outDir.empty() || n >= frames || n % every != 0) return;
        char name[32];
        std::snprintf(name, sizeof name, "camera_%05ld.png", n);
        const std::string shot = outDir + "/" + name;
        if (Orrin::Core::ImageLoader::instance()->saveToPng(rgba, width, height, width * 4, shot)) {
            ++written;
        } else {
            std::lock_guard<std::mutex> lock(failedMutex);
            if (failed.empty()) failed = shot;
        }
    });
    if (!player->start()) return cameraFail(withEngineReason("the camera template cannot play"));
    if (!camera->hasSourceProvider()) return cameraFail("no camera for " + source);
    // Recorded from the camera's start: nothing is shown or recorded before the camera's first
    // picture, which is the recording's first frame.
    if (recorder.active()) recorder.start(*player, nullptr);
    camera->start();
    if (!EngineAccess::cameraCapturing(*camera)) {
        player->stop();
        return cameraFail(source + " is neither a camera nor a video kyhost can read");
    }
    kyTemplate->setCameraTemplate(cameraTemplate);
    // Bounded: the frames at the camera's rate, plus a margin for a slow camera.
    const auto deadline = std::chrono::steady_clock::now() +
                          std::chrono::milliseconds(frames * 1000 / camera->getFrameRateFromCamera() + 10000);
    while (shown.load() < frames && !interruptSignal() && std::chrono::steady_clock::now() < deadline) {
        KyCommon::drainMainQueueUntil([&] { return shown.load() >= frames; }, std::chrono::milliseconds(50));
    }
    const int recorded = recorder.active() && !interruptSignal() ? recorder.finish(*player) : 0;
    camera->stop();
    player->stop();
    KyCommon::drainMainQueue();
    if (interruptSignal()) return 128 + interruptSignal();
    if (recorded != 0) return recorded;
    if (std::lock_guard<std::mutex> lock(failedMutex); !failed.empty()) {
        return kyhost::engineFail("play", failed, "cannot write " + failed);
    }
    std::fprintf(resultStream(), "played %ld camera frames of %s from %s, %d snapshots\n",
                 std::min<long>(shown.load(), frames), cameraTemplate->name().c_str(), source.c_str(), written.load());
    return shown.load() > 0 ? 0 : 1;
}
