/*
 * Draws a session's content through a render context and feeds the writer from that context's
 * mixer. make() obtains the context and binds it; without one, seek() fails, the drawing calls do
 * nothing and sound() gives null. The sound wrapper holds a plain pointer to the mixer, so it must
 * not be used after release().
 */
#include "platform/RenderSessionContent.h"

#include <algorithm>

#include "audio/AudioBuffer.h"
#include "audio/AudioSource.h"
#include "audio/AudioTrackManager.h"
#include "foundation/SemaphoreGuard.h"
#include "foundation/TimeUnit.h"
#include "gl/GLTexture.h"
#include "platform/AudioSink.h"
#include "render/RenderContext.h"

namespace Orrin::Core {

// The render context's mixer as the writer pulls it.
class RenderContextContent::MixerSound : public RenderSessionContent::Sound {
public:
    explicit MixerSound(Audio::AudioTrackManager* mix) : mMix(mix) {}
    Audio::AudioTrackManager* mix() const { return mMix; }

    void start(int samplesPerBlock) override {
        // An export must not lose samples: every block waits for the tracks' read-ahead.
        mMix->setWaitBufferReady(true);
        mMix->prepareToPlay(samplesPerBlock, mMix->getSampleRate());
        mMix->setPosition(0.0f);
        mMix->start();
    }
    bool isFinished() override { return mMix->isStreamFinished(); }
    int64_t position() override { return mMix->currentSamplePos(); }
    void pull(float* interleaved, int samples) override {
        // The planar block is kept between pulls and remade only when the size changes.
        if (!mBlock || mBlock->getNumSamples() != samples) {
            mBlock = std::make_unique<Audio::AudioBuffer<float>>(2, samples);
        }
        mMix->getNextAudioBlock(Audio::AudioSourceChannelInfo(mBlock.get(), 0, samples));
        // The count covers both channels: 512 frames give 1,024.
        InterleaveFloatChannel2(mBlock->getReadPointer(0), mBlock->getReadPointer(1), interleaved,
                                uint32_t(samples) * 2);
    }

private:
    Audio::AudioTrackManager* mMix;
    std::unique_ptr<Audio::AudioBuffer<float>> mBlock;
};

RenderContextContent::RenderContextContent() = default;
RenderContextContent::~RenderContextContent() = default;

bool RenderContextContent::make(const Output& output) {
    mContext = makeRenderContext(output);
    if (mContext && !mContext->isValid()) mContext.reset();
    // An invalid context is already reset here, so bind() gets null, not a dangling pointer.
    bind(mContext.get());
    return mContext != nullptr;
}

void RenderContextContent::release() {
    mSound.reset();
    // The mixer goes with the context; the owner has stopped whatever pulled it.
    if (mContext) {
        // The owner lets go while the context still exists; after a failed make() this is not
        // called.
        unbind();
        mContext.reset();
    }
}

RenderManager* RenderContextContent::renderManager() const { return mContext.get(); }

bool RenderContextContent::seek(const TimeUnit& time) {
    if (!mContext) return false;
    // Held until the return, so the time cannot change while another thread reads it under this
    // lock.
    SemaphoreGuard drawing(mContext->drawLock());
    return mContext->setCurrentCompTime(time);
}

void RenderContextContent::draw() {
    if (mContext) mContext->draw(GLTexture());
}

void RenderContextContent::beginReadContent() {
    if (mContext) mContext->beginReadContent();
}

void RenderContextContent::endReadContent() {
    if (mContext) mContext->endReadContent();
}

RenderSessionContent::Sound* RenderContextContent::sound() {
    Audio::AudioTrackManager* mix = mContext ? mContext->audioManager() : nullptr;
    if (mix == nullptr) return nullptr;
    // A new mixer replaces the wrapper, which ends any pointer returned earlier; with the same
    // mixer the same object comes back.
    if (!mSound || mSound->mix() != mix) mSound = std::make_unique<MixerSound>(mix);
    return mSound.get();
}

}  // namespace Orrin::Core
