#pragma once
// Where the SDK's sound goes: an output that pulls interleaved float blocks at 44,100 Hz stereo
// from a render callback on a thread of its own, paced by the output (a device's clock, or the
// wall clock for outputs without a device). Concrete sinks: NullAudioSink (the headless default),
// WavFileAudioSink (tests and the command-line host) and AlsaAudioSink (a sound device).
//
// Threading: open, start, stop and close from one controlling thread (the player's); the render
// callback runs on the sink's render thread only. stop() called from inside the callback only
// asks the render thread to end after the callback; the thread is joined by the next start, stop
// or close.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

namespace Orrin::Core {

// Interleaves two planar channels: destination[2i] = left[i], destination[2i + 1] = right[i] for
// i < count / 2 (count = samples in the destination).
void InterleaveFloatChannel2(const float* left, const float* right, float* destination, uint32_t count);

class AudioSink {
public:
    static constexpr uint32_t kSampleRate = 44100;
    static constexpr uint32_t kChannels = 2;
    // Frames pulled per render call.
    static constexpr uint32_t kSliceFrames = 1024;

    // Fills frames × channels interleaved floats.
    using RenderCallback = std::function<void(float* interleaved, uint32_t frames, uint32_t channels)>;

    virtual ~AudioSink();
    AudioSink(const AudioSink&) = delete;
    AudioSink& operator=(const AudioSink&) = delete;

    // Opens the output (device, file); true when it is ready. Idempotent.
    bool open();
    bool isOpen() const { return mOpen; }
    // Starts pulling from the callback; false when the output is not open.
    bool start(RenderCallback callback);
    // Stops pulling; after it returns (off the render thread) the callback runs no more. True
    // when the output stopped cleanly.
    bool stop();
    // Stops and closes the output (a file is completed here).
    void close();
    bool isRunning() const { return mRunning.load(); }
    // Frames handed to the output since open().
    uint64_t framesRendered() const { return mFrames.load(); }
    virtual const char* kind() const = 0;

protected:
    AudioSink() = default;
    virtual bool openOutput() = 0;
    // Takes one slice on the render thread; blocks as long as the output paces (a device) or
    // sleeps until the slice's wall-clock time. False ends the render thread.
    virtual bool writeOutput(const float* interleaved, uint32_t frames) = 0;
    virtual void closeOutput() = 0;
    // True once the output wants no more frames (a file of fixed length is full).
    virtual bool outputFull() const { return false; }
    // Sleeps until frame `frames` since the start of pulling is due on the wall clock.
    void paceRealTime(uint64_t frames);
    // Derived destructors call close() themselves (closeOutput is theirs).

private:
    void renderLoop();
    void joinRenderThread();

    RenderCallback mCallback;
    std::thread mThread;
    std::atomic<bool> mRunning{false};
    std::atomic<bool> mStopRequested{false};
    std::atomic<uint64_t> mFrames{0};
    bool mOpen = false;
    std::chrono::steady_clock::time_point mPaceStart;
    uint64_t mPaceFrames = 0;
    std::vector<float> mSlice;
};

// The ALSA sink when a sound device can be opened, otherwise the null sink.
std::unique_ptr<AudioSink> createDefaultAudioSink();

}  // namespace Orrin::Core
