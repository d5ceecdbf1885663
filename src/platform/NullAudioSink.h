#pragma once
// The headless output: pulls blocks at the real-time rate of 44,100 frames per second and
// discards them, so that the mix advances as it would on a device.
//
// Threading: as AudioSink.

#include "platform/AudioSink.h"

namespace Orrin::Core {

class NullAudioSink : public AudioSink {
public:
    NullAudioSink() = default;
    ~NullAudioSink() override;
    const char* kind() const override { return "null"; }

protected:
    bool openOutput() override { return true; }
    bool writeOutput(const float* interleaved, uint32_t frames) override;
    void closeOutput() override {}
};

}  // namespace Orrin::Core
