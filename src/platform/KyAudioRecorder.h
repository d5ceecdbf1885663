#pragma once
// Records a capture source into a WAV file (16-bit PCM, 44,100 Hz, stereo) through the WAV sink's
// RIFF writer: the sink pulls on its own thread and each pull waits for the source's next block.
// Every startRecord begins a new recording of the file; pause and resume keep the current one.
//
// Threading: one controlling thread at a time (AudioRecord serialises its callers); the capture
// source is read only on the sink's render thread while recording.

#include <memory>
#include <string>
#include <vector>

#include "platform/AudioCaptureSource.h"

namespace Orrin::Core {

class WavFileAudioSink;

class KyAudioRecorder {
public:
    // The source must already be open.
    KyAudioRecorder(std::string path, std::unique_ptr<AudioCaptureSource> source);
    ~KyAudioRecorder();
    KyAudioRecorder(const KyAudioRecorder&) = delete;
    KyAudioRecorder& operator=(const KyAudioRecorder&) = delete;

    // A new file at the path, ready to record; false (logged) when it cannot be written.
    bool setupRecorder();
    void startRecord();
    void pauseRecord();
    void resumeRecord();
    // Ends the recording and completes the file.
    void stopRecord();
    bool isRecording() const;
    const std::string& recordPath() const { return mPath; }

private:
    void pull(float* interleaved, uint32_t frames, uint32_t channels);

    std::string mPath;
    std::unique_ptr<AudioCaptureSource> mSource;
    std::unique_ptr<WavFileAudioSink> mSink;
    std::vector<int16_t> mCaptured;  // render thread only
};

}  // namespace Orrin::Core
