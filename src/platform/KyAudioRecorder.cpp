/*
 * Pulls 16-bit blocks from a capture source, converts them to float and feeds them to a WAV sink,
 * which calls back into pull. Starting swaps in a new sink, then shares the resume path that
 * installs the callback. After a failed open the sink is null, so pause, resume and stop do
 * nothing.
 */
#include "platform/KyAudioRecorder.h"

#include "foundation/CoreLog.h"
#include "platform/WavFileAudioSink.h"

namespace Orrin::Core {

KyAudioRecorder::KyAudioRecorder(std::string path, std::unique_ptr<AudioCaptureSource> source)
    : mPath(std::move(path)), mSource(std::move(source)) {
    setupRecorder();
}

// The sink's callback holds this, and mCaptured would be destroyed before mSink, so the sink is
// closed first.
KyAudioRecorder::~KyAudioRecorder() { stopRecord(); }

bool KyAudioRecorder::setupRecorder() {
    if (mSink) mSink->close();
    mSink = std::make_unique<WavFileAudioSink>(mPath, false);
    if (!mSink->open()) {
        WYLogWarn("创建录音机对象时发生错误，错误信息：%s", ("cannot write " + mPath).c_str());
        mSink.reset();
        return false;
    }
    return true;
}

void KyAudioRecorder::startRecord() {
    if (!setupRecorder()) return;
    if (!mSink->isRunning()) resumeRecord();
}

void KyAudioRecorder::pauseRecord() {
    if (isRecording()) mSink->stop();
}

void KyAudioRecorder::resumeRecord() {
    if (!mSink || mSink->isRunning()) return;
    mSink->start(
        [this](float* interleaved, uint32_t frames, uint32_t channels) { pull(interleaved, frames, channels); });
}

void KyAudioRecorder::stopRecord() {
    if (mSink) mSink->close();
}

bool KyAudioRecorder::isRecording() const { return mSink && mSink->isRunning(); }

void KyAudioRecorder::pull(float* interleaved, uint32_t frames, uint32_t channels) {
    mCaptured.resize(static_cast<size_t>(frames) * AudioCaptureSource::kChannels);
    mSource->read(mCaptured.data(), frames);
    for (uint32_t i = 0; i < frames; ++i) {
        for (uint32_t c = 0; c < channels; ++c) {
            // Surplus output channels wrap round: with 2 captured, output channel 2 repeats
            // channel 0.
            const int16_t sample = mCaptured[i * AudioCaptureSource::kChannels + (c % AudioCaptureSource::kChannels)];
            // 32767 maps to 1.0; -32768 lands just below -1.0.
            interleaved[i * channels + c] = static_cast<float>(sample) / 32767.0f;
        }
    }
}

}  // namespace Orrin::Core
