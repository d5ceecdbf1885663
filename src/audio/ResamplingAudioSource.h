#pragma once
// Converts its input's rate by linear interpolation, with a second-order low-pass on the input when
// downsampling and on the output when upsampling (switched off, but kept primed, near ratio 1).
//
// Threading: rendered on one thread; the ratio may be changed from any thread while rendering.

#include <vector>

#include "audio/AudioSource.h"
#include "audio/CriticalSection.h"
#include "audio/SpinLock.h"

namespace Orrin::Audio {

class ResamplingAudioSource : public AudioSource {
public:
    ResamplingAudioSource(AudioSource* input, bool deleteInputWhenDeleted, int numChannels = 2);
    ~ResamplingAudioSource() override;

    // Input samples per output sample; ignored unless above 0.
    void setResamplingRatio(double samplesInPerOutputSample);
    double getResamplingRatio() const;
    void flushBuffers();

    void prepareToPlay(int samplesPerBlockExpected, double sampleRate) override;
    void releaseResources() override;
    void getNextAudioBlock(const AudioSourceChannelInfo& info) override;

private:
    struct FilterState {
        double x1 = 0, x2 = 0, y1 = 0, y2 = 0;
    };
    void createLowPass(double ratio);
    void applyFilter(float* samples, int num, FilterState& fs) const;

    bool mOwnsInput;
    AudioSource* mInput;
    double mRatio = 1.0;
    double mFilterRatio = 1.0;
    AudioBuffer<float> mBuffer;
    int mReadIndex = 0;
    int mAvailable = 0;
    double mFraction = 0;
    double mCoefficients[6] = {};
    SpinLock mRatioSpinLock;
    CriticalSection mLock;
    int mNumChannels;
    std::vector<FilterState> mFilterStates;
};

}  // namespace Orrin::Audio
