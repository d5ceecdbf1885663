#pragma once
// The session's mixer front: the audio of every composite mixed into 44,100 Hz stereo blocks that
// the preview or export runtime pulls.
//
// Threading: pulls run on the puller's thread; the mixer serialises its own state.

#include <cstdint>
#include <vector>

#include "edit/public/KyWYAudioTrack.h"
#include "edit/public/KyWYNoneCopyable.h"

namespace KyEdit {

class KyWYAudioManager : public KyWYNoneCopyable {
public:
    ~KyWYAudioManager() override = default;
    virtual void setDuration(double seconds) = 0;
    virtual double duration() = 0;
    virtual double maxTrackOutPoint() = 0;
    virtual void seek(double seconds) = 0;
    virtual double currentTime() = 0;
    virtual int64_t currentSamplePosition() = 0;
    virtual int64_t remainSamples() = 0;
    virtual double outputSampleRate() = 0;
    virtual int outputChannelCount() = 0;
    virtual void start(int samplesPerBlock) = 0;
    virtual bool isStreamFinished() = 0;
    // One malloc'ed buffer of samples floats per channel; the caller frees each with free().
    virtual std::vector<float*> getNextBlock(unsigned samples) = 0;
    virtual void stop() = 0;
    virtual std::vector<KyWYAudioTrack*> tracks() = 0;
};

}  // namespace KyEdit
