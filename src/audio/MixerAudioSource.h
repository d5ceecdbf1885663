#pragma once
// Sums its inputs into the caller's block (in double, so that the sum does not depend on the
// inputs' order) and limits the sum to full scale [-1, 1] (not-a-number samples become 0). Owns
// its inputs.
//
// Threading: inputs may be added and removed from any thread while another renders; preparing and
// destroying an input happen outside the mixer's lock.

#include <string>
#include <vector>

#include "audio/AudioSource.h"
#include "audio/CriticalSection.h"

namespace Orrin::Audio {

class MixerAudioSource : public AudioSource {
public:
    MixerAudioSource() = default;
    ~MixerAudioSource() override;

    // At position index among the inputs (the end when index is negative or past it): the order in
    // which inputs are summed.
    void addInputSource(AudioSource* input, bool deleteWhenRemoved, int index = -1);
    void removeInputSource(AudioSource* input);
    void removeAllInputs();
    bool containsTrack(const std::string& name) const;

    void prepareToPlay(int samplesPerBlockExpected, double sampleRate) override;
    void releaseResources() override;
    void getNextAudioBlock(const AudioSourceChannelInfo& info) override;

private:
    std::vector<AudioSource*> mInputs;
    std::vector<std::string> mTrackNames;
    CriticalSection mLock;
    AudioBuffer<float> mTempBuffer;
    std::vector<double> mSum;  // a block's sum, channel after channel
    double mCurrentSampleRate = 0;
    int mBufferSizeExpected = 0;
};

}  // namespace Orrin::Audio
