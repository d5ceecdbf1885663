#include "audio/SonicAudioSource.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "audio/SonicChannels.h"

namespace Orrin::Audio {

SonicAudioSource::SonicAudioSource(AudioSource* input, bool deleteInputWhenDeleted, int numChannels)
    : m_ownsInput(deleteInputWhenDeleted), m_input(input), m_numChannels(std::clamp(numChannels, 1, 2)) {}

SonicAudioSource::~SonicAudioSource() {
    if (m_stream != nullptr) sonicDestroyStream(m_stream);
    if (m_ownsInput) delete m_input;
}

void SonicAudioSource::applySettings() {
    if (m_stream == nullptr) return;
    const float pitch = m_pitch > 0 ? m_pitch : 1.0f;
    sonicSetSpeed(m_stream, m_speed / pitch);
    sonicSetPitch(m_stream, 1.0f);
}

void SonicAudioSource::setSpeed(float speed) {
    ScopedLock lock(m_lock);
    if (!m_prepared || speed != m_speed) {
        m_speed = speed;
        if (m_prepared) applySettings();
    }
}

void SonicAudioSource::setPitch(float pitch) {
    ScopedLock lock(m_lock);
    if (!m_prepared || pitch != m_pitch) {
        m_pitch = pitch;
        if (m_prepared) applySettings();
    }
}

float SonicAudioSource::getSpeed() const {
    ScopedLock lock(m_lock);
    return m_speed;
}

float SonicAudioSource::getPitch() const {
    ScopedLock lock(m_lock);
    return m_pitch;
}

void SonicAudioSource::flushBuffers() {
    ScopedLock lock(m_lock);
    m_pending[0].clear();
    m_pending[1].clear();
    m_fraction = 0;
    if (m_stream == nullptr) return;
    sonicFlushStream(m_stream);
    std::vector<float> discard(static_cast<size_t>(kInputBlock) * 2);
    while (sonicSamplesAvailable(m_stream) > 0) {
        if (sonicReadChannelsFromStream(m_stream, discard.data(), discard.data() + kInputBlock, kInputBlock) <= 0) break;
    }
}

void SonicAudioSource::prepareToPlay(int samplesPerBlockExpected, double sampleRate) {
    m_input->prepareToPlay(samplesPerBlockExpected, sampleRate);
    ScopedLock lock(m_lock);
    m_buffer.setSize(m_numChannels, kInputBlock);
    const int rate = static_cast<int>(sampleRate);
    if (m_stream != nullptr) {
        if (sonicGetSampleRate(m_stream) != rate) sonicSetSampleRate(m_stream, rate);
    } else {
        m_stream = sonicCreateStream(rate, m_numChannels);
    }
    applySettings();
    m_pending[0].clear();
    m_pending[1].clear();
    m_fraction = 0;
    m_prepared = true;
}

void SonicAudioSource::releaseResources() {
    m_input->releaseResources();
    ScopedLock lock(m_lock);
    if (m_stream != nullptr) sonicDestroyStream(m_stream);
    m_stream = nullptr;
    m_prepared = false;
}

int SonicAudioSource::readFromStream(float* left, float* right, int n) {
    // Each input block yields about 1,024 / speed samples; the bound only guards against a stream
    // that stops producing.
    const int maxBlocks = 64 + n / 16;
    for (int i = 0; i < maxBlocks && sonicSamplesAvailable(m_stream) < n; ++i) {
        AudioSourceChannelInfo input(&m_buffer, 0, kInputBlock);
        m_input->getNextAudioBlock(input);
        const float* l = m_buffer.getReadPointer(0);
        const float* r = m_numChannels > 1 ? m_buffer.getReadPointer(1) : nullptr;
        if (m_numChannels == 1) {
            sonicWriteFloatToStream(m_stream, const_cast<float*>(l), kInputBlock);
        } else {
            sonicWriteChannelsToStream(m_stream, l, r, kInputBlock);
        }
    }
    const int got = m_numChannels == 1 ? sonicReadFloatFromStream(m_stream, left, n) : sonicReadChannelsFromStream(m_stream, left, right, n);
    if (m_numChannels == 1 && right != nullptr && got > 0) std::copy(left, left + got, right);
    return std::max(0, got);
}

void SonicAudioSource::getNextAudioBlock(const AudioSourceChannelInfo& info) {
    ScopedLock lock(m_lock);
    const int n = info.numSamples;
    if (n <= 0) return;
    if (m_stream == nullptr) {
        info.clearActiveBufferRegion();
        return;
    }
    float* left = info.buffer->getWritePointer(0, info.startSample);
    float* right = info.buffer->getNumChannels() > 1 ? info.buffer->getWritePointer(1, info.startSample) : nullptr;
    const double ratio = m_pitch > 0 ? m_pitch : 1.0;
    if (ratio == 1.0 && m_pending[0].empty()) {
        const int got = readFromStream(left, right, n);
        if (got < n) info.buffer->clear(info.startSample + got, n - got);
        return;
    }
    // The pitch stage: output sample i interpolates the stream at m_fraction + i × ratio.
    const size_t needed = static_cast<size_t>(std::ceil(m_fraction + n * ratio)) + 1;
    for (int tries = 0; tries < 8 && m_pending[0].size() < needed; ++tries) {
        const int want = static_cast<int>(needed - m_pending[0].size());
        for (auto& s : m_scratch) s.resize(static_cast<size_t>(want));
        const int got = readFromStream(m_scratch[0].data(), m_scratch[1].data(), want);
        if (got <= 0) break;
        for (int c = 0; c < 2; ++c) m_pending[c].insert(m_pending[c].end(), m_scratch[c].begin(), m_scratch[c].begin() + got);
    }
    if (m_pending[0].size() < needed) {
        for (auto& p : m_pending) p.resize(needed, 0.0f);  // a stream that ran dry: silence
    }
    for (int i = 0; i < n; ++i) {
        const double position = m_fraction + i * ratio;
        const size_t index = static_cast<size_t>(position);
        const float alpha = static_cast<float>(position - static_cast<double>(index));
        left[i] = m_pending[0][index] + alpha * (m_pending[0][index + 1] - m_pending[0][index]);
        if (right != nullptr) right[i] = m_pending[1][index] + alpha * (m_pending[1][index + 1] - m_pending[1][index]);
    }
    const double end = m_fraction + n * ratio;
    const size_t consumed = std::min(static_cast<size_t>(end), m_pending[0].size());
    m_fraction = end - static_cast<double>(static_cast<size_t>(end));
    for (auto& p : m_pending) p.erase(p.begin(), p.begin() + static_cast<std::ptrdiff_t>(consumed));
}

}  // namespace Orrin::Audio
