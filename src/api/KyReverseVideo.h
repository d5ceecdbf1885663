#pragma once
// The media tool "reverse a video": writes a copy of a video file that plays backwards, picture
// frame by frame (upright, every frame a key frame) and sound sample by sample (AAC, 44,100 Hz
// stereo, 128 kbit/s). Progress runs from 0 to 0.8 while the source is read and from 0.8 to 1
// while the output is written. Temporary files are private to the process and removed however the
// job ends; the output exists only after a job that succeeded.
//
// Threading: create, export, cancel, status and error on the host's thread. Progress and the
// completion arrive on the SDK's main queue, except the completion of an export that fails before
// it starts, which is called inside exportAsynchronously on the caller's thread.

#include <functional>
#include <memory>
#include <string>

#include <kysdk/api/KyError.h>
#include <kysdk/api/KyExport.h>

namespace Orrin::Core {
class VideoReverser;
}

class KY_API KyReverseVideo {
public:
    // Export statuses: nothing running or reset, running, finished, failed, cancelled.
    enum Status { StatusUnknown = 0, StatusExporting = 2, StatusCompleted = 3, StatusFailed = 4, StatusCancelled = 5 };

    // Null when either path is empty. A source of no positive duration logs "video duration error";
    // its export then fails with -11820 "Output URL not set"; a file without a video stream fails
    // with 1100 "no video stream in <input>". An old file at the output is removed.
    static std::unique_ptr<KyReverseVideo> create(const std::string& input, const std::string& output);
    ~KyReverseVideo();
    KyReverseVideo(const KyReverseVideo&) = delete;
    KyReverseVideo& operator=(const KyReverseVideo&) = delete;

    // Starts the job (cancelling a running one first); returns at once. An empty completion does
    // nothing; an empty progress means no progress calls. The completion is called exactly once
    // per job; read status() and error() in it.
    void exportAsynchronously(std::function<void()> completion, std::function<void(float)> progress);
    // Cancels the running job: its completion is called once; then status() is 0 and error() has
    // code 0. Does nothing without a job.
    void cancelExport();
    Status status() const;
    // The job's error; code 0 when there is none.
    KyError error() const;

    // A file for the reversed video (empty: none, the default). With one set, the video is written
    // there and, when the job ends, the sound file set by setAuidoURL is laid under it into the
    // output (a failure gives code 1100), or without a sound file it is copied to the output. Both
    // are read when an export starts.
    void setReverseTempURL(const std::string& path);
    std::string reverseTempURL() const;
    void setAuidoURL(const std::string& path);
    std::string auidoURL() const;

    // Writes the source's first sound track alone into a new M4A-style MP4 file in the SDK's
    // temporary folder (removed when the process exits: move it to keep it). The handler gets its
    // path and true, or the planned path and false when the source has no readable sound; it runs
    // on a thread of the SDK's, not on the main queue.
    void accessAudioFromVideoCompletion(std::function<void(const std::string& path, bool ok)> handler);

private:
    explicit KyReverseVideo(std::unique_ptr<Orrin::Core::VideoReverser> reverser);
    std::unique_ptr<Orrin::Core::VideoReverser> mReverser;
};
