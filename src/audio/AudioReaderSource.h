#pragma once
// Plays an AudioReader once or in a loop. A loop of length 0 (an in point past the file's end)
// plays silence.
//
// Threading: rendered by one thread at a time (the read-ahead thread of its track); the looping
// flag may be changed from any thread.

#include <atomic>
#include <cstdint>

#include "audio/AudioReader.h"
#include "audio/AudioSource.h"

namespace Orrin::Audio {

class AudioReaderSource : public PositionableAudioSource {
public:
    AudioReaderSource(AudioReader* reader, bool deleteReaderWhenThisIsDeleted);
    ~AudioReaderSource() override;

    void prepareToPlay(int, double) override {}
    void releaseResources() override {}
    void getNextAudioBlock(const AudioSourceChannelInfo& info) override;
    // The reader restarts there (AudioReader::restart) with the next block read: samples from a
    // position set on are a function of that position, whatever was read before.
    void setNextReadPosition(int64_t position) override {
        mReadPosition = position;
        mRestart = true;
    }
    int64_t getNextReadPosition() const override;
    int64_t getTotalLength() const override { return mReader->lengthInSamples; }
    bool isLooping() const override { return mLooping.load(); }
    void setLooping(bool shouldLoop) override { mLooping = shouldLoop; }
    AudioReader* getAudioFormatReader() const { return mReader; }

private:
    AudioReader* mReader;
    std::atomic<int64_t> mReadPosition{0};
    std::atomic<bool> mLooping{false};
    // Set with a position; the reader is restarted on the reading thread.
    std::atomic<bool> mRestart{true};
    bool mOwnsReader;
};

}  // namespace Orrin::Audio
