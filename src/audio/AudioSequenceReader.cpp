#include "audio/AudioSequenceReader.h"

#include <cstring>

#include "audio/AudioFFmpegReader.h"

namespace Orrin::Audio {

AudioSequenceReader::AudioSequenceReader(AudioSequenceData& sequence) {
    if (!sequence.isValid()) return;
    for (const AudioSequenceData::AudioData& item : sequence.items) {
        if (item.duration > 0) {
            m_starts[static_cast<int64_t>(m_totalDuration * static_cast<double>(sequence.sampleRate))] = item.path;
            m_totalDuration += item.duration;
        }
    }
    sampleRate = static_cast<double>(sequence.sampleRate);
    lengthInSamples = static_cast<int64_t>(sampleRate * m_totalDuration);
    numChannels = static_cast<unsigned>(sequence.numChannels);
    usesFloatingPointData = true;
}

AudioSequenceReader::~AudioSequenceReader() = default;

bool AudioSequenceReader::readSamples(int** destChannels, int numDestChannels, int startOffsetInDest,
                                      int64_t startSampleInFile, int numSamples) {
    if (!m_starts.empty()) {
        auto it = m_starts.upper_bound(startSampleInFile);
        int64_t positionInFile = startSampleInFile;
        if (it == m_starts.begin()) {
            // Before every key: the first file, at the position itself.
        } else {
            --it;
            positionInFile = startSampleInFile - it->first;
        }
        if (it->second != m_currentPath || !m_current) {
            m_current.reset();
            m_currentPath = it->second;
            if (AudioFFmpegReader::FileExist(m_currentPath)) {
                auto reader = std::make_unique<AudioFFmpegReader>(m_currentPath);
                if (reader->valid()) m_current = std::move(reader);
            }
        }
        if (m_current) return m_current->readSamples(destChannels, numDestChannels, startOffsetInDest, positionInFile, numSamples);
    }
    for (int c = 0; c < numDestChannels; ++c) {
        if (destChannels[c] != nullptr) std::memset(destChannels[c] + startOffsetInDest, 0, sizeof(int) * static_cast<size_t>(std::max(0, numSamples)));
    }
    return false;
}

}  // namespace Orrin::Audio
