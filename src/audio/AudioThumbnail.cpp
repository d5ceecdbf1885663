/*
 * Reduces audio to one minimum and maximum per channel for each block of samples and answers level
 * queries by time from that table. setReader hands the reader to a LevelDataSource, whose time
 * slices measure a chunk at a time and pass it to setLevels; reset followed by addBlock fills the
 * same table from buffers instead. loadFrom and saveTo move the table from and to a stream, and a
 * finished summary goes to the cache. The table is guarded by mLock and the reader by mReaderLock;
 * where both are needed, mLock is taken first.
 */
#include "audio/AudioThumbnail.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "audio/AudioBuffer.h"
#include "audio/AudioReader.h"
#include "audio/AudioThumbnailCache.h"
#include "audio/BufferedInputStream.h"
#include "audio/FloatVectorOperations.h"
#include "audio/InputStream.h"
#include "audio/OutputStream.h"
#include "audio/Time.h"
#include "audio/TimeSliceThread.h"

namespace Orrin::Audio {

// Reads the file on the cache's thread, one chunk of 256 entries per time slice, and keeps the
// reader open for 3 s after its last use once everything is read.
class AudioThumbnail::LevelDataSource : public TimeSliceClient {
public:
    LevelDataSource(AudioThumbnail& owner, AudioReader* newReader, int64_t hash)
        : hashCode(hash), mOwner(owner), mReader(newReader) {}

    // The body runs before the members are destroyed, so the source is taken off the thread before
    // the reader goes.
    ~LevelDataSource() override { mOwner.mCache.getTimeSliceThread().removeTimeSliceClient(this); }

    // A samplesFinished above 0 resumes a partly loaded summary. A reader with no samples, or none
    // left to read, is dropped at once and never joins the thread.
    void initialise(int64_t samplesFinished) {
        ScopedLock lock(mReaderLock);
        numSamplesFinished = samplesFinished;
        if (mReader != nullptr) {
            length = mReader->lengthInSamples;
            numChannels = mReader->numChannels;
            sampleRate = mReader->sampleRate;
            if (length <= 0 || isFullyLoaded()) {
                mReader.reset();
            } else {
                mOwner.mCache.getTimeSliceThread().addTimeSliceClient(this);
            }
        }
    }

    bool isFullyLoaded() const { return numSamplesFinished >= length; }

    // Returns 0 while chunks remain, 200 when there is nothing to read for now, and -1 once
    // loading is over and the reader is gone.
    int useTimeSlice() override {
        if (isFullyLoaded()) {
            ScopedLock lock(mReaderLock);
            if (mReader == nullptr) return -1;
            if (Time::currentTimeMillis() - static_cast<int64_t>(mLastUse.load()) < 3000) return 200;
            mReader.reset();
            return -1;
        }
        bool justFinished = false;
        {
            ScopedLock lock(mReaderLock);
            if (mReader == nullptr) return 200;
            const int spts = mOwner.mSamplesPerThumbSample;
            // With spts 512 a chunk is 131072 samples. A length of 200000 gives entries 0 to 255,
            // then 256 to 390 from the remaining 68928 samples.
            const int64_t numToDo = std::min<int64_t>(static_cast<int64_t>(spts) * 256, length - numSamplesFinished);
            const int64_t chunkEnd = numSamplesFinished + numToDo;
            const int firstThumbIndex = static_cast<int>(numSamplesFinished / spts);
            // The chunk that reaches the end of the file also writes the last, partial entry, from
            // the samples it has.
            const int lastThumbIndex =
                static_cast<int>(chunkEnd >= length ? (chunkEnd + spts - 1) / spts : chunkEnd / spts);
            const int numThumbSamps = lastThumbIndex - firstThumbIndex;
            const int channels = static_cast<int>(numChannels);
            std::vector<std::vector<MinMaxValue>> levels(
                static_cast<size_t>(channels),
                std::vector<MinMaxValue>(static_cast<size_t>(std::max(0, numThumbSamps))));
            std::vector<Range<float>> ranges(static_cast<size_t>(channels));
            for (int i = 0; i < numThumbSamps; ++i) {
                const int64_t start = static_cast<int64_t>(firstThumbIndex + i) * spts;
                // The last entry may be short: entry 390 starts at 199680 and covers 320 samples
                // of the 200000.
                mReader->readMaxLevels(start, std::min<int64_t>(spts, length - start), ranges.data(), channels);
                for (int c = 0; c < channels; ++c)
                    levels[static_cast<size_t>(c)][static_cast<size_t>(i)].setFloat(ranges[static_cast<size_t>(c)]);
            }
            {
                // The thumbnail's lock is never taken while the reader's is held.
                ScopedUnlock unlock(mReaderLock);
                mOwner.setLevels(levels, firstThumbIndex, channels, numThumbSamps, chunkEnd);
            }
            numSamplesFinished += numToDo;
            mLastUse = static_cast<uint64_t>(Time::currentTimeMillis());
            justFinished = isFullyLoaded();
        }
        if (!justFinished) return 0;
        // Reached once, by the slice that reads the last chunk. The reader's lock is already
        // released here, since saving a thumbnail takes the thumbnail's lock.
        mOwner.mCache.storeThumb(mOwner, hashCode);
        return 200;
    }

    // Only touched on the thread that sets the source up, or on the thumb thread once it runs.
    int64_t length = 0;
    int64_t numSamplesFinished = 0;
    double sampleRate = 0;
    unsigned int numChannels = 0;
    const int64_t hashCode;

private:
    AudioThumbnail& mOwner;
    // Guarded by mReaderLock; null once loading is over and the reader has been let go.
    std::unique_ptr<AudioReader> mReader;
    CriticalSection mReaderLock;
    std::atomic<uint64_t> mLastUse{0};
};

// At least 1, because sample positions are divided by this value.
AudioThumbnail::AudioThumbnail(int samplesPerThumbSample, AudioThumbnailCache& cache)
    : mCache(cache), mSamplesPerThumbSample(std::max(1, samplesPerThumbSample)) {}

// clear also sends a change message, so a listener that is still set is called during destruction.
AudioThumbnail::~AudioThumbnail() { clear(); }

void AudioThumbnail::setChangeListener(ChangeListener* listener) { mListener = listener; }

void AudioThumbnail::sendChangeMessage() {
    // Loaded once, so the pointer tested is the pointer called even if another thread changes it
    // in between.
    if (ChangeListener* listener = mListener.load()) listener->changeListenerCallback(this);
}

void AudioThumbnail::clear() {
    // Must come before mLock is taken: a slice in progress may be waiting for that lock in
    // setLevels, and removing the source under the lock could then hang.
    mSource.reset();  // leaves the thread first
    ScopedLock lock(mLock);
    mChannels.clear();
    mNumSamplesFinished = 0;
    mTotalSamples = 0;
    mNumChannels = 0;
    mSampleRate = 0;
    sendChangeMessage();
}

// 1000 samples at 512 per entry give (1000 + 511) / 512 = 2 entries. Negative totals count as 0.
int AudioThumbnail::entriesFor(int64_t totalSamples) const {
    // One entry per block of samples, the last one partial: no entry past the sound's end.
    const int64_t spts = mSamplesPerThumbSample.load();
    return static_cast<int>(std::min<int64_t>((std::max<int64_t>(0, totalSamples) + spts - 1) / spts, INT32_MAX));
}

// Only adds missing channels: those already there keep their size and levels, so a partly loaded
// summary survives. The caller holds mLock.
void AudioThumbnail::createChannels(int length) {
    while (static_cast<int>(mChannels.size()) < mNumChannels) mChannels.push_back(std::make_unique<ThumbData>(length));
}

void AudioThumbnail::reset(int newNumChannels, double newSampleRate, int64_t totalSamplesInSource) {
    clear();
    ScopedLock lock(mLock);
    mNumChannels = std::clamp(newNumChannels, 0, kMaxChannels);
    mSampleRate = newSampleRate;
    mTotalSamples = std::max<int64_t>(0, totalSamplesInSource);
    createChannels(entriesFor(mTotalSamples.load()));
}

void AudioThumbnail::setReader(AudioReader* newReader, int64_t hash) {
    clear();
    if (newReader != nullptr) setDataSource(new LevelDataSource(*this, newReader, hash));
}

// Takes ownership of newSource. The result says whether a sample rate and a length are known, not
// whether any levels are ready.
bool AudioThumbnail::setDataSource(LevelDataSource* newSource) {
    mNumSamplesFinished = 0;
    std::unique_ptr<LevelDataSource> source(newSource);
    // isFullyLoaded alone is also true for an empty summary, so the cache must have delivered one
    // first.
    if (mCache.loadThumb(*this, source->hashCode) && isFullyLoaded()) {
        int64_t finished = 0;
        {
            ScopedLock lock(mLock);
            // The counts are copied over because initialise is skipped: this source never joins
            // the thread, and mainly serves getHashCode.
            source->length = mTotalSamples.load();
            source->sampleRate = mSampleRate;
            source->numChannels = static_cast<unsigned>(mNumChannels);
            finished = mNumSamplesFinished;
        }
        source->numSamplesFinished = finished;
        mSource = std::move(source);
        sendChangeMessage();
        ScopedLock lock(mLock);
        return mSampleRate > 0 && mTotalSamples.load() > 0;
    }
    ScopedLock lock(mLock);
    mSource = std::move(source);
    // Runs under mLock, so a first slice on the thumb thread waits in setLevels until the channels
    // below exist; otherwise its levels would be dropped. This also sets the lock order, thumbnail
    // before reader, which useTimeSlice must not reverse.
    mSource->initialise(mNumSamplesFinished);
    mTotalSamples = mSource->length;
    mSampleRate = mSource->sampleRate;
    mNumChannels = static_cast<int32_t>(std::min<unsigned>(mSource->numChannels, kMaxChannels));
    createChannels(entriesFor(mTotalSamples.load()));
    return mSampleRate > 0 && mTotalSamples.load() > 0;
}

void AudioThumbnail::setLevels(const std::vector<std::vector<MinMaxValue>>& values, int thumbIndex, int numChans,
                               int numValues, int64_t endSample) {
    ScopedLock lock(mLock);
    // The source may have more channels than the kMaxChannels kept here; the extra ones are
    // ignored.
    for (int i = std::min(numChans, static_cast<int>(mChannels.size())); --i >= 0;) {
        mChannels[static_cast<size_t>(i)]->write(values[static_cast<size_t>(i)].data(), thumbIndex, numValues);
    }
    const int64_t start = static_cast<int64_t>(thumbIndex) * mSamplesPerThumbSample;
    const int64_t spanEnd = static_cast<int64_t>(thumbIndex + numValues) * mSamplesPerThumbSample;
    // For 200000 samples at 512 per entry, entry 390 would end at 200192; the cut to endSample
    // keeps the total below from growing to that.
    const int64_t end = endSample >= 0 ? std::min(endSample, spanEnd) : spanEnd;
    // Progress moves only when the new span joins the finished part. With 1024 finished, a span
    // from 512 to 2048 moves it to 2048, while one starting at 2048 is written but leaves it at
    // 1024.
    if (mNumSamplesFinished >= start && mNumSamplesFinished < end) mNumSamplesFinished = end;
    mTotalSamples = std::max(mNumSamplesFinished, mTotalSamples.load());
    sendChangeMessage();
}

void AudioThumbnail::addBlock(int64_t startSample, const AudioBuffer<float>& incoming, int startOffsetInBuffer,
                              int numSamples) {
    const int spts = mSamplesPerThumbSample;
    const int firstThumbIndex = static_cast<int>(startSample / spts);
    // Start 1024 with 1200 samples at 512 per entry gives entries 2 to 4, taken from 512, 512 and
    // 176 samples.
    const int lastThumbIndex = static_cast<int>((startSample + numSamples + (spts - 1)) / spts);
    const int numToDo = lastThumbIndex - firstThumbIndex;
    if (numToDo <= 0) return;
    int numChans = 0;
    {
        // The lock is held just for the count; setLevels checks the channels again, so the levels
        // can be measured without blocking other users.
        ScopedLock lock(mLock);
        numChans = std::min(static_cast<int>(mChannels.size()), incoming.getNumChannels());
    }
    std::vector<std::vector<MinMaxValue>> levels(static_cast<size_t>(numChans),
                                                 std::vector<MinMaxValue>(static_cast<size_t>(numToDo)));
    for (int c = 0; c < numChans; ++c) {
        const float* source = incoming.getReadPointer(c, startOffsetInBuffer);
        for (int i = 0; i < numToDo; ++i) {
            const int count = std::min(spts, numSamples - i * spts);
            const auto mm =
                FloatVectorOperations::findMinAndMax(source + static_cast<size_t>(i) * spts, std::max(0, count));
            levels[static_cast<size_t>(c)][static_cast<size_t>(i)].setFloat(Range<float>(mm.first, mm.second));
        }
    }
    setLevels(levels, firstThumbIndex, numChans, numToDo);
}

bool AudioThumbnail::loadFrom(InputStream& rawInput) {
    BufferedInputStream input(rawInput, 4096);
    if (input.readByte() != 'j' || input.readByte() != 'a' || input.readByte() != 't' || input.readByte() != 'm')
        return false;
    const int32_t samplesPerThumbSample = input.readInt();
    const int64_t totalSamples = input.readInt64();
    const int64_t numSamplesFinished = input.readInt64();
    const int32_t entryCount = input.readInt();
    const int32_t numChannels = input.readInt();
    const int32_t sampleRate = input.readInt();
    input.skipNextBytes(16);
    // Sizes from the record are checked against what the stream still holds before anything is
    // allocated from them.
    const int64_t remaining = input.getNumBytesRemaining();
    // Two bytes per entry and channel: 391 entries of 2 channels need 1564. Starting from 2LL
    // keeps the product in 64 bits, where even two INT32_MAX counts fit.
    const int64_t needed = 2LL * std::max(0, entryCount) * std::max(0, numChannels);
    if (samplesPerThumbSample <= 0 || entryCount < 0 || numChannels < 0 || numChannels > kMaxChannels ||
        (remaining >= 0 && needed > remaining)) {
        return false;
    }
    // The entries cover at most entryCount * samplesPerThumbSample samples: a record claiming more
    // (or a negative count) describes no sound of ours, and its counts would later overflow the
    // entry indices computed from times.
    const int64_t covered = static_cast<int64_t>(entryCount) * samplesPerThumbSample;
    if (totalSamples < 0 || totalSamples > covered || numSamplesFinished < 0 || numSamplesFinished > covered) {
        return false;
    }
    ScopedLock lock(mLock);
    // Needed before createChannels, which would keep old channels at their old size.
    mChannels.clear();
    sendChangeMessage();
    // The record's block size replaces the constructor's, since times are turned into indices of
    // the loaded entries with it.
    mSamplesPerThumbSample = samplesPerThumbSample;
    mTotalSamples = totalSamples;
    mNumSamplesFinished = numSamplesFinished;
    mNumChannels = numChannels;
    mSampleRate = sampleRate;
    createChannels(entryCount);
    for (int i = 0; i < entryCount; ++i) {
        for (int c = 0; c < numChannels; ++c) mChannels[static_cast<size_t>(c)]->getData(i)->read(input);
    }
    return true;
}

void AudioThumbnail::saveTo(OutputStream& output) const {
    ScopedLock lock(mLock);
    // Channel 0 sets the count; a shorter channel is padded with default entries below, so each
    // row keeps the one pair per channel that loadFrom reads.
    const int numThumbnailSamples = mChannels.empty() ? 0 : mChannels[0]->getSize();
    output.write("jatm", 4);
    output.writeInt(mSamplesPerThumbSample.load());
    output.writeInt64(mTotalSamples.load());
    output.writeInt64(mNumSamplesFinished);
    output.writeInt(numThumbnailSamples);
    output.writeInt(mNumChannels);
    // The record holds a whole number, so a fractional rate is cut here.
    output.writeInt(static_cast<int>(mSampleRate));
    output.writeInt64(0);
    output.writeInt64(0);
    for (int i = 0; i < numThumbnailSamples; ++i) {
        for (int c = 0; c < mNumChannels && c < static_cast<int>(mChannels.size()); ++c) {
            const ThumbData& data = *mChannels[static_cast<size_t>(c)];
            (i < data.getSize() ? data.entry(i) : MinMaxValue()).write(output);
        }
    }
}

int AudioThumbnail::getNumChannels() const {
    ScopedLock lock(mLock);
    return mNumChannels;
}

double AudioThumbnail::getTotalLength() const {
    ScopedLock lock(mLock);
    return mSampleRate > 0 ? static_cast<double>(mTotalSamples.load()) / mSampleRate : 0.0;
}

bool AudioThumbnail::isFullyLoaded() const {
    ScopedLock lock(mLock);
    // One entry of slack: 200000 samples at 512 per entry count as loaded from 199488. An empty
    // summary counts as loaded too.
    return mNumSamplesFinished >= mTotalSamples.load() - mSamplesPerThumbSample;
}

double AudioThumbnail::getProportionComplete() const {
    ScopedLock lock(mLock);
    // The divisor is at least 1, so an empty summary gives 0 instead of dividing by zero.
    return std::clamp(
        static_cast<double>(mNumSamplesFinished) / static_cast<double>(std::max<int64_t>(1, mTotalSamples.load())), 0.0,
        1.0);
}

int64_t AudioThumbnail::getNumSamplesFinished() const {
    ScopedLock lock(mLock);
    return mNumSamplesFinished;
}

float AudioThumbnail::getApproximatePeak() const {
    ScopedLock lock(mLock);
    int peak = 0;
    for (const auto& c : mChannels) peak = std::max(peak, c->getPeak());
    return static_cast<float>(std::clamp(peak, 0, 127)) / 127.0f;
}

void AudioThumbnail::getApproximateMinMax(double startTime, double endTime, int channelIndex, float& minValue,
                                          float& maxValue) const {
    ScopedLock lock(mLock);
    MinMaxValue result;
    if (channelIndex >= 0 && channelIndex < static_cast<int>(mChannels.size()) && mSampleRate > 0) {
        // Times far outside the sound (or not numbers) are brought into the int range before the
        // conversion; the entries end long before it.
        const auto toIndex = [](double index) {
            return std::isnan(index) ? 0 : static_cast<int>(std::clamp(index, 0.0, static_cast<double>(INT32_MAX)));
        };
        // The start rounds down and the end rounds up, so partly covered entries are included: at
        // 48000 Hz and 512 per entry, 1.0 s to 1.01 s gives 93 and 95.
        const int firstThumbIndex = toIndex(startTime * mSampleRate / mSamplesPerThumbSample);
        const int lastThumbIndex =
            toIndex((endTime * mSampleRate + mSamplesPerThumbSample - 1) / mSamplesPerThumbSample);
        mChannels[static_cast<size_t>(channelIndex)]->getMinMax(std::max(0, firstThumbIndex), lastThumbIndex, result);
    }
    // Dividing by 128 maps -128 to -1 and 127 to about 0.992. An unknown channel or unset rate
    // leaves result at its default.
    minValue = result.getMinValue() / 128.0f;
    maxValue = result.getMaxValue() / 128.0f;
}

// Read without mLock: mSource is replaced only in clear and setDataSource, which run on the
// caller's thread.
int64_t AudioThumbnail::getHashCode() const { return mSource != nullptr ? mSource->hashCode : 0; }

// An unknown channel gives an empty list.
std::vector<MinMaxValue> AudioThumbnail::getEntries(int channel) const {
    ScopedLock lock(mLock);
    std::vector<MinMaxValue> result;
    if (channel < 0 || channel >= static_cast<int>(mChannels.size())) return result;
    const ThumbData& data = *mChannels[static_cast<size_t>(channel)];
    for (int i = 0; i < data.getSize(); ++i) result.push_back(data.entry(i));
    return result;
}

}  // namespace Orrin::Audio
