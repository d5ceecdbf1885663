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
    session->m_glContext = GLContextGet(options.width, options.height, nullptr);
    GLContextMakeCurrent(session->m_glContext);
    if (!session->makeOutput(failure) || !session->makeWriter(failure)) {
        return nullptr;
    }
    session->makeRenderContext();
    return session;
}

TemplateRenderSession::TemplateRenderSession(std::unique_ptr<RenderSessionContent> content, const Options& options)
    : m_options(options), m_content(std::move(content)) {}

TemplateRenderSession::~TemplateRenderSession() {
    if (m_glContext) GLContextMakeCurrent(m_glContext);
    m_soundBlock.reset();
    // The writer goes first: a cancelled one drops, a finishing one converts, the frames it holds
    // on loan from the reader.
    if (m_writer && !m_writerClosed) m_writer->cancel();
    m_writer.reset();
    if (m_reader) m_reader->release();
    m_reader.reset();
    releaseDrawable();
    // The mixer goes with the context; the owner has stopped whatever pulled it.
    if (m_renderContext) {
        m_content->unbind();
        m_renderContext.reset();
    }
    // After the context: the content may own what the context's layers read from.
    m_content.reset();
    if (m_glContext) {
        Driver::GL()->glFinish();
        GLContextDoneUse(m_glContext);
        m_glContext = nullptr;
    }
}

bool TemplateRenderSession::makeOutput(Failure* failure) {
    const Mp4WriterProfile& profile =
        Mp4WriterProfile::forExporter(m_options.writer ? m_options.writer->exporter : Mp4Exporter::TemplateRenderer);
    Mp4WriterStep step = Mp4WriterStep::RenderTarget;
    int status = 0;
    bool made = false;
    if (m_glContext && m_options.output == Output::Drawable && !drawableSizeFits()) {
        made = false;
    } else if (m_glContext && m_options.output == Output::Drawable) {
        // A colour renderbuffer of the output's size behind the framebuffer the render context's
        // output pass draws into.
        OpenGLSuite* gl = Driver::GL();
        gl->glGenFramebuffers(1, &m_framebuffer);
        gl->glGenRenderbuffers(1, &m_colorRenderBuffer);
        gl->glBindRenderbuffer(GL_RENDERBUFFER, m_colorRenderBuffer);
        gl->glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, std::max(1, m_options.width),
                                  std::max(1, m_options.height));
        gl->glBindFramebuffer(GL_FRAMEBUFFER, m_framebuffer);
        gl->glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, m_colorRenderBuffer);
        gl->glBindFramebuffer(GL_FRAMEBUFFER, 0);
        made = true;
    } else if (m_glContext) {
        m_reader = std::make_unique<GLFrameReader>(m_options.width, m_options.height, m_options.readerRing);
        made = m_reader->prepare(&step, &status);
    }
    if (!made && failure) {
        failure->noGLContext = m_glContext == nullptr;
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
    if (m_options.width > 0 && m_options.height > 0 && std::max(m_options.width, m_options.height) <= largest) {
        return true;
    }
    WYLogError("render session: the output size %dx%d is larger than a render target can be (%lld pixels a side)",
               m_options.width, m_options.height, static_cast<long long>(largest));
    return false;
}

bool TemplateRenderSession::makeWriter(Failure* failure) {
    if (!m_options.writer) return true;
    m_writer = std::make_unique<Mp4Writer>(*m_options.writer);
    if (m_writer->setUp()) return true;
    if (failure) failure->step = m_writer->failure();
    return false;
}

void TemplateRenderSession::makeRenderContext() {
    RenderSessionContent::Output output;
    output.glContext = m_glContext;
    if (m_options.output == Output::Drawable) {
        output.outputFramebuffer = static_cast<int>(m_framebuffer);
    } else {
        // Flipped into GL's bottom-up order, which is how the reader hands rows on.
        output.flip = true;
        output.outputTexture = m_reader->renderTexture();
    }
    m_renderContext = m_content->makeRenderContext(output);
    if (m_renderContext && !m_renderContext->isValid()) m_renderContext.reset();
    m_content->bind(m_renderContext.get());
}

void TemplateRenderSession::releaseDrawable() {
    if (m_colorRenderBuffer != 0) {
        Driver::GL()->glDeleteRenderbuffers(1, &m_colorRenderBuffer);
        m_colorRenderBuffer = 0;
    }
    if (m_framebuffer != 0) {
        Driver::GL()->glDeleteFramebuffers(1, &m_framebuffer);
        m_framebuffer = 0;
    }
}

void TemplateRenderSession::makeCurrent() const { GLContextMakeCurrent(m_glContext); }

Audio::AudioTrackManager* TemplateRenderSession::mixer() const {
    return m_renderContext ? m_renderContext->audioManager() : nullptr;
}

bool TemplateRenderSession::seek(const TimeUnit& time) {
    if (!m_renderContext) return false;
    SemaphoreGuard drawing(m_renderContext->drawLock());
    return m_renderContext->setCurrentCompTime(time);
}

void TemplateRenderSession::drawFrame() {
    if (m_renderContext) m_renderContext->draw(GLTexture());
}

bool TemplateRenderSession::readPicture(int64_t frameIndex, std::vector<uint8_t>& rgba) {
    if (!m_renderContext) return false;
    if (m_options.output == Output::Drawable) return readDrawable(rgba);
    const int width = m_options.width;
    const int height = m_options.height;
    bool got = false;
    // The rows come bottom-up, as drawn; they are turned back top first here.
    const GLFrameReader::Consumer intoRows = [&](const uint8_t* pixels, int stride, Mp4PixelFormat format,
                                                 int64_t index) {
        if (index != frameIndex) return true;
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
        got = true;
        return true;
    };
    m_renderContext->beginReadContent();
    const bool read = m_reader->readFrame(frameIndex, intoRows);
    m_renderContext->endReadContent();
    return read && m_reader->flush(intoRows) && got;
}

bool TemplateRenderSession::readDrawable(std::vector<uint8_t>& rgba) {
    // The output pass leaves the picture's top row at row 0 of the framebuffer, so the rows read
    // back are already top first.
    const int w = m_options.width;
    const int h = m_options.height;
    try {
        rgba.resize(size_t(w) * 4 * size_t(h));
    } catch (const std::bad_alloc&) {
        WYLogError("render session: no memory for a %dx%d frame", w, h);
        return false;
    }
    m_renderContext->beginReadContent();
    Driver::GL()->glPixelStorei(GL_PACK_ALIGNMENT, 4);
    Driver::GL()->glReadPixels(0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
    m_renderContext->endReadContent();
    return true;
}

bool TemplateRenderSession::readFrame(int64_t frameIndex, const GLFrameReader::Lender& lender) {
    if (!m_renderContext || !m_reader) return false;
    m_renderContext->beginReadContent();
    const bool read = m_reader->readFrame(frameIndex, lender);
    m_renderContext->endReadContent();
    return read;
}

bool TemplateRenderSession::flush(const GLFrameReader::Lender& lender) { return m_reader && m_reader->flush(lender); }

GLFrameReader::Lender TemplateRenderSession::intoWriter() const { return GLFrameReader::intoWriter(*m_writer); }

void TemplateRenderSession::startWriterSound() {
    Audio::AudioTrackManager* mix = mixer();
    if (!mix || !m_writer) return;
    mix->prepareToPlay(std::max(m_writer->samplesPerFrame(), 1), mix->getSampleRate());
    mix->setPosition(0.0f);
    mix->start();
}

bool TemplateRenderSession::writeSound(int64_t frameIndex) {
    if (!m_writer) return false;
    const int samples = m_writer->samplesPerFrame();
    if (samples <= 0) return true;
    m_interleaved.assign(size_t(samples) * 2, 0.0f);
    int64_t position = frameIndex * samples;
    Audio::AudioTrackManager* mix = mixer();
    if (mix && !mix->isStreamFinished()) {
        if (!m_soundBlock || m_soundBlock->getNumSamples() != samples) {
            m_soundBlock = std::make_unique<Audio::AudioBuffer<float>>(2, samples);
        }
        position = mix->currentSamplePos();
        mix->getNextAudioBlock(Audio::AudioSourceChannelInfo(m_soundBlock.get(), 0, samples));
        InterleaveFloatChannel2(m_soundBlock->getReadPointer(0), m_soundBlock->getReadPointer(1),
                                m_interleaved.data(), uint32_t(samples) * 2);
    }
    // After the mix ends the sound goes on as silence, so that sound and picture end together.
    return m_writer->appendAudio(m_interleaved.data(), samples, position);
}

void TemplateRenderSession::finishWriter(Mp4Writer::Completion completion) {
    if (!m_writer) return;
    m_writerClosed = true;
    m_writer->finishAsync(std::move(completion));
}

}  // namespace Orrin::Core
