#include "api/KyAudioPlayer.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "api/KyCommon.h"
#include "audio/AudioBuffer.h"
#include "audio/AudioTrackManager.h"
#include "platform/AudioSink.h"

using Orrin::Core::AudioSink;

// Pulls the track manager's planar blocks through its own buffer (made once, at set-up).
class KyAudioPlayer::TrackManagerMixer : public KyAudioPlayer::Mixer {
public:
    explicit TrackManagerMixer(Orrin::Audio::AudioTrackManager* manager)
        : m_manager(manager), m_block(Orrin::Audio::AudioTrackManager::kNumChannels, KyAudioPlayer::kMaxFrames) {}
    void prepareToPlay(int samplesPerBlock, double sampleRate) override { m_manager->prepareToPlay(samplesPerBlock, sampleRate); }
    void start() override { m_manager->start(); }
    void stop() override { m_manager->stop(); }
    int getChannelCount() const override { return m_manager->getChannelCount(); }
    void getNextAudioBlock(float* const* channels, int numChannels, int numSamples) override {
        numSamples = std::min<int>(numSamples, KyAudioPlayer::kMaxFrames);
        m_manager->getNextAudioBlock(Orrin::Audio::AudioSourceChannelInfo(&m_block, 0, numSamples));
        for (int c = 0; c < numChannels; ++c) {
            if (c < m_block.getNumChannels()) {
                std::memcpy(channels[c], m_block.getReadPointer(c), sizeof(float) * size_t(numSamples));
            } else {
                std::memset(channels[c], 0, sizeof(float) * size_t(numSamples));
            }
        }
    }

private:
    Orrin::Audio::AudioTrackManager* m_manager;
    Orrin::Audio::AudioBuffer<float> m_block;
};

KyAudioPlayer::KyAudioPlayer(Orrin::Audio::AudioTrackManager* mixer, std::unique_ptr<AudioSink> sink)
    : m_ownedMixer(mixer ? std::make_unique<TrackManagerMixer>(mixer) : nullptr),
      m_mixer(m_ownedMixer.get()),
      m_sink(std::move(sink)) {
    setUp();
}

KyAudioPlayer::KyAudioPlayer(Mixer* mixer, std::unique_ptr<AudioSink> sink) : m_mixer(mixer), m_sink(std::move(sink)) {
    setUp();
}

KyAudioPlayer::KyAudioPlayer(Mixer* mixer) : KyAudioPlayer(mixer, nullptr) {}

void KyAudioPlayer::setUp() {
    if (!m_mixer) {
        KyCommon::printLog("AudioUnitInitialize result -1", 5);
        return;
    }
    m_mixer->prepareToPlay(kBlockSize, kSampleRate);
    const int channels = std::max(2, m_mixer->getChannelCount());
    m_planar.assign(size_t(channels) * kMaxFrames, 0.0f);
    for (int c = 0; c < channels; ++c) {
        m_channelPointers.push_back(m_planar.data() + size_t(c) * kMaxFrames);
    }
    if (!m_sink) {
        m_sink = Orrin::Core::createDefaultAudioSink();
    }
    if (!m_sink->open()) {
        KyCommon::printLog("AudioUnitInitialize result -1", 5);
        return;
    }
    m_valid = true;
    KyCommon::printLog(std::string("AudioUnitInitialize success (") + m_sink->kind() + " output)", 3);
}

KyAudioPlayer::~KyAudioPlayer() {
    // The render thread uses the buffers and the mixer: it ends first.
    if (m_sink) {
        m_sink->close();
    }
}

bool KyAudioPlayer::start() {
    if (!m_valid) {
        return false;
    }
    m_mixer->start();
    if (m_interleavedBuffer.empty()) {
        m_interleavedBuffer.assign(size_t(AudioSink::kChannels) * kMaxFrames, 0.0f);
        m_delegateCopy.assign(m_interleavedBuffer.size(), 0.0f);
    }
    return m_sink->start([this](float* out, uint32_t frames, uint32_t channels) { render(out, frames, channels); });
}

bool KyAudioPlayer::pause() {
    if (!m_valid) {
        return false;
    }
    // The sink stops pulling first: a block pulled from a stopped mixer would put a gap in the sound.
    const bool stopped = m_sink->stop();
    m_mixer->stop();
    return stopped;
}

bool KyAudioPlayer::stop() {
    if (!m_valid) {
        return false;
    }
    const bool stopped = m_sink->stop();
    m_mixer->stop();
    return stopped;
}

void KyAudioPlayer::setDelegate(std::weak_ptr<KyAudioPlayerDelegate> delegate) {
    std::lock_guard<std::mutex> lock(m_delegateMutex);
    m_delegate = std::move(delegate);
}

std::weak_ptr<KyAudioPlayerDelegate> KyAudioPlayer::delegate() const {
    std::lock_guard<std::mutex> lock(m_delegateMutex);
    return m_delegate;
}

void KyAudioPlayer::render(float* out, uint32_t frames, uint32_t channels) {
    frames = std::min(frames, kMaxFrames);
    const int mixerChannels = static_cast<int>(m_channelPointers.size());
    m_mixer->getNextAudioBlock(m_channelPointers.data(), mixerChannels, static_cast<int>(frames));
    // Only two channels are interleaved: that is what the mixer produces.
    const uint32_t count = frames * channels;
    Orrin::Core::InterleaveFloatChannel2(m_channelPointers[0], m_channelPointers[1], m_interleavedBuffer.data(), count);
    std::memcpy(out, m_interleavedBuffer.data(), count * sizeof(float));
    if (std::shared_ptr<KyAudioPlayerDelegate> delegate = this->delegate().lock()) {
        std::memcpy(m_delegateCopy.data(), m_interleavedBuffer.data(), count * sizeof(float));
        delegate->playCallback(m_delegateCopy.data(), frames, channels);
    }
}
