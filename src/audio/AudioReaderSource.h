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
    void setNextReadPosition(int64_t position) override { m_readPosition = position; }
    int64_t getNextReadPosition() const override;
    int64_t getTotalLength() const override { return m_reader->lengthInSamples; }
    bool isLooping() const override { return m_looping.load(); }
    void setLooping(bool shouldLoop) override { m_looping = shouldLoop; }
    AudioReader* getAudioFormatReader() const { return m_reader; }

private:
    AudioReader* m_reader;
    std::atomic<int64_t> m_readPosition{0};
    std::atomic<bool> m_looping{false};
    bool m_ownsReader;
};

}  // namespace Orrin::Audio
