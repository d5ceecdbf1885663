#pragma once
// A waveform summary of an audio file: per block of samplesPerThumbSample source samples and per
// channel, the block's minimum and maximum level (ceil(samples / samplesPerThumbSample) entries,
// the last block partial). Computed in the background on the cache's "thumb cache" thread,
// queried for any time range, saved and loaded as a "jatm" record:
//   "jatm", int32 samplesPerThumbSample, int64 totalSamples, int64 numSamplesFinished,
//   int32 entryCount, int32 numChannels, int32 sampleRate, 16 reserved bytes, then for each entry
//   for each channel an int8 minimum and an int8 maximum (all little-endian).
//
// Threading: set up, queried and saved on the caller's thread; filled on the cache's thread. The
// thumbnail's lock guards the data; the listener is called on the thumb thread with that lock held
// (new levels), and on the caller's thread while clearing or loading. A thumbnail must be cleared or
// destroyed before its cache.

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "audio/CriticalSection.h"
#include "audio/ThumbData.h"

namespace Orrin::Audio {

class AudioReader;
class AudioThumbnail;
class AudioThumbnailCache;
class InputStream;
class OutputStream;
template <typename T>
class AudioBuffer;

class ChangeListener {
public:
    virtual ~ChangeListener() = default;
    virtual void changeListenerCallback(AudioThumbnail* source) = 0;
};

class AudioThumbnailBase {
public:
    virtual void clear() = 0;
    virtual void setReader(AudioReader* newReader, int64_t hashCode) = 0;
    virtual bool loadFrom(InputStream& input) = 0;
    virtual void saveTo(OutputStream& output) const = 0;
    virtual int getNumChannels() const = 0;
    virtual double getTotalLength() const = 0;
    virtual bool isFullyLoaded() const = 0;
    virtual int64_t getNumSamplesFinished() const = 0;
    virtual float getApproximatePeak() const = 0;
    virtual void getApproximateMinMax(double startTime, double endTime, int channelIndex, float& minValue,
                                      float& maxValue) const = 0;
    virtual int64_t getHashCode() const = 0;

protected:
    ~AudioThumbnailBase() = default;
};

class AudioThumbnail final : public AudioThumbnailBase {
public:
    // Largest channel count and entry count accepted from a "jatm" record.
    static constexpr int kMaxChannels = 64;

    AudioThumbnail(int samplesPerThumbSample, AudioThumbnailCache& cache);
    ~AudioThumbnail();
    AudioThumbnail(const AudioThumbnail&) = delete;
    AudioThumbnail& operator=(const AudioThumbnail&) = delete;

    void setChangeListener(ChangeListener* listener);
    void clear() override;
    void reset(int numChannels, double sampleRate, int64_t totalSamples);
    // Takes the reader (null clears). Reads it on the cache's thread unless the cache holds a full
    // summary for the hash.
    void setReader(AudioReader* newReader, int64_t hashCode) override;
    void addBlock(int64_t startSample, const AudioBuffer<float>& incoming, int startOffsetInBuffer, int numSamples);
    // False without the "jatm" signature or with sizes the stream cannot hold; the summary is then
    // unchanged.
    bool loadFrom(InputStream& input) override;
    void saveTo(OutputStream& output) const override;

    int getNumChannels() const override;
    double getTotalLength() const override;
    bool isFullyLoaded() const override;
    double getProportionComplete() const;
    int64_t getNumSamplesFinished() const override;
    float getApproximatePeak() const override;
    void getApproximateMinMax(double startTime, double endTime, int channelIndex, float& minValue,
                              float& maxValue) const override;
    int64_t getHashCode() const override;
    int getSamplesPerThumbSample() const { return mSamplesPerThumbSample.load(); }
    // A copy of one channel's entries.
    std::vector<MinMaxValue> getEntries(int channel) const;

private:
    class LevelDataSource;
    friend class LevelDataSource;

    bool setDataSource(LevelDataSource* newSource);
    // endSample: where the samples summarised end, when the last entry is partial (-1: at the
    // end of the last entry).
    void setLevels(const std::vector<std::vector<MinMaxValue>>& values, int startIndex, int numChans, int numValues,
                   int64_t endSample = -1);
    void createChannels(int length);
    // Entries summarising totalSamples samples.
    int entriesFor(int64_t totalSamples) const;
    void sendChangeMessage();

    AudioThumbnailCache& mCache;
    std::unique_ptr<LevelDataSource> mSource;
    std::vector<std::unique_ptr<ThumbData>> mChannels;
    std::atomic<int32_t> mSamplesPerThumbSample;  // read by the thumb thread without the lock
    std::atomic<int64_t> mTotalSamples{0};
    int64_t mNumSamplesFinished = 0;
    int32_t mNumChannels = 0;
    double mSampleRate = 0;
    CriticalSection mLock;
    std::atomic<ChangeListener*> mListener{nullptr};
};

}  // namespace Orrin::Audio
