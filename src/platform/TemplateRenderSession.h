#pragma once
// One drawing of a content frame by frame on a GL thread: a GL context taken from the pool, the
// output the frames are drawn into and read back from, what the content draws (a template's render
// context, an edit's render) and, while an export runs, the frame reader's ring and an MP4 writer
// the frames go to together with the content's sound. The template player and the edit manager
// (previews), the template renderer and the edit manager (exports) and the command-line host's
// still frames each draw through one.
//
// Outputs: Drawable, a colour renderbuffer behind a framebuffer of the session's own, drawn
// upright and read back at once (previews, an edit's export reads it through a ring of its own);
// FrameReader, the frame reader's render target, drawn flipped into GL's bottom-up order and read
// back through the reader's ring (template export, still frames).
//
// Use: create(); per frame seek() or stepping on the content, drawFrame(), then readPicture() (a
// frame now, upright) or readFrame() (into the ring) with a final flush(); startWriter() and
// endWriter() give a drawable session a writer for one export; destruction tears it all down:
// writer, reader, the content's binding and what it drew, the content, and the GL context back to
// the pool.
//
// Threading: create, every call and the destruction run on one thread (the GL thread), which the
// session's GL context is current on while it works; nothing here takes a lock of its own. While a
// writer runs, frames are read back on the reader's thread and lent from it to the writer's thread,
// which converts them; the mixer may be pulled by a sound output on its own thread (it locks
// itself) while the owner keeps the session.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "foundation/DrawFailure.h"
#include "platform/GLFrameReader.h"
#include "platform/Mp4Writer.h"
#include "platform/RenderSessionContent.h"

namespace Orrin::Audio {
class AudioTrackManager;
}  // namespace Orrin::Audio

namespace Orrin::Core {

class RenderContext;
class RenderManager;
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
        // Makes and sets up an MP4 writer (as startWriter does).
        std::optional<Mp4WriterSettings> writer;
        // A Drawable output takes the content's size (RenderSessionContent::outputSize) once the
        // content is made, instead of width and height.
        bool sizeFromContent = false;
    };
    // How every export runs, the template's and the edit's alike (measured with both export
    // benches): frames between drawing and encoding (read back, waiting for the encoder or being
    // converted), the encoder's threads (0: x264's own choice) and whether they give way to the
    // drawing, and the pictures each clip decodes ahead of the drawing on a thread of its own while
    // it plays forward (held besides the decoder's own frames). Six encoder threads encode a 720p
    // export as fast as x264's own choice (1.5 a core: twelve on eight cores) while holding fewer
    // frames: the edit export's peak memory drops by about 65 MiB; four would save another 20 MiB
    // but encode too slowly to keep up with the drawing.
    struct ExportTuning {
        int framesInFlight;
        int encoderThreads;
        bool yieldToDrawing;
        int decodeAheadFrames;
    };
    static constexpr ExportTuning kExportTuning{6, 6, true, 2};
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
    // What is drawn; null when the content could not be drawn here.
    RenderManager* renderManager() const;
    // Sets how many frames the manager's video clips decode ahead of the frame drawn (0: none),
    // the clips opened already at once (see BaseVideoSourceProvider::setDecodeAhead). An export
    // turns it on with kExportTuning's frames while its writer runs. Takes the draw lock.
    static void decodeAhead(RenderManager* manager, int frames);
    // The render context drawn, for a content drawn through one; null otherwise.
    RenderContext* renderContext() const;
    RenderSessionContent& content() const { return *mContent; }
    // The render context's mixer, filled by binding; null without sound.
    Audio::AudioTrackManager* mixer() const;
    GLFrameReader* reader() const { return mReader.get(); }
    Mp4Writer* writer() const { return mWriter.get(); }

    // Moves the content to time under its draw lock (host threads read the time under it); false
    // when nothing is drawn or for a time outside the composition.
    bool seek(const TimeUnit& time);
    // Gives a Drawable output a new size (an edit resized); false for a size it cannot have.
    bool resizeDrawable(int width, int height);
    // Draws the current frame into the output.
    void drawFrame();
    // The first file the content could not decode while it was made, moved or drawn (pictures
    // decode only when first drawn, ahead of the drawing on the frame cache's workers too), as
    // "<file>: <why>"; empty when none. A job fails with it: its frames lack that file.
    std::string drawFailure() const;
    // The record drawFailure reads: work on the session's content outside its calls (stepping
    // the content's time) opens a DrawFailure::Scope on it.
    const std::shared_ptr<DrawFailure>& drawFailures() const { return mDrawFailure; }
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

    // ---- the writer ----
    // Makes an MP4 writer for the frames and sound of one export, with the export tuning, and for
    // a Drawable output a reader ring of its own over the drawable; false with *failure when a
    // step fails (nothing of the writer is left then).
    bool startWriter(const Mp4WriterSettings& settings, Failure* failure = nullptr);
    // Drops the writer (cancelled unless finishWriter completed it, which it waits for) and the
    // Drawable output's reader; the clips stop decoding ahead.
    void endWriter();
    // Prepares the content's sound for blocks of one frame and starts it from 0.
    void startWriterSound();
    // Hands one frame's worth of the sound, or of silence once it has ended, to the writer
    // (nothing for a writer without a sound track).
    bool writeSound(int64_t frameIndex);
    // Asks the writer to complete its file; teardown then leaves it to finish instead of
    // cancelling it.
    void finishWriter(Mp4Writer::Completion completion);

private:
    TemplateRenderSession(std::unique_ptr<RenderSessionContent> content, const Options& options);
    bool makeOutput(Failure* failure);
    bool drawableSizeFits(int width, int height) const;
    void sizeDrawable(int width, int height);
    // Attaches the drawable's own colour renderbuffer to its framebuffer.
    void attachDrawableColor();
    void makeContent();
    bool readDrawable(std::vector<uint8_t>& rgba);
    void releaseDrawable();
    void releaseWriter();
    void setDecodeAhead(int frames);
    // The framebuffer the reader reads from: 0 for its own render target.
    unsigned readSource() const;

    Options mOptions;
    // Outlives the content, whose frame cache's workers may still report into it as they stop.
    std::shared_ptr<DrawFailure> mDrawFailure = std::make_shared<DrawFailure>();
    std::unique_ptr<RenderSessionContent> mContent;
    void* mGlContext = nullptr;
    unsigned mFramebuffer = 0;  // Drawable
    unsigned mColorRenderBuffer = 0;
    std::unique_ptr<GLFrameReader> mReader;  // FrameReader, or Drawable while writing
    std::unique_ptr<Mp4Writer> mWriter;
    int mWriterChannels = 0;
    RenderSessionContent::Sound* mWriterSound = nullptr;  // started for the writer
    bool mWriterClosed = false;
    bool mMade = false;  // the content made what it draws
    std::vector<float> mInterleaved;
};

}  // namespace Orrin::Core
