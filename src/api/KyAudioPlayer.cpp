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
    mDelegateCopy.assign(size_t(AudioSink::kChannels) * kMaxFrames, 0.0f);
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
        stopOutput();
        mSink->close();
    }
}

bool KyAudioPlayer::start() {
    if (!mValid) {
        return false;
    }
    mMixer->start();
    return mSink->start([this](float* out, uint32_t frames, uint32_t channels) { render(out, frames, channels); });
}

bool KyAudioPlayer::pause() {
    if (!mValid) {
        return false;
    }
    // The sink stops pulling first: a block pulled from a stopped mixer would put a gap in the sound.
    const bool stopped = stopOutput();
    mMixer->stop();
    return stopped;
}

bool KyAudioPlayer::stop() {
    if (!mValid) {
        return false;
    }
    const bool stopped = stopOutput();
    mMixer->stop();
    return stopped;
}

bool KyAudioPlayer::stopOutput() {
    {
        std::lock_guard<std::mutex> lock(mFeedMutex);
        mOutputStopping = true;
    }
    mFeedCame.notify_all();
    const bool stopped = mSink->stop();
    std::lock_guard<std::mutex> lock(mFeedMutex);
    mOutputStopping = false;
    return stopped;
}

void KyAudioPlayer::followPicture(bool on) {
    {
        std::lock_guard<std::mutex> pull(mPullMutex);
        std::lock_guard<std::mutex> feed(mFeedMutex);
        mFollowing = on;
    }
    mFeedCame.notify_all();
}

void KyAudioPlayer::pullForPicture(int64_t frames) {
    if (!mMixer || mChannelPointers.size() < 2) return;
    const size_t channels = 2;  // what the mixer produces
    {
        std::lock_guard<std::mutex> pull(mPullMutex);
        if (!mFollowing) return;
        // A mixer stopped by a pause is started again: a picture shown while paused has its sound.
        mMixer->start();
        mFollowBlock.resize(static_cast<size_t>(std::max<int64_t>(frames, 0)) * channels);
        for (int64_t done = 0; done < frames;) {
            const auto part = static_cast<uint32_t>(std::min<int64_t>(frames - done, kMaxFrames));
            pullMixLocked(mFollowBlock.data() + static_cast<size_t>(done) * channels, part,
                          static_cast<uint32_t>(channels));
            done += part;
        }
    }
    {
        std::lock_guard<std::mutex> feed(mFeedMutex);
        mFeed.erase(mFeed.begin(), mFeed.begin() + static_cast<std::ptrdiff_t>(mFeedRead));
        mFeedRead = 0;
        mFeed.insert(mFeed.end(), mFollowBlock.begin(), mFollowBlock.end());
        const size_t limit = static_cast<size_t>(kFollowedLimit) * channels;
        if (mFeed.size() > limit) mFeed.erase(mFeed.begin(), mFeed.end() - static_cast<std::ptrdiff_t>(limit));
    }
    mFeedCame.notify_all();
}

uint32_t KyAudioPlayer::takeFollowed(float* out, uint32_t frames, uint32_t channels) {
    std::unique_lock<std::mutex> lock(mFeedMutex);
    mFeedCame.wait(lock, [&] { return mFeedRead < mFeed.size() || !mFollowing || mOutputStopping; });
    const auto count = static_cast<uint32_t>(std::min<size_t>(frames, (mFeed.size() - mFeedRead) / channels));
    std::memcpy(out, mFeed.data() + mFeedRead, size_t(count) * channels * sizeof(float));
    mFeedRead += size_t(count) * channels;
    return count;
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
    // What was pulled for the picture plays first; the mixer is pulled here only when the sound
    // does not follow the picture.
    // A block the output pulls on its own clock is always whole (a pause or stop arriving meanwhile
    // must not leave part of it silent); only while following does a stop cut the wait short.
    uint32_t done = 0;
    while (done < frames) {
        done += takeFollowed(out + size_t(done) * channels, frames - done, channels);
        if (done == frames) break;
        std::lock_guard<std::mutex> pull(mPullMutex);
        if (!mFollowing) {
            pullMixLocked(out + size_t(done) * channels, frames - done, channels);
            done = frames;
            break;
        }
        std::lock_guard<std::mutex> feed(mFeedMutex);
        if (mOutputStopping) break;
    }
    if (done < frames) std::memset(out + size_t(done) * channels, 0, size_t(frames - done) * channels * sizeof(float));
}

void KyAudioPlayer::pullMixLocked(float* out, uint32_t frames, uint32_t channels) {
    const int mixerChannels = static_cast<int>(mChannelPointers.size());
    mMixer->getNextAudioBlock(mChannelPointers.data(), mixerChannels, static_cast<int>(frames));
    // Only two channels are interleaved: that is what the mixer produces.
    const uint32_t count = frames * channels;
    Orrin::Core::InterleaveFloatChannel2(mChannelPointers[0], mChannelPointers[1], out, count);
    if (std::shared_ptr<KyAudioPlayerDelegate> delegate = this->delegate().lock()) {
        std::memcpy(mDelegateCopy.data(), out, count * sizeof(float));
        delegate->playCallback(mDelegateCopy.data(), frames, channels);
    }
}
