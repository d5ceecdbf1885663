#pragma once
// An output that writes what it pulls to a WAV file (16-bit signed PCM, 44,100 Hz, stereo), for
// tests and the command-line host. Real-time mode paces like a device; otherwise it pulls as fast
// as the callback allows. With a frame limit it writes exactly that many frames and then stops
// pulling. The header's sizes are completed when the sink is closed.
//
// The file appears whole or not at all: the sound is written to a hidden file beside the path
// (TempFolder::createFileBeside), renamed over the path when the sink is closed with every write,
// the header's completion, the sync and the close done. A write that fails (a full disk) stops the
// pulling, logs the path with the system's reason, and leaves nothing at the path (a file that was
// there before is kept); onFailure is told.
//
// Threading: as AudioSink.

#include <cstdio>
#include <functional>
#include <string>

#include "platform/AudioSink.h"

namespace Orrin::Core {

class WavFileAudioSink : public AudioSink {
public:
    // maxFrames 0: no limit.
    explicit WavFileAudioSink(std::string path, bool realTime = true, uint64_t maxFrames = 0);
    ~WavFileAudioSink() override;
    const char* kind() const override { return "wav"; }
    const std::string& path() const { return mPath; }
    // Frames written to the file so far.
    uint64_t framesWritten() const { return mWritten.load(); }
    // Called once, on the thread that met it, with the reason when the file could not be written.
    void onFailure(std::function<void(const std::string& why)> report) { mOnFailure = std::move(report); }

    // One float sample as a 16-bit sample: clamped to [-1, 1], scaled by 32767, rounded.
    static int16_t toInt16(float sample);

protected:
    bool openOutput() override;
    bool writeOutput(const float* interleaved, uint32_t frames) override;
    void closeOutput() override;
    bool outputFull() const override;

private:
    bool writeHeader(uint32_t dataBytes);
    void fail(const std::string& why);

    std::string mPath;
    std::string mTemporary;
    std::function<void(const std::string& why)> mOnFailure;
    bool mFailed = false;
    bool mRealTime;
    uint64_t mMaxFrames;
    std::FILE* mFile = nullptr;
    std::atomic<uint64_t> mWritten{0};
    std::vector<int16_t> mPcm;
};

}  // namespace Orrin::Core
