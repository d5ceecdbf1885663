#include "api/edit/KyWYAudioPlayer.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>

#include "edit/KyAudioManagerImpl.h"
#include "edit/public/KyWYAudioManager.h"
#include "platform/AudioSink.h"

// The session's audio manager as the output's mixer: per-channel blocks, freed after the copy.
class KyWYAudioPlayer::ManagerMixer : public KyAudioPlayer::Mixer {
public:
    explicit ManagerMixer(KyEdit::KyWYAudioManager* manager) : mManager(manager) {}
    // The manager is prepared at every start instead.
    void prepareToPlay(int, double) override {}
    void start() override { mManager->start(kManagerBlock); }
    // The output has stopped pulling already (KyAudioPlayer stops it first): the mix stops at once
    // instead of waiting, a second long, for a ramp-out block that nothing would pull.
    void stop() override {
        if (auto* impl = dynamic_cast<KyEdit::KyAudioManagerImpl*>(mManager)) {
            impl->mixer().stop(false);
        } else {
            mManager->stop();
        }
    }
    int getChannelCount() const override { return mManager->outputChannelCount(); }
    void getNextAudioBlock(float* const* channels, int numChannels, int numSamples) override {
        if (heldBack(numSamples)) {
            // The picture is behind: silence, and the mix stays where it is.
            for (int c = 0; c < numChannels; ++c) std::memset(channels[c], 0, sizeof(float) * size_t(numSamples));
            return;
        }
        std::vector<float*> blocks = mManager->getNextBlock(static_cast<unsigned>(std::max(numSamples, 0)));
        for (int c = 0; c < numChannels; ++c) {
            if (c < static_cast<int>(blocks.size()) && blocks[c] != nullptr) {
                std::memcpy(channels[c], blocks[c], sizeof(float) * size_t(numSamples));
            } else {
                std::memset(channels[c], 0, sizeof(float) * size_t(numSamples));
            }
        }
        for (float* block : blocks) std::free(block);
    }

    void holdUntil(double seconds) { mHoldSeconds = seconds; }

private:
    bool heldBack(int numSamples) {
        const double hold = mHoldSeconds.load();
        if (hold < 0.0) return false;
        const double rate = mManager->outputSampleRate();
        return rate > 0.0 && static_cast<double>(mManager->currentSamplePosition() + numSamples) > hold * rate;
    }

    KyEdit::KyWYAudioManager* mManager;
    std::atomic<double> mHoldSeconds{-1.0};
};

KyWYAudioPlayer::KyWYAudioPlayer(KyEdit::KyWYAudioManager* manager) : KyWYAudioPlayer(manager, nullptr) {}

KyWYAudioPlayer::KyWYAudioPlayer(KyEdit::KyWYAudioManager* manager, std::unique_ptr<Orrin::Core::AudioSink> sink)
    : mMixer(manager != nullptr ? std::make_unique<ManagerMixer>(manager) : nullptr),
      mOutput(new KyAudioPlayer(mMixer.get(), std::move(sink))) {}

// The output stops (and its render thread ends) before the adapter goes.
KyWYAudioPlayer::~KyWYAudioPlayer() { mOutput.reset(); }

bool KyWYAudioPlayer::valid() const { return mOutput->valid(); }
bool KyWYAudioPlayer::start() { return mOutput->start(); }
bool KyWYAudioPlayer::pause() { return mOutput->pause(); }
bool KyWYAudioPlayer::stop() { return mOutput->stop(); }
void KyWYAudioPlayer::setDelegate(std::weak_ptr<KyAudioPlayerDelegate> delegate) {
    mOutput->setDelegate(std::move(delegate));
}
void KyWYAudioPlayer::holdSoundUntil(double seconds) {
    if (mMixer) mMixer->holdUntil(seconds);
}
Orrin::Core::AudioSink* KyWYAudioPlayer::sink() const { return mOutput->sink(); }
