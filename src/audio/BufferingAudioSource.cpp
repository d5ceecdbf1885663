#include "audio/BufferingAudioSource.h"

#include <algorithm>
#include <chrono>

#include "audio/Thread.h"
#include "foundation/CoreLog.h"

namespace Orrin::Audio {

BufferingAudioSource::BufferingAudioSource(PositionableAudioSource* source, TimeSliceThread& thread, bool,
                                           int numberOfSamplesToBuffer, int numberOfChannels, bool prefill)
    : m_source(source),
      m_thread(thread),
      m_minRingSize(std::max(1024, numberOfSamplesToBuffer)),
      m_channelCount(std::max(1, numberOfChannels)),
      m_prefill(prefill) {}

BufferingAudioSource::~BufferingAudioSource() {
    releaseResources();
}

void BufferingAudioSource::prepareToPlay(int samplesPerBlockExpected, double newSampleRate) {
    const int bufferSizeNeeded = std::max(samplesPerBlockExpected * 2, m_minRingSize);
    if (newSampleRate == m_sampleRate && bufferSizeNeeded == m_buffer.getNumSamples() && m_prepared) return;
    m_thread.removeTimeSliceClient(this);
    {
        ScopedLock lock(m_lock);
        m_prepared = true;
        m_sampleRate = newSampleRate;
        m_source->prepareToPlay(samplesPerBlockExpected, newSampleRate);
        m_buffer.setSize(m_channelCount, bufferSizeNeeded);
        m_buffer.clear();
        m_validStart = 0;
        m_validEnd = 0;
    }
    m_thread.addTimeSliceClient(this);

    // The wait is bounded: a thread that is not running, or a source that cannot keep up, must not
    // hold the caller forever.
    const int64_t wanted = std::min<int64_t>(static_cast<int64_t>(newSampleRate) / 4, bufferSizeNeeded / 2);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kPrefillTimeoutMs);
    while (m_prefill && m_validEnd.load() - m_validStart.load() < wanted) {
        if (!m_thread.isThreadRunning() || std::chrono::steady_clock::now() > deadline) {
            WYLogWarn("Audio read-ahead not filled before playing (%lld of %lld samples)",
                      static_cast<long long>(m_validEnd.load() - m_validStart.load()), static_cast<long long>(wanted));
            break;
        }
        m_thread.moveToFrontOfQueue(this);
        Thread::sleep(5);
    }
}

void BufferingAudioSource::releaseResources() {
    m_thread.removeTimeSliceClient(this);
    ScopedLock lock(m_lock);
    m_prepared = false;
    m_buffer.setSize(m_channelCount, 0);
    m_source->releaseResources();
}

int64_t BufferingAudioSource::bufferedSamples() const {
    return std::max<int64_t>(0, m_validEnd.load() - std::max(m_playPosition.load(), m_validStart.load()));
}

void BufferingAudioSource::getNextAudioBlock(const AudioSourceChannelInfo& info) {
    waitForNextAudioBlockReady(info, 100);
    ScopedLock lock(m_lock);
    const int64_t position = m_playPosition.load();
    const int64_t start = m_validStart.load();
    const int64_t end = m_validEnd.load();
    const int a = static_cast<int>(std::clamp(position, start, end) - position);
    const int b = static_cast<int>(std::clamp(position + info.numSamples, start, end) - position);
    const int ringSize = m_buffer.getNumSamples();
    if (a == b || ringSize == 0) {
        info.clearActiveBufferRegion();  // underrun
    } else {
        if (a > 0) info.buffer->clear(info.startSample, a);
        if (b < info.numSamples) info.buffer->clear(info.startSample + b, info.numSamples - b);
        const int channels = std::min(m_channelCount, info.buffer->getNumChannels());
        const int startIndex = static_cast<int>((position + a) % ringSize);
        const int count = b - a;
        const int firstPart = std::min(count, ringSize - startIndex);
        for (int c = 0; c < channels; ++c) {
            info.buffer->copyFrom(c, info.startSample + a, m_buffer, c, startIndex, firstPart);
            if (count > firstPart) info.buffer->copyFrom(c, info.startSample + a + firstPart, m_buffer, c, 0, count - firstPart);
        }
    }
    m_playPosition = position + info.numSamples;
}

bool BufferingAudioSource::waitForNextAudioBlockReady(const AudioSourceChannelInfo& info, int timeoutMs) {
    if (m_source == nullptr || m_source->getTotalLength() <= 0) return false;
    const int64_t position = m_playPosition.load();
    if (position + info.numSamples < 0) return true;
    if (!isLooping() && position > getTotalLength()) return true;
    const auto start = std::chrono::steady_clock::now();
    for (;;) {
        const int64_t elapsed =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
        if (elapsed > timeoutMs) return false;
        {
            ScopedLock lock(m_lock);
            const int64_t p = m_playPosition.load();
            if (m_validStart.load() <= p && p + info.numSamples <= m_validEnd.load()) return true;
        }
        if (!m_dataReady.wait(static_cast<int>(timeoutMs - elapsed))) return false;
    }
}

void BufferingAudioSource::setNextReadPosition(int64_t newPosition) {
    {
        ScopedLock lock(m_lock);
        m_playPosition = newPosition;
    }
    m_thread.moveToFrontOfQueue(this);
}

int64_t BufferingAudioSource::getNextReadPosition() const {
    const int64_t position = m_playPosition.load();
    const int64_t length = m_source->getTotalLength();
    return (m_source->isLooping() && position > 0 && length > 0) ? position % length : position;
}

int BufferingAudioSource::useTimeSlice() {
    return readNextBufferChunk() ? 1 : 100;
}

bool BufferingAudioSource::readNextBufferChunk() {
    int64_t newStart = 0;
    int64_t newEnd = 0;
    int64_t sectionStart = 0;
    int64_t sectionEnd = 0;
    int ringSize = 0;
    {
        ScopedLock lock(m_lock);
        ringSize = m_buffer.getNumSamples();
        if (!m_prepared || ringSize == 0) return false;
        if (m_lastLooping != m_source->isLooping()) {
            m_lastLooping = m_source->isLooping();
            m_validStart = 0;
            m_validEnd = 0;
        }
        newStart = std::max<int64_t>(0, m_playPosition.load());
        newEnd = newStart + ringSize - 4;
        constexpr int kMaxChunk = 2048;
        const int64_t validStart = m_validStart.load();
        const int64_t validEnd = m_validEnd.load();
        if (newStart < validStart || newStart >= validEnd) {
            newEnd = std::min(newEnd, newStart + kMaxChunk);
            sectionStart = newStart;
            sectionEnd = newEnd;
            m_validStart = 0;
            m_validEnd = 0;
        } else if (std::llabs(newStart - validStart) > 512 || std::llabs(newEnd - validEnd) > 512) {
            newEnd = std::min(newEnd, validEnd + kMaxChunk);
            sectionStart = validEnd;
            sectionEnd = newEnd;
            m_validStart = newStart;
            m_validEnd = std::min(validEnd, newEnd);
        }
    }
    if (sectionStart == sectionEnd) return false;

    const int indexStart = static_cast<int>(sectionStart % ringSize);
    const int indexEnd = static_cast<int>(sectionEnd % ringSize);
    if (indexStart < indexEnd) {
        readBufferSection(sectionStart, static_cast<int>(sectionEnd - sectionStart), indexStart);
    } else {
        const int initialSize = ringSize - indexStart;
        readBufferSection(sectionStart, initialSize, indexStart);
        readBufferSection(sectionStart + initialSize, static_cast<int>(sectionEnd - sectionStart) - initialSize, 0);
    }
    {
        ScopedLock lock(m_lock);
        m_validStart = newStart;
        m_validEnd = newEnd;
    }
    m_dataReady.signal();
    return true;
}

void BufferingAudioSource::readBufferSection(int64_t start, int length, int bufferOffset) {
    if (length <= 0) return;
    if (m_source->getNextReadPosition() != start) m_source->setNextReadPosition(start);
    AudioSourceChannelInfo info(&m_buffer, bufferOffset, length);
    m_source->getNextAudioBlock(info);
}

}  // namespace Orrin::Audio
