#include "platform/GLFrameReader.h"

#include <GLES2/gl2ext.h>
#include <pthread.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>

#include "foundation/CoreLog.h"
#include "foundation/StageClock.h"
#include "gl/BlitScope.h"
#include "gl/CommonGl.h"
#include "gl/Driver.h"
#include "platform/GLContextPool.h"

namespace Orrin::Core {

namespace {

uint8_t toByte(float value) { return static_cast<uint8_t>(std::clamp(value, 0.0f, 1.0f) * 255.0f + 0.5f); }

// A picture laid over its background colour as a composition's output pass lays it (the
// picture's weight is its alpha over the alpha of the two together); opaque pixels stay as they are.
void layOverBackground(uint8_t* pixels, size_t count, Mp4PixelFormat format, const Color& background) {
    const bool bgra = format == Mp4PixelFormat::BGRA;
    const float under[3] = {bgra ? background.b : background.r, background.g, bgra ? background.r : background.b};
    for (size_t i = 0; i < count; ++i, pixels += 4) {
        if (pixels[3] == 255) continue;
        const float alpha = pixels[3] / 255.0f;
        const float together = alpha + background.a * (1.0f - alpha);
        const float weight = together > 0.0f ? alpha / together : 0.0f;
        for (int c = 0; c < 3; ++c) {
            pixels[c] = toByte((1.0f - weight) * under[c] + weight * (pixels[c] / 255.0f));
        }
        pixels[3] = toByte(together);
    }
}

}  // namespace

// The leases given back, shared with every lease so that one may outlive the reader object.
struct GLFrameReader::Returns {
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<bool> returned;  // by slot
    size_t out = 0;              // leases not yet given back
};

GLFrameReader::Lease& GLFrameReader::Lease::operator=(Lease&& other) noexcept {
    if (this != &other) {
        giveBack();
        mReturns = std::move(other.mReturns);
        mSlot = other.mSlot;
        mPixels = other.mPixels;
        mStride = other.mStride;
        mFormat = other.mFormat;
        mFrameIndex = other.mFrameIndex;
        other.mPixels = nullptr;
    }
    return *this;
}

void GLFrameReader::Lease::giveBack() {
    if (!mReturns) {
        return;
    }
    {
        std::lock_guard<std::mutex> lock(mReturns->mutex);
        mReturns->returned[mSlot] = true;
        --mReturns->out;
    }
    mReturns->changed.notify_all();
    mReturns.reset();
    mPixels = nullptr;
}

// What the GL thread and the reading thread share. The ring's textures are made and deleted on
// the GL thread; each context has framebuffers of its own on them (framebuffers are not shared).
// A texture of the ring may be exchanged for a composition's picture while it is attached, so
// the reading thread reads the texture named in the queue, never the ring's list.
struct GLFrameReader::ReadThread {
    struct Queued {
        size_t copy;
        GLsync fence;
        int64_t frameIndex;
        GLuint texture;
        bool overBackground;  // laid over background once read (an exchanged picture)
        Color background;
    };
    std::mutex mutex;
    std::condition_variable changed;
    std::deque<Queued> queue;
    std::vector<bool> copyBusy;  // by copy: queued or being read
    bool reading = false;        // a frame taken from the queue is not handed on yet
    bool stopping = false;
    bool failed = false;
    Lender lender;
    void* context = nullptr;
    std::vector<GLuint> textures;          // the GL thread's list; see Queued
    std::vector<GLuint> drawFramebuffers;  // the GL thread's, one a copy
    // The texture drawNextInto attached, to which framebuffer (0: none), and whether a picture
    // exchanged into its place is to be laid over background.
    GLuint attachedTo = 0;
    size_t attached = 0;
    bool attachedExchanged = false;
    Color attachedBackground;
    std::thread thread;
};

GLFrameReader::GLFrameReader(int width, int height, int ringSize)
    : mWidth(width),
      mHeight(height),
      mRingSize(static_cast<size_t>(std::max(1, ringSize))),
      mReturns(std::make_shared<Returns>()) {}

GLFrameReader::~GLFrameReader() {
    if (mTexture || mFramebuffer || !mSlots.empty()) {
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
    while (gl->glGetError() != GL_NO_ERROR) {}
    if (mWidth <= 0 || mHeight <= 0) {
        return failWith(Mp4WriterStep::RenderTarget, GL_INVALID_VALUE);
    }
    const char* extensions = reinterpret_cast<const char*>(gl->glGetString(GL_EXTENSIONS));
    mFormat =
        extensions && std::strstr(extensions, "GL_EXT_read_format_bgra") ? Mp4PixelFormat::BGRA : Mp4PixelFormat::RGBA;

    GLint previousTexture = 0, previousFramebuffer = 0;
    gl->glGetIntegerv(GL_TEXTURE_BINDING_2D, &previousTexture);
    gl->glGetIntegerv(GL_FRAMEBUFFER_BINDING, &previousFramebuffer);
    gl->glGenTextures(1, &mTexture);
    gl->glBindTexture(GL_TEXTURE_2D, mTexture);
    gl->glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, mWidth, mHeight, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    gl->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    gl->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    gl->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    gl->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    gl->glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(previousTexture));
    if (GLenum error = gl->glGetError(); error != GL_NO_ERROR) {
        return failWith(Mp4WriterStep::RenderTarget, error);
    }
    gl->glGenFramebuffers(1, &mFramebuffer);
    gl->glBindFramebuffer(GL_FRAMEBUFFER, mFramebuffer);
    gl->glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, mTexture, 0);
    const GLenum complete = gl->glCheckFramebufferStatus(GL_FRAMEBUFFER);
    gl->glBindFramebuffer(GL_FRAMEBUFFER, static_cast<GLuint>(previousFramebuffer));
    if (complete != GL_FRAMEBUFFER_COMPLETE) {
        return failWith(Mp4WriterStep::Texture, complete);
    }
    mSlots.assign(mRingSize, Slot{});
    {
        std::lock_guard<std::mutex> lock(mReturns->mutex);
        mReturns->returned.assign(mRingSize, false);
    }
    std::vector<GLuint> names(mRingSize, 0);
    gl->glGenBuffers(static_cast<GLsizei>(mRingSize), names.data());
    for (size_t i = 0; i < mRingSize; ++i) mSlots[i].buffer = names[i];
    // One buffer's storage now, so that a failure shows here; the others get theirs when first
    // used, and a short export or a still frame never pays for (the driver's clearing of) a ring
    // it does not fill.
    allocate(mSlots[0]);
    if (GLenum error = gl->glGetError(); error != GL_NO_ERROR) {
        return failWith(Mp4WriterStep::TextureCache, error);
    }
    return true;
}

void GLFrameReader::allocate(Slot& slot) {
    if (slot.allocated) return;
    OpenGLSuite* gl = Driver::GL();
    gl->glBindBuffer(GL_PIXEL_PACK_BUFFER, slot.buffer);
    gl->glBufferData(GL_PIXEL_PACK_BUFFER, GLsizeiptr(mWidth) * mHeight * 4, nullptr, GL_STREAM_READ);
    gl->glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
    slot.allocated = true;
}

size_t GLFrameReader::pendingFrames() const {
    if (!mThread) return mPending.size();
    std::lock_guard<std::mutex> lock(mThread->mutex);
    return mThread->queue.size() + (mThread->reading ? 1 : 0);
}

size_t GLFrameReader::lentFrames() const {
    std::lock_guard<std::mutex> lock(mReturns->mutex);
    return mReturns->out;
}

void GLFrameReader::reclaim(bool wait) {
    std::vector<size_t> back;
    {
        std::unique_lock<std::mutex> lock(mReturns->mutex);
        if (wait) {
            mReturns->changed.wait(lock, [&] {
                return std::find(mReturns->returned.begin(), mReturns->returned.end(), true) !=
                       mReturns->returned.end();
            });
        }
        for (size_t i = 0; i < mReturns->returned.size(); ++i) {
            if (mReturns->returned[i]) {
                mReturns->returned[i] = false;
                back.push_back(i);
            }
        }
    }
    if (back.empty()) {
        return;
    }
    OpenGLSuite* gl = Driver::GL();
    for (size_t i : back) {
        Slot& slot = mSlots[i];
        if (slot.inMemory) {
            // Lent by a reading thread since stopped: its memory goes, nothing is mapped.
            std::vector<uint8_t>().swap(slot.memory);
            slot.inMemory = false;
        } else {
            gl->glBindBuffer(GL_PIXEL_PACK_BUFFER, slot.buffer);
            gl->glUnmapBuffer(GL_PIXEL_PACK_BUFFER);
        }
        slot.state = SlotState::Free;
    }
    gl->glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
}

bool GLFrameReader::oldestReady() {
    const Slot& slot = mSlots[mPending.front().slot];
    const GLenum status = Driver::GL()->glClientWaitSync(slot.fence, 0, 0);
    return status == GL_ALREADY_SIGNALED || status == GL_CONDITION_SATISFIED;
}

bool GLFrameReader::deliverOldest(const Lender& lender) {
    OpenGLSuite* gl = Driver::GL();
    const Pending pending = mPending.front();
    mPending.pop_front();
    Slot& slot = mSlots[pending.slot];
    // The fence was flushed when the read was issued; a second's wait is only a slice of it.
    GLenum waited = GL_TIMEOUT_EXPIRED;
    while (waited == GL_TIMEOUT_EXPIRED) {
        waited = gl->glClientWaitSync(slot.fence, GL_SYNC_FLUSH_COMMANDS_BIT, 1000000000ull);
    }
    gl->glDeleteSync(slot.fence);
    slot.fence = nullptr;
    gl->glBindBuffer(GL_PIXEL_PACK_BUFFER, slot.buffer);
    const GLsizeiptr bytes = GLsizeiptr(mWidth) * mHeight * 4;
    const void* pixels =
        waited == GL_WAIT_FAILED ? nullptr : gl->glMapBufferRange(GL_PIXEL_PACK_BUFFER, 0, bytes, GL_MAP_READ_BIT);
    gl->glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
    if (!pixels) {
        WYLogError("GLFrameReader: can not map the read-back of frame %lld",
                   static_cast<long long>(pending.frameIndex));
        slot.state = SlotState::Free;
        return false;
    }
    return lender(lendSlot(pending.slot, static_cast<const uint8_t*>(pixels), pending.frameIndex));
}

GLFrameReader::Lease GLFrameReader::lendSlot(size_t slot, const uint8_t* pixels, int64_t frameIndex) {
    mSlots[slot].state = SlotState::Lent;
    {
        std::lock_guard<std::mutex> lock(mReturns->mutex);
        ++mReturns->out;
    }
    Lease lease;
    lease.mReturns = mReturns;
    lease.mSlot = slot;
    lease.mPixels = pixels;
    lease.mStride = mWidth * 4;
    lease.mFormat = mFormat;
    lease.mFrameIndex = frameIndex;
    return lease;
}

bool GLFrameReader::takeFreeSlot(const Lender& lender, size_t* slot) {
    while (true) {
        reclaim(false);
        for (size_t i = 0; i < mSlots.size(); ++i) {
            if (mSlots[i].state == SlotState::Free) {
                *slot = i;
                return true;
            }
        }
        if (!mPending.empty()) {
            // Every buffer is busy: wait for the oldest read and hand it on.
            if (!deliverOldest(lender)) {
                return false;
            }
        } else {
            // Every buffer is out on loan: the consumer is behind; wait for one to come back.
            reclaim(true);
        }
    }
}

bool GLFrameReader::readFrame(int64_t frameIndex, const Lender& lender, GLuint source) {
    if (mSlots.empty()) {
        return false;
    }
    if (mThread) {
        return queueRead(frameIndex, lender, source);
    }
    // Frames whose read has completed go on at once, in order.
    while (!mPending.empty() && oldestReady()) {
        if (!deliverOldest(lender)) {
            return false;
        }
    }
    size_t index = 0;
    if (!takeFreeSlot(lender, &index)) {
        return false;
    }
    Slot& slot = mSlots[index];
    OpenGLSuite* gl = Driver::GL();
    allocate(slot);
    GLint previousRead = 0, previousAlignment = 4;
    gl->glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &previousRead);
    gl->glGetIntegerv(GL_PACK_ALIGNMENT, &previousAlignment);
    gl->glBindFramebuffer(GL_READ_FRAMEBUFFER, source ? source : mFramebuffer);
    gl->glPixelStorei(GL_PACK_ALIGNMENT, 4);
    gl->glBindBuffer(GL_PIXEL_PACK_BUFFER, slot.buffer);
    gl->glReadPixels(0, 0, mWidth, mHeight, mFormat == Mp4PixelFormat::BGRA ? GL_BGRA_EXT : GL_RGBA, GL_UNSIGNED_BYTE,
                     nullptr);
    gl->glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
    gl->glPixelStorei(GL_PACK_ALIGNMENT, previousAlignment);
    gl->glBindFramebuffer(GL_READ_FRAMEBUFFER, static_cast<GLuint>(previousRead));
    // Submitted now, so that the copy runs while the next frame is being drawn; the fence tells
    // when it is done without waiting for it.
    slot.fence = gl->glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
    gl->glFlush();
    slot.state = SlotState::Pending;
    mPending.push_back({index, frameIndex});
    return true;
}

bool GLFrameReader::flush(const Lender& lender) {
    if (mThread) {
        return flushReadThread();
    }
    bool ok = true;
    while (!mPending.empty() && ok) {
        ok = deliverOldest(lender);
    }
    reclaim(false);
    return ok;
}

GLFrameReader::Lender GLFrameReader::lenderOf(const Consumer& consumer) {
    return [&consumer](Lease lease) {
        return consumer(lease.pixels(), lease.stride(), lease.format(), lease.frameIndex());
    };
}

bool GLFrameReader::readFrame(int64_t frameIndex, const Consumer& consumer, GLuint source) {
    // A consumer is called during the read, which a reading thread of its own cannot do.
    if (mThread) {
        WYLogError("GLFrameReader: frame %lld asked for at once while frames are read on a thread",
                   static_cast<long long>(frameIndex));
        return false;
    }
    return readFrame(frameIndex, lenderOf(consumer), source);
}

bool GLFrameReader::flush(const Consumer& consumer) { return flush(lenderOf(consumer)); }

GLFrameReader::Lender GLFrameReader::intoWriter(Mp4Writer& writer, bool bottomUp) {
    return [&writer, bottomUp](Lease lease) {
        auto held = std::make_shared<Lease>(std::move(lease));
        return writer.appendFrameBorrowed(held->pixels(), held->stride(), held->format(), bottomUp, held->frameIndex(),
                                          [held] { held->giveBack(); });
    };
}

bool GLFrameReader::readOnThreadOfItsOwn(int copies) {
    if (mThread || mSlots.empty() || !mPending.empty() || lentFrames() != 0) {
        // Frames of the ring not handed on yet, or out on loan, stay where they are.
        return mThread != nullptr;
    }
    OpenGLSuite* gl = Driver::GL();
    auto thread = std::make_unique<ReadThread>();
    const size_t count = static_cast<size_t>(std::max(1, copies));
    thread->textures.assign(count, 0);
    thread->drawFramebuffers.assign(count, 0);
    thread->copyBusy.assign(count, false);
    while (gl->glGetError() != GL_NO_ERROR) {}
    GLint previousTexture = 0, previousFramebuffer = 0, previousAlignment = 4;
    gl->glGetIntegerv(GL_TEXTURE_BINDING_2D, &previousTexture);
    gl->glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &previousFramebuffer);
    gl->glGetIntegerv(GL_UNPACK_ALIGNMENT, &previousAlignment);
    gl->glGenFramebuffers(static_cast<GLsizei>(count), thread->drawFramebuffers.data());
    bool made = true;
    for (size_t i = 0; i < count && made; ++i) {
        // Made as a composition makes its pictures: the two are exchanged (exchangePicture).
        thread->textures[i] = CreateTexture(mWidth, mHeight, true, nullptr);
        gl->glBindFramebuffer(GL_DRAW_FRAMEBUFFER, thread->drawFramebuffers[i]);
        gl->glFramebufferTexture2D(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, thread->textures[i], 0);
        made = gl->glCheckFramebufferStatus(GL_DRAW_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
    }
    gl->glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(previousTexture));
    gl->glBindFramebuffer(GL_DRAW_FRAMEBUFFER, static_cast<GLuint>(previousFramebuffer));
    gl->glPixelStorei(GL_UNPACK_ALIGNMENT, previousAlignment);
    if (made && gl->glGetError() == GL_NO_ERROR) {
        thread->context = GLContextGet(mWidth, mHeight, nullptr);
    }
    if (thread->context == nullptr) {
        WYLogWarn("GLFrameReader: frames are read on the drawing thread (no %s for a reading thread)",
                  made ? "GL context" : "copy target");
        gl->glDeleteFramebuffers(static_cast<GLsizei>(count), thread->drawFramebuffers.data());
        for (GLuint texture : thread->textures) {
            if (texture != 0) gl->glDeleteTextures(1, &texture);
        }
        return false;
    }
    // The thread reads into memory of its own: the pixel-pack buffers are not needed any more.
    reclaim(false);
    for (Slot& slot : mSlots) {
        if (slot.buffer != 0) gl->glDeleteBuffers(1, &slot.buffer);
        slot.buffer = 0;
        slot.allocated = false;
    }
    mThread = std::move(thread);
    mThread->thread = std::thread([this] { readLoop(); });
    return true;
}

bool GLFrameReader::takeCopy(size_t* copy, const Lender* lender) {
    ReadThread& thread = *mThread;
    std::unique_lock<std::mutex> lock(thread.mutex);
    if (lender && !thread.lender) thread.lender = *lender;
    // Every texture of the ring still queued or being read: wait for the oldest.
    thread.changed.wait(lock, [&] {
        return thread.failed ||
               std::find(thread.copyBusy.begin(), thread.copyBusy.end(), false) != thread.copyBusy.end();
    });
    if (thread.failed) return false;
    *copy =
        static_cast<size_t>(std::find(thread.copyBusy.begin(), thread.copyBusy.end(), false) - thread.copyBusy.begin());
    thread.copyBusy[*copy] = true;
    return true;
}

bool GLFrameReader::drawNextInto(GLuint framebuffer) {
    if (!mThread || framebuffer == 0) return false;
    ReadThread& thread = *mThread;
    // A frame drawn twice before its read is drawn into the same texture again, and exchanged
    // again or not.
    thread.attachedExchanged = false;
    if (thread.attachedTo != 0) return true;
    size_t copy = 0;
    if (!takeCopy(&copy, nullptr)) return false;
    thread.attachedTo = framebuffer;
    thread.attached = copy;
    attachColor(framebuffer, thread.textures[copy]);
    return true;
}

void GLFrameReader::attachColor(GLuint framebuffer, GLuint texture) {
    OpenGLSuite* gl = Driver::GL();
    GLint previous = 0;
    gl->glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &previous);
    gl->glBindFramebuffer(GL_DRAW_FRAMEBUFFER, framebuffer);
    gl->glFramebufferTexture2D(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);
    gl->glBindFramebuffer(GL_DRAW_FRAMEBUFFER, static_cast<GLuint>(previous));
}

uint32_t GLFrameReader::exchangePicture(uint32_t picture, int width, int height, const Color& background) {
    if (!mThread || mThread->attachedTo == 0 || picture == 0 || width != mWidth || height != mHeight) return 0;
    ReadThread& thread = *mThread;
    // The texture attached is neither queued nor being read: only this thread touches it.
    const GLuint given = thread.textures[thread.attached];
    thread.textures[thread.attached] = picture;
    // Whatever else draws this frame into the framebuffer draws over the picture.
    attachColor(thread.attachedTo, picture);
    thread.attachedExchanged = true;
    thread.attachedBackground = background;
    return given;
}

bool GLFrameReader::queueRead(int64_t frameIndex, const Lender& lender, GLuint source) {
    ReadThread& thread = *mThread;
    const GLuint from = source ? source : mFramebuffer;
    if (thread.attachedTo != 0 && thread.attachedTo == from) {
        // Drawn straight into the ring: nothing to copy.
        const size_t copy = thread.attached;
        thread.attachedTo = 0;
        {
            std::lock_guard<std::mutex> lock(thread.mutex);
            if (!thread.lender) thread.lender = lender;
            if (thread.failed) return false;
        }
        return submitRead(copy, frameIndex);
    }
    size_t copy = 0;
    if (!takeCopy(&copy, &lender)) return false;
    {
        OpenGLSuite* gl = Driver::GL();
        const BlitScope scope;
        gl->glBindFramebuffer(GL_READ_FRAMEBUFFER, from);
        gl->glBindFramebuffer(GL_DRAW_FRAMEBUFFER, thread.drawFramebuffers[copy]);
        // The ring's texture may have been exchanged since the framebuffer was made.
        gl->glFramebufferTexture2D(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, thread.textures[copy], 0);
        gl->glBlitFramebuffer(0, 0, mWidth, mHeight, 0, 0, mWidth, mHeight, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    }
    return submitRead(copy, frameIndex);
}

bool GLFrameReader::submitRead(size_t copy, int64_t frameIndex) {
    ReadThread& thread = *mThread;
    OpenGLSuite* gl = Driver::GL();
    // Submitted now: the reading thread waits for the drawing, this thread goes on to the next.
    const GLsync fence = gl->glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
    gl->glFlush();
    const bool exchanged = thread.attachedExchanged && copy == thread.attached;
    thread.attachedExchanged = false;
    {
        std::lock_guard<std::mutex> lock(thread.mutex);
        thread.queue.push_back({copy, fence, frameIndex, thread.textures[copy], exchanged,
                                exchanged ? thread.attachedBackground : Color()});
    }
    thread.changed.notify_all();
    return true;
}

bool GLFrameReader::flushReadThread() {
    ReadThread& thread = *mThread;
    std::unique_lock<std::mutex> lock(thread.mutex);
    thread.changed.wait(lock, [&] { return thread.failed || (thread.queue.empty() && !thread.reading); });
    return !thread.failed;
}

bool GLFrameReader::takeMemorySlot(size_t* slot) {
    // Only the reading thread uses the slots while it runs; the leases come back from anywhere.
    while (true) {
        {
            std::lock_guard<std::mutex> lock(mReturns->mutex);
            for (size_t i = 0; i < mSlots.size(); ++i) {
                if (mReturns->returned[i]) {
                    mReturns->returned[i] = false;
                    mSlots[i].state = SlotState::Free;
                }
            }
        }
        for (size_t i = 0; i < mSlots.size(); ++i) {
            if (mSlots[i].state == SlotState::Free) {
                *slot = i;
                return true;
            }
        }
        // Every slot is out on loan: the consumer is behind. A stop does not wait for it.
        std::unique_lock<std::mutex> lock(mReturns->mutex);
        mReturns->changed.wait_for(lock, std::chrono::milliseconds(100), [&] {
            return std::find(mReturns->returned.begin(), mReturns->returned.end(), true) != mReturns->returned.end();
        });
        std::lock_guard<std::mutex> stopLock(mThread->mutex);
        if (mThread->stopping) return false;
    }
}

void GLFrameReader::readLoop() {
    pthread_setname_np(pthread_self(), "ky.gl.readback");
    ReadThread& thread = *mThread;
    GLContextMakeCurrent(thread.context);
    OpenGLSuite* gl = Driver::GL();
    GLuint framebuffer = 0;
    gl->glGenFramebuffers(1, &framebuffer);
    gl->glBindFramebuffer(GL_READ_FRAMEBUFFER, framebuffer);
    gl->glPixelStorei(GL_PACK_ALIGNMENT, 4);
    const size_t bytes = size_t(mWidth) * size_t(mHeight) * 4;
    while (true) {
        ReadThread::Queued queued{};
        {
            std::unique_lock<std::mutex> lock(thread.mutex);
            thread.changed.wait(lock, [&] { return thread.stopping || !thread.queue.empty(); });
            if (thread.stopping) break;
            queued = thread.queue.front();
            thread.queue.pop_front();
            thread.reading = true;
        }
        GLenum waited = GL_TIMEOUT_EXPIRED;
        while (waited == GL_TIMEOUT_EXPIRED) {
            waited = gl->glClientWaitSync(queued.fence, 0, 1000000000ull);
        }
        gl->glDeleteSync(queued.fence);
        size_t slot = 0;
        bool ok = waited != GL_WAIT_FAILED && takeMemorySlot(&slot);
        if (ok) {
            const StageClock::Scope counted(ExportStage::ReadBack);
            Slot& into = mSlots[slot];
            if (into.memory.size() != bytes) into.memory.assign(bytes, 0);
            gl->glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, queued.texture, 0);
            gl->glReadPixels(0, 0, mWidth, mHeight, mFormat == Mp4PixelFormat::BGRA ? GL_BGRA_EXT : GL_RGBA,
                             GL_UNSIGNED_BYTE, into.memory.data());
            // Not kept attached: the GL thread draws into the texture again once it is free.
            gl->glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, 0, 0);
            ok = gl->glGetError() == GL_NO_ERROR;
            if (!ok) {
                WYLogError("GLFrameReader: can not read back frame %lld", static_cast<long long>(queued.frameIndex));
            } else if (queued.overBackground) {
                layOverBackground(into.memory.data(), size_t(mWidth) * size_t(mHeight), mFormat, queued.background);
            }
        }
        {
            std::lock_guard<std::mutex> lock(thread.mutex);
            thread.copyBusy[queued.copy] = false;
        }
        thread.changed.notify_all();
        if (ok) {
            mSlots[slot].inMemory = true;
            ok = thread.lender(lendSlot(slot, mSlots[slot].memory.data(), queued.frameIndex));
        }
        {
            std::lock_guard<std::mutex> lock(thread.mutex);
            thread.reading = false;
            thread.failed = thread.failed || !ok;
        }
        thread.changed.notify_all();
    }
    // Frames dropped by a stop: their fences go with them.
    {
        std::lock_guard<std::mutex> lock(thread.mutex);
        for (const ReadThread::Queued& queued : thread.queue) gl->glDeleteSync(queued.fence);
        thread.queue.clear();
    }
    gl->glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    gl->glDeleteFramebuffers(1, &framebuffer);
    gl->glFinish();
    GLContextDoneUse(thread.context);
    thread.context = nullptr;
}

void GLFrameReader::stopReadingThread() {
    if (!mThread) return;
    {
        std::lock_guard<std::mutex> lock(mThread->mutex);
        mThread->stopping = true;
    }
    mThread->changed.notify_all();
    mReturns->changed.notify_all();
    mThread->thread.join();
    OpenGLSuite* gl = Driver::GL();
    gl->glDeleteFramebuffers(static_cast<GLsizei>(mThread->drawFramebuffers.size()), mThread->drawFramebuffers.data());
    // The ring's textures of now: the ones exchanged away are the composition's.
    gl->glDeleteTextures(static_cast<GLsizei>(mThread->textures.size()), mThread->textures.data());
    mThread.reset();
    // Back to reading on this thread, through pixel-pack buffers again: the slots whose leases came
    // back are free (their memory goes); the others stay lent until theirs do (see reclaim).
    for (Slot& slot : mSlots) {
        if (slot.buffer == 0) gl->glGenBuffers(1, &slot.buffer);
        if (slot.state != SlotState::Lent) slot.inMemory = false;
    }
    reclaim(false);
    for (Slot& slot : mSlots) {
        if (slot.state == SlotState::Free) std::vector<uint8_t>().swap(slot.memory);
    }
}

void GLFrameReader::release() {
    stopReadingThread();
    OpenGLSuite* gl = Driver::GL();
    // A buffer is deleted only after its lease came back: a consumer may still be reading it.
    {
        std::unique_lock<std::mutex> lock(mReturns->mutex);
        if (!mReturns->changed.wait_for(lock, std::chrono::seconds(1), [&] { return mReturns->out == 0; })) {
            WYLogWarn("GLFrameReader: release waits for %zu frames still lent out", mReturns->out);
            mReturns->changed.wait(lock, [&] { return mReturns->out == 0; });
        }
    }
    reclaim(false);
    mPending.clear();
    for (Slot& slot : mSlots) {
        if (slot.fence) {
            gl->glDeleteSync(slot.fence);
        }
        if (slot.buffer) {
            gl->glDeleteBuffers(1, &slot.buffer);
        }
    }
    mSlots.clear();
    if (mFramebuffer) {
        gl->glDeleteFramebuffers(1, &mFramebuffer);
        mFramebuffer = 0;
    }
    if (mTexture) {
        gl->glDeleteTextures(1, &mTexture);
        mTexture = 0;
    }
}

}  // namespace Orrin::Core
