#pragma once
// Reads rendered frames back from GL for a writer, without stalling the GL thread: each frame is
// read into one of a ring of pixel-pack buffers, and handed on (in frame order) only when the ring
// comes round to it, by which time the GPU has long finished the read. It also owns
// the render target that an exporter draws each frame into (an RGBA8 texture on a framebuffer).
//
// Pixels are 4 bytes each, BGRA when the driver reads that order natively, RGBA otherwise, in
// GL's bottom-up row order.
//
// Threading: GL thread only (the thread whose context made it); release() must run there before
// destruction, since the destructor makes no GL call.

#include <GLES3/gl3.h>

#include <cstdint>
#include <deque>
#include <functional>
#include <vector>

#include "platform/Mp4Writer.h"
#include "platform/Mp4WriterProfile.h"

namespace Orrin::Core {

class GLFrameReader {
public:
    // Receives one frame: pixels valid during the call only. False stops the reader.
    using Consumer = std::function<bool(const uint8_t* pixels, int stride, Mp4PixelFormat format, int64_t frameIndex)>;

    GLFrameReader(int width, int height, int ringSize = 3);
    ~GLFrameReader();
    GLFrameReader(const GLFrameReader&) = delete;
    GLFrameReader& operator=(const GLFrameReader&) = delete;

    // Makes the render target and the read buffers. False names the step that failed and the GL
    // error in *status (RenderTarget, Texture or TextureCache).
    bool prepare(Mp4WriterStep* failedStep = nullptr, int* status = nullptr);
    GLuint renderTexture() const { return m_texture; }
    GLuint framebuffer() const { return m_framebuffer; }
    int width() const { return m_width; }
    int height() const { return m_height; }
    Mp4PixelFormat format() const { return m_format; }

    // Starts reading frame frameIndex from `source` (0: the render target) and first hands the
    // oldest pending frame to the consumer when the ring is full. False when a consumer refused.
    bool readFrame(int64_t frameIndex, const Consumer& consumer, GLuint source = 0);
    // Hands every pending frame to the consumer, oldest first.
    bool flush(const Consumer& consumer);
    size_t pendingFrames() const { return m_pending.size(); }

    // The consumer that appends each frame to a writer (rows bottom-up, as read).
    static Consumer intoWriter(Mp4Writer& writer);

    // Deletes the GL objects (pending frames are dropped). GL thread.
    void release();

private:
    struct Pending {
        size_t buffer;
        int64_t frameIndex;
    };
    bool deliverOldest(const Consumer& consumer);

    int m_width;
    int m_height;
    size_t m_ringSize;
    Mp4PixelFormat m_format = Mp4PixelFormat::RGBA;
    GLuint m_texture = 0;
    GLuint m_framebuffer = 0;
    std::vector<GLuint> m_buffers;
    size_t m_next = 0;
    std::deque<Pending> m_pending;
};

}  // namespace Orrin::Core
