#include "platform/AudioRecord.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <thread>
#include <vector>

#include "platform/PcmCaptureSource.h"
#include "support/TestUtil.h"

using Orrin::Core::AudioCaptureSource;
using Orrin::Core::AudioRecord;
using Orrin::Core::PcmCaptureSource;

namespace {

// A capture device that is not there.
class MissingCaptureSource : public AudioCaptureSource {
public:
    bool open() override { return false; }
    bool read(int16_t*, uint32_t) override { return false; }
    void close() override {}
};

std::unique_ptr<AudioCaptureSource> tone() {
    return std::make_unique<PcmCaptureSource>(PcmCaptureSource::sine(440.0, 0.5));
}

long fileSize(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 ? static_cast<long>(info.st_size) : -1;
}

// Waits until the recording in progress holds that many bytes. Until it stops, the recording is a
// hidden file beside its path (it appears at the path whole), so any file of the folder counts.
void waitForSize(const std::string& path, long bytes) {
    const std::filesystem::path folder = std::filesystem::path(path).parent_path();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < deadline) {
        std::error_code ec;
        for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
            if (fileSize(entry.path().string()) >= bytes) return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ADD_FAILURE() << "the recording of " << path << " never reached " << bytes << " bytes";
}

// The 16-bit samples of the left channel of a WAV file that ffmpeg reads back.
std::vector<int16_t> leftChannel(const std::string& wav, const std::string& raw) {
    if (kytest::runCommand("ffmpeg -v error -y -i '" + wav + "' -f s16le -af 'pan=mono|c0=c0' '" + raw + "'") != 0) {
        return {};
    }
    const std::vector<uint8_t> bytes = kytest::readBytes(raw);
    std::vector<int16_t> samples(bytes.size() / 2);
    std::memcpy(samples.data(), bytes.data(), samples.size() * 2);
    return samples;
}

}  // namespace

// The microphone's tone lands in a valid RIFF/WAVE file: PCM 16-bit, 44,100 Hz, stereo, 440 Hz by
// its zero crossings.
TEST(AudioRecordTest, RecordsTheMicrophoneIntoAWavFile) {
    KY_REQUIRE_TOOLS("ffmpeg", "ffprobe");
    kytest::TempDir dir;
    const std::string path = dir.file("mic.wav");
    AudioRecord record(path, tone());
    ASSERT_TRUE(record.hasRecorder());
    record.pauseRecord();  // not recording: nothing
    EXPECT_FALSE(record.isRecording());
    record.startRecord();
    EXPECT_TRUE(record.isRecording());
    record.resumeRecord();  // recording: nothing
    waitForSize(path, 44 + 44100 * 4 / 2);
    record.stopRecord();
    EXPECT_FALSE(record.isRecording());
    const auto stream = kytest::ffprobeValues(path, "a:0", "stream=codec_name,sample_rate,channels");
    EXPECT_EQ(stream.at("codec_name"), "pcm_s16le");
    EXPECT_EQ(stream.at("sample_rate"), "44100");
    EXPECT_EQ(stream.at("channels"), "2");
    const std::vector<int16_t> left = leftChannel(path, dir.file("left.raw"));
    ASSERT_GE(left.size(), 22050u);
    int crossings = 0;
    for (size_t i = 1; i < left.size(); ++i) crossings += (left[i - 1] < 0) != (left[i] < 0);
    const double frequency = crossings / 2.0 / (static_cast<double>(left.size()) / 44100.0);
    EXPECT_NEAR(frequency, 440.0, 440.0 * 0.02);
}

// A second start writes a fresh file, not more of the first.
TEST(AudioRecordTest, SecondStartBeginsAFreshFile) {
    kytest::TempDir dir;
    const std::string path = dir.file("mic.wav");
    AudioRecord record(path, tone());
    record.startRecord();
    waitForSize(path, 44 + 44100 * 4 / 2);
    record.stopRecord();
    const long first = fileSize(path);
    record.startRecord();
    record.stopRecord();
    EXPECT_LT(fileSize(path), first / 2);
    EXPECT_GE(fileSize(path), 44);
}

// No capture device counts as a refused permission: no recorder, no file, calls do nothing.
TEST(AudioRecordTest, RefusedPermissionWritesNothing) {
    kytest::TempDir dir;
    const std::string path = dir.file("mic.wav");
    AudioRecord record(path, std::make_unique<MissingCaptureSource>());
    EXPECT_FALSE(record.hasRecorder());
    record.startRecord();
    record.pauseRecord();
    record.resumeRecord();
    record.stopRecord();
    EXPECT_FALSE(record.isRecording());
    EXPECT_EQ(fileSize(path), -1);
}

// Starts on one thread and stops on another reach the recorder one at a time (run under
// ThreadSanitizer), and the file is complete at the end.
TEST(AudioRecordTest, StartAndStopFromTwoThreads) {
    KY_REQUIRE_TOOLS("ffprobe");
    kytest::TempDir dir;
    const std::string path = dir.file("mic.wav");
    AudioRecord record(path, std::make_unique<PcmCaptureSource>(std::vector<int16_t>()));
    std::thread starter([&] {
        for (int i = 0; i < 20; ++i) record.startRecord();
    });
    std::thread stopper([&] {
        for (int i = 0; i < 20; ++i) {
            record.stopRecord();
            (void)record.isRecording();
        }
    });
    starter.join();
    stopper.join();
    record.stopRecord();
    EXPECT_EQ(kytest::ffprobeValues(path, "a:0", "stream=codec_name").at("codec_name"), "pcm_s16le");
}
