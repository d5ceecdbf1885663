#include "platform/GLFrameReader.h"

#include <GLES2/gl2ext.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>

#include "foundation/CoreLog.h"
#include "gl/Driver.h"

namespace Orrin::Core {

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
        gl->glBindBuffer(GL_PIXEL_PACK_BUFFER, mSlots[i].buffer);
        gl->glUnmapBuffer(GL_PIXEL_PACK_BUFFER);
        mSlots[i].state = SlotState::Free;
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
    slot.state = SlotState::Lent;
    Lease lease;
    {
        std::lock_guard<std::mutex> lock(mReturns->mutex);
        ++mReturns->out;
    }
    lease.mReturns = mReturns;
    lease.mSlot = pending.slot;
    lease.mPixels = static_cast<const uint8_t*>(pixels);
    lease.mStride = mWidth * 4;
    lease.mFormat = mFormat;
    lease.mFrameIndex = pending.frameIndex;
    return lender(std::move(lease));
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

void GLFrameReader::release() {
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
