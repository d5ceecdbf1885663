/*
 * Runs a render thread that pulls fixed slices of sound from a callback and hands them to the
 * concrete sink. The order is open, start, stop, close; start refuses a sink that is not open. A
 * stop request is a flag the loop checks between slices, and joining is skipped on the render
 * thread itself, which could not wait for its own end.
 */
#include "platform/AudioSink.h"

#include <algorithm>

#include "platform/AlsaAudioSink.h"
#include "platform/NullAudioSink.h"

namespace Orrin::Core {

void InterleaveFloatChannel2(const float* left, const float* right, float* destination, uint32_t count) {
    // count is in samples over both channels: 10 means 5 frames, four from the block loop and one
    // from the tail loop.
    const uint32_t frames = count / 2;
    uint32_t i = 0;
    for (; i + 4 <= frames; i += 4) {
        for (uint32_t k = 0; k < 4; ++k) {
            destination[2 * (i + k)] = left[i + k];
            destination[2 * (i + k) + 1] = right[i + k];
        }
    }
    for (; i < frames; ++i) {
        destination[2 * i] = left[i];
        destination[2 * i + 1] = right[i];
    }
}

AudioSink::~AudioSink() { joinRenderThread(); }

bool AudioSink::open() {
    if (!mOpen) {
        mOpen = openOutput();
        mFrames = 0;
    }
    return mOpen;
}

bool AudioSink::start(RenderCallback callback) {
    if (!mOpen || !callback) {
        return false;
    }
    if (mRunning) {
        // Already running: the earlier callback stays in use and the new one is dropped.
        return true;
    }
    // A loop that ended by itself leaves its thread joinable, and assigning over a joinable
    // std::thread would terminate the process.
    joinRenderThread();
    mCallback = std::move(callback);
    mSlice.assign(kSliceFrames * kChannels, 0.0f);
    mStopRequested = false;
    mRunning = true;
    mPaceStart = std::chrono::steady_clock::now();
    mPaceFrames = 0;
    mThread = std::thread([this] { renderLoop(); });
    return true;
}

bool AudioSink::stop() {
    mStopRequested = true;
    // Called from inside the callback: the loop ends after the current slice, and a later call
    // joins the thread.
    if (mThread.joinable() && mThread.get_id() == std::this_thread::get_id()) {
        return true;
    }
    joinRenderThread();
    return true;
}

void AudioSink::close() {
    stop();
    joinRenderThread();
    if (mOpen) {
        closeOutput();
        mOpen = false;
    }
}

void AudioSink::joinRenderThread() {
    if (mThread.joinable() && mThread.get_id() != std::this_thread::get_id()) {
        mStopRequested = true;
        mThread.join();
    }
}

void AudioSink::paceRealTime(uint64_t frames) {
    mPaceFrames += frames;
    // Due time is counted from the start over all frames, so a late wake-up does not add up: 4410
    // frames at 44,100 Hz are due at 100 ms.
    const auto due = mPaceStart + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                      std::chrono::duration<double>(double(mPaceFrames) / kSampleRate));
    // Sleeps in short steps so that a stop request is seen within a few milliseconds.
    while (!mStopRequested && std::chrono::steady_clock::now() < due) {
        std::this_thread::sleep_until(std::min(due, std::chrono::steady_clock::now() + std::chrono::milliseconds(5)));
    }
}

void AudioSink::renderLoop() {
    while (!mStopRequested && !outputFull()) {
        // Cleared each time, so a callback that writes nothing yields silence instead of repeating
        // the last slice.
        std::fill(mSlice.begin(), mSlice.end(), 0.0f);
        mCallback(mSlice.data(), kSliceFrames, kChannels);
        if (!writeOutput(mSlice.data(), kSliceFrames)) {
            break;
        }
        mFrames += kSliceFrames;
    }
    mRunning = false;
}

std::unique_ptr<AudioSink> createDefaultAudioSink() {
    if (AlsaAudioSink::deviceAvailable()) {
        auto alsa = std::make_unique<AlsaAudioSink>();
        // The device can be lost between probe and open, hence the second check. The ALSA sink is
        // returned already open, the null sink without an open() call.
        if (alsa->open()) {
            return alsa;
        }
    }
    return std::make_unique<NullAudioSink>();
}

}  // namespace Orrin::Core
