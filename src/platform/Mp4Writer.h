#pragma once
// Writes an MP4 file: H.264 video (libx264, yuv420p, BT.709 primaries and transfer, BT.601 matrix,
// an average bit rate) and AAC sound (FFmpeg's own encoder, 44,100 Hz stereo, 64 kbit/s).
// The exporter hands it read-back frames (BGRA or RGBA rows) and interleaved float sound blocks;
// conversion, encoding and muxing run on the writer's own thread behind a bounded queue, so the
// exporter's GL thread goes on drawing. A full queue makes the exporter wait: no frame or block
// is ever dropped or reordered. A frame is copied into the queue, or lent to it (the writer
// converts straight from the lender's memory and gives it back as soon as it is converted).
//
// What differs between exporters (timestamps, failure codes and texts) comes from its
// Mp4WriterProfile.
//
// Threading: one producer thread calls setUp, appendFrame, appendAudio, finish/finishAsync and
// cancel (the exporter's thread). The completion of finishAsync runs on the writer's thread.
// failed() and failure() may be read from any thread.

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/Mp4WriterProfile.h"

namespace Orrin::Core {

// BGRA and RGBA: 4-byte pixels in rows. I420: a decoded picture's own planes, 8-bit limited range
// 4:2:0, tightly packed one after the other (Y rows `width` bytes apart, then U and V rows
// `width / 2` apart), top row first; the stride given must be the width. It is encoded as it is.
enum class Mp4PixelFormat { BGRA, RGBA, I420 };

struct Mp4WriterFailure {
    Mp4WriterStep step = Mp4WriterStep::Count;
    int32_t code = 0;
    std::string message;  // the exporter's text for the step
};

struct Mp4WriterSettings {
    Mp4Exporter exporter = Mp4Exporter::TemplateRenderer;
    std::string path;
    int width = 0;
    int height = 0;
    double frameRate = 30.0;
    // Average video bit rate in bits per second; 0: Mp4AverageBitRate with 0.25 bits per pixel.
    int64_t videoBitRate = 0;
    // 0 channels: no sound track. Sound blocks are interleaved float at this rate.
    int audioSampleRate = 44100;
    int audioChannels = 2;
    int audioBitRate = 64000;
    std::string x264Preset = "veryfast";
    // Above 0: x264's constant rate factor instead of the average bit rate.
    int crf = 0;
    // Written as the file's "description" tag when not empty.
    std::string description;
    // Frames waiting for the encoder before appendFrame waits.
    size_t queueCapacity = 6;
    // Encoder threads; 0: x264's own choice (1.5 per core, each holding frames of its own).
    int threads = 0;
    // Frames from one key frame to the next; 0: two seconds' worth.
    int keyFrameInterval = 0;
    // Above 0: a frame's index is its presentation time in 1 / timeBase seconds (frames may then
    // come at any spacing, in increasing order) instead of its number at the frame rate.
    int timeBase = 0;
    // The encoder's threads and the writer's own thread yield to the threads that draw (see
    // BackgroundClaim): for exporters whose drawing is the slower half. The calling thread's own
    // scheduling stays as it is.
    bool yieldToDrawing = false;
};

// Why a picture of width x height cannot be written (an odd side: H.264 in 4:2:0 keeps one colour
// sample for every 2 x 2 pixels), naming the nearest size that can; empty when it can.
std::string oddSizeProblem(int width, int height);

class Mp4Writer {
public:
    using Completion = std::function<void(bool ok, const Mp4WriterFailure& failure)>;

    explicit Mp4Writer(Mp4WriterSettings settings);
    // Cancels a writer that was not asked to finish (the partial file is removed); waits for one
    // that was asked to finish. May be called from the writer's own completion.
    ~Mp4Writer();
    Mp4Writer(const Mp4Writer&) = delete;
    Mp4Writer& operator=(const Mp4Writer&) = delete;

    // Removes a regular file at the path, opens the file, the video and the sound encoders and
    // starts the writer's thread. False after a failure (AddInput or SoundInput; see failure()).
    bool setUp();

    // Queues frame frameIndex: width × height pixels of 4 bytes, rows `stride` bytes apart,
    // bottom-up rows as GL reads them when bottomUp. Its presentation time follows the profile
    // (renderer: 1000 n over rate × 1000). The pixels are copied before the call returns. Waits
    // while the queue is full. False once the writer has failed or was cancelled.
    bool appendFrame(const uint8_t* pixels, int stride, Mp4PixelFormat format, bool bottomUp, int64_t frameIndex);
    // The same without the copy: the pixels must stay readable until `done` has run. The writer
    // runs it exactly once, on its own thread as soon as the frame is converted, or wherever the
    // frame is dropped (a failure, a cancel, this call returning false).
    bool appendFrameBorrowed(const uint8_t* pixels, int stride, Mp4PixelFormat format, bool bottomUp,
                             int64_t frameIndex, std::function<void()> done);
    // Queues one block of frames × channels interleaved floats whose first sample is at
    // samplePosition of the mix. A gap before it is filled with silence; a block overlapping
    // what was written loses its overlapping head.
    bool appendAudio(const float* interleaved, int frames, int64_t samplePosition);

    // Encodes everything queued, flushes the encoders, completes the file; completion(ok, failure)
    // runs on the writer's thread. A writer that cannot complete its file reports failure.
    void finishAsync(Completion completion);
    // finishAsync (when not asked for already) and wait for the writer's thread; true when the
    // file is complete.
    bool finish();
    // Stops at once: queued work is dropped, the file is closed and removed. No completion runs
    // after it returns. (Once the file is being completed it is left complete, but the
    // completion is still not run.)
    void cancel();

    bool failed() const;
    Mp4WriterFailure failure() const;
    const Mp4WriterSettings& settings() const { return mSettings; }
    const Mp4WriterProfile& profile() const { return mProfile; }
    int64_t videoBitRate() const { return mBitRate; }
    // Presentation time of frame n as value / timescale.
    int64_t frameTimeValue(int64_t frameIndex) const {
        return mSettings.timeBase > 0 ? frameIndex : mProfile.timeValue(frameIndex);
    }
    int64_t timescale() const { return mTimescale; }
    int samplesPerFrame() const;
    // Frames and sound samples encoded so far (for tests and progress).
    int64_t framesEncoded() const;

private:
    struct Item;
    struct Codec;
    void encodeLoop();
    bool encodeVideo(Item& item);
    // The item's picture into the encoder's picture (converted from 4-byte pixels, or copied).
    void convertPicture(const Item& item);
    bool encodeAudio(Item& item);
    bool encodeSoundFrame(int samples);
    bool drainEncoder(int which, bool flush);
    bool completeFile();
    void fail(Mp4WriterStep step, int status, const std::string& detail);
    // fail() for a write of the file (what: "write", "header", "trailer", "close") that the I/O
    // layer refused with status.
    void writeFailed(Mp4WriterStep step, int status, const char* what);
    bool enqueue(std::unique_ptr<Item> item, bool isFrame);
    std::unique_ptr<Item> takeFreeFrame();
    // Drops what is still queued (a failure or a cancel), giving borrowed frames back.
    void dropQueue();
    void closeFile(bool remove);

    Mp4WriterSettings mSettings;
    const Mp4WriterProfile& mProfile;
    int64_t mBitRate = 0;
    int64_t mTimescale = 1;
    std::unique_ptr<Codec> mCodec;

    mutable std::mutex mMutex;
    std::condition_variable mChanged;
    std::deque<std::unique_ptr<Item>> mQueue;
    std::vector<std::unique_ptr<Item>> mFreeFrames;
    size_t mQueuedFrames = 0;
    bool mFailed = false;
    bool mCancelled = false;
    bool mFinishing = false;
    bool mDone = false;
    bool mSucceeded = false;
    Mp4WriterFailure mFailure;
    Completion mCompletion;
    int64_t mFramesEncoded = 0;
    std::thread mThread;
};

}  // namespace Orrin::Core
