#include "platform/VideoReverser.h"

extern "C" {
#include <libavformat/avformat.h>
}

#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <utility>
#include <vector>

#include "foundation/CoreLog.h"
#include "foundation/TempFolder.h"
#include "platform/AudioClipMixer.h"
#include "platform/AudioTrackExport.h"
#include "platform/CompositorFrameSource.h"
#include "platform/KyVideoCompositorInside.h"
#include "platform/MainDispatcher.h"
#include "platform/Mp4Writer.h"
#include "platform/VideoSourceProviderPrivate.h"

namespace Orrin::Core {

namespace {

// Presentation times of both files are counted in 1 / kTimeBase seconds.
constexpr int kTimeBase = 90000;
// Sound is handed to the writer in blocks of this many frames (the size of an AAC frame).
constexpr int kSoundBlock = 1024;
constexpr int kCrf = 18;

const char* const kAVFoundationDomain = "AVFoundationErrorDomain";
const char* const kWYDomain = "WYError";
const char* const kPosixDomain = "NSPOSIXErrorDomain";
// The SDK's code for an export that failed (here also a source it cannot reverse).
constexpr int32_t kExportFailed = 1100;

void removeQuietly(const std::string& path) {
    if (!path.empty()) ::unlink(path.c_str());
}

// I420 planes of width x height (even) as the orientation shows them.
void orientI420(const std::vector<uint8_t>& in, int width, int height, const PictureOrientation& orientation,
                std::vector<uint8_t>& out) {
    if (orientation.isIdentity()) {
        out = in;
        return;
    }
    out.resize(in.size());
    const size_t luma = static_cast<size_t>(width) * height, chroma = luma / 4;
    orientation.apply(in.data(), width, height, 1, out.data());
    orientation.apply(in.data() + luma, width / 2, height / 2, 1, out.data() + luma);
    orientation.apply(in.data() + luma + chroma, width / 2, height / 2, 1, out.data() + luma + chroma);
}

// The source's sound as mixed, 44,100 Hz stereo, spilled to a temporary file while the forward
// stage writes it and read back from its end block by block: what the job holds of the sound is
// one block, whatever the source's length. It is kept as 16-bit samples, the format a phone or a
// camera records and its AAC starts from (10.6 MB a minute, half of what float takes): a step of
// 2^-15 is far below what the output's AAC at 128 kbit/s keeps.
class SoundSpill {
public:
    // Bytes the spill takes for frames of sound.
    static uint64_t bytesFor(int64_t frames) {
        return static_cast<uint64_t>(std::max<int64_t>(frames, 0)) * AudioClipMixer::kChannels * sizeof(int16_t);
    }

    SoundSpill() = default;
    ~SoundSpill() { close(); }
    SoundSpill(const SoundSpill&) = delete;
    SoundSpill& operator=(const SoundSpill&) = delete;

    bool open(const std::string& path) {
        close();
        mPath = path;
        mFile = path.empty() ? nullptr : std::fopen(path.c_str(), "w+b");
        return mFile != nullptr;
    }
    void close() {
        if (mFile) std::fclose(mFile);
        mFile = nullptr;
        removeQuietly(mPath);
        mPath.clear();
        mFrames = 0;
    }
    bool append(const float* interleaved, int frames) {
        const size_t count = static_cast<size_t>(frames) * AudioClipMixer::kChannels;
        mSamples.resize(count);
        for (size_t i = 0; i < count; ++i) {
            const float clamped = std::clamp(interleaved[i], -1.0f, 1.0f);
            mSamples[i] = static_cast<int16_t>(std::lrint(clamped * 32767.0f));
        }
        if (!mFile || std::fwrite(mSamples.data(), sizeof(int16_t), count, mFile) != count) return false;
        mFrames += frames;
        return true;
    }
    // Forgets what was written: the source has no sound that can be used.
    void clear() {
        if (mFile && std::fflush(mFile) == 0 && ::ftruncate(::fileno(mFile), 0) == 0) std::rewind(mFile);
        mFrames = 0;
    }
    int64_t frames() const { return mFrames; }
    // Frames [end - frames, end) of the sound, last first (played backwards sample by sample).
    bool readBackwards(int64_t end, int frames, float* interleaved) {
        const size_t count = static_cast<size_t>(frames) * AudioClipMixer::kChannels;
        const auto offset = static_cast<off_t>(bytesFor(end - frames));
        mSamples.resize(count);
        if (!mFile || end - frames < 0 || end > mFrames || ::fseeko(mFile, offset, SEEK_SET) != 0 ||
            std::fread(mSamples.data(), sizeof(int16_t), count, mFile) != count) {
            return false;
        }
        for (int i = 0; i < frames; ++i) {
            const size_t from = static_cast<size_t>(frames - 1 - i) * AudioClipMixer::kChannels;
            for (int c = 0; c < AudioClipMixer::kChannels; ++c) {
                interleaved[static_cast<size_t>(i) * AudioClipMixer::kChannels + c] =
                    static_cast<float>(mSamples[from + c]) / 32767.0f;
            }
        }
        return true;
    }

private:
    std::string mPath;
    std::FILE* mFile = nullptr;
    int64_t mFrames = 0;
    std::vector<int16_t> mSamples;  // one block on its way
};

// Both files: H.264 with every frame a key frame, presentation times in 1 / kTimeBase seconds.
Mp4WriterSettings writerSettings(const std::string& path, int width, int height, double frameRate, int channels) {
    Mp4WriterSettings settings;
    settings.exporter = Mp4Exporter::VideoCompositor;
    settings.path = path;
    settings.width = width;
    settings.height = height;
    settings.frameRate = frameRate;
    settings.crf = kCrf;
    settings.keyFrameInterval = 1;
    settings.threads = 4;
    settings.timeBase = kTimeBase;
    settings.audioChannels = channels;
    settings.audioSampleRate = AudioClipMixer::kSampleRate;
    return settings;
}

}  // namespace

struct VideoReverser::Job {
    std::string input;
    std::string output;
    std::string reverseTempURL;
    std::string auidoURL;
    std::function<void()> completion;
    std::function<void(float)> progress;
    std::atomic<bool> cancelled{false};
    std::atomic<int> status{Exporting};
    mutable std::mutex errorMutex;
    ReverserError error;
    float lastProgress = 0;  // job thread only
    std::string intermediate;
    SoundSpill sound;  // job thread only

    void setError(const std::string& domain, int32_t code, const std::string& message) {
        std::lock_guard<std::mutex> lock(errorMutex);
        if (error.code == 0) error = {domain, code, message};
    }
    // Posts a progress value unless it would go back.
    void report(float value) {
        value = std::clamp(value, 0.0f, 1.0f);
        if (!progress || value < lastProgress) return;
        lastProgress = value;
        std::function<void(float)> handler = progress;
        MainDispatcher::shared().post([handler, value] { handler(value); });
    }
    void run(double duration);
    bool forward(double duration, std::vector<int64_t>& times, int64_t& length, int& width, int& height,
                 double& frameRate);
    bool reverse(const std::vector<int64_t>& times, int64_t length, int width, int height, double frameRate);
    bool complete();
    // False (the error set: ENOSPC, the folder, its room and the need said) when the temporary
    // folder lacks the room the work keeps there, checked before anything is decoded.
    bool roomForWork(double duration, bool hasAudio);
    bool writerFailed(Mp4Writer& writer) {
        const Mp4WriterFailure failure = writer.failure();
        setError(kWYDomain, failure.code, failure.message);
        return false;
    }
};

bool VideoReverser::Job::roomForWork(double duration, bool hasAudio) {
    // What the work keeps in the temporary folder until it ends: the intermediate file, every frame
    // a key frame (about the source's size, often more), and the sound spilled.
    std::error_code ec;
    const uint64_t source = std::filesystem::file_size(input, ec);
    const uint64_t sound =
        hasAudio ? SoundSpill::bytesFor(std::llround(std::max(duration, 0.0) * AudioClipMixer::kSampleRate)) : 0;
    const uint64_t need = (ec ? 0 : source) + sound;
    const std::string folder = std::filesystem::path(intermediate).parent_path().string();
    // The folder may be made only when the first file goes into it: its nearest existing parent
    // lies on the same file system until then.
    struct statvfs fs {};
    std::filesystem::path probe = folder;
    while (::statvfs(probe.c_str(), &fs) != 0) {
        if (!probe.has_relative_path()) return true;
        probe = probe.parent_path();
    }
    const uint64_t room = static_cast<uint64_t>(fs.f_bavail) * fs.f_frsize;
    if (room >= need) return true;
    const auto mb = [](uint64_t bytes) {
        char text[32];
        std::snprintf(text, sizeof text, "%.1f MB", static_cast<double>(bytes) / 1e6);
        return std::string(text);
    };
    const std::string why = "the temporary folder " + folder + " has " + mb(room) + " free, and the reverse of " +
                            input + " needs about " + mb(need) + " there (" + mb(source) + " for its pictures, " +
                            mb(sound) + " for its sound)";
    WYLogError("reverse: %s", why.c_str());
    setError(kPosixDomain, ENOSPC, why);
    return false;
}

VideoReverser::VideoReverser(const std::string& input, const std::string& output) : mInput(input), mOutput(output) {
    std::unique_ptr<CompositorFrameSource> source = CompositorFrameSource::openVideo(input);
    double duration = source ? source->info().duration : 0;
    if (!source) {
        // A file that is read but holds no picture (a sound file) is told apart from one that is
        // not read at all, so that the job can say what is wrong with it.
        VideoSourceProviderPrivate probe(input);
        if (probe.open() && probe.videoTrack == nullptr && probe.format->duration != AV_NOPTS_VALUE) {
            mHasVideo = false;
            duration = static_cast<double>(probe.format->duration) / AV_TIME_BASE;
        }
    }
    if (!(duration > 0)) {
        mDuration = 1;
        WYLogDebug("video duration error");
        return;
    }
    mDuration = duration;
    mHasOutput = true;
    if (::unlink(output.c_str()) != 0 && errno != ENOENT) {
        WYLogDebug("remove file at temp path error : %s", std::strerror(errno));
    }
}

VideoReverser::~VideoReverser() {
    stopJob(true);
    if (mAudioThread.joinable()) {
        // A handler may drop the reverser on the export's own thread.
        if (mAudioThread.get_id() == std::this_thread::get_id()) {
            mAudioThread.detach();
        } else {
            mAudioThread.join();
        }
    }
}

void VideoReverser::accessAudioFromVideoCompletion(AudioHandler handler) {
    if (mAudioThread.joinable()) mAudioThread.join();
    const std::string input = mInput;
    const double seconds = mDuration;
    mAudioThread = std::thread([input, seconds, handler = std::move(handler)] {
        std::string path = TempFolder::createFile("-audio_track.mp4");
        std::string why = "no temporary file";
        const bool ok = !path.empty() && AudioTrackExport::write(input, path, seconds, why);
        if (!ok) {
            WYLogError("失败%s", why.c_str());
            removeQuietly(path);
        }
        if (handler) handler(path, ok);
    });
}

void VideoReverser::start(std::function<void()> completion, std::function<void(float)> progress) {
    if (!completion) return;
    stopJob(true);
    auto job = std::make_shared<Job>();
    job->input = mInput;
    job->output = mOutput;
    job->completion = std::move(completion);
    job->progress = std::move(progress);
    job->reverseTempURL = mReverseTempURL;
    job->auidoURL = mAuidoURL;
    if (!mHasOutput || !mHasVideo) {
        if (!mHasOutput) {
            job->setError(kAVFoundationDomain, -11820, "Output URL not set");
        } else {
            WYLogError("reverse: no video stream in %s", mInput.c_str());
            job->setError(kWYDomain, kExportFailed, "no video stream in " + mInput);
        }
        job->status = Failed;
        {
            std::lock_guard<std::mutex> lock(mMutex);
            mJob = job;
        }
        job->completion();
        return;
    }
    const double duration = mDuration;
    std::lock_guard<std::mutex> lock(mMutex);
    mJob = job;
    mThread = std::thread([job, duration] { job->run(duration); });
}

void VideoReverser::cancel() { stopJob(false); }

void VideoReverser::stopJob(bool waitForThread) {
    std::shared_ptr<Job> job;
    {
        std::lock_guard<std::mutex> lock(mMutex);
        job = mJob;
        if (job && job->status == Exporting) job->cancelled = true;
    }
    if (!waitForThread && job && job->cancelled) {
        // The job's thread sees the flag between two frames; wait for it so that status and
        // error read as after a reset once cancel returns.
        waitForThread = true;
    }
    if (waitForThread && mThread.joinable()) mThread.join();
    std::lock_guard<std::mutex> lock(mMutex);
    if (mJob && mJob->cancelled) mJob.reset();
}

VideoReverser::Status VideoReverser::status() const {
    std::lock_guard<std::mutex> lock(mMutex);
    return mJob ? static_cast<Status>(mJob->status.load()) : Unknown;
}

ReverserError VideoReverser::error() const {
    std::lock_guard<std::mutex> lock(mMutex);
    if (!mJob) return {};
    std::lock_guard<std::mutex> errorLock(mJob->errorMutex);
    return mJob->error;
}

void VideoReverser::Job::run(double duration) {
    std::vector<int64_t> times;
    int64_t length = 0;
    int width = 0, height = 0;
    double frameRate = 0;
    intermediate = TempFolder::createFile(".mp4");
    bool ok = !intermediate.empty();
    if (!ok) setError(kWYDomain, 1100, "reverse error: no temporary file");
    ok = ok && forward(duration, times, length, width, height, frameRate);
    ok = ok && !cancelled && reverse(times, length, width, height, frameRate);
    removeQuietly(intermediate);
    sound.close();
    ok = ok && !cancelled && complete();
    if (cancelled) {
        removeQuietly(output);
        status = Cancelled;
    } else if (!ok) {
        removeQuietly(output);
        status = Failed;
    } else {
        status = Completed;
    }
    std::function<void()> handler = std::move(completion);
    completion = nullptr;
    MainDispatcher::shared().post(handler);
}

bool VideoReverser::Job::forward(double duration, std::vector<int64_t>& times, int64_t& length, int& width, int& height,
                                 double& frameRate) {
    std::unique_ptr<CompositorFrameSource> source = CompositorFrameSource::openVideo(input);
    if (!source) {
        setError(kAVFoundationDomain, -11828, "Cannot Open: the video of " + input + " cannot be read");
        return false;
    }
    const CompositorFrameSource::Info info = source->info();
    const bool turned = info.orientation.swapsSides();
    // Nothing is drawn over the pictures: they keep the decoder's planes (the even part of them).
    const int planeWidth = source->planeWidth(), planeHeight = source->planeHeight();
    width = turned ? planeHeight : planeWidth;
    height = turned ? planeWidth : planeHeight;
    frameRate = info.frameRate > 0 ? info.frameRate : 25.0;

    if (!roomForWork(duration, info.hasAudio)) return false;
    Mp4Writer writer(writerSettings(intermediate, width, height, frameRate, 0));
    if (!writer.setUp()) return writerFailed(writer);

    std::vector<uint8_t> picture, upright;
    double seconds = 0;
    // The reversal spans the pictures: their first starts it (a sound that starts before the
    // picture, which the file's start follows, is cut there), and the intermediate file counts
    // from it.
    int64_t firstPicture = 0;
    while (!cancelled && source->nextI420(picture, seconds)) {
        int64_t pts = std::llround(seconds * kTimeBase);
        if (times.empty()) {
            if (pts < 0) continue;
            firstPicture = pts;
        }
        pts -= firstPicture;
        // A frame that does not come after the one before (a broken or hostile file) is left out.
        if (!times.empty() && pts <= times.back()) continue;
        orientI420(picture, planeWidth, planeHeight, info.orientation, upright);
        if (!writer.appendFrame(upright.data(), width, Mp4PixelFormat::I420, false, pts)) {
            return writerFailed(writer);
        }
        times.push_back(pts);
        report(static_cast<float>(seconds / duration * 0.8));
    }
    if (cancelled) {
        writer.cancel();
        return false;
    }
    if (times.empty()) {
        writer.cancel();
        setError(kAVFoundationDomain, -11829, "Cannot Decode: no picture of " + input + " can be decoded");
        return false;
    }
    if (!writer.finish()) return writerFailed(writer);
    // The last frame lasts as long as the one before it, or a nominal frame.
    const int64_t last =
        times.size() > 1 ? times.back() - times[times.size() - 2] : std::llround(kTimeBase / frameRate);
    length = times.back() + std::max<int64_t>(1, last);

    if (info.hasAudio) {
        const double seconds = static_cast<double>(length) / kTimeBase;
        const int64_t frames = std::llround(seconds * AudioClipMixer::kSampleRate);
        if (!sound.open(TempFolder::createFile(".s16"))) {
            setError(kWYDomain, kExportFailed, "reverse error: no temporary file for the sound");
            return false;
        }
        // The sound under the pictures, where its timestamps put it on the file's timeline: one
        // that starts after the picture has silence before it, reversed about the picture's end.
        AudioClipMixer mixer({{input, static_cast<double>(firstPicture) / kTimeBase, seconds, 0, 1.0f}}, 1.0f);
        std::vector<float> block(static_cast<size_t>(kSoundBlock) * AudioClipMixer::kChannels);
        for (int64_t at = 0; at < frames && !cancelled; at += kSoundBlock) {
            const int n = static_cast<int>(std::min<int64_t>(kSoundBlock, frames - at));
            mixer.mix(at, n, block.data());
            if (!sound.append(block.data(), n)) {
                setError(kPosixDomain, errno, "reverse error: the sound cannot be written to a temporary file");
                return false;
            }
        }
        if (const std::string lost = mixer.lostSound(); !lost.empty()) {
            // Sound lost past a damaged packet fails the job rather than playing silent.
            setError(kWYDomain, kExportFailed, "reverse error: " + lost);
            return false;
        }
        if (mixer.unreadableClips() > 0) sound.clear();
    }
    return true;
}

bool VideoReverser::Job::reverse(const std::vector<int64_t>& times, int64_t length, int width, int height,
                                 double frameRate) {
    std::unique_ptr<CompositorFrameSource> source = CompositorFrameSource::openVideo(intermediate);
    if (!source) {
        setError(kAVFoundationDomain, -11828,
                 "Cannot Open: the pictures of " + input + " cannot be read back from their intermediate file");
        return false;
    }
    // A caller that named a file for the reversed video takes it from there at completion.
    const std::string& target = reverseTempURL.empty() ? output : reverseTempURL;
    Mp4WriterSettings settings =
        writerSettings(target, width, height, frameRate, sound.frames() == 0 ? 0 : AudioClipMixer::kChannels);
    settings.audioBitRate = 128000;
    Mp4Writer writer(settings);
    if (!writer.setUp()) return writerFailed(writer);

    const int64_t soundFrames = sound.frames();
    int64_t soundWritten = 0;
    std::vector<float> block(static_cast<size_t>(kSoundBlock) * AudioClipMixer::kChannels);
    // Appends the sound played backwards until `until` frames of the output have sound; false
    // when the writer refuses it (or the spilled sound cannot be read back: said as the writer's).
    const auto soundUntil = [&](int64_t until) {
        while (soundWritten < soundFrames && soundWritten < until) {
            const int n = static_cast<int>(std::min<int64_t>(kSoundBlock, soundFrames - soundWritten));
            if (!sound.readBackwards(soundFrames - soundWritten, n, block.data())) {
                setError(kPosixDomain, EIO, "reverse error: the sound cannot be read back from its temporary file");
                return false;
            }
            if (!writer.appendAudio(block.data(), n, soundWritten)) return false;
            soundWritten += n;
        }
        return true;
    };

    // The frames of one range in source order; at most kSlots, however the file's frames are
    // spaced, because a range is a count of frames of the list written in the forward stage.
    std::vector<std::vector<uint8_t>> slots(kSlots);
    const double tolerance = 0.5 / kTimeBase;
    const int64_t count = static_cast<int64_t>(times.size());
    int64_t end = count;  // the range ends before frame `end`
    std::vector<uint8_t> picture;
    while (end > 0 && !cancelled) {
        const int64_t begin = std::max<int64_t>(0, end - kRangeFrames);
        const double from = static_cast<double>(times[begin]) / kTimeBase;
        const double until = end < count ? static_cast<double>(times[end]) / kTimeBase : 1e300;
        if (!source->seek(from)) {
            setError(kAVFoundationDomain, -11829,
                     "Cannot Decode: the pictures of " + input + " cannot be read back from their intermediate file");
            return false;
        }
        int filled = 0;
        double seconds = 0;
        const int wanted = static_cast<int>(std::min<int64_t>(end - begin, kSlots));
        while (filled < wanted && source->nextI420(picture, seconds)) {
            if (seconds < from - tolerance) continue;
            if (seconds >= until - tolerance) break;
            slots[filled++].swap(picture);
        }
        if (filled != end - begin) {
            // The intermediate file does not hold the frames written into it: stop rather than
            // read the same range again.
            setError(kAVFoundationDomain, -11829,
                     "Cannot Decode: the pictures of " + input + " cannot be read back from their intermediate file");
            return false;
        }
        for (int i = filled - 1; i >= 0 && !cancelled; --i) {
            const int64_t k = begin + i;
            // Frame k, shown from times[k] until times[k + 1], is written at length - times[k + 1].
            const int64_t at = length - (k + 1 < count ? times[k + 1] : length);
            if (!soundUntil(at * AudioClipMixer::kSampleRate / kTimeBase)) return writerFailed(writer);
            if (!writer.appendFrame(slots[i].data(), width, Mp4PixelFormat::I420, false, at)) {
                return writerFailed(writer);
            }
            report(0.8f + 0.2f * static_cast<float>(static_cast<double>(at) / length));
        }
        end = begin;
    }
    if (cancelled) {
        writer.cancel();
        return false;
    }
    if (!soundUntil(soundFrames)) return writerFailed(writer);
    if (!writer.finish()) return writerFailed(writer);
    report(1.0f);
    return true;
}

bool VideoReverser::Job::complete() {
    if (reverseTempURL.empty()) return true;
    if (!auidoURL.empty()) {
        std::unique_ptr<KyVideoCompositorInside> compositor = KyVideoCompositorInside::create(reverseTempURL, output);
        bool composed = false;
        if (compositor) {
            compositor->addMusic(auidoURL);
            if (compositor->finish(KyVideoCompositorInside::PresetHighest, [&](bool ok) { composed = ok; })) {
                compositor->wait();
            }
        }
        if (!composed) setError(kWYDomain, kExportFailed, "record compositor error: 视频导出错误");
        return composed;
    }
    std::error_code ec;
    if (!std::filesystem::equivalent(reverseTempURL, output, ec)) {
        std::filesystem::copy_file(reverseTempURL, output, std::filesystem::copy_options::overwrite_existing, ec);
        if (ec) {
            setError(kPosixDomain, ec.value(), "copy " + reverseTempURL + " to " + output + ": " + ec.message());
            return false;
        }
    }
    return true;
}

}  // namespace Orrin::Core
