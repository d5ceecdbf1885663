#include "platform/TemplateRenderSession.h"

#include <algorithm>
#include <new>

#include "audio/AudioTrackManager.h"
#include "foundation/CoreLog.h"
#include "foundation/DrawFailure.h"
#include "foundation/SemaphoreGuard.h"
#include "foundation/StageClock.h"
#include "foundation/TimeUnit.h"
#include "gl/Driver.h"
#include "gl/GLTexture.h"
#include "platform/AudioSink.h"
#include "platform/GLContextPool.h"
#include "platform/RenderSessionContent.h"
#include "render/RenderContext.h"
#include "source/AVSource.h"
#include "source/BaseVideoSourceProvider.h"
#include "template/RenderSettings.h"

namespace Orrin::Core {

std::unique_ptr<TemplateRenderSession> TemplateRenderSession::create(std::unique_ptr<RenderSessionContent> content,
                                                                     const Options& options, Failure* failure) {
    std::unique_ptr<TemplateRenderSession> session(new TemplateRenderSession(std::move(content), options));
    session->mGlContext = GLContextGet(options.width, options.height, nullptr);
    GLContextMakeCurrent(session->mGlContext);
    if (!session->makeOutput(failure)) return nullptr;
    if (options.writer && !session->startWriter(*options.writer, failure)) return nullptr;
    {
        const DrawFailure::Scope collecting(session->mDrawFailure);
        session->makeContent();
    }
    if (session->mWriter) session->setDecodeAhead(kExportTuning.decodeAheadFrames);
    return session;
}

TemplateRenderSession::TemplateRenderSession(std::unique_ptr<RenderSessionContent> content, const Options& options)
    : mOptions(options), mContent(std::move(content)) {}

TemplateRenderSession::~TemplateRenderSession() {
    if (mGlContext) GLContextMakeCurrent(mGlContext);
    releaseWriter();
    if (mReader) mReader->release();
    mReader.reset();
    releaseDrawable();
    // The content's binding and what it drew go first; the content may own what they read from.
    if (mMade) mContent->release();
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
    const bool drawable = mOptions.output == Output::Drawable;
    if (mGlContext && drawable && !mOptions.sizeFromContent && !drawableSizeFits(mOptions.width, mOptions.height)) {
        made = false;
    } else if (mGlContext && drawable) {
        // A colour renderbuffer behind the framebuffer the content's output pass draws into.
        OpenGLSuite* gl = Driver::GL();
        gl->glGenFramebuffers(1, &mFramebuffer);
        gl->glGenRenderbuffers(1, &mColorRenderBuffer);
        if (!mOptions.sizeFromContent) sizeDrawable(mOptions.width, mOptions.height);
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

bool TemplateRenderSession::drawableSizeFits(int width, int height) const {
    // A size the drawable (a renderbuffer) or the compositions' textures cannot have is refused
    // before anything of that size is allocated.
    GLint maxRenderbuffer = 0;
    GLint maxTexture = 0;
    Driver::GL()->glGetIntegerv(GL_MAX_RENDERBUFFER_SIZE, &maxRenderbuffer);
    Driver::GL()->glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxTexture);
    const int64_t largest = std::min(maxRenderbuffer, maxTexture);
    if (width > 0 && height > 0 && std::max(width, height) <= largest) {
        return true;
    }
    WYLogError("render session: the output size %dx%d is larger than a render target can be (%lld pixels a side)",
               width, height, static_cast<long long>(largest));
    return false;
}

void TemplateRenderSession::sizeDrawable(int width, int height) {
    OpenGLSuite* gl = Driver::GL();
    gl->glBindRenderbuffer(GL_RENDERBUFFER, mColorRenderBuffer);
    gl->glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, std::max(1, width), std::max(1, height));
    attachDrawableColor();
    mOptions.width = width;
    mOptions.height = height;
}

void TemplateRenderSession::attachDrawableColor() {
    OpenGLSuite* gl = Driver::GL();
    gl->glBindFramebuffer(GL_FRAMEBUFFER, mFramebuffer);
    gl->glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, mColorRenderBuffer);
    gl->glBindFramebuffer(GL_FRAMEBUFFER, 0);
}

bool TemplateRenderSession::resizeDrawable(int width, int height) {
    if (mOptions.output != Output::Drawable || mFramebuffer == 0 || mWriter) return false;
    if (!drawableSizeFits(width, height)) return false;
    sizeDrawable(width, height);
    return true;
}

void TemplateRenderSession::makeContent() {
    RenderSessionContent::Output output;
    output.glContext = mGlContext;
    if (mOptions.output == Output::Drawable) {
        output.outputFramebuffer = static_cast<int>(mFramebuffer);
    } else {
        // Flipped into GL's bottom-up order, which is how the reader hands rows on.
        output.flip = true;
        output.outputTexture = mReader->renderTexture();
    }
    mMade = mContent->make(output);
    int width = 0;
    int height = 0;
    if (mOptions.output == Output::Drawable && mOptions.sizeFromContent) {
        if (!mMade || !mContent->outputSize(width, height)) {
            width = mOptions.width;
            height = mOptions.height;
        }
        sizeDrawable(width, height);
    }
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

RenderManager* TemplateRenderSession::renderManager() const { return mMade ? mContent->renderManager() : nullptr; }

RenderContext* TemplateRenderSession::renderContext() const { return mMade ? mContent->renderContext() : nullptr; }

Audio::AudioTrackManager* TemplateRenderSession::mixer() const {
    RenderContext* context = renderContext();
    return context ? context->audioManager() : nullptr;
}

bool TemplateRenderSession::seek(const TimeUnit& time) {
    const DrawFailure::Scope collecting(mDrawFailure);
    return renderManager() && mContent->seek(time);
}

std::string TemplateRenderSession::drawFailure() const { return mDrawFailure->first(); }

void TemplateRenderSession::drawFrame() {
    const StageClock::Scope counted(ExportStage::Draw);
    const DrawFailure::Scope collecting(mDrawFailure);
    RenderManager* manager = renderManager();
    if (manager == nullptr) return;
    // While a writer's frames are read on the reader's thread, each one is drawn straight into a
    // texture of the reader's ring: the drawable is read while the next frames are drawn. Better
    // still, the finished picture itself takes that texture's place, and no output pass copies it.
    const bool intoRing = mWriter && mReader && mOptions.output == Output::Drawable && mReader->readsOnThreadOfItsOwn();
    if (intoRing && mReader->drawNextInto(mFramebuffer)) manager->setPictureTaker(mReader.get());
    mContent->draw();
    // Not left behind for a draw outside an export. A draw that made a new manager deleted the old.
    if (renderManager() == manager) manager->setPictureTaker(nullptr);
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
    if (!renderManager()) return false;
    if (mOptions.output == Output::Drawable) return readDrawable(rgba);
    bool got = false;
    const PictureShower keep = [&](int64_t index, const std::vector<uint8_t>&) { got = got || index == frameIndex; };
    // Every frame still in the ring is converted on the way; only the one asked for stays in rgba.
    if (!readPictureQueued(frameIndex, rgba, keep) || !flushPictures(rgba, keep)) return false;
    return got;
}

bool TemplateRenderSession::readPictureQueued(int64_t frameIndex, std::vector<uint8_t>& rgba,
                                              const PictureShower& show) {
    if (!renderManager() || !mReader) return false;
    const int width = mOptions.width;
    const int height = mOptions.height;
    const GLFrameReader::Consumer intoRows = [&](const uint8_t* pixels, int stride, Mp4PixelFormat format,
                                                 int64_t index) {
        uprightRGBA(pixels, stride, format, width, height, rgba);
        show(index, rgba);
        return true;
    };
    mContent->beginReadContent();
    const bool read = mReader->readFrame(frameIndex, intoRows, readSource());
    mContent->endReadContent();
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
    mContent->beginReadContent();
    OpenGLSuite* gl = Driver::GL();
    gl->glBindFramebuffer(GL_READ_FRAMEBUFFER, mFramebuffer);
    gl->glPixelStorei(GL_PACK_ALIGNMENT, 4);
    gl->glReadPixels(0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
    gl->glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    mContent->endReadContent();
    return true;
}

unsigned TemplateRenderSession::readSource() const { return mOptions.output == Output::Drawable ? mFramebuffer : 0; }

bool TemplateRenderSession::readFrame(int64_t frameIndex, const GLFrameReader::Lender& lender) {
    if (!renderManager() || !mReader) return false;
    const StageClock::Scope counted(ExportStage::ReadBack);
    mContent->beginReadContent();
    const bool read = mReader->readFrame(frameIndex, lender, readSource());
    mContent->endReadContent();
    return read;
}

bool TemplateRenderSession::flush(const GLFrameReader::Lender& lender) {
    const StageClock::Scope counted(ExportStage::ReadBack);
    return mReader && mReader->flush(lender);
}

GLFrameReader::Lender TemplateRenderSession::intoWriter() const {
    // The reader's own target holds the frame bottom-up; the drawable holds it top row first.
    return GLFrameReader::intoWriter(*mWriter, mOptions.output == Output::FrameReader);
}

bool TemplateRenderSession::startWriter(const Mp4WriterSettings& settings, Failure* failure) {
    if (mWriter || !mGlContext) return false;
    Mp4WriterSettings tuned = settings;
    tuned.threads = kExportTuning.encoderThreads;
    tuned.yieldToDrawing = kExportTuning.yieldToDrawing;
    mWriter = std::make_unique<Mp4Writer>(tuned);
    mWriterChannels = tuned.audioChannels;
    mWriterClosed = false;
    if (!mWriter->setUp()) {
        if (failure) failure->step = mWriter->failure();
        releaseWriter();
        return false;
    }
    if (mOptions.output == Output::Drawable) {
        // A ring of its own reads the drawable while the next frames are drawn.
        const Mp4WriterProfile& profile = Mp4WriterProfile::forExporter(tuned.exporter);
        mReader = std::make_unique<GLFrameReader>(mOptions.width, mOptions.height, kExportTuning.framesInFlight);
        Mp4WriterStep step = Mp4WriterStep::TextureCache;
        int status = 0;
        if (!mReader->prepare(&step, &status)) {
            if (failure) {
                failure->step.step = step;
                failure->step.code = profile.step(step).code;
                failure->step.message = profile.message(step, status);
            }
            endWriter();
            return false;
        }
    }
    // The GL thread goes on drawing while a frame is read back (the reader's thread waits for it).
    if (mReader) mReader->readOnThreadOfItsOwn();
    setDecodeAhead(kExportTuning.decodeAheadFrames);
    return true;
}

void TemplateRenderSession::endWriter() {
    releaseWriter();
    if (mOptions.output == Output::Drawable && mReader) {
        mReader->release();
        mReader.reset();
    }
    setDecodeAhead(0);
}

void TemplateRenderSession::releaseWriter() {
    if (mWriterSound) mWriterSound->stop();
    mWriterSound = nullptr;
    // The writer goes before the reader: a cancelled one drops, a finishing one converts, the
    // frames it holds on loan from the reader.
    if (mWriter && !mWriterClosed) mWriter->cancel();
    // The reader's thread hands frames to the writer: it ends before the writer does, and the
    // drawable gets its own colour back from the reader's ring first.
    if (mReader && mReader->readsOnThreadOfItsOwn()) {
        if (mOptions.output == Output::Drawable && mFramebuffer != 0) attachDrawableColor();
        mReader->stopReadingThread();
    }
    mWriter.reset();
    mWriterClosed = false;
}

void TemplateRenderSession::setDecodeAhead(int frames) { decodeAhead(renderManager(), frames); }

void TemplateRenderSession::decodeAhead(RenderManager* manager, int frames) {
    if (manager == nullptr) return;
    // Clips opened from here on read it from the settings.
    manager->getRenderSettings()->setDecodeAheadFrames(frames);
    // Clips opened already follow at once (an edit previewed before its export, the video of a
    // video-file template); off, the clips that are not drawn again stop their workers. A
    // provider decodes ahead only once it plays forward. Sources are read as a frame draw reads
    // them: under the draw lock.
    SemaphoreGuard drawing(manager->drawLock());
    for (const auto& [key, source] : manager->allSources()) {
        if (source != nullptr && source->provider() != nullptr) source->provider()->setDecodeAhead(frames);
    }
}

void TemplateRenderSession::startWriterSound() {
    RenderSessionContent::Sound* sound = renderManager() ? mContent->sound() : nullptr;
    if (!sound || !mWriter) return;
    sound->start(std::max(mWriter->samplesPerFrame(), 1));
    mWriterSound = sound;
}

bool TemplateRenderSession::writeSound(int64_t frameIndex) {
    if (!mWriter) return false;
    const StageClock::Scope counted(ExportStage::Sound);
    const int samples = mWriter->samplesPerFrame();
    if (samples <= 0 || mWriterChannels <= 0) return true;
    mInterleaved.assign(size_t(samples) * 2, 0.0f);
    int64_t position = frameIndex * samples;
    RenderSessionContent::Sound* sound = renderManager() ? mContent->sound() : nullptr;
    if (sound && !sound->isFinished()) {
        position = sound->position();
        sound->pull(mInterleaved.data(), samples);
    }
    // After the sound ends it goes on as silence, so that sound and picture end together.
    return mWriter->appendAudio(mInterleaved.data(), samples, position);
}

void TemplateRenderSession::finishWriter(Mp4Writer::Completion completion) {
    if (!mWriter) return;
    mWriterClosed = true;
    mWriter->finishAsync(std::move(completion));
}

}  // namespace Orrin::Core
