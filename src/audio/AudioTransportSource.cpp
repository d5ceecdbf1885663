#include "audio/AudioTransportSource.h"

#include <algorithm>

#include "audio/BufferingAudioSource.h"
#include "audio/ResamplingAudioSource.h"
#include "audio/SonicAudioSource.h"

namespace Orrin::Audio {

AudioTransportSource::AudioTransportSource() = default;

AudioTransportSource::~AudioTransportSource() {
    setSource(nullptr);
}

void AudioTransportSource::setSource(PositionableAudioSource* newSource, int readAheadSize, TimeSliceThread* readAheadThread,
                                     double sourceSampleRateToCorrectFor, int maxNumChannels) {
    if (m_source == newSource) {
        if (m_source == nullptr) return;
        setSource(nullptr, 0, nullptr, 0, 2);
    }
    m_readAheadSize = readAheadSize;
    m_fileRate = sourceSampleRateToCorrectFor;

    ResamplingAudioSource* newResampler = nullptr;
    BufferingAudioSource* newBuffering = nullptr;
    SonicAudioSource* newSpeedStage = nullptr;
    PositionableAudioSource* newPositionSource = nullptr;
    AudioSource* newHead = nullptr;
    ResamplingAudioSource* oldResampler = m_resampler;
    BufferingAudioSource* oldBuffering = m_readAhead;
    SonicAudioSource* oldSpeedStage = m_speedStage;
    AudioSource* oldHead = m_head;

    if (newSource != nullptr) {
        newPositionSource = newSource;
        if (readAheadSize > 0 && readAheadThread != nullptr) {
            newBuffering = new BufferingAudioSource(newSource, *readAheadThread, false, readAheadSize, maxNumChannels, true);
            newPositionSource = newBuffering;
        }
        newPositionSource->setNextReadPosition(0);
        AudioSource* below = newPositionSource;
        if (sourceSampleRateToCorrectFor > 0) {
            newResampler = new ResamplingAudioSource(newPositionSource, false, maxNumChannels);
            below = newResampler;
        }
        newSpeedStage = new SonicAudioSource(below, false, maxNumChannels);
        newSpeedStage->setSpeed(m_speed.load());
        newSpeedStage->setPitch(m_pitch.load());
        newHead = newSpeedStage;
        if (m_prepared) {
            if (newResampler != nullptr && m_fileRate > 0 && m_sampleRate > 0) {
                newResampler->setResamplingRatio(m_fileRate / m_sampleRate);
            }
            newHead->prepareToPlay(m_blockSize, m_sampleRate);
        }
    }
    {
        ScopedLock lock(m_lock);
        m_source = newSource;
        m_resampler = newResampler;
        m_readAhead = newBuffering;
        m_positionSource = newPositionSource;
        m_speedStage = newSpeedStage;
        m_head = newHead;
        m_inputEnded = false;
        m_playing = false;
        m_playedPosition = 0;
    }
    if (oldHead != nullptr) oldHead->releaseResources();
    delete oldSpeedStage;
    delete oldResampler;
    delete oldBuffering;
}

void AudioTransportSource::prepareToPlay(int samplesPerBlockExpected, double sampleRate) {
    ScopedLock lock(m_lock);
    m_sampleRate = sampleRate;
    m_blockSize = samplesPerBlockExpected;
    if (m_resampler != nullptr && m_fileRate > 0 && sampleRate > 0) m_resampler->setResamplingRatio(m_fileRate / sampleRate);
    if (m_head != nullptr) m_head->prepareToPlay(samplesPerBlockExpected, sampleRate);
    m_inputEnded = false;
    m_prepared = true;
}

void AudioTransportSource::releaseResources() {
    ScopedLock lock(m_lock);
    if (m_head != nullptr) m_head->releaseResources();
    m_prepared = false;
}

void AudioTransportSource::start() {
    if (m_playing.load()) return;
    ScopedLock lock(m_lock);
    if (m_head == nullptr) return;
    m_playing = true;
    m_stopped = false;
    m_inputEnded = false;
}

void AudioTransportSource::stop() {
    m_stopped = true;
    m_playing = false;
}

void AudioTransportSource::setPosition(double seconds) {
    if (m_sampleRate > 0) setNextReadPosition(static_cast<int64_t>(seconds * m_speed.load() * m_sampleRate));
}

double AudioTransportSource::getCurrentPosition() const {
    if (m_sampleRate <= 0) return 0;
    return static_cast<double>(getNextReadPosition()) / m_sampleRate / m_speed.load();
}

double AudioTransportSource::getLengthInSeconds() const {
    if (m_sampleRate <= 0) return 0;
    return static_cast<double>(getTotalLength()) / m_sampleRate / m_speed.load();
}

void AudioTransportSource::setNextReadPosition(int64_t newPosition) {
    ScopedLock lock(m_lock);
    if (m_positionSource == nullptr) return;
    if (m_sampleRate > 0 && m_fileRate > 0) {
        newPosition = static_cast<int64_t>(static_cast<double>(newPosition) * m_fileRate / m_sampleRate);
    }
    m_positionSource->setNextReadPosition(newPosition);
    m_playedPosition = static_cast<double>(m_positionSource->getNextReadPosition());
    if (m_resampler != nullptr) m_resampler->flushBuffers();
    if (m_speedStage != nullptr) m_speedStage->flushBuffers();
    m_inputEnded = false;
}

double AudioTransportSource::inputSamplesPerOutputSample() const {
    return (m_sampleRate > 0 && m_fileRate > 0) ? m_fileRate / m_sampleRate : 1.0;
}

int64_t AudioTransportSource::getNextReadPosition() const {
    ScopedLock lock(m_lock);
    if (m_positionSource == nullptr) return 0;
    const double ratio = (m_sampleRate > 0 && m_fileRate > 0) ? m_sampleRate / m_fileRate : 1.0;
    return static_cast<int64_t>(static_cast<double>(m_positionSource->getNextReadPosition()) * ratio);
}

int64_t AudioTransportSource::getTotalLength() const {
    ScopedLock lock(m_lock);
    if (m_positionSource == nullptr) return 0;
    const double ratio = (m_sampleRate > 0 && m_fileRate > 0) ? m_sampleRate / m_fileRate : 1.0;
    return static_cast<int64_t>(static_cast<double>(m_positionSource->getTotalLength()) * ratio);
}

bool AudioTransportSource::isLooping() const {
    ScopedLock lock(m_lock);
    return m_positionSource != nullptr && m_positionSource->isLooping();
}

void AudioTransportSource::setSpeed(float speed) {
    ScopedLock lock(m_lock);
    if (m_speedStage == nullptr) return;
    m_speed = speed;
    m_speedStage->setSpeed(speed);
}

void AudioTransportSource::setPitch(float pitch) {
    ScopedLock lock(m_lock);
    if (m_speedStage == nullptr) return;
    m_pitch = pitch;
    m_speedStage->setPitch(pitch);
}

void AudioTransportSource::getNextAudioBlock(const AudioSourceChannelInfo& info) {
    ScopedLock lock(m_lock);
    const int keep = m_silenceAfter.exchange(-1);
    if (m_head == nullptr || m_stopped.load()) {
        info.clearActiveBufferRegion();
        m_stopped = true;
    } else {
        m_head->getNextAudioBlock(info);
        if (!m_playing.load()) {
            // The source was replaced while playing: ramp out what came.
            const int ramp = std::min(256, info.numSamples);
            info.buffer->applyGainRamp(info.startSample, ramp, 1.0f, 0.0f);
            if (info.numSamples > ramp) info.buffer->clear(info.startSample + ramp, info.numSamples - ramp);
        }
        // The input has ended when what was played, not what was read, passes its end: the speed
        // stage reads up to a block ahead, and the input's last samples are still in it when the
        // read position passes the end.
        m_playedPosition += static_cast<double>(info.numSamples) * m_speed.load() * inputSamplesPerOutputSample();
        if (m_playedPosition > static_cast<double>(m_positionSource->getTotalLength() + 1) && !m_positionSource->isLooping()) {
            m_playing = false;
            m_inputEnded = true;
        }
        m_stopped = !m_playing.load();
        if (keep >= 0 && keep < info.numSamples) info.buffer->clear(info.startSample + keep, info.numSamples - keep);
    }
    const float gain = m_gain.load();
    for (int c = 0; c < info.buffer->getNumChannels(); ++c) {
        info.buffer->applyGainRamp(c, info.startSample, info.numSamples, m_previousGain, gain);
    }
    m_previousGain = gain;
}

}  // namespace Orrin::Audio
