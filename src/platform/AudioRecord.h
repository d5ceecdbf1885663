#pragma once
// Records the microphone into a WAV file while a camera template is recorded. Linux has no record
// permission: the permission is granted when a capture device opens (the installed capture
// factory's source, or ALSA's), and refused otherwise ("麦克风权限获取失败" at warning level), in
// which case starts and stops do nothing and no file is written. Every start begins a new
// recording of the file.
//
// Threading: start, stop and the destructor may be called from any thread; the recorder they
// reach is guarded, so a start on one thread and a stop on another never race.

#include <memory>
#include <mutex>
#include <string>

#include "platform/AudioCaptureSource.h"

namespace Orrin::Core {

class KyAudioRecorder;

class AudioRecord {
public:
    // source null: AudioCaptureSource::createDefault().
    explicit AudioRecord(const std::string& path, std::unique_ptr<AudioCaptureSource> source = nullptr);
    virtual ~AudioRecord();
    AudioRecord(const AudioRecord&) = delete;
    AudioRecord& operator=(const AudioRecord&) = delete;

    void startRecord();
    void stopRecord();
    void pauseRecord();
    void resumeRecord();
    // False when the permission was refused.
    bool hasRecorder() const;
    bool isRecording() const;
    const std::string& path() const { return mPath; }

private:
    std::string mPath;
    mutable std::mutex mMutex;
    std::unique_ptr<KyAudioRecorder> mRecorder;
};

}  // namespace Orrin::Core
