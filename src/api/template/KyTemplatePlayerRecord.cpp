// KyTemplatePlayer: recording the preview (see PlayerRecording).

#include <cmath>

#include "api/KyCommon.h"
#include "api/template/KyTemplatePlayer.h"
#include "api/template/internal/PlayerRecording.h"
#include "audio/AudioTrackManager.h"
#include "platform/MainDispatcher.h"
#include "platform/RunLoopThread.h"

void KyTemplatePlayer::startRecord() {
    std::lock_guard<std::recursive_mutex> host(mHostMutex);
    if (isRecord()) return;
    if (!mDisplayThread) commitLocked();
    auto t = kyTemplate();
    if (!mDisplayThread || !t) return;
    std::weak_ptr<KyTemplatePlayer> weak = weak_from_this();
    // Reports reach the delegate on the main queue; none once the player is gone.
    auto recording = std::make_shared<PlayerRecording>(
        [weak](PlayerRecording::Outcome outcome, const std::string& path, const KyError& error) {
            Orrin::Core::MainDispatcher::shared().post([weak, outcome, path, error] {
                auto self = weak.lock();
                auto delegate = self ? self->delegate().lock() : nullptr;
                if (!delegate) return;
                switch (outcome) {
                    case PlayerRecording::Outcome::Success:
                        delegate->recordSuccess(path);
                        break;
                    case PlayerRecording::Outcome::Failure:
                        delegate->recordFailed(error);
                        break;
                    case PlayerRecording::Outcome::Cancelled:
                        delegate->recordCancelled();
                        break;
                }
            });
        });
    const bool cameraSource = t->source() == KyTemplate::SourceCamera || t->source() == KyTemplate::SourceSizedCamera;
    const bool microphone = cameraSource && t->camera() && t->camera()->type == 1;
    const int width = static_cast<int>(t->getOutputWidth());
    const int height = static_cast<int>(t->getOutputHeight());
    // The display thread is between frames here: the first frame recorded is the next presented.
    mDisplayThread->performSync([&] {
        if (!recording->start(width, height, std::trunc(mFrameRate > 0 ? mFrameRate : 25.0f), microphone)) return;
        {
            std::lock_guard<std::mutex> lock(mRecordMutex);
            mRecording = recording;
        }
        // A recording must not lose sound: the mix waits for its tracks' read-ahead from here on
        // instead of taking silence when it comes late (the preview's sound may lag, never skip).
        if (mMixer) mMixer->setWaitBufferReady(true);
        std::lock_guard<std::mutex> lock(mSnapshotMutex);
        if (!mAudioPlayer) return;
        // A template's recording takes its sound frame by frame from the mix (recordSoundOfPicture);
        // a camera's pictures keep their own times, and its sound is taken as the output plays it.
        if (!mCameraTemplate) mAudioPlayer->followPicture(true);
        mAudioPlayer->setDelegate(recording);
    });
}

void KyTemplatePlayer::stopRecord() {
    std::lock_guard<std::recursive_mutex> host(mHostMutex);
    // Taken between frames: the last frame recorded has its sound.
    std::shared_ptr<PlayerRecording> recording;
    if (!mDisplayThread || !mDisplayThread->performSync([&] { recording = takeRecording(); })) {
        recording = takeRecording();
    }
    if (!recording) return;
    if (delegate().expired()) {
        // Nobody to deliver to: the recording is dropped.
        recording->cancel(false);
        return;
    }
    recording->stop();
    std::shared_ptr<PlayerRecording> older;
    std::lock_guard<std::mutex> lock(mRecordMutex);
    older = std::move(mStoppedRecording);
    mStoppedRecording = recording;
}

void KyTemplatePlayer::cancelRecord() {
    std::lock_guard<std::recursive_mutex> host(mHostMutex);
    std::shared_ptr<PlayerRecording> recording = takeRecording();
    if (recording) recording->cancel(true);
}

bool KyTemplatePlayer::isRecord() const {
    auto recording = this->recording();
    return recording && recording->isRecording();
}

float KyTemplatePlayer::recordDuration() const {
    auto recording = this->recording();
    if (!recording || !recording->isRecording() || mFrameRate <= 0) return 0.0f;
    return static_cast<float>(recording->frames()) / std::trunc(mFrameRate);
}

void KyTemplatePlayer::dropRecording() {
    std::shared_ptr<PlayerRecording> recording = takeRecording();
    if (recording) recording->cancel(false);
}

std::shared_ptr<PlayerRecording> KyTemplatePlayer::takeRecording() {
    std::shared_ptr<PlayerRecording> recording;
    {
        std::lock_guard<std::mutex> lock(mRecordMutex);
        recording = std::move(mRecording);
        mRecording.reset();
    }
    // The output takes the mix on its own clock again.
    std::lock_guard<std::mutex> lock(mSnapshotMutex);
    if (mAudioPlayer) mAudioPlayer->followPicture(false);
    return recording;
}

std::shared_ptr<PlayerRecording> KyTemplatePlayer::recording() const {
    std::lock_guard<std::mutex> lock(mRecordMutex);
    return mRecording;
}
