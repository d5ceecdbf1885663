#pragma once
// Writes a copy of a video that plays backwards. The job runs in two stages on a thread of its
// own: the forward stage decodes the source upright and encodes it into a private intermediate
// MP4 in which every frame is a key frame, and mixes the source's sound (44,100 Hz stereo, kept as
// 16-bit samples: 10.6 MB a minute) into a temporary file; the reverse stage reads the
// intermediate file from its end towards its start in ranges of at most kRangeFrames frames (never
// more than kSlots frames held) and writes them last to first, each frame keeping its source
// spacing, with the sound played backwards sample by sample (read back from its file's end a block
// at a time: memory does not grow with the length). Before anything is decoded, the temporary
// folder is checked for the room both files take (about the source's size for the pictures, and
// the sound): a job without it fails at once with code ENOSPC, the room and the need said.
// Every frame of the output is a key frame; its sound is AAC, 44,100 Hz stereo at 128 kbit/s.
//
// A caller may name a file for the reversed video (setReverseTempURL): the reverse stage then
// writes it there and, at completion, lays the sound file named by setAuidoURL under it through
// the video compositor (highest preset) into the output, or copies it to the output when no sound
// file is named. A failed compositor gives "WYError" 1100.
//
// Progress runs from 0 to 0.8 over the forward stage and from 0.8 to 1 over the reverse stage and
// never goes back. The intermediate files are removed however the job ends, and the output file
// exists only after a job that succeeded.
//
// Threading: construct, start, cancel, status and error from the host's thread. Progress and
// completion are posted to the SDK's main queue (MainDispatcher), except the completion of a job
// that fails before it starts, which runs on the caller's thread inside start(). The sound export
// (accessAudioFromVideoCompletion) runs on a thread of its own, where its handler is called. The
// destructor cancels a running job and waits for its threads.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace Orrin::Core {

struct ReverserError {
    std::string domain;
    int32_t code = 0;
    std::string message;
};

class VideoReverser {
public:
    // Frames read per range, and the most frames held at once.
    static constexpr int kRangeFrames = 20;
    static constexpr int kSlots = 60;
    // Values of status().
    enum Status { Unknown = 0, Exporting = 2, Completed = 3, Failed = 4, Cancelled = 5 };

    // A source whose duration is not positive (or that cannot be read) logs "video duration
    // error" and leaves the reverser without an output: start() then fails with -11820. A
    // readable source without a video stream fails at start() with "WYError" 1100 "no video
    // stream in <input>".
    VideoReverser(const std::string& input, const std::string& output);
    ~VideoReverser();
    VideoReverser(const VideoReverser&) = delete;
    VideoReverser& operator=(const VideoReverser&) = delete;

    // Starts a job, first cancelling one that runs. Nothing happens with an empty completion.
    void start(std::function<void()> completion, std::function<void(float)> progress);
    // Cancels the running job: its completion is called once; then status() is 0 and error()
    // has no code. Nothing happens without a job.
    void cancel();
    Status status() const;
    // The job's error; code 0 when there is none.
    ReverserError error() const;
    double duration() const { return mDuration; }

    // Read when a job starts. Empty (the default) means none.
    void setReverseTempURL(const std::string& path) { mReverseTempURL = path; }
    const std::string& reverseTempURL() const { return mReverseTempURL; }
    void setAuidoURL(const std::string& path) { mAuidoURL = path; }
    const std::string& auidoURL() const { return mAuidoURL; }

    // Writes the source's first sound track alone into a new M4A-style MP4 file of the SDK's
    // temporary folder; the handler gets its path and true, or the planned path and false (the
    // reason logged) for a source without readable sound. The handler runs on the export's own
    // thread; an export asked for while one runs starts after it.
    using AudioHandler = std::function<void(const std::string& path, bool ok)>;
    void accessAudioFromVideoCompletion(AudioHandler handler);

private:
    struct Job;
    void stopJob(bool waitForThread);

    std::string mInput;
    std::string mOutput;
    double mDuration = 1;
    bool mHasOutput = false;
    bool mHasVideo = true;
    std::string mReverseTempURL;
    std::string mAuidoURL;
    std::thread mAudioThread;
    std::shared_ptr<Job> mJob;
    std::thread mThread;
    mutable std::mutex mMutex;
    ReverserError mEarlyError;
};

}  // namespace Orrin::Core
