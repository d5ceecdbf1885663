// kyhost play: previews a template folder (or a video file as a video template) headless for N
// frames at its own rate; every K-th shown frame goes to <outDir> as PNG and the sound to
// <outDir>/sound.wav. With --camera, a camera template over a camera (CameraCommand.cpp).

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Environment.h"
#include "HostInput.h"
#include "HostOptions.h"
#include "OutputFile.h"
#include "RecordOption.h"
#include "api/KyCommon.h"
#include "api/internal/EngineAccess.h"
#include "api/template/KyTemplate.h"
#include "api/template/KyTemplatePlayer.h"
#include "api/template/KyTemplateRender.h"
#include "foundation/FileManager.h"
#include "platform/WavFileAudioSink.h"
#include "source/ImageLoader.h"

bool isCameraPlay(const std::vector<std::string>& args);  // CameraCommand.cpp
int playCamera(const HostOptions& options);               // CameraCommand.cpp

namespace {

// Counts the frames the player reports (main queue).
class PlayCounter : public KyTemplatePlayerDelegate {
public:
    void playFrameIndex(int64_t frameIndex) override {
        (void)frameIndex;
        ++reported;
    }
    std::atomic<int64_t> reported{0};
};

// The name of the snapshot of a frame index.
std::string snapshotName(int64_t index) {
    char name[32];
    std::snprintf(name, sizeof name, "frame_%05lld.png", static_cast<long long>(index));
    return name;
}

// The first of the files a play of `shown` frames writes into outDir that is there already (every
// K-th frame's snapshot, then the sound), or empty.
std::string firstExistingOutput(const std::string& outDir, long shown, long every) {
    std::vector<std::string> paths;
    for (long n = 0; n < shown; n += every) paths.push_back(outDir + "/" + snapshotName(n));
    paths.push_back(outDir + "/sound.wav");
    for (const std::string& path : paths) {
        std::error_code ec;
        if (std::filesystem::exists(std::filesystem::symlink_status(path, ec))) return path;
    }
    return {};
}

// Why a file a play writes into outDir (a snapshot or the sound, as firstExistingOutput names
// them) would replace one it reads: only a file there already can be one it reads.
std::string playOutputIsInput(const std::string& outDir, const std::vector<std::string>& inputs) {
    std::error_code ec;
    for (std::filesystem::directory_iterator it(outDir, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        const bool snapshot = name.size() == snapshotName(0).size() && name.rfind("frame_", 0) == 0 &&
                              name.compare(name.size() - 4, 4, ".png") == 0;
        if (!snapshot && name != "sound.wav") continue;
        if (std::string why = kyhost::outputIsInput(outDir + "/" + name, inputs); !why.empty()) return why;
    }
    return {};
}

int playFrames(std::vector<std::string> args, const HostOptions& options) {
    kyhost::PlayRecorder recorder;  // --record (RecordOption.cpp)
    if (std::string why; !recorder.take(args, why)) {
        std::fprintf(stderr, "kyhost play: %s\n", why.c_str());
        return 1;
    }
    std::string templatePath;
    std::string outDir;
    std::vector<std::string> replacements;
    long frames = -1;
    long every = -1;
    std::vector<std::string> positional;
    for (size_t i = 0; i < args.size(); ++i) {
        if ((args[i] == "--frames" || args[i] == "--snapshot-every") && i + 1 < args.size()) {
            char* end = nullptr;
            const long value = std::strtol(args[i + 1].c_str(), &end, 10);
            if (end == args[i + 1].c_str() || *end != '\0' || value <= 0) return usageError("play");
            (args[i] == "--frames" ? frames : every) = value;
            ++i;
        } else {
            positional.push_back(args[i]);
        }
    }
    if (positional.size() < 2 || frames <= 0 || every <= 0) return usageError("play");
    templatePath = positional.front();
    outDir = positional.back();
    replacements.assign(positional.begin() + 1, positional.end() - 1);
    std::string why;
    std::shared_ptr<KyTemplate> kyTemplate = kyhost::openTemplate(templatePath, KyTemplate::TypePreview, true, why);
    if (!kyTemplate) {
        std::fprintf(stderr, "kyhost play: %s\n", why.c_str());
        return 1;
    }
    for (const std::string& file : replacements) {
        if (!(why = kyhost::checkUserFile(file)).empty()) {
            std::fprintf(stderr, "kyhost play: %s\n", why.c_str());
            return 1;
        }
    }
    if (!kyhost::fillSlots(*kyTemplate, replacements, options, why) ||
        !(why = kyhost::findUnreadableAsset(*kyTemplate, replacements.size())).empty()) {
        std::fprintf(stderr, "kyhost play: %s\n", why.c_str());
        return 1;
    }
    if (recorder.active()) {
        // An odd side is refused as export refuses it; a recording over one of the played files
        // would replace it while it is read.
        why = KyTemplateRender::exportSizeProblem(*kyTemplate);
        why = !why.empty() ? templatePath + ": " + why
                           : kyhost::outputIsInput(recorder.output(), kyhost::templateFiles(*kyTemplate, replacements));
        // The recording waits in the temporary folder until it is whole.
        if (why.empty() && !(why = kyhost::temporaryFolderProblem()).empty()) {
            return kyhost::environmentFail("play", why);
        }
        if (!why.empty()) {
            std::fprintf(stderr, "kyhost play: %s\n", why.c_str());
            return 1;
        }
    }
    // An earlier play's pictures and sound are kept unless -y: refused before anything is drawn.
    // The snapshots are named by the frame shown, which is the K-th of the template's frames
    // unless a frame comes too late for the sound.
    const int64_t length = kyTemplate->videoDuration();
    const long shownAtMost = length > 0 ? static_cast<long>(std::min<int64_t>(frames, length)) : frames;
    if (!(why = playOutputIsInput(outDir, kyhost::templateFiles(*kyTemplate, replacements))).empty()) {
        std::fprintf(stderr, "kyhost play: %s\n", why.c_str());
        return 1;
    }
    if (const std::string existing = firstExistingOutput(outDir, shownAtMost, every);
        !options.overwrite && !existing.empty()) {
        std::fprintf(stderr, "kyhost play: %s: exists (-y replaces it)\n", existing.c_str());
        return 1;
    }
    std::error_code made;
    std::filesystem::create_directories(outDir, made);
    if (!Orrin::Core::FileManager::isDirectory(outDir)) {
        std::fprintf(stderr, "kyhost play: cannot make %s\n", outDir.c_str());
        return 1;
    }

    // The sound of the user's clips is heard with the template's music, as export mixes it.
    kyTemplate->setIsKeepAssetVoice(true);

    // The sound file, the snapshots beside it and the recording are checked as every verb checks
    // its output, before anything is drawn: a folder that takes no file is said with its reason.
    const std::string wav = outDir + "/sound.wav";
    // (The probe of the sound's folder goes before the recording opens: one output is pending at a
    // time.)
    const bool writable = OutputFile().open(wav, {".wav"}, "WAV", true, why);
    if (!writable || !recorder.open(options, why)) {
        std::fprintf(stderr, "kyhost play: %s\n", why.c_str());
        return 1;
    }

    // Set by the sound file's writer when it could not be written (it leaves nothing at its path).
    auto soundFailed = std::make_shared<std::atomic<bool>>(false);
    auto player = EngineAccess::makeTemplatePlayer(
        kyTemplate, "", [wav, soundFailed]() -> std::unique_ptr<Orrin::Core::AudioSink> {
            auto sink = std::make_unique<Orrin::Core::WavFileAudioSink>(wav, true);
            sink->onFailure([soundFailed](const std::string&) { *soundFailed = true; });
            return sink;
        });
    if (!player) {
        std::fprintf(stderr, "kyhost play: %s\n", withEngineReason("the template cannot be previewed").c_str());
        return 1;
    }
    auto counter = std::make_shared<PlayCounter>();
    player->setDelegate(counter);

    // Frames are copied on the display thread and written afterwards, so that encoding does not
    // hold up the pacing.
    std::mutex shotsMutex;
    std::vector<std::pair<int64_t, std::vector<uint8_t>>> shots;
    int shotWidth = 0, shotHeight = 0;
    std::atomic<long> shown{0};
    // Set once the play's time is up: a frame shown from then on does not count.
    std::atomic<bool> over{false};
    // A test's stand-in for a busy machine: each frame takes this many milliseconds more on the
    // player's thread before it counts as shown (cut short when the play's time is up).
    const char* delayText = std::getenv("KYHOST_DRAW_DELAY_MS");
    const std::chrono::milliseconds drawDelay(delayText ? std::max(std::atol(delayText), 0L) : 0L);
    player->getPlayerView()->setFrameCallback([&](const uint8_t* rgba, int width, int height, int64_t index) {
        for (const auto until = std::chrono::steady_clock::now() + drawDelay;
             !over && std::chrono::steady_clock::now() < until;) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        if (over) return;
        const long n = shown++;
        if (n >= frames || n % every != 0) return;
        std::lock_guard<std::mutex> lock(shotsMutex);
        shots.emplace_back(index, std::vector<uint8_t>(rgba, rgba + size_t(width) * height * 4));
        shotWidth = width;
        shotHeight = height;
    });

    if (recorder.active()) recorder.start(*player, counter);
    if (!player->start()) {
        std::fprintf(stderr, "kyhost play: %s\n", withEngineReason("the template cannot play").c_str());
        return 1;
    }
    // Bounded: the frames at the template's rate, plus a margin.
    const double rate = kyTemplate->frameRate() > 0 ? kyTemplate->frameRate() : 25.0;
    const auto limit = std::chrono::milliseconds(static_cast<int64_t>(frames / rate * 1000.0) + 10000);
    const auto deadline = std::chrono::steady_clock::now() + limit;
    bool finished = false;
    while (!finished && std::chrono::steady_clock::now() < deadline) {
        finished = KyCommon::drainMainQueueUntil(
            [&] { return shown.load() >= frames || !player->isPlay() || interruptSignal() != 0; },
            std::chrono::milliseconds(50));
    }
    over = true;
    // A file the drawing could not decode fails the play as it fails an export: the recording is
    // not finished (its unfinished file goes with the recorder) and nothing else is kept.
    if (const std::string undecoded = EngineAccess::drawFailure(*player); !undecoded.empty()) {
        player->stop();
        KyCommon::drainMainQueue();
        std::remove(wav.c_str());
        std::fprintf(stderr, "kyhost play: %s\n", undecoded.c_str());
        return 1;
    }
    const long drawn = std::min<long>(shown.load(), frames);
    // Interrupted, or nothing drawn, the recording is not finished (its unfinished file goes with
    // the recorder) and no snapshot is written; the sound written so far goes too.
    const int recorded = recorder.active() && interruptSignal() == 0 && drawn > 0 ? recorder.finish(*player) : 0;
    player->stop();
    KyCommon::drainMainQueue();
    if (const int signal = interruptSignal(); signal != 0) {
        std::remove(wav.c_str());
        return 128 + signal;
    }
    const long seconds = static_cast<long>(limit.count() / 1000);
    if (drawn == 0) {
        std::remove(wav.c_str());
        std::fprintf(stderr, "kyhost play: %s: no frame was drawn within %ld s\n", templatePath.c_str(), seconds);
        return 1;
    }
    if (recorded != 0) return recorded;
    if (*soundFailed) return kyhost::engineFail("play", wav, "cannot write " + wav);
    // A play that could not keep pace says how far it came.
    if (drawn < shownAtMost) {
        const std::string rest = finished ? "" : ", the rest not drawn within " + std::to_string(seconds) + " s";
        std::fprintf(stderr, "kyhost play: drew %ld of %ld frames: %lld passed over to keep pace with the sound%s\n",
                     drawn, shownAtMost, static_cast<long long>(player->skippedFrames()), rest.c_str());
    }

    std::lock_guard<std::mutex> lock(shotsMutex);
    int written = 0;
    for (const auto& [index, rgba] : shots) {
        const std::string shot = outDir + "/" + snapshotName(index);
        if (!Orrin::Core::ImageLoader::instance()->saveToPng(rgba.data(), shotWidth, shotHeight, shotWidth * 4, shot)) {
            return kyhost::engineFail("play", shot, "cannot write " + shot);
        }
        ++written;
    }
    std::fprintf(resultStream(), "played %ld frames (%lld reported), %d snapshots, sound in %s\n", drawn,
                 static_cast<long long>(counter->reported.load()), written, wav.c_str());
    return 0;
}

}  // namespace

int playTemplate(const HostOptions& options) {
    if (isCameraPlay(options.args)) return playCamera(options);
    return playFrames(options.args, options);
}
