// Files the engine writes when the file system refuses a write: what was at the path before stays
// (or nothing is there), nothing hidden is left beside it, the caller is told, and the error line
// names the path with the system's reason. The refusal is a file size limit (EFBIG at the write
// that crosses it, as a full disk's ENOSPC would be), which needs no privileges.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "foundation/ThreadTestUtil.h"
#include "platform/FileMover.h"
#include "platform/WavFileAudioSink.h"
#include "source/ImageLoader.h"
#include "support/LogCapture.h"
#include "support/TestUtil.h"

using namespace Orrin::Core;

namespace {

// Files larger than bytes cannot be written while it lives (a write crossing it fails with EFBIG
// instead of the signal killing the process).
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) {
        getrlimit(RLIMIT_FSIZE, &mSaved);
        mHandler = signal(SIGXFSZ, SIG_IGN);
        rlimit limit = mSaved;
        limit.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit() {
        setrlimit(RLIMIT_FSIZE, &mSaved);
        signal(SIGXFSZ, mHandler);
    }

private:
    rlimit mSaved{};
    sighandler_t mHandler;
};

constexpr rlim_t kLimit = 16384;

// The folder's entries by name.
std::vector<std::string> entries(const kytest::TempDir& dir) {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir.path())) names.push_back(e.path().filename());
    std::sort(names.begin(), names.end());
    return names;
}

std::string text(const std::string& path) {
    const auto bytes = kytest::readBytes(path);
    return std::string(bytes.begin(), bytes.end());
}

}  // namespace

// A PNG too large for the limit: the loader says false and the old file stays, as it was.
TEST(RefusedWriteTest, APictureIsWrittenWholeOrNotAtAll) {
    kytest::TempDir dir;
    const std::string out = dir.file("shot.png");
    ASSERT_TRUE(kytest::writeText(out, "the picture before"));
    // Noise does not compress: some 256 KB of PNG.
    std::vector<uint8_t> noise(256 * 256 * 4);
    std::mt19937 random(7);
    for (uint8_t& byte : noise) byte = static_cast<uint8_t>(random());
    bool saved = true;
    const std::string log = kytest::captureLog([&] {
        FileSizeLimit limit(kLimit);
        saved = ImageLoader::instance()->saveToPng(noise.data(), 256, 256, 256 * 4, out);
    });
    EXPECT_FALSE(saved);
    EXPECT_EQ(text(out), "the picture before");
    EXPECT_EQ(entries(dir), std::vector<std::string>{"shot.png"}) << "nothing hidden is left beside it";
    EXPECT_NE(log.find("can not write " + out + ": " + std::strerror(EFBIG)), std::string::npos) << log;
    // Without the limit the same picture is written.
    ASSERT_TRUE(ImageLoader::instance()->saveToPng(noise.data(), 256, 256, 256 * 4, out));
    EXPECT_GT(std::filesystem::file_size(out), kLimit);
}

// The WAV sink stops at the refused write, tells its owner, and leaves no file at its path.
TEST(RefusedWriteTest, ASoundFileIsWrittenWholeOrNotAtAll) {
    kytest::TempDir dir;
    const std::string wav = dir.file("sound.wav");
    std::string told;
    {
        FileSizeLimit limit(kLimit);
        WavFileAudioSink sink(wav, false, 44100);
        sink.onFailure([&](const std::string& why) { told = why; });
        ASSERT_TRUE(sink.open());
        ASSERT_TRUE(sink.start([](float* out, uint32_t frames, uint32_t channels) {
            for (uint32_t i = 0; i < frames * channels; ++i) out[i] = 0.25f;
        }));
        kytest::waitUntil([&] { return !sink.isRunning(); }, "the sink stops");
        sink.close();
        EXPECT_LT(sink.framesWritten(), 44100u);
    }
    EXPECT_EQ(told, "can not write " + wav + ": " + std::strerror(EFBIG));
    EXPECT_TRUE(entries(dir).empty()) << "a truncated sound file was left";
}

// A move to another file system copies: a refused write there keeps the source and the old file,
// and says the system's reason.
TEST(RefusedWriteTest, ACopyAcrossFileSystemsSaysTheRealReason) {
    kytest::TempDir dir;
    const std::string shm = "/dev/shm";
    struct stat a {
    }, b{};
    if (stat(shm.c_str(), &a) != 0 || stat(dir.path().c_str(), &b) != 0 || a.st_dev == b.st_dev) {
        if (std::getenv("CI") != nullptr) FAIL() << "no second file system (/dev/shm) to move across under CI";
        GTEST_SKIP() << "no second file system to move across";
    }
    const std::string source = shm + "/ky_refused_" + std::to_string(getpid()) + ".mp4";
    ASSERT_TRUE(kytest::writeText(source, std::string(1 << 20, 'x')));
    const std::string out = dir.file("out.mp4");
    ASSERT_TRUE(kytest::writeText(out, "old"));
    std::string error;
    bool moved = true;
    {
        FileSizeLimit limit(kLimit);
        moved = FileMover::moveFile(source, out, &error);
    }
    EXPECT_FALSE(moved);
    EXPECT_EQ(error, "can not write " + out + ": " + std::strerror(EFBIG));
    EXPECT_TRUE(std::filesystem::exists(source));
    EXPECT_EQ(text(out), "old");
    EXPECT_EQ(entries(dir), std::vector<std::string>{"out.mp4"});
    std::filesystem::remove(source);
}
