#include "platform/Mp4Writer.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/audio_fifo.h>
#include <libavutil/channel_layout.h>
#include <libavutil/error.h>
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

#include <pthread.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <filesystem>

#include "foundation/CoreLog.h"
#include "foundation/StageClock.h"
#include "foundation/TempFolder.h"
#include "foundation/WholeFile.h"
#include "platform/BackgroundClaim.h"
#include "platform/FfmpegLog.h"

namespace Orrin::Core {

namespace {
// Each chroma sample is the plain mean of the 2 x 2 pixels it covers, with exact rounding. A
// decoded picture (whose chroma was spread over those pixels unchanged) then gets its own chroma
// back; a smoother filter would blur it at every round trip through RGB.
constexpr int kToYuvFlags = SWS_AREA | SWS_ACCURATE_RND | SWS_FULL_CHR_H_INP;

}  // namespace

std::string oddSizeProblem(int width, int height) {
    if (width % 2 == 0 && height % 2 == 0) return std::string();
    return "the size " + std::to_string(width) + "x" + std::to_string(height) +
           " has an odd side, and H.264 4:2:0 needs even sides (the nearest exportable size is " +
           std::to_string(width - width % 2) + "x" + std::to_string(height - height % 2) + ")";
}

namespace {

void logAt(int level, const char* format, const std::string& a, const std::string& b = {}) {
    switch (level) {
        case 1:
            WYLogTrace(format, a.c_str(), b.c_str());
            break;
        case 2:
            WYLogDebug(format, a.c_str(), b.c_str());
            break;
        case 3:
            WYLogInfo(format, a.c_str(), b.c_str());
            break;
        case 4:
            WYLogWarn(format, a.c_str(), b.c_str());
            break;
        default:
            WYLogError(format, a.c_str(), b.c_str());
            break;
    }
}

// Silence longer than this in front of a sound block is a broken position, not a gap to fill.
constexpr int64_t kMaxGapSeconds = 60;
}  // namespace

struct Mp4Writer::Item {
    enum Kind { Frame, Sound } kind = Frame;
    std::vector<uint8_t> pixels;  // a copied frame: tightly packed rows, in the order given
    // The frame's rows: into `pixels`, or borrowed until `done` runs.
    const uint8_t* source = nullptr;
    int stride = 0;
    bool bottomUp = false;
    std::function<void()> done;
    Mp4PixelFormat format = Mp4PixelFormat::BGRA;
    int64_t frameIndex = 0;
    std::vector<float> samples;  // interleaved
    int64_t samplePosition = 0;

    // Gives a borrowed frame back; once only.
    void releaseSource() {
        source = nullptr;
        if (done) {
            auto give = std::move(done);
            done = nullptr;
            give();
        }
    }
    ~Item() { releaseSource(); }
};

struct Mp4Writer::Codec {
    AVFormatContext* format = nullptr;
    AVCodecContext* video = nullptr;
    AVCodecContext* audio = nullptr;
    AVStream* videoStream = nullptr;
    AVStream* audioStream = nullptr;
    SwsContext* sws = nullptr;
    Mp4PixelFormat swsFormat = Mp4PixelFormat::BGRA;
    AVFrame* picture = nullptr;
    AVFrame* soundFrame = nullptr;
    AVAudioFifo* fifo = nullptr;
    AVPacket* packet = nullptr;
    int64_t samplesQueued = 0;  // samples that went into the fifo (silence included)
    int64_t audioPts = 0;       // samples handed to the encoder
    bool fileOpen = false;
    bool created = false;  // the file at the path is ours to remove
    bool headerWritten = false;

    ~Codec() {
        sws_freeContext(sws);
        av_frame_free(&picture);
        av_frame_free(&soundFrame);
        if (fifo) av_audio_fifo_free(fifo);
        av_packet_free(&packet);
        avcodec_free_context(&video);
        avcodec_free_context(&audio);
        if (format) {
            if (fileOpen) avio_closep(&format->pb);
            avformat_free_context(format);
        }
    }
};

Mp4Writer::Mp4Writer(Mp4WriterSettings settings)
    : mSettings(std::move(settings)), mProfile(Mp4WriterProfile::forExporter(mSettings.exporter)) {
    mBitRate = mSettings.videoBitRate > 0
                   ? mSettings.videoBitRate
                   : Mp4AverageBitRate(mSettings.width, mSettings.height, mSettings.frameRate, 0.25);
    mTimescale =
        mSettings.timeBase > 0 ? mSettings.timeBase : std::max<int64_t>(1, mProfile.timescale(mSettings.frameRate));
    mSettings.queueCapacity = std::max<size_t>(1, mSettings.queueCapacity);
}

Mp4Writer::~Mp4Writer() {
    bool finishing;
    {
        std::lock_guard<std::mutex> lock(mMutex);
        finishing = mFinishing && !mCancelled;
    }
    // A writer asked to finish completes its file (and runs its completion) first.
    if (!finishing) {
        cancel();
    }
    if (mThread.joinable()) {
        if (mThread.get_id() == std::this_thread::get_id()) {
            // Destroyed from its own completion, the thread's last act: nothing of the writer is
            // touched after it returns.
            mThread.detach();
        } else {
            mThread.join();
        }
    }
}

int Mp4Writer::samplesPerFrame() const { return Mp4SamplesPerFrame(mSettings.audioSampleRate, mSettings.frameRate); }

bool Mp4Writer::failed() const {
    std::lock_guard<std::mutex> lock(mMutex);
    return mFailed;
}

Mp4WriterFailure Mp4Writer::failure() const {
    std::lock_guard<std::mutex> lock(mMutex);
    return mFailure;
}

int64_t Mp4Writer::framesEncoded() const {
    std::lock_guard<std::mutex> lock(mMutex);
    return mFramesEncoded;
}

void Mp4Writer::fail(Mp4WriterStep step, int status, const std::string& detail) {
    const Mp4StepText& text = mProfile.step(step);
    if (text.logLine) {
        char line[512];
        std::snprintf(line, sizeof(line), text.logLine, status);
        logAt(text.logLevel, "%s (%s)", line, detail);
    } else {
        logAt(text.logLevel, "%s (%s)", std::string(mProfile.logPrefix) + mProfile.message(step, status), detail);
    }
    std::lock_guard<std::mutex> lock(mMutex);
    if (!mFailed) {
        mFailed = true;
        mFailure = {step, text.code, mProfile.message(step, status)};
    }
    mChanged.notify_all();
}

void Mp4Writer::writeFailed(Mp4WriterStep step, int status, const char* what) {
    // The file system's refusal (a full disk, a size limit) is the host's to show whatever the
    // exporter's own log level for the step: one error line names the file and the system's reason.
    WYLogError("Mp4Writer: %s of %s failed: %s", what, mSettings.path.c_str(), FfmpegLog::errorText(status).c_str());
    fail(step, status, std::string(what) + ": " + FfmpegLog::errorText(status));
}

bool Mp4Writer::setUp() {
    const Mp4WriterSettings& s = mSettings;
    std::error_code ec;
    // Only a regular file is replaced: a path naming a device or a folder is left alone, and so is
    // a host's own file beside its output, written into (truncated), so that it keeps its lock.
    if (std::filesystem::is_regular_file(s.path, ec) && !TempFolder::isOwnFileBeside(s.path)) {
        if (!std::filesystem::remove(s.path, ec) && mSettings.exporter == Mp4Exporter::TemplateRenderer) {
            WYLogDebug("remove file at temp path error : %s", ec.message().c_str());
        }
    }
    if (s.width <= 0 || s.height <= 0 || (s.width % 2) || (s.height % 2) || s.frameRate <= 0) {
        fail(Mp4WriterStep::AddInput, 0,
             "size " + std::to_string(s.width) + "x" + std::to_string(s.height) + " rate " +
                 std::to_string(s.frameRate));
        return false;
    }
    mCodec = std::make_unique<Codec>();
    Codec& c = *mCodec;
    int status = avformat_alloc_output_context2(&c.format, nullptr, "mp4", s.path.c_str());
    if (status < 0 || !c.format) {
        fail(Mp4WriterStep::AddInput, status, FfmpegLog::errorText(status));
        return false;
    }

    // Video: H.264 at an average bit rate. The same pictures must encode to the same file whatever
    // ran before, so two x264 features stay off: a rate buffer (VBV), which x264 holds across its
    // frame threads in the order they finish, and the macroblock tree, whose cost propagation
    // reads memory x264 leaves unset (the file then depends on what the heap held before).
    const AVCodec* h264 = avcodec_find_encoder_by_name("libx264");
    c.video = h264 ? avcodec_alloc_context3(h264) : nullptr;
    if (!c.video) {
        fail(Mp4WriterStep::AddInput, AVERROR_ENCODER_NOT_FOUND, "libx264 missing");
        return false;
    }
    c.video->width = s.width;
    c.video->height = s.height;
    c.video->pix_fmt = AV_PIX_FMT_YUV420P;
    c.video->time_base = AVRational{1, static_cast<int>(mTimescale)};
    if (s.timeBase > 0) {
        c.video->framerate = av_d2q(s.frameRate, 1000000);
    } else {
        av_reduce(&c.video->framerate.num, &c.video->framerate.den, mTimescale, mProfile.timeValue(1), INT32_MAX);
    }
    if (s.crf <= 0) c.video->bit_rate = mBitRate;
    c.video->gop_size = s.keyFrameInterval > 0 ? s.keyFrameInterval : std::max(1, static_cast<int>(s.frameRate * 2));
    c.video->color_primaries = AVCOL_PRI_BT709;
    c.video->color_trc = AVCOL_TRC_BT709;
    c.video->colorspace = AVCOL_SPC_SMPTE170M;
    c.video->color_range = AVCOL_RANGE_MPEG;
    if (s.threads > 0) c.video->thread_count = s.threads;
    if (c.format->oformat->flags & AVFMT_GLOBALHEADER) {
        c.video->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    }
    AVDictionary* options = nullptr;
    av_dict_set(&options, "preset", s.x264Preset.c_str(), 0);
    if (s.crf > 0) av_dict_set(&options, "crf", std::to_string(s.crf).c_str(), 0);
    av_dict_set(&options, "mbtree", "0", 0);
    if (s.yieldToDrawing) {
        // x264 starts its worker threads while it opens: opened on a claimed thread, they inherit it.
        BackgroundClaim::runClaimed("ky.mp4.x264", [&] { status = avcodec_open2(c.video, h264, &options); });
    } else {
        status = avcodec_open2(c.video, h264, &options);
    }
    av_dict_free(&options);
    if (status < 0) {
        fail(Mp4WriterStep::AddInput, status, "libx264: " + FfmpegLog::errorText(status));
        return false;
    }
    c.videoStream = avformat_new_stream(c.format, nullptr);
    if (!c.videoStream || avcodec_parameters_from_context(c.videoStream->codecpar, c.video) < 0) {
        fail(Mp4WriterStep::AddInput, 0, "video stream");
        return false;
    }
    c.videoStream->time_base = c.video->time_base;
    c.videoStream->avg_frame_rate = c.video->framerate;

    if (s.audioChannels > 0) {
        const AVCodec* aac = avcodec_find_encoder(AV_CODEC_ID_AAC);
        c.audio = aac ? avcodec_alloc_context3(aac) : nullptr;
        if (!c.audio) {
            fail(Mp4WriterStep::SoundInput, AVERROR_ENCODER_NOT_FOUND, "aac encoder missing");
            return false;
        }
        c.audio->sample_fmt = AV_SAMPLE_FMT_FLTP;
        c.audio->sample_rate = s.audioSampleRate;
        av_channel_layout_default(&c.audio->ch_layout, s.audioChannels);
        c.audio->bit_rate = s.audioBitRate;
        c.audio->time_base = AVRational{1, s.audioSampleRate};
        if (c.format->oformat->flags & AVFMT_GLOBALHEADER) {
            c.audio->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        }
        status = avcodec_open2(c.audio, aac, nullptr);
        c.audioStream = status >= 0 ? avformat_new_stream(c.format, nullptr) : nullptr;
        if (!c.audioStream || avcodec_parameters_from_context(c.audioStream->codecpar, c.audio) < 0) {
            fail(Mp4WriterStep::SoundInput, status, "aac: " + FfmpegLog::errorText(status));
            return false;
        }
        c.audioStream->time_base = c.audio->time_base;
        c.fifo = av_audio_fifo_alloc(AV_SAMPLE_FMT_FLTP, s.audioChannels, c.audio->frame_size * 4);
        c.soundFrame = av_frame_alloc();
        if (!c.fifo || !c.soundFrame) {
            fail(Mp4WriterStep::SoundInput, AVERROR(ENOMEM), "sound buffers");
            return false;
        }
    }

    c.picture = av_frame_alloc();
    c.packet = av_packet_alloc();
    if (!c.picture || !c.packet) {
        fail(Mp4WriterStep::AddInput, AVERROR(ENOMEM), "frame buffers");
        return false;
    }
    c.picture->format = AV_PIX_FMT_YUV420P;
    c.picture->width = s.width;
    c.picture->height = s.height;
    if ((status = av_frame_get_buffer(c.picture, 0)) < 0) {
        fail(Mp4WriterStep::AddInput, status, FfmpegLog::errorText(status));
        return false;
    }

    status = avio_open(&c.format->pb, s.path.c_str(), AVIO_FLAG_WRITE);
    if (status < 0) {
        fail(Mp4WriterStep::AddInput, status, s.path + ": " + FfmpegLog::errorText(status));
        return false;
    }
    c.fileOpen = true;
    c.created = true;
    if (!s.description.empty()) av_dict_set(&c.format->metadata, "description", s.description.c_str(), 0);
    status = avformat_write_header(c.format, nullptr);
    if (status >= 0 && c.format->pb->error < 0) status = c.format->pb->error;
    if (status < 0) {
        writeFailed(Mp4WriterStep::AddInput, status, "header");
        closeFile(true);
        return false;
    }
    c.headerWritten = true;
    mThread = std::thread([this] { encodeLoop(); });
    return true;
}

std::unique_ptr<Mp4Writer::Item> Mp4Writer::takeFreeFrame() {
    std::lock_guard<std::mutex> lock(mMutex);
    if (mFreeFrames.empty()) {
        return std::make_unique<Item>();
    }
    std::unique_ptr<Item> item = std::move(mFreeFrames.back());
    mFreeFrames.pop_back();
    return item;
}

bool Mp4Writer::enqueue(std::unique_ptr<Item> item, bool isFrame) {
    std::unique_lock<std::mutex> lock(mMutex);
    // A full queue holds the producer back: frames wait for the encoder, they are never dropped.
    mChanged.wait(lock, [&] { return mFailed || mCancelled || !isFrame || mQueuedFrames < mSettings.queueCapacity; });
    if (mFailed || mCancelled || mFinishing || !mThread.joinable()) {
        return false;
    }
    if (isFrame) {
        ++mQueuedFrames;
    }
    mQueue.push_back(std::move(item));
    mChanged.notify_all();
    return true;
}

bool Mp4Writer::appendFrame(const uint8_t* pixels, int stride, Mp4PixelFormat format, bool bottomUp,
                            int64_t frameIndex) {
    if (!pixels || !mCodec || failed()) {
        return false;
    }
    const int w = mSettings.width, h = mSettings.height;
    std::unique_ptr<Item> item = takeFreeFrame();
    item->kind = Item::Frame;
    item->format = format;
    item->frameIndex = frameIndex;
    if (format == Mp4PixelFormat::I420) {
        if (stride != w) return false;
        item->pixels.assign(pixels, pixels + size_t(w) * h + 2 * size_t(w / 2) * (h / 2));
        item->source = item->pixels.data();
        item->stride = w;
        item->bottomUp = false;
        return enqueue(std::move(item), true);
    }
    const size_t row = size_t(w) * 4;
    item->pixels.resize(row * h);
    for (int y = 0; y < h; ++y) {
        std::memcpy(item->pixels.data() + row * y, pixels + size_t(stride) * y, row);
    }
    item->source = item->pixels.data();
    item->stride = static_cast<int>(row);
    item->bottomUp = bottomUp;
    return enqueue(std::move(item), true);
}

bool Mp4Writer::appendFrameBorrowed(const uint8_t* pixels, int stride, Mp4PixelFormat format, bool bottomUp,
                                    int64_t frameIndex, std::function<void()> done) {
    auto item = std::make_unique<Item>();
    item->done = std::move(done);
    const int rowBytes = format == Mp4PixelFormat::I420 ? mSettings.width : mSettings.width * 4;
    if (!pixels || !mCodec || failed() || stride < rowBytes ||
        (format == Mp4PixelFormat::I420 && (stride != rowBytes || bottomUp))) {
        return false;  // `done` runs as the item goes
    }
    item->kind = Item::Frame;
    item->format = format;
    item->frameIndex = frameIndex;
    item->source = pixels;
    item->stride = stride;
    item->bottomUp = bottomUp;
    return enqueue(std::move(item), true);
}

bool Mp4Writer::appendAudio(const float* interleaved, int frames, int64_t samplePosition) {
    if (!mCodec || !mCodec->audio || failed()) {
        return false;
    }
    if (!interleaved || frames <= 0) {
        return true;
    }
    auto item = std::make_unique<Item>();
    item->kind = Item::Sound;
    item->samples.assign(interleaved, interleaved + size_t(frames) * mSettings.audioChannels);
    item->samplePosition = samplePosition;
    return enqueue(std::move(item), false);
}

void Mp4Writer::encodeLoop() {
    // Named so that profiles tell conversion and muxing apart from the exporter's drawing.
    pthread_setname_np(pthread_self(), "ky.mp4.writer");
    if (mSettings.yieldToDrawing) BackgroundClaim::takeForCallingThread();
    while (true) {
        std::unique_ptr<Item> item;
        {
            std::unique_lock<std::mutex> lock(mMutex);
            mChanged.wait(lock, [&] { return mCancelled || mFailed || !mQueue.empty() || mFinishing; });
            if (mCancelled || mFailed) {
                break;
            }
            if (mQueue.empty()) {
                break;  // finishing and everything queued is encoded
            }
            item = std::move(mQueue.front());
            mQueue.pop_front();
        }
        const bool isFrame = item->kind == Item::Frame;
        bool ok = false;
        if (isFrame) {
            ok = encodeVideo(*item);
        } else {
            const StageClock::Scope counted(ExportStage::Sound);
            ok = encodeAudio(*item);
        }
        std::lock_guard<std::mutex> lock(mMutex);
        if (isFrame) {
            --mQueuedFrames;
            ++mFramesEncoded;
            if (!item->pixels.empty()) {
                mFreeFrames.push_back(std::move(item));
            }
        }
        mChanged.notify_all();
        if (!ok) {
            break;
        }
    }
    dropQueue();

    bool finishing = false;
    bool ok = false;
    {
        std::lock_guard<std::mutex> lock(mMutex);
        finishing = mFinishing && !mCancelled && !mFailed;
    }
    if (finishing) {
        ok = completeFile();
    } else {
        // Failed or cancelled: nothing will be delivered from this file.
        closeFile(true);
    }
    Completion completion;
    Mp4WriterFailure failure;
    bool cancelled = false;
    {
        std::lock_guard<std::mutex> lock(mMutex);
        mDone = true;
        mSucceeded = ok;
        completion = std::move(mCompletion);
        failure = mFailure;
        cancelled = mCancelled;
        mChanged.notify_all();
    }
    // A finish asked for after a failure still hears of it.
    if (completion && !cancelled) {
        completion(ok, failure);
    }
}

void Mp4Writer::dropQueue() {
    std::deque<std::unique_ptr<Item>> dropped;
    {
        std::lock_guard<std::mutex> lock(mMutex);
        dropped.swap(mQueue);
        mQueuedFrames = 0;
        mChanged.notify_all();
    }
    // Borrowed frames go back here, outside the writer's lock.
    dropped.clear();
}

bool Mp4Writer::drainEncoder(int which, bool flush) {
    Codec& c = *mCodec;
    AVCodecContext* ctx = which == 0 ? c.video : c.audio;
    AVStream* stream = which == 0 ? c.videoStream : c.audioStream;
    const Mp4WriterStep step = which == 0 ? Mp4WriterStep::FrameAppend : Mp4WriterStep::SoundAppend;
    if (flush) {
        avcodec_send_frame(ctx, nullptr);
    }
    while (true) {
        int status = avcodec_receive_packet(ctx, c.packet);
        if (status == AVERROR(EAGAIN) || status == AVERROR_EOF) {
            return true;
        }
        if (status < 0) {
            fail(step, status, FfmpegLog::errorText(status));
            return false;
        }
        av_packet_rescale_ts(c.packet, ctx->time_base, stream->time_base);
        c.packet->stream_index = stream->index;
        status = av_interleaved_write_frame(c.format, c.packet);
        // The muxer buffers the file's bytes and keeps a failed write in the I/O context without
        // failing the call: a full disk is found here, at the write that met it, not at the trailer.
        if (status >= 0 && c.format->pb != nullptr && c.format->pb->error < 0) status = c.format->pb->error;
        if (status < 0) {
            writeFailed(step, status, "write");
            return false;
        }
    }
}

void Mp4Writer::convertPicture(const Item& item) {
    Codec& c = *mCodec;
    const int w = mSettings.width, h = mSettings.height;
    if (item.format == Mp4PixelFormat::I420) {
        const uint8_t* y = item.source;
        const uint8_t* u = y + size_t(w) * h;
        const uint8_t* v = u + size_t(w / 2) * (h / 2);
        av_image_copy_plane(c.picture->data[0], c.picture->linesize[0], y, w, w, h);
        av_image_copy_plane(c.picture->data[1], c.picture->linesize[1], u, w / 2, w / 2, h / 2);
        av_image_copy_plane(c.picture->data[2], c.picture->linesize[2], v, w / 2, w / 2, h / 2);
    } else {
        // Bottom-up rows are walked from the last with a negative stride: the first row of the
        // file's picture is the top of the picture.
        const uint8_t* source[1] = {item.bottomUp ? item.source + size_t(item.stride) * (h - 1) : item.source};
        const int sourceStride[1] = {item.bottomUp ? -item.stride : item.stride};
        sws_scale(c.sws, source, sourceStride, 0, h, c.picture->data, c.picture->linesize);
    }
}

bool Mp4Writer::encodeVideo(Item& item) {
    const StageClock::Scope encoding(ExportStage::Encode);
    Codec& c = *mCodec;
    const int w = mSettings.width, h = mSettings.height;
    if (item.format != Mp4PixelFormat::I420 && (!c.sws || c.swsFormat != item.format)) {
        sws_freeContext(c.sws);
        c.swsFormat = item.format;
        c.sws = sws_getContext(w, h, item.format == Mp4PixelFormat::BGRA ? AV_PIX_FMT_BGRA : AV_PIX_FMT_RGBA, w, h,
                               AV_PIX_FMT_YUV420P, kToYuvFlags, nullptr, nullptr, nullptr);
        if (!c.sws) {
            fail(Mp4WriterStep::FrameAppend, 0, "no colour converter");
            return false;
        }
        // Full-range RGB to limited-range Y'CbCr with the BT.601 matrix, as the stream is tagged.
        const int* bt601 = sws_getCoefficients(SWS_CS_ITU601);
        sws_setColorspaceDetails(c.sws, bt601, 1, bt601, 0, 0, 1 << 16, 1 << 16);
    }
    int status = av_frame_make_writable(c.picture);
    if (status < 0) {
        fail(Mp4WriterStep::FrameAppend, status, FfmpegLog::errorText(status));
        return false;
    }
    {
        const StageClock::Scope converting(ExportStage::ToYuv);
        convertPicture(item);
    }
    // The frame is in the encoder's picture now: a borrowed one goes back at once.
    item.releaseSource();
    c.picture->pts = mSettings.timeBase > 0 ? item.frameIndex : mProfile.timeValue(item.frameIndex);
    status = avcodec_send_frame(c.video, c.picture);
    if (status < 0) {
        char time[64];
        std::snprintf(time, sizeof(time), "%lld/%lld", static_cast<long long>(c.picture->pts),
                      static_cast<long long>(mTimescale));
        logAt(mProfile.frameFailLogLevel, "%sError appending pixel mBuffer at time: %s", mProfile.logPrefix, time);
        fail(Mp4WriterStep::FrameAppend, status, FfmpegLog::errorText(status));
        return false;
    }
    return drainEncoder(0, false);
}

bool Mp4Writer::encodeAudio(Item& item) {
    Codec& c = *mCodec;
    const int channels = mSettings.audioChannels;
    int64_t frames = int64_t(item.samples.size()) / channels;
    const float* data = item.samples.data();
    // Keep the sound where the mix says it is: silence over a gap, an overlap cut off.
    if (item.samplePosition > c.samplesQueued) {
        int64_t gap =
            std::min<int64_t>(item.samplePosition - c.samplesQueued, kMaxGapSeconds * mSettings.audioSampleRate);
        std::vector<float> silence(size_t(std::min<int64_t>(gap, 4096)), 0.0f);
        std::vector<float*> planes(channels, silence.data());
        while (gap > 0) {
            const int n = static_cast<int>(std::min<int64_t>(gap, int64_t(silence.size())));
            if (av_audio_fifo_write(c.fifo, reinterpret_cast<void**>(planes.data()), n) < n) {
                fail(Mp4WriterStep::SoundAppend, AVERROR(ENOMEM), "fifo");
                return false;
            }
            gap -= n;
            c.samplesQueued += n;
        }
    } else if (item.samplePosition < c.samplesQueued) {
        const int64_t skip = std::min<int64_t>(frames, c.samplesQueued - item.samplePosition);
        data += skip * channels;
        frames -= skip;
    }
    if (frames > 0) {
        std::vector<std::vector<float>> planar(channels, std::vector<float>(size_t(frames)));
        std::vector<float*> planes(channels);
        for (int ch = 0; ch < channels; ++ch) {
            for (int64_t i = 0; i < frames; ++i) planar[ch][i] = data[i * channels + ch];
            planes[ch] = planar[ch].data();
        }
        if (av_audio_fifo_write(c.fifo, reinterpret_cast<void**>(planes.data()), static_cast<int>(frames)) < frames) {
            fail(Mp4WriterStep::SoundAppend, AVERROR(ENOMEM), "fifo");
            return false;
        }
        c.samplesQueued += frames;
    }
    const int frameSize = c.audio->frame_size;
    while (av_audio_fifo_size(c.fifo) >= frameSize) {
        if (!encodeSoundFrame(frameSize)) {
            return false;
        }
    }
    return true;
}

bool Mp4Writer::encodeSoundFrame(int samples) {
    Codec& c = *mCodec;
    av_frame_unref(c.soundFrame);
    c.soundFrame->nb_samples = samples;
    c.soundFrame->format = AV_SAMPLE_FMT_FLTP;
    c.soundFrame->sample_rate = c.audio->sample_rate;
    av_channel_layout_copy(&c.soundFrame->ch_layout, &c.audio->ch_layout);
    int status = av_frame_get_buffer(c.soundFrame, 0);
    if (status >= 0 && av_audio_fifo_read(c.fifo, reinterpret_cast<void**>(c.soundFrame->data), samples) < samples) {
        status = AVERROR(EIO);
    }
    if (status >= 0) {
        c.soundFrame->pts = c.audioPts;
        c.audioPts += samples;
        status = avcodec_send_frame(c.audio, c.soundFrame);
    }
    if (status < 0) {
        WYLogError("%sError append SampleBuffer at time: %lld/%d",
                   "KyEditManager: ", static_cast<long long>(c.audioPts - samples), c.audio->sample_rate);
        fail(Mp4WriterStep::SoundAppend, status, FfmpegLog::errorText(status));
        return false;
    }
    return drainEncoder(1, false);
}

bool Mp4Writer::completeFile() {
    Codec& c = *mCodec;
    // No frame comes any more: the conversion's picture (the encoder holds copies of its own) goes
    // before the encoder drains its frames in flight, when its memory peaks.
    av_frame_unref(c.picture);
    bool ok = false;
    {
        const StageClock::Scope encoding(ExportStage::Encode);
        ok = drainEncoder(0, true);
    }
    if (ok && c.audio) {
        const StageClock::Scope counted(ExportStage::Sound);
        const int rest = av_audio_fifo_size(c.fifo);
        // The last, shorter sound frame (the encoder takes one at the very end).
        ok = (rest == 0 || encodeSoundFrame(rest)) && drainEncoder(1, true);
    }
    if (ok) {
        const int status = av_write_trailer(c.format);
        if (status < 0) {
            writeFailed(Mp4WriterStep::Finish, status, "trailer");
            ok = false;
        }
    }
    if (ok && c.format->pb) {
        avio_flush(c.format->pb);
        if (c.format->pb->error < 0) {
            writeFailed(Mp4WriterStep::Finish, c.format->pb->error, "write");
            ok = false;
        }
    }
    if (ok) {
        const int status = avio_closep(&c.format->pb);
        c.fileOpen = false;
        if (status < 0) {
            writeFailed(Mp4WriterStep::Finish, status, "close");
            ok = false;
        }
    }
    if (ok) {
        // Complete only once on the disk: a file system allocating late says a full disk here.
        if (const int why = WholeFile::sync(mSettings.path); why != 0) {
            writeFailed(Mp4WriterStep::Finish, AVERROR(why), "sync");
            ok = false;
        }
    }
    if (!ok) {
        if (!failed()) {
            fail(Mp4WriterStep::Finish, 0, "incomplete");
        }
        closeFile(true);
    }
    return ok;
}

void Mp4Writer::closeFile(bool remove) {
    if (!mCodec) {
        return;
    }
    if (mCodec->fileOpen) {
        avio_closep(&mCodec->format->pb);
        mCodec->fileOpen = false;
    }
    std::error_code ec;
    if (remove && mCodec->created && std::filesystem::is_regular_file(mSettings.path, ec)) {
        std::filesystem::remove(mSettings.path, ec);
    }
}

void Mp4Writer::finishAsync(Completion completion) {
    std::unique_lock<std::mutex> lock(mMutex);
    if (mFinishing || mCancelled) {
        return;  // finished once only; a cancelled writer delivers nothing
    }
    mFinishing = true;
    if (mDone || !mThread.joinable()) {
        // Never set up, or already stopped by a failure: there is no file to complete.
        const Mp4WriterFailure failure =
            mFailed ? mFailure
                    : Mp4WriterFailure{Mp4WriterStep::Finish, mProfile.step(Mp4WriterStep::Finish).code,
                                       mProfile.message(Mp4WriterStep::Finish)};
        lock.unlock();
        if (completion) {
            completion(false, failure);
        }
        return;
    }
    mCompletion = std::move(completion);
    mChanged.notify_all();
}

bool Mp4Writer::finish() {
    finishAsync(nullptr);
    if (mThread.joinable() && mThread.get_id() != std::this_thread::get_id()) {
        mThread.join();
    }
    std::lock_guard<std::mutex> lock(mMutex);
    return mSucceeded;
}

void Mp4Writer::cancel() {
    {
        std::lock_guard<std::mutex> lock(mMutex);
        if (mDone && !mThread.joinable()) {
            return;
        }
        mCancelled = true;
        mChanged.notify_all();
    }
    if (mThread.joinable() && mThread.get_id() != std::this_thread::get_id()) {
        mThread.join();
    } else if (!mThread.joinable()) {
        closeFile(true);
        std::lock_guard<std::mutex> lock(mMutex);
        mDone = true;
    }
}

}  // namespace Orrin::Core
