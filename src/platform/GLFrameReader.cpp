#include "platform/GLFrameReader.h"

#include <GLES2/gl2ext.h>

#include <algorithm>
#include <cstring>

#include "foundation/CoreLog.h"
#include "gl/Driver.h"

namespace Orrin::Core {

GLFrameReader::GLFrameReader(int width, int height, int ringSize)
    : m_width(width), m_height(height), m_ringSize(static_cast<size_t>(std::max(1, ringSize))) {}

GLFrameReader::~GLFrameReader() {
    if (m_texture || m_framebuffer || !m_buffers.empty()) {
        WYLogError("GLFrameReader: destroyed without release(); its GL objects are lost");
    }
}

bool GLFrameReader::prepare(Mp4WriterStep* failedStep, int* status) {
    OpenGLSuite* gl = Driver::GL();
    auto failWith = [&](Mp4WriterStep step, GLenum error) {
        if (failedStep) *failedStep = step;
        if (status) *status = static_cast<int>(error);
        release();
        return false;
    };
    while (gl->glGetError() != GL_NO_ERROR) {
    }
    if (m_width <= 0 || m_height <= 0) {
        return failWith(Mp4WriterStep::RenderTarget, GL_INVALID_VALUE);
    }
    const char* extensions = reinterpret_cast<const char*>(gl->glGetString(GL_EXTENSIONS));
    m_format = extensions && std::strstr(extensions, "GL_EXT_read_format_bgra") ? Mp4PixelFormat::BGRA : Mp4PixelFormat::RGBA;

    GLint previousTexture = 0, previousFramebuffer = 0;
    gl->glGetIntegerv(GL_TEXTURE_BINDING_2D, &previousTexture);
    gl->glGetIntegerv(GL_FRAMEBUFFER_BINDING, &previousFramebuffer);
    gl->glGenTextures(1, &m_texture);
    gl->glBindTexture(GL_TEXTURE_2D, m_texture);
    gl->glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, m_width, m_height, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    gl->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    gl->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    gl->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    gl->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    gl->glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(previousTexture));
    if (GLenum error = gl->glGetError(); error != GL_NO_ERROR) {
        return failWith(Mp4WriterStep::RenderTarget, error);
    }
    gl->glGenFramebuffers(1, &m_framebuffer);
    gl->glBindFramebuffer(GL_FRAMEBUFFER, m_framebuffer);
    gl->glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, m_texture, 0);
    const GLenum complete = gl->glCheckFramebufferStatus(GL_FRAMEBUFFER);
    gl->glBindFramebuffer(GL_FRAMEBUFFER, static_cast<GLuint>(previousFramebuffer));
    if (complete != GL_FRAMEBUFFER_COMPLETE) {
        return failWith(Mp4WriterStep::Texture, complete);
    }
    m_buffers.assign(m_ringSize, 0);
    gl->glGenBuffers(static_cast<GLsizei>(m_ringSize), m_buffers.data());
    const GLsizeiptr bytes = GLsizeiptr(m_width) * m_height * 4;
    for (GLuint buffer : m_buffers) {
        gl->glBindBuffer(GL_PIXEL_PACK_BUFFER, buffer);
        gl->glBufferData(GL_PIXEL_PACK_BUFFER, bytes, nullptr, GL_STREAM_READ);
    }
    gl->glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
    if (GLenum error = gl->glGetError(); error != GL_NO_ERROR) {
        return failWith(Mp4WriterStep::TextureCache, error);
    }
    return true;
}

bool GLFrameReader::readFrame(int64_t frameIndex, const Consumer& consumer, GLuint source) {
    if (m_buffers.empty()) {
        return false;
    }
    if (m_pending.size() >= m_ringSize && !deliverOldest(consumer)) {
        return false;
    }
    OpenGLSuite* gl = Driver::GL();
    GLint previousRead = 0, previousAlignment = 4;
    gl->glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &previousRead);
    gl->glGetIntegerv(GL_PACK_ALIGNMENT, &previousAlignment);
    gl->glBindFramebuffer(GL_READ_FRAMEBUFFER, source ? source : m_framebuffer);
    gl->glPixelStorei(GL_PACK_ALIGNMENT, 4);
    const size_t buffer = m_next;
    m_next = (m_next + 1) % m_ringSize;
    gl->glBindBuffer(GL_PIXEL_PACK_BUFFER, m_buffers[buffer]);
    gl->glReadPixels(0, 0, m_width, m_height, m_format == Mp4PixelFormat::BGRA ? GL_BGRA_EXT : GL_RGBA,
                     GL_UNSIGNED_BYTE, nullptr);
    gl->glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
    gl->glPixelStorei(GL_PACK_ALIGNMENT, previousAlignment);
    gl->glBindFramebuffer(GL_READ_FRAMEBUFFER, static_cast<GLuint>(previousRead));
    // Submitted now, so the copy runs while the next frame is being drawn. Mapping the buffer
    // later waits for exactly this read (no fence object is needed for that).
    gl->glFlush();
    m_pending.push_back({buffer, frameIndex});
    return true;
}

bool GLFrameReader::deliverOldest(const Consumer& consumer) {
    OpenGLSuite* gl = Driver::GL();
    const Pending pending = m_pending.front();
    m_pending.pop_front();
    gl->glBindBuffer(GL_PIXEL_PACK_BUFFER, m_buffers[pending.buffer]);
    const GLsizeiptr bytes = GLsizeiptr(m_width) * m_height * 4;
    const void* pixels = gl->glMapBufferRange(GL_PIXEL_PACK_BUFFER, 0, bytes, GL_MAP_READ_BIT);
    bool ok = false;
    if (pixels) {
        ok = consumer(static_cast<const uint8_t*>(pixels), m_width * 4, m_format, pending.frameIndex);
        gl->glUnmapBuffer(GL_PIXEL_PACK_BUFFER);
    } else {
        WYLogError("GLFrameReader: can not map the read-back of frame %lld", static_cast<long long>(pending.frameIndex));
    }
    gl->glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
    return ok;
}

bool GLFrameReader::flush(const Consumer& consumer) {
    bool ok = true;
    while (!m_pending.empty() && ok) {
        ok = deliverOldest(consumer);
    }
    return ok;
}

GLFrameReader::Consumer GLFrameReader::intoWriter(Mp4Writer& writer) {
    return [&writer](const uint8_t* pixels, int stride, Mp4PixelFormat format, int64_t frameIndex) {
        return writer.appendFrame(pixels, stride, format, true, frameIndex);
    };
}

void GLFrameReader::release() {
    OpenGLSuite* gl = Driver::GL();
    m_pending.clear();
    if (!m_buffers.empty()) {
        gl->glDeleteBuffers(static_cast<GLsizei>(m_buffers.size()), m_buffers.data());
        m_buffers.clear();
    }
    if (m_framebuffer) {
        gl->glDeleteFramebuffers(1, &m_framebuffer);
        m_framebuffer = 0;
    }
    if (m_texture) {
        gl->glDeleteTextures(1, &m_texture);
        m_texture = 0;
    }
}

}  // namespace Orrin::Core
