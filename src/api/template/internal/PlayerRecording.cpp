/*
 * Places pictures and sound on one timeline and writes them to an MP4. Pictures take numbered
 * slots at the frame rate; appendTimedFrame turns a capture time into a slot and then goes through
 * appendFrame. Sound from playCallback waits in mHeldSound until a recorded picture covers its
 * time or too much has piled up. Nothing is accepted before start succeeds. stop moves the writer,
 * the microphone and the paths out of the members to a finishing thread, so a new recording can
 * start while the old file is completed. Methods ending in Locked expect mMutex to be held by the
 * caller.
 */
#include "api/template/internal/PlayerRecording.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "api/KyCommon.h"
#include "api/KyVideoCompositor.h"
#include "foundation/TempFolder.h"
#include "platform/AudioRecord.h"
#include "platform/Mp4Writer.h"

using Orrin::Core::AudioRecord;
using Orrin::Core::Mp4Writer;
using Orrin::Core::TempFolder;

namespace {

void removeQuietly(const std::string& path) {
    if (!path.empty()) ::unlink(path.c_str());
}

// A WAV file holding more than its header.
bool hasSound(const std::string& path) {
    // A missing file fails stat and counts as silent, and so does a file of exactly 44 bytes, the
    // size of a plain PCM WAV header.
    struct stat info {};
    return !path.empty() && ::stat(path.c_str(), &info) == 0 && info.st_size > 44;
}

}  // namespace

PlayerRecording::PlayerRecording(Report report) : mReport(std::move(report)) {}

PlayerRecording::~PlayerRecording() {
    // The finishing thread calls mReport through this object, so it has to end before any member
    // is destroyed.
    if (mFinisher.joinable()) mFinisher.join();
    std::lock_guard<std::mutex> lock(mMutex);
    dropLocked();
}

bool PlayerRecording::start(int width, int height, double frameRate, bool microphone) {
    KyError error;
    {
        std::lock_guard<std::mutex> lock(mMutex);
        mVideoPath = TempFolder::createFile(".mp4");
        if (microphone) {
            mMicrophonePath = TempFolder::createFile(".wav");
            mMicrophone = std::make_unique<AudioRecord>(mMicrophonePath);
            mMicrophone->startRecord();
        }
        Orrin::Core::Mp4WriterSettings settings;
        settings.exporter = Orrin::Core::Mp4Exporter::PlayerRecording;
        settings.path = mVideoPath;
        // Both sides round down to even numbers, so 1081 becomes 1080. Incoming pictures may
        // therefore be a pixel larger than the file, which appendFrame accepts.
        settings.width = width & ~1;
        settings.height = height & ~1;
        settings.frameRate = frameRate;
        mWriter = std::make_unique<Mp4Writer>(settings);
        if (!mVideoPath.empty() && mWriter->setUp()) {
            // The counters still hold the values of an earlier recording, because neither stop nor
            // dropLocked resets them; without this the new file would start at the old slot.
            mFrames = 0;
            mNextSlot = 0;
            mJumps.clear();
            mFirstTimedSeconds = -1;
            mLastTimedSlot = -1;
            mSoundPosition = 0;
            mHeldSound.clear();
            mRecording = true;
            return true;
        }
        // Copied now because dropLocked destroys the writer that holds it.
        const Orrin::Core::Mp4WriterFailure failure = mWriter->failure();
        error = WYError::withMessage(failure.code ? failure.code : 1300,
                                     failure.code ? failure.message : "record error: fail to add asset writer input");
        dropLocked();
    }
    KyCommon::printLog("KyTemplatePlayer: fail to add asset writer input", 2);
    mReport(Outcome::Failure, {}, error);
    return false;
}

void PlayerRecording::passedOver(int64_t from, int64_t to) {
    std::lock_guard<std::mutex> lock(mMutex);
    if (!mRecording || to <= from) return;
    // A jump from 10 to 14 is stored as {14, 4}: four frames of time, added once a picture with
    // source frame 14 or later arrives.
    mJumps.push_back({to, to - from});
}

void PlayerRecording::appendFrame(const uint8_t* rgba, int width, int height, int64_t sourceFrame) {
    KyError error;
    {
        std::lock_guard<std::mutex> lock(mMutex);
        if (!mRecording || !mWriter) return;
        const Orrin::Core::Mp4WriterSettings& settings = mWriter->settings();
        // A picture smaller than the file is skipped without taking a slot, and the waiting jumps
        // stay queued for the next one.
        if (width < settings.width || height < settings.height) return;
        // The frames the preview passed over before this one took their time in the sound: the
        // frame before them stays on screen that long (the first frame recorded starts at zero).
        int64_t slot = mNextSlot;
        size_t reached = 0;
        // With mNextSlot 10 and the jump {14, 4}, source frame 14 lands in slot 14 and the next
        // slot becomes 15. Before the first recorded picture, jumps are used up without adding
        // time. A negative sourceFrame leaves them all waiting.
        while (sourceFrame >= 0 && reached < mJumps.size() && mJumps[reached].to <= sourceFrame) {
            if (mNextSlot > 0) slot += mJumps[reached].frames;
            ++reached;
        }
        mJumps.erase(mJumps.begin(), mJumps.begin() + static_cast<std::ptrdiff_t>(reached));
        if (mWriter->appendFrame(rgba, width * 4, Orrin::Core::Mp4PixelFormat::RGBA, false, slot)) {
            // mNextSlot has to advance before pictureEndLocked is called, since this picture's own
            // duration decides how much held sound may now be written.
            mNextSlot = slot + 1;
            mFrames = mNextSlot;
            if (writeHeldSoundLocked(pictureEndLocked())) return;
            error = WYError::withMessage(1100, "compositor error : Error appending SampleBuffer");
        } else {
            error = WYError::withMessage(1100, "compositor error : Error appending pixel mBuffer");
        }
        dropLocked();
    }
    // Called outside the lock: mMutex is not recursive, so a handler that called back into the
    // recording would deadlock.
    mReport(Outcome::Failure, {}, error);
}

void PlayerRecording::appendTimedFrame(const uint8_t* rgba, int width, int height, double seconds) {
    int64_t sourceFrame = 0;
    {
        std::lock_guard<std::mutex> lock(mMutex);
        if (!mRecording || !mWriter || !std::isfinite(seconds) || seconds < 0) return;
        const double rate = mWriter->settings().frameRate;
        // The first picture sets time zero, so it gets slot 0 whatever its capture time is.
        if (mFirstTimedSeconds < 0) mFirstTimedSeconds = seconds;
        const int64_t slot = std::llround((seconds - mFirstTimedSeconds) * (rate > 0 ? rate : 30.0));
        // Pictures that round to a slot already used are dropped. At 30 fps, a picture 0.01 s
        // after the first gives 0.3, which rounds to slot 0 again.
        if (slot <= mLastTimedSlot) return;
        // The time between the last picture and this one is held by the last picture.
        if (mLastTimedSlot >= 0 && slot > mLastTimedSlot + 1) mJumps.push_back({slot, slot - mLastTimedSlot - 1});
        mLastTimedSlot = slot;
        sourceFrame = slot;
    }
    // The lock is released by now because appendFrame takes the same mutex itself.
    appendFrame(rgba, width, height, sourceFrame);
}

void PlayerRecording::playCallback(const float* samples, uint32_t frames, uint32_t channels) {
    KyError error;
    {
        std::lock_guard<std::mutex> lock(mMutex);
        // Sound with another channel count is ignored, since mHeldSound is interleaved for the
        // writer's count and mixing the two would shift the channels.
        if (!mRecording || !mWriter || channels != static_cast<uint32_t>(mWriter->settings().audioChannels)) return;
        mHeldSound.insert(mHeldSound.end(), samples, samples + static_cast<size_t>(frames) * channels);
        // A picture that stopped coming holds back at most a few seconds of sound: past that the
        // sound is written on its own clock, as it would be without a picture to wait for.
        const int64_t held = static_cast<int64_t>(mHeldSound.size() / channels);
        // Four seconds of samples. At 44100 per second the limit is 176400, so with 200000 held
        // and no picture covering them the oldest 23600 are written. Below the limit this end lies
        // before mSoundPosition and writes nothing.
        const int64_t limit = 4 * static_cast<int64_t>(mWriter->settings().audioSampleRate);
        if (writeHeldSoundLocked(std::max(pictureEndLocked(), mSoundPosition + held - limit))) return;
        error = WYError::withMessage(1100, "compositor error : Error appending SampleBuffer");
        dropLocked();
    }
    mReport(Outcome::Failure, {}, error);
}

int64_t PlayerRecording::soundLacking() {
    std::lock_guard<std::mutex> lock(mMutex);
    if (!mRecording || !mWriter) return -1;
    const size_t channels = static_cast<size_t>(std::max(mWriter->settings().audioChannels, 1));
    // Held sound counts as present although it is not written yet; otherwise the caller would
    // supply the same stretch twice.
    const int64_t sound = mSoundPosition + static_cast<int64_t>(mHeldSound.size() / channels);
    return std::max<int64_t>(pictureEndLocked() - sound, 0);
}

void PlayerRecording::stop() {
    std::unique_ptr<Mp4Writer> writer;
    std::unique_ptr<AudioRecord> microphone;
    std::string video, microphonePath, behind;
    {
        std::lock_guard<std::mutex> lock(mMutex);
        if (!mRecording) return;
        // A file whose sound ends before its picture is not delivered.
        if (!endSoundLocked(&behind)) dropLocked();
        mRecording = false;
        if (mMicrophone) mMicrophone->stopRecord();
        writer = std::move(mWriter);
        microphone = std::move(mMicrophone);
        video = std::move(mVideoPath);
        microphonePath = std::move(mMicrophonePath);
        // A moved-from string has an unspecified value. Clearing it keeps a later dropLocked from
        // deleting files that now belong to the finishing thread.
        mVideoPath.clear();
        mMicrophonePath.clear();
    }
    if (!behind.empty()) {
        mReport(Outcome::Failure, {}, WYError::withMessage(1100, behind));
        return;
    }
    // Assigning to a joinable std::thread terminates the process, so an earlier recording is
    // waited for here, outside the lock.
    if (mFinisher.joinable()) mFinisher.join();
    mFinisher = std::thread([this, w = std::move(writer), m = std::move(microphone), video, microphonePath]() mutable {
        finish(std::move(w), std::move(m), video, microphonePath);
    });
}

// Runs on the finishing thread without mMutex. It works on its arguments and mReport, not on the
// members a new recording may be using.
void PlayerRecording::finish(std::unique_ptr<Mp4Writer> writer, std::unique_ptr<AudioRecord> microphone,
                             std::string video, std::string microphonePath) {
    // The recorder goes before its file is measured and mixed.
    microphone.reset();
    const bool written = writer->finish();
    const Orrin::Core::Mp4WriterFailure failure = writer->failure();
    writer.reset();
    if (!written) {
        removeQuietly(video);
        removeQuietly(microphonePath);
        mReport(Outcome::Failure, {}, WYError::withMessage(failure.code ? failure.code : 1100, failure.message));
        return;
    }
    // Without a microphone the path is empty, so this branch also delivers every recording made
    // without one.
    if (!hasSound(microphonePath)) {
        removeQuietly(microphonePath);
        mReport(Outcome::Success, video, {});
        return;
    }
    // The microphone goes under the recorded video; both inputs go however the mix ends.
    const std::string mixed = TempFolder::createFile(".mp4");
    std::unique_ptr<KyVideoCompositor> compositor = KyVideoCompositor::create(video, mixed);
    bool ok = false;
    if (compositor && !mixed.empty()) {
        compositor->addRepeatMusic(microphonePath, 1.0f);
        // The callback writes to this local by reference, so wait must return before the scope
        // ends.
        std::atomic<bool> result{false};
        if (compositor->finish(KyVideoCompositor::PresetHighest, [&](bool done) { result = done; })) {
            compositor->wait();
            ok = result.load();
        }
    }
    // The compositor is destroyed before the files it was given are unlinked.
    compositor.reset();
    removeQuietly(video);
    removeQuietly(microphonePath);
    if (ok) {
        mReport(Outcome::Success, mixed, {});
    } else {
        removeQuietly(mixed);
        mReport(Outcome::Failure, {}, WYError::withMessage(1100, "record compositor error: 视频导出错误"));
    }
}

// Needs a live mWriter. At 30 fps and 44100 samples per second, 45 slots end at sample 66150.
// Computing from the total slot count keeps rounding errors from adding up over a long recording.
int64_t PlayerRecording::pictureEndLocked() const {
    const Orrin::Core::Mp4WriterSettings& settings = mWriter->settings();
    if (settings.frameRate <= 0) return 0;
    return static_cast<int64_t>(
        std::llround(static_cast<double>(mNextSlot) * settings.audioSampleRate / settings.frameRate));
}

bool PlayerRecording::writeHeldSoundLocked(int64_t end) {
    const size_t channels = static_cast<size_t>(std::max(mWriter->settings().audioChannels, 1));
    const int64_t held = static_cast<int64_t>(mHeldSound.size() / channels);
    const int64_t count = std::min(end - mSoundPosition, held);
    // An end already reached, or no held sound, is success and not a failed append.
    if (count <= 0) return true;
    if (!mWriter->appendAudio(mHeldSound.data(), static_cast<int>(count), mSoundPosition)) return false;
    // Position and buffer move together, so the front of mHeldSound stays the sample at
    // mSoundPosition. A failed append changes neither.
    mSoundPosition += count;
    mHeldSound.erase(mHeldSound.begin(), mHeldSound.begin() + static_cast<std::ptrdiff_t>(count * channels));
    return true;
}

bool PlayerRecording::endSoundLocked(std::string* why) {
    if (!mWriter || mNextSlot <= 0) return true;
    const int64_t end = pictureEndLocked();
    if (!writeHeldSoundLocked(end)) return true;  // the writer's failure is its own, said when it finishes
    mHeldSound.clear();
    // Silence only closes a gap the sound left under the last frames; a recording whose sound never
    // started stays without it.
    const int64_t missing = end - mSoundPosition;
    const Orrin::Core::Mp4WriterSettings& settings = mWriter->settings();
    if (mSoundPosition <= 0 || missing <= 0) return true;
    // With the picture ending at 66150 and 44100 samples per second, sound up to 60000 gets 6150
    // samples of silence. Sound up to 20000 lacks 46150, more than a second, and fails with "0.45
    // s of sound for 1.50 s recorded".
    if (missing > settings.audioSampleRate) {
        char text[160];
        std::snprintf(text, sizeof text,
                      "record error: the sound fell behind the picture (%.2f s of sound for %.2f s recorded)",
                      static_cast<double>(mSoundPosition) / settings.audioSampleRate,
                      static_cast<double>(end) / settings.audioSampleRate);
        *why = text;
        return false;
    }
    const std::vector<float> silence(static_cast<size_t>(missing) * static_cast<size_t>(settings.audioChannels), 0.0f);
    if (mWriter->appendAudio(silence.data(), static_cast<int>(missing), mSoundPosition)) mSoundPosition = end;
    return true;
}

void PlayerRecording::cancel(bool report) {
    {
        std::lock_guard<std::mutex> lock(mMutex);
        // After stop this does nothing: the finishing thread goes on and sends its own report.
        if (!mRecording) return;
        dropLocked();
    }
    if (report) mReport(Outcome::Cancelled, {}, {});
}

// Works from any state, including a half-finished start, because each step tolerates a null
// pointer or an empty path. The microphone and the writer are shut down before their files are
// unlinked.
void PlayerRecording::dropLocked() {
    mRecording = false;
    if (mMicrophone) mMicrophone->stopRecord();
    mMicrophone.reset();
    if (mWriter) mWriter->cancel();
    mWriter.reset();
    removeQuietly(mVideoPath);
    removeQuietly(mMicrophonePath);
    mVideoPath.clear();
    mMicrophonePath.clear();
    mHeldSound.clear();
}
