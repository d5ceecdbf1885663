#include "RecordOption.h"

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <mutex>

#include "Environment.h"
#include "api/KyCommon.h"
#include "api/template/KyTemplate.h"
#include "api/template/KyTemplatePlayer.h"
#include "platform/FileMover.h"

namespace kyhost {

class PlayRecorder::Receiver : public KyTemplatePlayerDelegate {
public:
    explicit Receiver(std::shared_ptr<KyTemplatePlayerDelegate> inner) : mInner(std::move(inner)) {}
    void playFrameIndex(int64_t frameIndex) override {
        if (mInner) mInner->playFrameIndex(frameIndex);
    }
    void recordSuccess(const std::string& path) override { end(path, {}); }
    void recordFailed(const KyError& error) override { end({}, error.message()); }
    void recordCancelled() override { end({}, "the recording was cancelled"); }
    void end(const std::string& path, const std::string& why) {
        std::lock_guard<std::mutex> lock(mMutex);
        mPath = path;
        mWhy = why;
        mEnded = true;
    }
    bool ended() {
        std::lock_guard<std::mutex> lock(mMutex);
        return mEnded;
    }
    std::string mPath, mWhy;

private:
    std::shared_ptr<KyTemplatePlayerDelegate> mInner;
    std::mutex mMutex;
    bool mEnded = false;
};

PlayRecorder::PlayRecorder() = default;
PlayRecorder::~PlayRecorder() = default;

bool PlayRecorder::take(std::vector<std::string>& args, std::string& why) {
    for (size_t i = 0; i < args.size(); ++i) {
        if (args[i] != "--record") continue;
        if (i + 1 >= args.size()) {
            why = "--record takes an output file";
            return false;
        }
        mOutput = args[i + 1];
        args.erase(args.begin() + static_cast<std::ptrdiff_t>(i), args.begin() + static_cast<std::ptrdiff_t>(i) + 2);
        break;
    }
    return true;
}

bool PlayRecorder::open(const HostOptions& options, std::string& why) {
    return !active() || mFile.open(mOutput, {".mp4", ".m4v"}, "MP4", options.overwrite, why);
}

void PlayRecorder::start(KyTemplatePlayer& player, std::shared_ptr<KyTemplatePlayerDelegate> inner) {
    mReceiver = std::make_shared<Receiver>(std::move(inner));
    player.setDelegate(mReceiver);
    player.startRecord();
}

int PlayRecorder::finish(KyTemplatePlayer& player) {
    const bool recorded = player.isRecord();
    // Paused first, the recording takes no more frames: the span it holds (every frame of it with
    // its sound) is known before it is completed.
    player.pause();
    const std::shared_ptr<KyTemplate> played = player.kyTemplate();
    const double rate = played && played->frameRate() > 0 ? std::trunc(played->frameRate()) : 25.0;
    const long frames = std::lround(player.recordDuration() * rate);
    player.stopRecord();
    if (recorded) {
        KyCommon::drainMainQueueUntil([&] { return mReceiver->ended(); }, std::chrono::minutes(5));
    }
    std::string why = !recorded ? "the recording did not start" : mReceiver->ended() ? mReceiver->mWhy : "no file came";
    if (!why.empty()) {
        mFile.discard();
        // A write the file system refused (a full disk, the file size limit) is said as every verb
        // says it, naming the output.
        if (const std::string cause = environmentProblem(mOutput); !cause.empty()) {
            return environmentFail("play", cause);
        }
        std::fprintf(stderr, "kyhost play: %s\n", why.c_str());
        return 1;
    }
    // The recording is whole; what fails from here is its writing at the output, said as every
    // verb says a write the file system refused.
    if (!Orrin::Core::FileMover::moveFile(mReceiver->mPath, mFile.temporaryPath(), &why)) {
        mFile.discard();
        std::remove(mReceiver->mPath.c_str());
        return engineFail("play", mOutput, "cannot write " + mOutput + ": " + why);
    }
    // The rename over the path refused: said as the other verbs say it (the reason names the path).
    if (const int status = commitOutput("play", mFile, mOutput); status != 0) return status;
    std::fprintf(resultStream(), "recorded %.2f s, %ld frames at %.0f fps\n", static_cast<double>(frames) / rate,
                 frames, rate);
    return 0;
}

}  // namespace kyhost
