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
        : hashCode(hash), m_owner(owner), m_reader(newReader) {}

    ~LevelDataSource() override { m_owner.m_cache.getTimeSliceThread().removeTimeSliceClient(this); }

    void initialise(int64_t samplesFinished) {
        ScopedLock lock(m_readerLock);
        numSamplesFinished = samplesFinished;
        if (m_reader != nullptr) {
            length = m_reader->lengthInSamples;
            numChannels = m_reader->numChannels;
            sampleRate = m_reader->sampleRate;
            if (length <= 0 || isFullyLoaded()) {
                m_reader.reset();
            } else {
                m_owner.m_cache.getTimeSliceThread().addTimeSliceClient(this);
            }
        }
    }

    bool isFullyLoaded() const { return numSamplesFinished >= length; }

    int useTimeSlice() override {
        if (isFullyLoaded()) {
            ScopedLock lock(m_readerLock);
            if (m_reader == nullptr) return -1;
            if (Time::currentTimeMillis() - static_cast<int64_t>(m_lastUse.load()) < 3000) return 200;
            m_reader.reset();
            return -1;
        }
        bool justFinished = false;
        {
            ScopedLock lock(m_readerLock);
            if (m_reader == nullptr) return 200;
            const int spts = m_owner.m_samplesPerThumbSample;
            const int64_t numToDo = std::min<int64_t>(static_cast<int64_t>(spts) * 256, length - numSamplesFinished);
            const int64_t chunkEnd = numSamplesFinished + numToDo;
            const int firstThumbIndex = static_cast<int>(numSamplesFinished / spts);
            // The chunk that reaches the end of the file also writes the last, partial entry, from
            // the samples it has.
            const int lastThumbIndex = static_cast<int>(chunkEnd >= length ? (chunkEnd + spts - 1) / spts : chunkEnd / spts);
            const int numThumbSamps = lastThumbIndex - firstThumbIndex;
            const int channels = static_cast<int>(numChannels);
            std::vector<std::vector<MinMaxValue>> levels(static_cast<size_t>(channels),
                                                         std::vector<MinMaxValue>(static_cast<size_t>(std::max(0, numThumbSamps))));
            std::vector<Range<float>> ranges(static_cast<size_t>(channels));
            for (int i = 0; i < numThumbSamps; ++i) {
                const int64_t start = static_cast<int64_t>(firstThumbIndex + i) * spts;
                m_reader->readMaxLevels(start, std::min<int64_t>(spts, length - start), ranges.data(), channels);
                for (int c = 0; c < channels; ++c) levels[static_cast<size_t>(c)][static_cast<size_t>(i)].setFloat(ranges[static_cast<size_t>(c)]);
            }
            {
                // The thumbnail's lock is never taken while the reader's is held.
                ScopedUnlock unlock(m_readerLock);
                m_owner.setLevels(levels, firstThumbIndex, channels, numThumbSamps, chunkEnd);
            }
            numSamplesFinished += numToDo;
            m_lastUse = static_cast<uint64_t>(Time::currentTimeMillis());
            justFinished = isFullyLoaded();
        }
        if (!justFinished) return 0;
        m_owner.m_cache.storeThumb(m_owner, hashCode);
        return 200;
    }

    // Only touched on the thread that sets the source up, or on the thumb thread once it runs.
    int64_t length = 0;
    int64_t numSamplesFinished = 0;
    double sampleRate = 0;
    unsigned int numChannels = 0;
    const int64_t hashCode;

private:
    AudioThumbnail& m_owner;
    std::unique_ptr<AudioReader> m_reader;
    CriticalSection m_readerLock;
    std::atomic<uint64_t> m_lastUse{0};
};

AudioThumbnail::AudioThumbnail(int samplesPerThumbSample, AudioThumbnailCache& cache)
    : m_cache(cache), m_samplesPerThumbSample(std::max(1, samplesPerThumbSample)) {}

AudioThumbnail::~AudioThumbnail() {
    clear();
}

void AudioThumbnail::setChangeListener(ChangeListener* listener) {
    m_listener = listener;
}

void AudioThumbnail::sendChangeMessage() {
    if (ChangeListener* listener = m_listener.load()) listener->changeListenerCallback(this);
}

void AudioThumbnail::clear() {
    m_source.reset();  // leaves the thread first
    ScopedLock lock(m_lock);
    m_channels.clear();
    m_numSamplesFinished = 0;
    m_totalSamples = 0;
    m_numChannels = 0;
    m_sampleRate = 0;
    sendChangeMessage();
}

void AudioThumbnail::createChannels(int length) {
    while (static_cast<int>(m_channels.size()) < m_numChannels) m_channels.push_back(std::make_unique<ThumbData>(length));
}

void AudioThumbnail::reset(int newNumChannels, double newSampleRate, int64_t totalSamplesInSource) {
    clear();
    ScopedLock lock(m_lock);
    m_numChannels = std::clamp(newNumChannels, 0, kMaxChannels);
    m_sampleRate = newSampleRate;
    m_totalSamples = std::max<int64_t>(0, totalSamplesInSource);
    createChannels(static_cast<int>(1 + m_totalSamples.load() / m_samplesPerThumbSample));
}

void AudioThumbnail::setReader(AudioReader* newReader, int64_t hash) {
    clear();
    if (newReader != nullptr) setDataSource(new LevelDataSource(*this, newReader, hash));
}

bool AudioThumbnail::setDataSource(LevelDataSource* newSource) {
    m_numSamplesFinished = 0;
    std::unique_ptr<LevelDataSource> source(newSource);
    if (m_cache.loadThumb(*this, source->hashCode) && isFullyLoaded()) {
        int64_t finished = 0;
        {
            ScopedLock lock(m_lock);
            source->length = m_totalSamples.load();
            source->sampleRate = m_sampleRate;
            source->numChannels = static_cast<unsigned>(m_numChannels);
            finished = m_numSamplesFinished;
        }
        source->numSamplesFinished = finished;
        m_source = std::move(source);
        sendChangeMessage();
        ScopedLock lock(m_lock);
        return m_sampleRate > 0 && m_totalSamples.load() > 0;
    }
    ScopedLock lock(m_lock);
    m_source = std::move(source);
    m_source->initialise(m_numSamplesFinished);
    m_totalSamples = m_source->length;
    m_sampleRate = m_source->sampleRate;
    m_numChannels = static_cast<int32_t>(std::min<unsigned>(m_source->numChannels, kMaxChannels));
    createChannels(static_cast<int>(1 + m_totalSamples.load() / m_samplesPerThumbSample));
    return m_sampleRate > 0 && m_totalSamples.load() > 0;
}

void AudioThumbnail::setLevels(const std::vector<std::vector<MinMaxValue>>& values, int thumbIndex, int numChans,
                               int numValues, int64_t endSample) {
    ScopedLock lock(m_lock);
    for (int i = std::min(numChans, static_cast<int>(m_channels.size())); --i >= 0;) {
        m_channels[static_cast<size_t>(i)]->write(values[static_cast<size_t>(i)].data(), thumbIndex, numValues);
    }
    const int64_t start = static_cast<int64_t>(thumbIndex) * m_samplesPerThumbSample;
    const int64_t spanEnd = static_cast<int64_t>(thumbIndex + numValues) * m_samplesPerThumbSample;
    const int64_t end = endSample >= 0 ? std::min(endSample, spanEnd) : spanEnd;
    if (m_numSamplesFinished >= start && m_numSamplesFinished < end) m_numSamplesFinished = end;
    m_totalSamples = std::max(m_numSamplesFinished, m_totalSamples.load());
    sendChangeMessage();
}

void AudioThumbnail::addBlock(int64_t startSample, const AudioBuffer<float>& incoming, int startOffsetInBuffer, int numSamples) {
    const int spts = m_samplesPerThumbSample;
    const int firstThumbIndex = static_cast<int>(startSample / spts);
    const int lastThumbIndex = static_cast<int>((startSample + numSamples + (spts - 1)) / spts);
    const int numToDo = lastThumbIndex - firstThumbIndex;
    if (numToDo <= 0) return;
    int numChans = 0;
    {
        ScopedLock lock(m_lock);
        numChans = std::min(static_cast<int>(m_channels.size()), incoming.getNumChannels());
    }
    std::vector<std::vector<MinMaxValue>> levels(static_cast<size_t>(numChans), std::vector<MinMaxValue>(static_cast<size_t>(numToDo)));
    for (int c = 0; c < numChans; ++c) {
        const float* source = incoming.getReadPointer(c, startOffsetInBuffer);
        for (int i = 0; i < numToDo; ++i) {
            const int count = std::min(spts, numSamples - i * spts);
            const auto mm = FloatVectorOperations::findMinAndMax(source + static_cast<size_t>(i) * spts, std::max(0, count));
            levels[static_cast<size_t>(c)][static_cast<size_t>(i)].setFloat(Range<float>(mm.first, mm.second));
        }
    }
    setLevels(levels, firstThumbIndex, numChans, numToDo);
}

bool AudioThumbnail::loadFrom(InputStream& rawInput) {
    BufferedInputStream input(rawInput, 4096);
    if (input.readByte() != 'j' || input.readByte() != 'a' || input.readByte() != 't' || input.readByte() != 'm') return false;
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
    ScopedLock lock(m_lock);
    m_channels.clear();
    sendChangeMessage();
    m_samplesPerThumbSample = samplesPerThumbSample;
    m_totalSamples = totalSamples;
    m_numSamplesFinished = numSamplesFinished;
    m_numChannels = numChannels;
    m_sampleRate = sampleRate;
    createChannels(entryCount);
    for (int i = 0; i < entryCount; ++i) {
        for (int c = 0; c < numChannels; ++c) m_channels[static_cast<size_t>(c)]->getData(i)->read(input);
    }
    return true;
}

void AudioThumbnail::saveTo(OutputStream& output) const {
    ScopedLock lock(m_lock);
    const int numThumbnailSamples = m_channels.empty() ? 0 : m_channels[0]->getSize();
    output.write("jatm", 4);
    output.writeInt(m_samplesPerThumbSample.load());
    output.writeInt64(m_totalSamples.load());
    output.writeInt64(m_numSamplesFinished);
    output.writeInt(numThumbnailSamples);
    output.writeInt(m_numChannels);
    output.writeInt(static_cast<int>(m_sampleRate));
    output.writeInt64(0);
    output.writeInt64(0);
    for (int i = 0; i < numThumbnailSamples; ++i) {
        for (int c = 0; c < m_numChannels && c < static_cast<int>(m_channels.size()); ++c) {
            const ThumbData& data = *m_channels[static_cast<size_t>(c)];
            (i < data.getSize() ? data.entry(i) : MinMaxValue()).write(output);
        }
    }
}

int AudioThumbnail::getNumChannels() const {
    ScopedLock lock(m_lock);
    return m_numChannels;
}

double AudioThumbnail::getTotalLength() const {
    ScopedLock lock(m_lock);
    return m_sampleRate > 0 ? static_cast<double>(m_totalSamples.load()) / m_sampleRate : 0.0;
}

bool AudioThumbnail::isFullyLoaded() const {
    ScopedLock lock(m_lock);
    return m_numSamplesFinished >= m_totalSamples.load() - m_samplesPerThumbSample;
}

double AudioThumbnail::getProportionComplete() const {
    ScopedLock lock(m_lock);
    return std::clamp(static_cast<double>(m_numSamplesFinished) / static_cast<double>(std::max<int64_t>(1, m_totalSamples.load())), 0.0, 1.0);
}

int64_t AudioThumbnail::getNumSamplesFinished() const {
    ScopedLock lock(m_lock);
    return m_numSamplesFinished;
}

float AudioThumbnail::getApproximatePeak() const {
    ScopedLock lock(m_lock);
    int peak = 0;
    for (const auto& c : m_channels) peak = std::max(peak, c->getPeak());
    return static_cast<float>(std::clamp(peak, 0, 127)) / 127.0f;
}

void AudioThumbnail::getApproximateMinMax(double startTime, double endTime, int channelIndex, float& minValue,
                                          float& maxValue) const {
    ScopedLock lock(m_lock);
    MinMaxValue result;
    if (channelIndex >= 0 && channelIndex < static_cast<int>(m_channels.size()) && m_sampleRate > 0) {
        // Times far outside the sound (or not numbers) are brought into the int range before the
        // conversion; the entries end long before it.
        const auto toIndex = [](double index) {
            return std::isnan(index) ? 0 : static_cast<int>(std::clamp(index, 0.0, static_cast<double>(INT32_MAX)));
        };
        const int firstThumbIndex = toIndex(startTime * m_sampleRate / m_samplesPerThumbSample);
        const int lastThumbIndex = toIndex((endTime * m_sampleRate + m_samplesPerThumbSample - 1) / m_samplesPerThumbSample);
        m_channels[static_cast<size_t>(channelIndex)]->getMinMax(std::max(0, firstThumbIndex), lastThumbIndex, result);
    }
    minValue = result.getMinValue() / 128.0f;
    maxValue = result.getMaxValue() / 128.0f;
}

int64_t AudioThumbnail::getHashCode() const {
    return m_source != nullptr ? m_source->hashCode : 0;
}

std::vector<MinMaxValue> AudioThumbnail::getEntries(int channel) const {
    ScopedLock lock(m_lock);
    std::vector<MinMaxValue> result;
    if (channel < 0 || channel >= static_cast<int>(m_channels.size())) return result;
    const ThumbData& data = *m_channels[static_cast<size_t>(channel)];
    for (int i = 0; i < data.getSize(); ++i) result.push_back(data.entry(i));
    return result;
}

}  // namespace Orrin::Audio
