#include "audio/ResamplingAudioSource.h"

#include <algorithm>
#include <cmath>

namespace Orrin::Audio {

ResamplingAudioSource::ResamplingAudioSource(AudioSource* input, bool deleteInputWhenDeleted, int numChannels)
    : m_ownsInput(deleteInputWhenDeleted), m_input(input), m_numChannels(std::max(1, numChannels)) {
    m_filterStates.resize(static_cast<size_t>(m_numChannels));
}

ResamplingAudioSource::~ResamplingAudioSource() {
    if (m_ownsInput) delete m_input;
}

void ResamplingAudioSource::setResamplingRatio(double samplesInPerOutputSample) {
    if (samplesInPerOutputSample <= 0) return;
    GenericScopedLock<SpinLock> lock(m_ratioSpinLock);
    m_ratio = samplesInPerOutputSample;
}

double ResamplingAudioSource::getResamplingRatio() const {
    GenericScopedLock<SpinLock> lock(m_ratioSpinLock);
    return m_ratio;
}

void ResamplingAudioSource::prepareToPlay(int samplesPerBlockExpected, double sampleRate) {
    const double r = getResamplingRatio();
    m_input->prepareToPlay(static_cast<int>(samplesPerBlockExpected * r), sampleRate * r);
    ScopedLock lock(m_lock);
    m_buffer.setSize(m_numChannels, static_cast<int>(samplesPerBlockExpected * r) + 32);
    m_filterStates.assign(static_cast<size_t>(m_numChannels), FilterState());
    createLowPass(r);
    m_filterRatio = r;
    flushBuffers();
}

void ResamplingAudioSource::releaseResources() {
    m_input->releaseResources();
    ScopedLock lock(m_lock);
    m_buffer.setSize(m_numChannels, 0);
}

void ResamplingAudioSource::flushBuffers() {
    ScopedLock lock(m_lock);
    m_buffer.clear();
    m_readIndex = 0;
    m_available = 0;
    m_fraction = 0;
    m_filterStates.assign(static_cast<size_t>(m_numChannels), FilterState());
}

void ResamplingAudioSource::createLowPass(double ratio) {
    const double proportionalRate = ratio > 1.0 ? 0.5 / ratio : 0.5 * ratio;
    const double n = 1.0 / std::tan(M_PI * std::max(0.001, proportionalRate));
    const double nSquared = n * n;
    const double c1 = 1.0 / (1.0 + std::sqrt(2.0) * n + nSquared);
    m_coefficients[0] = c1;
    m_coefficients[1] = c1 * 2.0;
    m_coefficients[2] = c1;
    m_coefficients[3] = 1.0;
    m_coefficients[4] = c1 * 2.0 * (1.0 - nSquared);
    m_coefficients[5] = c1 * (1.0 - std::sqrt(2.0) * n + nSquared);
}

void ResamplingAudioSource::applyFilter(float* samples, int num, FilterState& fs) const {
    const double* c = m_coefficients;
    for (int i = 0; i < num; ++i) {
        const double in = samples[i];
        const double out = c[0] * in + c[1] * fs.x1 + c[2] * fs.x2 - c[4] * fs.y1 - c[5] * fs.y2;
        fs.x2 = fs.x1;
        fs.x1 = in;
        fs.y2 = fs.y1;
        fs.y1 = out;
        samples[i] = static_cast<float>(out);
    }
}

void ResamplingAudioSource::getNextAudioBlock(const AudioSourceChannelInfo& info) {
    ScopedLock lock(m_lock);
    const double r = getResamplingRatio();
    if (r != m_filterRatio) {
        createLowPass(r);
        m_filterRatio = r;
    }
    const int needed = static_cast<int>(info.numSamples * r) + 3;
    int ringSize = m_buffer.getNumSamples();
    if (ringSize < needed + 8) {
        // Grow, laying the buffered samples out from the start so that none wrap wrongly.
        const int newSize = needed + 32;
        AudioBuffer<float> grown(m_numChannels, newSize);
        grown.clear();
        for (int c = 0; c < m_numChannels; ++c) {
            for (int i = 0; i < m_available; ++i) {
                grown.getWritePointer(c)[i] = m_buffer.getReadPointer(c)[(m_readIndex + i) % std::max(1, ringSize)];
            }
        }
        m_buffer = grown;
        m_readIndex = 0;
        ringSize = newSize;
    }
    m_readIndex %= ringSize;
    int endOfBuffer = m_readIndex + m_available;
    const int channels = std::min(m_numChannels, info.buffer->getNumChannels());
    while (m_available < needed) {
        endOfBuffer %= ringSize;
        const int numToDo = std::min(needed - m_available, ringSize - endOfBuffer);
        AudioSourceChannelInfo readInfo(&m_buffer, endOfBuffer, numToDo);
        m_input->getNextAudioBlock(readInfo);
        if (r > 1.0001) {
            for (int c = 0; c < channels; ++c) {
                applyFilter(m_buffer.getWritePointer(c, endOfBuffer), numToDo, m_filterStates[static_cast<size_t>(c)]);
            }
        }
        m_available += numToDo;
        endOfBuffer += numToDo;
    }

    std::vector<float*> destPointers(static_cast<size_t>(channels));
    std::vector<const float*> srcPointers(static_cast<size_t>(channels));
    for (int c = 0; c < channels; ++c) {
        destPointers[static_cast<size_t>(c)] = info.buffer->getWritePointer(c, info.startSample);
        srcPointers[static_cast<size_t>(c)] = m_buffer.getReadPointer(c);
    }
    int nextIndex = (m_readIndex + 1) % ringSize;
    for (int m = 0; m < info.numSamples; ++m) {
        const float alpha = static_cast<float>(m_fraction);
        for (int c = 0; c < channels; ++c) {
            const float* src = srcPointers[static_cast<size_t>(c)];
            destPointers[static_cast<size_t>(c)][m] = src[m_readIndex] + alpha * (src[nextIndex] - src[m_readIndex]);
        }
        m_fraction += r;
        while (m_fraction >= 1.0) {
            if (++m_readIndex >= ringSize) m_readIndex = 0;
            if (++nextIndex >= ringSize) nextIndex = 0;
            m_fraction -= 1.0;
            --m_available;
        }
    }

    if (r < 0.9999) {
        for (int c = 0; c < channels; ++c) {
            applyFilter(info.buffer->getWritePointer(c, info.startSample), info.numSamples, m_filterStates[static_cast<size_t>(c)]);
        }
    } else if (r <= 1.0001 && info.numSamples > 0) {
        // Prime the filter with the last samples so that switching it on later causes no jump.
        for (int c = 0; c < channels; ++c) {
            FilterState& fs = m_filterStates[static_cast<size_t>(c)];
            const float* out = info.buffer->getReadPointer(c, info.startSample);
            if (info.numSamples > 1) {
                fs.x2 = fs.y2 = out[info.numSamples - 2];
            } else {
                fs.x2 = fs.x1;
                fs.y2 = fs.y1;
            }
            fs.x1 = fs.y1 = out[info.numSamples - 1];
        }
    }
}

}  // namespace Orrin::Audio
