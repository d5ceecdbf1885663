#pragma once
// An output on an ALSA playback device (16-bit signed interleaved, 44,100 Hz, stereo); the
// device's clock paces the pulls. Used only when a device can be opened.
//
// Threading: as AudioSink.

#include <string>

#include "platform/AudioSink.h"

typedef struct _snd_pcm snd_pcm_t;

namespace Orrin::Core {

class AlsaAudioSink : public AudioSink {
public:
    explicit AlsaAudioSink(std::string device = "default");
    ~AlsaAudioSink() override;
    const char* kind() const override { return "alsa"; }

    // Whether the device can be opened for playback right now (it is closed again at once).
    static bool deviceAvailable(const std::string& device = "default");
    // ALSA's own error lines (written to standard error by default) go to the engine's log at
    // debug level from now on, for the whole process; idempotent.
    static void routeAlsaErrorsToLog();

protected:
    bool openOutput() override;
    bool writeOutput(const float* interleaved, uint32_t frames) override;
    void closeOutput() override;

private:
    std::string mDevice;
    snd_pcm_t* mPcm = nullptr;
    std::vector<int16_t> mSamples;
};

}  // namespace Orrin::Core
