#include "platform/TemplateRenderSession.h"

#include <algorithm>
#include <new>

#include "audio/AudioBuffer.h"
#include "audio/AudioSource.h"
#include "audio/AudioTrackManager.h"
#include "foundation/CoreLog.h"
#include "foundation/SemaphoreGuard.h"
#include "foundation/TimeUnit.h"
#include "gl/Driver.h"
#include "gl/GLTexture.h"
#include "platform/AudioSink.h"
#include "platform/GLContextPool.h"
#include "platform/RenderSessionContent.h"
#include "render/RenderContext.h"

namespace Orrin::Core {

std::unique_ptr<TemplateRenderSession> TemplateRenderSession::create(std::unique_ptr<RenderSessionContent> content,
                                                                     const Options& options, Failure* failure) {
    std::unique_ptr<TemplateRenderSession> session(new TemplateRenderSession(std::move(content), options));
    session->mGlContext = GLContextGet(options.width, options.height, nullptr);
    GLContextMakeCurrent(session->mGlContext);
    if (!session->makeOutput(failure) || !session->makeWriter(failure)) {
        return nullptr;
    }
    session->makeRenderContext();
    return session;
}

TemplateRenderSession::TemplateRenderSession(std::unique_ptr<RenderSessionContent> content, const Options& options)
    : mOptions(options), mContent(std::move(content)) {}

TemplateRenderSession::~TemplateRenderSession() {
    if (mGlContext) GLContextMakeCurrent(mGlContext);
    mSoundBlock.reset();
    // The writer goes first: a cancelled one drops, a finishing one converts, the frames it holds
    // on loan from the reader.
    if (mWriter && !mWriterClosed) mWriter->cancel();
    mWriter.reset();
    if (mReader) mReader->release();
    mReader.reset();
    releaseDrawable();
    // The mixer goes with the context; the owner has stopped whatever pulled it.
    if (mRenderContext) {
        mContent->unbind();
        mRenderContext.reset();
    }
    // After the context: the content may own what the context's layers read from.
    mContent.reset();
    if (mGlContext) {
        Driver::GL()->glFinish();
        GLContextDoneUse(mGlContext);
        mGlContext = nullptr;
    }
}

bool TemplateRenderSession::makeOutput(Failure* failure) {
    const Mp4WriterProfile& profile =
        Mp4WriterProfile::forExporter(mOptions.writer ? mOptions.writer->exporter : Mp4Exporter::TemplateRenderer);
    Mp4WriterStep step = Mp4WriterStep::RenderTarget;
    int status = 0;
    bool made = false;
    if (mGlContext && mOptions.output == Output::Drawable && !drawableSizeFits()) {
        made = false;
    } else if (mGlContext && mOptions.output == Output::Drawable) {
        // A colour renderbuffer of the output's size behind the framebuffer the render context's
        // output pass draws into.
        OpenGLSuite* gl = Driver::GL();
        gl->glGenFramebuffers(1, &mFramebuffer);
        gl->glGenRenderbuffers(1, &mColorRenderBuffer);
        gl->glBindRenderbuffer(GL_RENDERBUFFER, mColorRenderBuffer);
        gl->glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, std::max(1, mOptions.width), std::max(1, mOptions.height));
        gl->glBindFramebuffer(GL_FRAMEBUFFER, mFramebuffer);
        gl->glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, mColorRenderBuffer);
        gl->glBindFramebuffer(GL_FRAMEBUFFER, 0);
        made = true;
    } else if (mGlContext) {
        mReader = std::make_unique<GLFrameReader>(mOptions.width, mOptions.height, mOptions.readerRing);
        made = mReader->prepare(&step, &status);
    }
    if (!made && failure) {
        failure->noGLContext = mGlContext == nullptr;
        failure->step.step = step;
        failure->step.code = profile.step(step).code;
        failure->step.message = profile.message(step, status);
    }
    return made;
}

bool TemplateRenderSession::drawableSizeFits() const {
    // A size the drawable (a renderbuffer) or the compositions' textures cannot have is refused
    // before anything of that size is allocated.
    GLint maxRenderbuffer = 0;
    GLint maxTexture = 0;
    Driver::GL()->glGetIntegerv(GL_MAX_RENDERBUFFER_SIZE, &maxRenderbuffer);
    Driver::GL()->glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxTexture);
    const int64_t largest = std::min(maxRenderbuffer, maxTexture);
    if (mOptions.width > 0 && mOptions.height > 0 && std::max(mOptions.width, mOptions.height) <= largest) {
        return true;
    }
    WYLogError("render session: the output size %dx%d is larger than a render target can be (%lld pixels a side)",
               mOptions.width, mOptions.height, static_cast<long long>(largest));
    return false;
}

bool TemplateRenderSession::makeWriter(Failure* failure) {
    if (!mOptions.writer) return true;
    mWriter = std::make_unique<Mp4Writer>(*mOptions.writer);
    if (mWriter->setUp()) return true;
    if (failure) failure->step = mWriter->failure();
    return false;
}

void TemplateRenderSession::makeRenderContext() {
    RenderSessionContent::Output output;
    output.glContext = mGlContext;
    if (mOptions.output == Output::Drawable) {
        output.outputFramebuffer = static_cast<int>(mFramebuffer);
    } else {
        // Flipped into GL's bottom-up order, which is how the reader hands rows on.
        output.flip = true;
        output.outputTexture = mReader->renderTexture();
    }
    mRenderContext = mContent->makeRenderContext(output);
    if (mRenderContext && !mRenderContext->isValid()) mRenderContext.reset();
    mContent->bind(mRenderContext.get());
}

void TemplateRenderSession::releaseDrawable() {
    if (mColorRenderBuffer != 0) {
        Driver::GL()->glDeleteRenderbuffers(1, &mColorRenderBuffer);
        mColorRenderBuffer = 0;
    }
    if (mFramebuffer != 0) {
        Driver::GL()->glDeleteFramebuffers(1, &mFramebuffer);
        mFramebuffer = 0;
    }
}

void TemplateRenderSession::makeCurrent() const { GLContextMakeCurrent(mGlContext); }

Audio::AudioTrackManager* TemplateRenderSession::mixer() const {
    return mRenderContext ? mRenderContext->audioManager() : nullptr;
}

bool TemplateRenderSession::seek(const TimeUnit& time) {
    if (!mRenderContext) return false;
    SemaphoreGuard drawing(mRenderContext->drawLock());
    return mRenderContext->setCurrentCompTime(time);
}

void TemplateRenderSession::drawFrame() {
    if (mRenderContext) mRenderContext->draw(GLTexture());
}

namespace {
// The reader's rows come bottom-up, as drawn; they are turned back top first here.
void uprightRGBA(const uint8_t* pixels, int stride, Mp4PixelFormat format, int width, int height,
                 std::vector<uint8_t>& rgba) {
    const bool bgra = format == Mp4PixelFormat::BGRA;
    rgba.resize(size_t(width) * height * 4);
    for (int y = 0; y < height; ++y) {
        const uint8_t* in = pixels + size_t(height - 1 - y) * stride;
        uint8_t* out = rgba.data() + size_t(y) * width * 4;
        for (int x = 0; x < width; ++x, in += 4, out += 4) {
            out[0] = bgra ? in[2] : in[0];
            out[1] = in[1];
            out[2] = bgra ? in[0] : in[2];
            out[3] = in[3];
        }
    }
}
}  // namespace

bool TemplateRenderSession::readPicture(int64_t frameIndex, std::vector<uint8_t>& rgba) {
    if (!mRenderContext) return false;
    if (mOptions.output == Output::Drawable) return readDrawable(rgba);
    bool got = false;
    const PictureShower keep = [&](int64_t index, const std::vector<uint8_t>&) { got = got || index == frameIndex; };
    // Every frame still in the ring is converted on the way; only the one asked for stays in rgba.
    if (!readPictureQueued(frameIndex, rgba, keep) || !flushPictures(rgba, keep)) return false;
    return got;
}

bool TemplateRenderSession::readPictureQueued(int64_t frameIndex, std::vector<uint8_t>& rgba,
                                              const PictureShower& show) {
    if (!mRenderContext || !mReader) return false;
    const int width = mOptions.width;
    const int height = mOptions.height;
    const GLFrameReader::Consumer intoRows = [&](const uint8_t* pixels, int stride, Mp4PixelFormat format,
                                                 int64_t index) {
        uprightRGBA(pixels, stride, format, width, height, rgba);
        show(index, rgba);
        return true;
    };
    mRenderContext->beginReadContent();
    const bool read = mReader->readFrame(frameIndex, intoRows);
    mRenderContext->endReadContent();
    return read;
}

bool TemplateRenderSession::flushPictures(std::vector<uint8_t>& rgba, const PictureShower& show) {
    if (!mReader) return false;
    const int width = mOptions.width;
    const int height = mOptions.height;
    return mReader->flush([&](const uint8_t* pixels, int stride, Mp4PixelFormat format, int64_t index) {
        uprightRGBA(pixels, stride, format, width, height, rgba);
        show(index, rgba);
        return true;
    });
}

bool TemplateRenderSession::readDrawable(std::vector<uint8_t>& rgba) {
    // The output pass leaves the picture's top row at row 0 of the framebuffer, so the rows read
    // back are already top first.
    const int w = mOptions.width;
    const int h = mOptions.height;
    try {
        rgba.resize(size_t(w) * 4 * size_t(h));
    } catch (const std::bad_alloc&) {
        WYLogError("render session: no memory for a %dx%d frame", w, h);
        return false;
    }
    mRenderContext->beginReadContent();
    Driver::GL()->glPixelStorei(GL_PACK_ALIGNMENT, 4);
    Driver::GL()->glReadPixels(0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
    mRenderContext->endReadContent();
    return true;
}

bool TemplateRenderSession::readFrame(int64_t frameIndex, const GLFrameReader::Lender& lender) {
    if (!mRenderContext || !mReader) return false;
    mRenderContext->beginReadContent();
    const bool read = mReader->readFrame(frameIndex, lender);
    mRenderContext->endReadContent();
    return read;
}

bool TemplateRenderSession::flush(const GLFrameReader::Lender& lender) { return mReader && mReader->flush(lender); }

GLFrameReader::Lender TemplateRenderSession::intoWriter() const { return GLFrameReader::intoWriter(*mWriter); }

void TemplateRenderSession::startWriterSound() {
    Audio::AudioTrackManager* mix = mixer();
    if (!mix || !mWriter) return;
    mix->prepareToPlay(std::max(mWriter->samplesPerFrame(), 1), mix->getSampleRate());
    mix->setPosition(0.0f);
    mix->start();
}

bool TemplateRenderSession::writeSound(int64_t frameIndex) {
    if (!mWriter) return false;
    const int samples = mWriter->samplesPerFrame();
    if (samples <= 0) return true;
    mInterleaved.assign(size_t(samples) * 2, 0.0f);
    int64_t position = frameIndex * samples;
    Audio::AudioTrackManager* mix = mixer();
    if (mix && !mix->isStreamFinished()) {
        if (!mSoundBlock || mSoundBlock->getNumSamples() != samples) {
            mSoundBlock = std::make_unique<Audio::AudioBuffer<float>>(2, samples);
        }
        position = mix->currentSamplePos();
        mix->getNextAudioBlock(Audio::AudioSourceChannelInfo(mSoundBlock.get(), 0, samples));
        InterleaveFloatChannel2(mSoundBlock->getReadPointer(0), mSoundBlock->getReadPointer(1), mInterleaved.data(),
                                uint32_t(samples) * 2);
    }
    // After the mix ends the sound goes on as silence, so that sound and picture end together.
    return mWriter->appendAudio(mInterleaved.data(), samples, position);
}

void TemplateRenderSession::finishWriter(Mp4Writer::Completion completion) {
    if (!mWriter) return;
    mWriterClosed = true;
    mWriter->finishAsync(std::move(completion));
}

}  // namespace Orrin::Core
