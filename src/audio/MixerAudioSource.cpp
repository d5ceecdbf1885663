#include "audio/MixerAudioSource.h"

#include <algorithm>

#include "audio/FloatVectorOperations.h"

namespace Orrin::Audio {

MixerAudioSource::~MixerAudioSource() {
    removeAllInputs();
}

void MixerAudioSource::addInputSource(AudioSource* input, bool) {
    if (input == nullptr) return;
    double rate = 0;
    int blockSize = 0;
    {
        ScopedLock lock(m_lock);
        rate = m_currentSampleRate;
        blockSize = m_bufferSizeExpected;
    }
    if (rate > 0) input->prepareToPlay(blockSize, rate);
    ScopedLock lock(m_lock);
    m_inputs.push_back(input);
}

void MixerAudioSource::removeInputSource(AudioSource* input) {
    if (input == nullptr) return;
    bool wasInput = false;
    {
        ScopedLock lock(m_lock);
        auto it = std::find(m_inputs.begin(), m_inputs.end(), input);
        if (it != m_inputs.end()) {
            m_inputs.erase(it);
            wasInput = true;
        }
    }
    input->releaseResources();
    if (wasInput) delete input;
}

void MixerAudioSource::removeAllInputs() {
    std::vector<AudioSource*> removed;
    {
        ScopedLock lock(m_lock);
        removed.swap(m_inputs);
    }
    for (auto it = removed.rbegin(); it != removed.rend(); ++it) {
        (*it)->releaseResources();
        delete *it;
    }
}

bool MixerAudioSource::containsTrack(const std::string& name) const {
    return std::find(m_trackNames.begin(), m_trackNames.end(), name) != m_trackNames.end();
}

void MixerAudioSource::prepareToPlay(int samplesPerBlockExpected, double sampleRate) {
    ScopedLock lock(m_lock);  // the scratch buffer is in use while a block renders
    m_tempBuffer.setSize(2, samplesPerBlockExpected);
    m_currentSampleRate = sampleRate;
    m_bufferSizeExpected = samplesPerBlockExpected;
    for (AudioSource* input : m_inputs) input->prepareToPlay(samplesPerBlockExpected, sampleRate);
}

void MixerAudioSource::releaseResources() {
    ScopedLock lock(m_lock);
    for (AudioSource* input : m_inputs) input->releaseResources();
    m_tempBuffer.setSize(2, 0);
    m_currentSampleRate = 0;
    m_bufferSizeExpected = 0;
}

void MixerAudioSource::getNextAudioBlock(const AudioSourceChannelInfo& info) {
    ScopedLock lock(m_lock);
    if (m_inputs.empty()) {
        info.clearActiveBufferRegion();
        return;
    }
    m_inputs[0]->getNextAudioBlock(info);
    if (m_inputs.size() > 1) {
        m_tempBuffer.setSize(std::max(1, info.buffer->getNumChannels()), info.buffer->getNumSamples(), false, false, true);
        AudioSourceChannelInfo scratch(&m_tempBuffer, 0, info.numSamples);
        for (size_t i = 1; i < m_inputs.size(); ++i) {
            m_inputs[i]->getNextAudioBlock(scratch);
            for (int c = 0; c < info.buffer->getNumChannels(); ++c) {
                info.buffer->addFrom(c, info.startSample, m_tempBuffer, c, 0, info.numSamples);
            }
        }
    }
    // The mix is the sound delivered: loud inputs summed (or gains above 1) never leave full scale.
    for (int c = 0; c < info.buffer->getNumChannels(); ++c) {
        FloatVectorOperations::clip(info.buffer->getWritePointer(c, info.startSample), -1.0f, 1.0f, info.numSamples);
    }
}

}  // namespace Orrin::Audio
