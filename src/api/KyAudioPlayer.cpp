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
        : mManager(manager), mBlock(Orrin::Audio::AudioTrackManager::kNumChannels, KyAudioPlayer::kMaxFrames) {}
    void prepareToPlay(int samplesPerBlock, double sampleRate) override {
        mManager->prepareToPlay(samplesPerBlock, sampleRate);
    }
    void start() override { mManager->start(); }
    // The player stops its output before the mixer: no block is pulled to carry a ramp-out.
    void stop() override { mManager->stop(false); }
    int getChannelCount() const override { return mManager->getChannelCount(); }
    void getNextAudioBlock(float* const* channels, int numChannels, int numSamples) override {
        numSamples = std::min<int>(numSamples, KyAudioPlayer::kMaxFrames);
        mManager->getNextAudioBlock(Orrin::Audio::AudioSourceChannelInfo(&mBlock, 0, numSamples));
        for (int c = 0; c < numChannels; ++c) {
            if (c < mBlock.getNumChannels()) {
                std::memcpy(channels[c], mBlock.getReadPointer(c), sizeof(float) * size_t(numSamples));
            } else {
                std::memset(channels[c], 0, sizeof(float) * size_t(numSamples));
            }
        }
    }

private:
    Orrin::Audio::AudioTrackManager* mManager;
    Orrin::Audio::AudioBuffer<float> mBlock;
};

KyAudioPlayer::KyAudioPlayer(Orrin::Audio::AudioTrackManager* mixer, std::unique_ptr<AudioSink> sink)
    : mOwnedMixer(mixer ? std::make_unique<TrackManagerMixer>(mixer) : nullptr),
      mMixer(mOwnedMixer.get()),
      mSink(std::move(sink)) {
    setUp();
}

KyAudioPlayer::KyAudioPlayer(Mixer* mixer, std::unique_ptr<AudioSink> sink) : mMixer(mixer), mSink(std::move(sink)) {
    setUp();
}

KyAudioPlayer::KyAudioPlayer(Mixer* mixer) : KyAudioPlayer(mixer, nullptr) {}

void KyAudioPlayer::setUp() {
    if (!mMixer) {
        KyCommon::printLog("AudioUnitInitialize result -1", 5);
        return;
    }
    mMixer->prepareToPlay(kBlockSize, kSampleRate);
    const int channels = std::max(2, mMixer->getChannelCount());
    mPlanar.assign(size_t(channels) * kMaxFrames, 0.0f);
    for (int c = 0; c < channels; ++c) {
        mChannelPointers.push_back(mPlanar.data() + size_t(c) * kMaxFrames);
    }
    if (!mSink) {
        mSink = Orrin::Core::createDefaultAudioSink();
    }
    if (!mSink->open()) {
        KyCommon::printLog("AudioUnitInitialize result -1", 5);
        return;
    }
    mValid = true;
    KyCommon::printLog(std::string("AudioUnitInitialize success (") + mSink->kind() + " output)", 3);
}

KyAudioPlayer::~KyAudioPlayer() {
    // The render thread uses the buffers and the mixer: it ends first.
    if (mSink) {
        mSink->close();
    }
}

bool KyAudioPlayer::start() {
    if (!mValid) {
        return false;
    }
    mMixer->start();
    if (mInterleavedBuffer.empty()) {
        mInterleavedBuffer.assign(size_t(AudioSink::kChannels) * kMaxFrames, 0.0f);
        mDelegateCopy.assign(mInterleavedBuffer.size(), 0.0f);
    }
    return mSink->start([this](float* out, uint32_t frames, uint32_t channels) { render(out, frames, channels); });
}

bool KyAudioPlayer::pause() {
    if (!mValid) {
        return false;
    }
    // The sink stops pulling first: a block pulled from a stopped mixer would put a gap in the sound.
    const bool stopped = mSink->stop();
    mMixer->stop();
    return stopped;
}

bool KyAudioPlayer::stop() {
    if (!mValid) {
        return false;
    }
    const bool stopped = mSink->stop();
    mMixer->stop();
    return stopped;
}

void KyAudioPlayer::setDelegate(std::weak_ptr<KyAudioPlayerDelegate> delegate) {
    std::lock_guard<std::mutex> lock(mDelegateMutex);
    mDelegate = std::move(delegate);
}

std::weak_ptr<KyAudioPlayerDelegate> KyAudioPlayer::delegate() const {
    std::lock_guard<std::mutex> lock(mDelegateMutex);
    return mDelegate;
}

void KyAudioPlayer::render(float* out, uint32_t frames, uint32_t channels) {
    frames = std::min(frames, kMaxFrames);
    const int mixerChannels = static_cast<int>(mChannelPointers.size());
    mMixer->getNextAudioBlock(mChannelPointers.data(), mixerChannels, static_cast<int>(frames));
    // Only two channels are interleaved: that is what the mixer produces.
    const uint32_t count = frames * channels;
    Orrin::Core::InterleaveFloatChannel2(mChannelPointers[0], mChannelPointers[1], mInterleavedBuffer.data(), count);
    std::memcpy(out, mInterleavedBuffer.data(), count * sizeof(float));
    if (std::shared_ptr<KyAudioPlayerDelegate> delegate = this->delegate().lock()) {
        std::memcpy(mDelegateCopy.data(), mInterleavedBuffer.data(), count * sizeof(float));
        delegate->playCallback(mDelegateCopy.data(), frames, channels);
    }
}
