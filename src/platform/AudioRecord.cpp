/*
 * Wraps a recorder that exists only if the capture source opened at construction. Each control
 * call takes the mutex, then forwards to the recorder or does nothing when there is none. The
 * recorder is created once and released in the destructor, so a refusal lasts for the life of the
 * object.
 */
#include "platform/AudioRecord.h"

#include "foundation/CoreLog.h"
#include "platform/KyAudioRecorder.h"

namespace Orrin::Core {

AudioRecord::AudioRecord(const std::string& path, std::unique_ptr<AudioCaptureSource> source) : mPath(path) {
    if (!source) source = AudioCaptureSource::createDefault();
    // The source is opened before the recorder is made, so a failure leaves mRecorder null and the
    // source is destroyed on return.
    if (!source || !source->open()) {
        WYLogWarn("麦克风权限获取失败");
        return;
    }
    std::lock_guard<std::mutex> lock(mMutex);
    mRecorder = std::make_unique<KyAudioRecorder>(path, std::move(source));
}

AudioRecord::~AudioRecord() {
    std::lock_guard<std::mutex> lock(mMutex);
    mRecorder.reset();
}

void AudioRecord::startRecord() {
    std::lock_guard<std::mutex> lock(mMutex);
    if (mRecorder) mRecorder->startRecord();
}

void AudioRecord::stopRecord() {
    std::lock_guard<std::mutex> lock(mMutex);
    if (mRecorder) mRecorder->stopRecord();
}

void AudioRecord::pauseRecord() {
    std::lock_guard<std::mutex> lock(mMutex);
    if (mRecorder) mRecorder->pauseRecord();
}

void AudioRecord::resumeRecord() {
    std::lock_guard<std::mutex> lock(mMutex);
    if (mRecorder) mRecorder->resumeRecord();
}

bool AudioRecord::hasRecorder() const {
    std::lock_guard<std::mutex> lock(mMutex);
    return mRecorder != nullptr;
}

bool AudioRecord::isRecording() const {
    std::lock_guard<std::mutex> lock(mMutex);
    // A snapshot: another thread may start or stop the recorder as soon as the lock is released.
    return mRecorder && mRecorder->isRecording();
}

}  // namespace Orrin::Core
