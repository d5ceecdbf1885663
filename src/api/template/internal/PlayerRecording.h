#pragma once
// One recording of a template player's preview: every presented frame and the sound of its time go
// to an MP4 writer (sound stamped by its samples, frames by their count at the frame rate plus any
// frames passed over between them; sound runs no further than the recorded frames' time, so both
// end together), and, for a camera of type 1, the microphone goes to a WAV file that is mixed under
// the video when the recording stops. A template's player takes the sound of each recorded frame
// from its mix as soon as the frame is recorded (soundLacking), so the recording holds every frame
// and its sound however slowly the frames come; a camera's sound comes as the output plays it. A
// recording whose sound fell more than a second behind its picture fails when it stops, naming the
// sound. All files are private to the process (the SDK's temporary folder, created exclusively);
// the intermediate ones are removed however the recording ends, and a cancelled or failed
// recording leaves nothing.
//
// Reports (success with the file's path, failure with an error, cancellation) go through the
// handler given at construction, exactly once per started recording: on the recording's finishing
// thread after a stop, on the failing thread after a failed append, on the caller's thread for a
// cancel; never while a lock of the recording is held.
//
// Threading: appendFrame on the display thread, playCallback on the display thread (a template's
// sound following its picture) or the audio render thread (a camera's), stop and cancel on the
// host's thread. The writer is reached under one lock, so no release overlaps an
// append, and a failed append only marks the recording failed and cancels the writer in place:
// nothing waits for another thread from there.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "api/KyAudioPlayer.h"
#include "api/KyError.h"

namespace Orrin::Core {
class AudioRecord;
class Mp4Writer;
}  // namespace Orrin::Core

class PlayerRecording : public KyAudioPlayerDelegate {
public:
    enum class Outcome { Success, Failure, Cancelled };
    using Report = std::function<void(Outcome outcome, const std::string& path, const KyError& error)>;

    PlayerRecording(Report report);
    ~PlayerRecording() override;

    // Opens the writer (and the microphone when asked); false after a failure, which has been
    // reported.
    bool start(int width, int height, double frameRate, bool microphone);
    // Upright RGBA rows, top first. sourceFrame is the frame's index on the preview's timeline
    // (negative when unknown): frames passed over before it (passedOver) lengthen the frame
    // recorded before it.
    void appendFrame(const uint8_t* rgba, int width, int height, int64_t sourceFrame = -1);
    // A picture whose content has its own time (a camera's frame, seconds from the start of its
    // capture): placed by that time counted from the first such picture recorded, so that a
    // camera's timing survives a preview that draws late; a picture no later than the last one
    // recorded is left out (the one before stays on screen until the next).
    void appendTimedFrame(const uint8_t* rgba, int width, int height, double seconds);
    // The preview jumped from frame `from` to frame `to` to catch up with its sound; the frames
    // between are never presented. Pictures of frames before `to` may still be presented.
    void passedOver(int64_t from, int64_t to);
    void playCallback(const float* samples, uint32_t frames, uint32_t channels) override;
    // Sound samples the recorded frames' time still lacks (0 when the sound covers it); -1 when
    // not recording.
    int64_t soundLacking();
    // Completes the file (mixing the microphone in) and reports; a failure naming the sound when it
    // fell more than a second behind the picture.
    void stop();
    // Drops everything and, when asked, reports the cancellation.
    void cancel(bool report);
    bool isRecording() const { return mRecording.load(); }
    // Frames of recorded time: those handed to the writer and those passed over between them.
    int64_t frames() const { return mFrames.load(); }

private:
    // Under mMutex: the end of the last recorded frame's time, in sound samples.
    int64_t pictureEndLocked() const;
    // Under mMutex: writes the held sound up to `end` (samples); false after a failed append.
    bool writeHeldSoundLocked(int64_t end);
    // Under mMutex: the sound ends where the last frame's time ends: held sound past it is dropped,
    // silence fills up to it (at most a second). False, the recording left as it is, when more is
    // missing: *why then says how much.
    bool endSoundLocked(std::string* why);
    // Under mMutex: ends the recording, dropping its files.
    void dropLocked();
    void finish(std::unique_ptr<Orrin::Core::Mp4Writer> writer, std::unique_ptr<Orrin::Core::AudioRecord> microphone,
                std::string video, std::string microphonePath);

    Report mReport;
    std::mutex mMutex;  // the writer, the microphone and the file names
    std::unique_ptr<Orrin::Core::Mp4Writer> mWriter;
    std::unique_ptr<Orrin::Core::AudioRecord> mMicrophone;
    std::string mVideoPath;
    std::string mMicrophonePath;
    std::atomic<bool> mRecording{false};
    std::atomic<int64_t> mFrames{0};
    int64_t mSoundPosition = 0;  // samples handed to the writer
    // Under mMutex: sound played past the last recorded frame's time, interleaved, starting at
    // mSoundPosition. The output pulls sound ahead of the picture; it is written once a frame
    // covers it, so that a recording stopped now ends its sound with its picture.
    std::vector<float> mHeldSound;
    // Under mMutex: the slot of the next frame, and the jumps not yet reached by a presented frame.
    int64_t mNextSlot = 0;
    struct Jump {
        int64_t to;
        int64_t frames;
    };
    std::vector<Jump> mJumps;
    // Under mMutex: the time of the first timed picture (negative before it) and the slot of the
    // last one.
    double mFirstTimedSeconds = -1;
    int64_t mLastTimedSlot = -1;
    std::thread mFinisher;  // completes a stopped recording; joined by the destructor
};
