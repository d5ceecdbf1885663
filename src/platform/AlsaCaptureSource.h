#pragma once
// The ALSA capture device as a microphone: 44,100 Hz stereo 16-bit, blocking reads paced by the
// device. open() fails when no capture device exists.
//
// Threading: as AudioCaptureSource.

#include <string>

#include "platform/AudioCaptureSource.h"

typedef struct _snd_pcm snd_pcm_t;

namespace Orrin::Core {

class AlsaCaptureSource : public AudioCaptureSource {
public:
    explicit AlsaCaptureSource(std::string device = "default");
    ~AlsaCaptureSource() override;
    bool open() override;
    bool read(int16_t* interleaved, uint32_t frames) override;
    void close() override;

private:
    std::string mDevice;
    snd_pcm_t* mPcm = nullptr;
};

}  // namespace Orrin::Core
