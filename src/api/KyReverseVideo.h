#pragma once
// The media tool "reverse a video": writes a copy of a video file that plays backwards, picture
// frame by frame (upright, every frame a key frame) and sound block by block (AAC, 44,100 Hz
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
    // its export then fails with -11820 "Output URL not set". An old file at the output is removed.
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

private:
    explicit KyReverseVideo(std::unique_ptr<Orrin::Core::VideoReverser> reverser);
    std::unique_ptr<Orrin::Core::VideoReverser> mReverser;
};
