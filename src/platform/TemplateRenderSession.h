#pragma once
// One drawing of a content frame by frame on a GL thread: a GL context taken from the pool, the
// output the frames are drawn into and read back from, the content's render context with the
// content bound to it, and optionally an MP4 writer the frames go to together with the sound of
// the context's mixer. The template player (preview), the template renderer (export) and the
// command-line host's still frame each draw through one.
//
// Outputs: Drawable, a colour renderbuffer behind a framebuffer of the session's own, drawn
// upright and read back at once (preview); FrameReader, the frame reader's render target, drawn
// flipped into GL's bottom-up order and read back through the reader's ring (export, still frames).
//
// Use: create(); per frame seek() or stepForward() on the render context, drawFrame(), then
// readPicture() (a frame now, upright) or readFrame() (into the ring) with a final flush();
// destruction tears it all down: writer, reader, the content's binding, the render context, the
// content, and the GL context back to the pool.
//
// Threading: create, every call and the destruction run on one thread (the GL thread), which the
// session's GL context is current on while it works; nothing here takes a lock of its own. Frames
// lent from the reader are converted on the writer's thread; the mixer may be pulled by a sound
// output on its own thread (it locks itself) while the owner keeps the session.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "platform/GLFrameReader.h"
#include "platform/Mp4Writer.h"

namespace Orrin::Audio {
class AudioTrackManager;
template <typename T>
class AudioBuffer;
}  // namespace Orrin::Audio

namespace Orrin::Core {

class RenderContext;
class RenderSessionContent;
class TimeUnit;

class TemplateRenderSession {
public:
    enum class Output { Drawable, FrameReader };
    struct Options {
        int width = 0;  // the output's size in pixels
        int height = 0;
        Output output = Output::FrameReader;
        // Frames between drawing and handing on (FrameReader).
        int readerRing = 1;
        // Makes and sets up an MP4 writer (FrameReader).
        std::optional<Mp4WriterSettings> writer;
    };
    // Why create() made no session: noGLContext when the pool gave no context; otherwise the
    // step of the output or of the writer that failed, with the code and text an exporter
    // reports for it.
    struct Failure {
        bool noGLContext = false;
        Mp4WriterFailure step;
    };

    // Takes a GL context from the pool and makes it current, makes the output (and the writer),
    // then the content's render context, which it keeps only when it is valid, and binds the
    // content to it. Null when no GL context can be had or the output or the writer cannot be
    // made: *failure then says why, and whatever was made is torn down again.
    static std::unique_ptr<TemplateRenderSession> create(std::unique_ptr<RenderSessionContent> content,
                                                         const Options& options, Failure* failure = nullptr);
    ~TemplateRenderSession();
    TemplateRenderSession(const TemplateRenderSession&) = delete;
    TemplateRenderSession& operator=(const TemplateRenderSession&) = delete;

    void makeCurrent() const;
    void* glContext() const { return mGlContext; }
    int width() const { return mOptions.width; }
    int height() const { return mOptions.height; }
    // Null when the content could not be drawn here.
    RenderContext* renderContext() const { return mRenderContext.get(); }
    // The render context's mixer, filled by binding; null without sound.
    Audio::AudioTrackManager* mixer() const;
    GLFrameReader* reader() const { return mReader.get(); }
    Mp4Writer* writer() const { return mWriter.get(); }

    // Moves the render context to time under its draw lock (host threads read the time under
    // it); false without a render context or for a time outside the composition.
    bool seek(const TimeUnit& time);
    // Draws the current frame into the output.
    void drawFrame();
    // The frame just drawn as R, G, B, A rows, top first, read back before returning (for the
    // FrameReader output every frame still in the ring is handed on first and dropped).
    bool readPicture(int64_t frameIndex, std::vector<uint8_t>& rgba);
    // Shown a read-back frame: R, G, B, A rows, top first, valid during the call.
    using PictureShower = std::function<void(int64_t frameIndex, const std::vector<uint8_t>& rgba)>;
    // Starts reading the frame just drawn into the reader's ring (FrameReader output) and shows,
    // through rgba, every earlier frame whose read has completed, without waiting for the GL work
    // still running; flushPictures shows the rest, waiting for their reads.
    bool readPictureQueued(int64_t frameIndex, std::vector<uint8_t>& rgba, const PictureShower& show);
    bool flushPictures(std::vector<uint8_t>& rgba, const PictureShower& show);
    // Starts reading the frame just drawn into the reader's ring (FrameReader output).
    bool readFrame(int64_t frameIndex, const GLFrameReader::Lender& lender);
    bool flush(const GLFrameReader::Lender& lender);
    // The lender that queues each frame in the writer.
    GLFrameReader::Lender intoWriter() const;

    // ---- sound into the writer ----
    // Prepares the mixer for blocks of one frame and starts it from 0.
    void startWriterSound();
    // Hands one frame's worth of the mix, or of silence once the mix has ended, to the writer.
    bool writeSound(int64_t frameIndex);
    // Asks the writer to complete its file; teardown then leaves it to finish instead of
    // cancelling it.
    void finishWriter(Mp4Writer::Completion completion);

private:
    TemplateRenderSession(std::unique_ptr<RenderSessionContent> content, const Options& options);
    bool makeOutput(Failure* failure);
    bool drawableSizeFits() const;
    bool makeWriter(Failure* failure);
    void makeRenderContext();
    bool readDrawable(std::vector<uint8_t>& rgba);
    void releaseDrawable();

    Options mOptions;
    std::unique_ptr<RenderSessionContent> mContent;
    void* mGlContext = nullptr;
    unsigned mFramebuffer = 0;  // Drawable
    unsigned mColorRenderBuffer = 0;
    std::unique_ptr<GLFrameReader> mReader;  // FrameReader
    std::unique_ptr<Mp4Writer> mWriter;
    bool mWriterClosed = false;
    std::unique_ptr<RenderContext> mRenderContext;
    std::unique_ptr<Audio::AudioBuffer<float>> mSoundBlock;
    std::vector<float> mInterleaved;
};

}  // namespace Orrin::Core
