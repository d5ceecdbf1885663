#pragma once
// Where the microphone's sound comes from: 44,100 Hz stereo 16-bit interleaved frames, read in
// blocks paced by the source (a device's clock, or the wall clock for a source without a device).
// The default source is the ALSA capture device; a host or a test may install a factory of its own
// (PcmCaptureSource plays given samples as a microphone would).
//
// Threading: a source is used by one thread at a time; the default factory may be set and used
// from any thread.

#include <cstdint>
#include <functional>
#include <memory>

namespace Orrin::Core {

class AudioCaptureSource {
public:
    static constexpr uint32_t kSampleRate = 44100;
    static constexpr uint32_t kChannels = 2;
    using Factory = std::function<std::unique_ptr<AudioCaptureSource>()>;

    virtual ~AudioCaptureSource() = default;
    // True when the source can deliver sound (a capture device exists and opens).
    virtual bool open() = 0;
    // Fills frames × 2 samples, waiting until they have been captured; false when the source
    // failed (what was not captured is silence).
    virtual bool read(int16_t* interleaved, uint32_t frames) = 0;
    virtual void close() = 0;

    // The installed factory's source, or the ALSA capture device's ("default").
    static std::unique_ptr<AudioCaptureSource> createDefault();
    // An empty factory returns to the ALSA device.
    static void setDefaultFactory(Factory factory);
};

}  // namespace Orrin::Core
