#include "audio/AudioReaderSource.h"

namespace Orrin::Audio {

AudioReaderSource::AudioReaderSource(AudioReader* reader, bool deleteReaderWhenThisIsDeleted)
    : m_reader(reader), m_ownsReader(deleteReaderWhenThisIsDeleted) {}

AudioReaderSource::~AudioReaderSource() {
    if (m_ownsReader) delete m_reader;
}

int64_t AudioReaderSource::getNextReadPosition() const {
    const int64_t position = m_readPosition.load();
    const int64_t length = m_reader->lengthInSamples;
    if (m_looping && length > 0) return position % length;
    return position;
}

void AudioReaderSource::getNextAudioBlock(const AudioSourceChannelInfo& info) {
    const int n = info.numSamples;
    if (n <= 0) return;
    const int64_t start = m_readPosition.load();
    if (!m_looping) {
        m_reader->read(info.buffer, info.startSample, n, start, true, true);
        m_readPosition = start + n;
        return;
    }
    const int64_t length = m_reader->lengthInSamples;
    if (length <= 0) {
        // Nothing to loop over.
        info.clearActiveBufferRegion();
        return;
    }
    const int64_t s = start % length;
    const int64_t e = (start + n) % length;
    if (e > s) {
        m_reader->read(info.buffer, info.startSample, static_cast<int>(e - s), s, true, true);
    } else {
        const int endSamps = static_cast<int>(length - s);
        m_reader->read(info.buffer, info.startSample, endSamps, s, true, true);
        m_reader->read(info.buffer, info.startSample + endSamps, static_cast<int>(e), 0, true, true);
    }
    m_readPosition = e;
}

}  // namespace Orrin::Audio
