#pragma once
// Reads rendered frames back from GL for a writer without holding up the GL thread. Each frame is
// read into one of a ring of pixel-pack buffers behind a fence; a frame is handed on (in frame
// order) once its fence has signalled, and the GL thread waits only when every buffer of the ring
// is in use. A frame is handed on as a Lease: the buffer stays mapped, and its pixels readable
// from any thread, until the lease is given back, so that an encoder on another thread converts
// straight from it and no copy is made on the GL thread. The ring is thereby the bounded queue
// between drawing and encoding: no frame is dropped, none is reordered.
//
// It also owns the render target that an exporter draws each frame into (an RGBA8 texture on a
// framebuffer).
//
// Pixels are 4 bytes each, BGRA when the driver reads that order natively, RGBA otherwise, in
// GL's bottom-up row order.
//
// A driver that copies the pixels on the calling thread waits there for the frame's drawing to
// finish (Mesa's software rasterizer does): an export's GL thread then stands idle for a good part
// of every frame. readOnThreadOfItsOwn() moves the reading off the GL thread: each frame is drawn
// straight into, or copied on the GPU into, one of a few textures behind a fence, and a thread
// of the reader's own, with a GL context of its own from the pool (the same share group), waits for
// the fence, reads the frame into memory and lends it on, in frame order, while the GL thread draws
// the next frames.
//
// Threading: everything but the Lease runs on the GL thread (the thread whose context made the
// reader); release() must run there before destruction, since the destructor makes no GL call.
// A Lease may be read, given back or destroyed on any thread; release() waits until every lease
// has been given back, so no lease may still be held by the GL thread itself when it calls it.
// With a reading thread the lender runs on that thread, one frame at a time in frame order; it is
// stopped (stopReadingThread, release) before whatever the lender hands frames to goes away.

#include <GLES3/gl3.h>

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <vector>

#include "comp/PictureTaker.h"
#include "platform/Mp4Writer.h"
#include "platform/Mp4WriterProfile.h"

namespace Orrin::Core {

class GLFrameReader : public PictureTaker {
    struct Returns;

public:
    // One read-back frame lent out of the ring. Moving it moves the loan; destroying it gives the
    // buffer back.
    class Lease {
    public:
        Lease() = default;
        ~Lease() { giveBack(); }
        Lease(Lease&& other) noexcept { *this = std::move(other); }
        Lease& operator=(Lease&& other) noexcept;
        Lease(const Lease&) = delete;
        Lease& operator=(const Lease&) = delete;

        explicit operator bool() const { return mPixels != nullptr; }
        const uint8_t* pixels() const { return mPixels; }
        int stride() const { return mStride; }
        Mp4PixelFormat format() const { return mFormat; }
        int64_t frameIndex() const { return mFrameIndex; }
        // The pixels may not be read after this. Any thread; idempotent.
        void giveBack();

    private:
        friend class GLFrameReader;
        std::shared_ptr<Returns> mReturns;
        size_t mSlot = 0;
        const uint8_t* mPixels = nullptr;
        int mStride = 0;
        Mp4PixelFormat mFormat = Mp4PixelFormat::RGBA;
        int64_t mFrameIndex = 0;
    };

    // Takes one frame on loan. False stops the reader.
    using Lender = std::function<bool(Lease lease)>;
    // Receives one frame: pixels valid during the call only. False stops the reader.
    using Consumer = std::function<bool(const uint8_t* pixels, int stride, Mp4PixelFormat format, int64_t frameIndex)>;

    GLFrameReader(int width, int height, int ringSize = 3);
    ~GLFrameReader() override;
    GLFrameReader(const GLFrameReader&) = delete;
    GLFrameReader& operator=(const GLFrameReader&) = delete;

    // Makes the render target and the read buffers. False names the step that failed and the GL
    // error in *status (RenderTarget, Texture or TextureCache).
    bool prepare(Mp4WriterStep* failedStep = nullptr, int* status = nullptr);
    GLuint renderTexture() const { return mTexture; }
    GLuint framebuffer() const { return mFramebuffer; }
    int width() const { return mWidth; }
    int height() const { return mHeight; }
    Mp4PixelFormat format() const { return mFormat; }

    // Starts reading frame frameIndex from `source` (0: the render target). First hands on, oldest
    // first, every pending frame whose read has completed, and, when no buffer is free, waits for
    // the oldest read or for a lease to come back. False when a consumer refused or a buffer could
    // not be mapped.
    bool readFrame(int64_t frameIndex, const Lender& lender, GLuint source = 0);
    bool readFrame(int64_t frameIndex, const Consumer& consumer, GLuint source = 0);
    // Hands on every pending frame, oldest first (waiting for their reads).
    bool flush(const Lender& lender);
    bool flush(const Consumer& consumer);
    // Frames read but not yet handed on; frames handed on whose lease is still out.
    size_t pendingFrames() const;
    size_t lentFrames() const;

    // From here on frames are read on a thread of the reader's own (see above) through `copies`
    // textures; the lender of the first readFrame is the one every frame goes to, and flush
    // waits until every frame has gone to it. For lenders only: a Consumer's frame must be shown
    // during the call. The calling thread's context must come from the pool. False, and frames are
    // read here as before, when no context can be had or a texture of the ring cannot be made.
    bool readOnThreadOfItsOwn(int copies = 2);
    bool readsOnThreadOfItsOwn() const { return mThread != nullptr; }
    // With a reading thread: attaches the next free texture of the ring to `framebuffer` as its
    // colour, waiting for one, so that the next frame is drawn straight into it; a readFrame from
    // that framebuffer then reads it without a copy (a copy would wait for the drawing: the driver
    // finishes a picture before anything reads it). The caller attaches its own colour again
    // before the thread stops. False when the reader has failed or has no thread.
    bool drawNextInto(GLuint framebuffer);
    // With a texture of the ring attached by drawNextInto and a picture of the reader's size: the
    // picture takes that texture's place in the ring (attached to the framebuffer instead) and
    // the texture is given in exchange; the reading thread lays the frame over background after
    // reading it, as a composition's output pass does. 0 otherwise.
    uint32_t exchangePicture(uint32_t picture, int width, int height, const Color& background) override;
    // Ends the reading thread: frames not yet handed on are dropped. Frames are read on the GL
    // thread again afterwards. GL thread.
    void stopReadingThread();

    // The lender that queues each frame in a writer (rows bottom-up, as read, unless the source
    // holds its top row first); the writer gives the lease back once it has converted the frame.
    static Lender intoWriter(Mp4Writer& writer, bool bottomUp = true);

    // Waits until every lease has been given back, then deletes the GL objects (frames still
    // pending are dropped). GL thread.
    void release();

private:
    enum class SlotState { Free, Pending, Lent };
    struct Slot {
        GLuint buffer = 0;
        GLsync fence = nullptr;
        SlotState state = SlotState::Free;
        bool allocated = false;       // the buffer has its storage
        std::vector<uint8_t> memory;  // what the reading thread reads into
        bool inMemory = false;        // lent from memory, not from the mapped buffer
    };
    struct ReadThread;
    struct Pending {
        size_t slot;
        int64_t frameIndex;
    };
    static Lender lenderOf(const Consumer& consumer);
    // Gives the slot's buffer its storage when it has none yet.
    void allocate(Slot& slot);
    // Unmaps the buffers whose leases came back; with wait, first waits for at least one.
    void reclaim(bool wait);
    bool deliverOldest(const Lender& lender);
    // Marks the slot lent and makes the lease of its pixels.
    Lease lendSlot(size_t slot, const uint8_t* pixels, int64_t frameIndex);
    bool oldestReady();
    bool takeFreeSlot(const Lender& lender, size_t* slot);
    // The reading thread's halves: the GL thread copies and queues, the thread reads and lends.
    bool queueRead(int64_t frameIndex, const Lender& lender, GLuint source);
    bool flushReadThread();
    void readLoop();
    // A slot whose memory is free, waiting for a lease to come back; false once stopping.
    bool takeMemorySlot(size_t* slot);
    // Waits for a texture of the ring that is neither queued nor being read and takes it;
    // false once the thread has failed.
    bool takeCopy(size_t* copy, const Lender* lender);
    // Makes texture the colour of framebuffer.
    static void attachColor(GLuint framebuffer, GLuint texture);
    // Fences the frame in texture `copy` of the ring and queues it for the reading thread.
    bool submitRead(size_t copy, int64_t frameIndex);

    int mWidth;
    int mHeight;
    size_t mRingSize;
    Mp4PixelFormat mFormat = Mp4PixelFormat::RGBA;
    GLuint mTexture = 0;
    GLuint mFramebuffer = 0;
    std::vector<Slot> mSlots;
    std::deque<Pending> mPending;
    std::shared_ptr<Returns> mReturns;
    std::unique_ptr<ReadThread> mThread;
};

}  // namespace Orrin::Core
