#pragma once
// Changes speed (tempo) and pitch independently through a sonic stream. Its input is pulled in
// fixed blocks of 1,024 samples whatever the output block size is.
//
// Debian's sonic (0.2.0) does not raise the pitch (its rate change above 1 keeps the pitch), so a
// pitch p is made here: sonic changes the tempo by speed / p with the pitch kept, and the output is
// then played p times faster by linear interpolation, which scales pitch and tempo by p.
//
// Threading: rendered on the puller's thread (under the transport's lock); speed, pitch and flush
// may come from any thread (they take this source's lock).

#include <sonic.h>

#include <vector>

#include "audio/AudioSource.h"
#include "audio/CriticalSection.h"

namespace Orrin::Audio {

class SonicAudioSource : public AudioSource {
public:
    SonicAudioSource(AudioSource* input, bool deleteInputWhenDeleted, int numChannels = 2);
    ~SonicAudioSource() override;

    void setSpeed(float speed);
    void setPitch(float pitch);
    float getSpeed() const;
    float getPitch() const;
    // Drops what is buffered and starts the time stretch afresh (as at its first block).
    void flushBuffers();

    void prepareToPlay(int samplesPerBlockExpected, double sampleRate) override;
    void releaseResources() override;
    void getNextAudioBlock(const AudioSourceChannelInfo& info) override;

    static constexpr int kInputBlock = 1024;

private:
    void applySettings();
    // Reads up to n samples from the stream, feeding it input blocks as needed; returns the count.
    int readFromStream(float* left, float* right, int n);

    bool mOwnsInput;
    AudioSource* mInput;
    int mNumChannels;
    float mSpeed = 1.0f;
    float mPitch = 1.0f;
    AudioBuffer<float> mBuffer;
    CriticalSection mLock;
    bool mPrepared = false;
    sonicStream mStream = nullptr;
    // The pitch stage: samples read from the stream and not yet consumed, and the read fraction.
    std::vector<float> mPending[2];
    double mFraction = 0;
    std::vector<float> mScratch[2];
};

}  // namespace Orrin::Audio
