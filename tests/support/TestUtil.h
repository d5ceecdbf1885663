#pragma once
// Small helpers shared by the suites: scratch folders and running outside reference tools.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <initializer_list>
#include <ios>
#include <map>
#include <string>
#include <vector>

namespace kytest {

// A fresh folder under the system temp directory, removed with its contents on destruction.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& path() const { return mPath; }
    std::string file(const std::string& name) const { return mPath + "/" + name; }

private:
    std::string mPath;
};

// While alive, the process may write files of at most `bytes` bytes (a write past it fails with
// EFBIG instead of raising SIGXFSZ): a full disk without filling one. Restores both on destruction,
// and the error states of the standard streams: a log line written meanwhile to a standard error
// that is a file (a test's log capture, a redirected run) fails and would leave std::cerr failed,
// so that every later line, and every later test's log capture, came out empty.
class ScopedFileSizeLimit {
public:
    explicit ScopedFileSizeLimit(uint64_t bytes);
    ~ScopedFileSizeLimit();
    ScopedFileSizeLimit(const ScopedFileSizeLimit&) = delete;
    ScopedFileSizeLimit& operator=(const ScopedFileSizeLimit&) = delete;

private:
    uint64_t mPreviousCurrent = 0;
    uint64_t mPreviousMaximum = 0;
    void (*mPreviousHandler)(int) = nullptr;
    std::ios_base::iostate mCoutState;
    std::ios_base::iostate mCerrState;
    std::ios_base::iostate mClogState;
    bool mStdoutFailed = false;
    bool mStderrFailed = false;
};

// Sets (or, with a null value, unsets) an environment variable of this process while alive, then
// puts back what was there.
class ScopedEnv {
public:
    ScopedEnv(std::string name, const char* value);
    ~ScopedEnv();
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    std::string mName;
    std::string mSaved;
    bool mHadValue = false;
};

// Runs a shell command in the C.UTF-8 locale (whatever the caller's); returns its exit status and
// fills output with its standard output.
int runCommand(const std::string& command, std::string* output = nullptr);
// A program on the PATH by its name ("ffmpeg"), or, for a path (one with a '/'), an existing file
// the test reads (a font of a Debian package).
bool haveTool(const std::string& tool);

// Skips the test when an outside tool or file is missing, except under CI (CI set), where it
// fails. The one such check of every suite; usable in a test body or a fixture's SetUp.
// A test whose outside reference (what, a tool or a library) is missing: skipped outside CI,
// failed under CI. Returns from the test either way.
#define KY_REQUIRE_OUTSIDE(have, what)                                                    \
    do {                                                                                  \
        if (!(have)) {                                                                    \
            if (std::getenv("CI") != nullptr) FAIL() << (what) << " is missing under CI"; \
            GTEST_SKIP() << (what) << " is missing";                                      \
        }                                                                                 \
    } while (0)
#define KY_REQUIRE_TOOLS(...)                                                             \
    do {                                                                                  \
        for (const std::string& tool : std::initializer_list<std::string>{__VA_ARGS__}) { \
            KY_REQUIRE_OUTSIDE(kytest::haveTool(tool), tool);                             \
        }                                                                                 \
    } while (0)
// The key=value lines of a text (other lines skipped); a later key replaces an earlier one.
std::map<std::string, std::string> keyValueLines(const std::string& text);
// ffprobe's key=value view of one stream ("v:0", "a:0") of a file: the entries asked for
// (e.g. "stream=width,height" or "format=duration"); frames are counted by decoding, so
// "nb_read_frames" is available.
std::map<std::string, std::string> ffprobeValues(const std::string& path, const std::string& stream,
                                                 const std::string& entries);
// An H.264 (yuv420p) clip of ffmpeg's testsrc pattern, size ("64x48") at rate ("10") for seconds
// ("1"); options: more output options of ffmpeg's (e.g. "-preset ultrafast"). False when ffmpeg
// fails.
bool makeTestsrcClip(const std::string& path, const std::string& size, const std::string& rate,
                     const std::string& seconds, const std::string& options = "");
// The same with a sine tone of frequency Hz beside it, AAC, as long as the picture.
bool makeTestsrcClipWithTone(const std::string& path, const std::string& size, const std::string& rate,
                             const std::string& seconds, int frequency, const std::string& options = "");
// The same with pink noise (44,100 Hz, a fixed seed) beside it, AAC: the encoder codes most of it
// by noise substitution, whose decoded samples depend on where decoding started.
bool makeTestsrcClipWithNoise(const std::string& path, const std::string& size, const std::string& rate,
                              const std::string& seconds, const std::string& options = "");
// An MP3 of a second of tone that carries a cover picture (a 64x64 JPEG stream marked as the
// attached picture, as music files keep their album art). False when ffmpeg fails.
bool makeMp3WithCover(const std::string& path);
// ImageMagick's GIF of pictures (convert's arguments: sizes, delays, colours, e.g.
// "-size 16x16 -delay 10 xc:red xc:blue"), undithered: the GIF writer's dithering, which flat
// colours do not need, costs seconds. False when convert fails.
bool makeGif(const std::string& pictures, const std::string& path);
// Frame index of a video as ffmpeg decodes it: raw pixels of pixelFormat ("rgba", "rgb24"), rows
// top first; empty when ffmpeg fails.
std::vector<uint8_t> ffmpegFrame(const std::string& path, int index, const std::string& pixelFormat);
// Seconds of the first sound stream of a file as ffmpeg decodes it (its samples at 44,100 Hz);
// negative when ffmpeg fails.
double ffmpegSoundSeconds(const std::string& path);
// Several frames of a video as ffmpeg decodes them, in one run: frame n of indices as R, G, B rows
// top first, by n; a frame the video does not have is left out.
std::map<int, std::vector<uint8_t>> ffmpegFramesRGB(const std::string& path, const std::vector<int>& indices);
// ffmpeg's PSNR of the video of a against that of b, each first run through its filter chain
// (empty: none), by plane: keys "y", "u", "v"; empty when ffmpeg fails.
std::map<std::string, double> ffmpegPsnr(const std::string& a, const std::string& b, const std::string& filterA = "",
                                         const std::string& filterB = "");
// Several such comparisons in one run of ffmpeg (a file named in more than one is decoded once):
// the PSNR of each, in order, as ffmpegPsnr gives it.
struct PsnrPair {
    std::string a;
    std::string b;
    std::string filterA;
    std::string filterB;
};
std::vector<std::map<std::string, double>> ffmpegPsnrs(const std::vector<PsnrPair>& pairs);

// What ffprobe must find in an exported MP4: H.264 (yuv420p, BT.709 primaries and transfer) at a
// constant rate, AAC at 44,100 Hz in stereo.
struct Mp4Expectation {
    int width = 0;
    int height = 0;
    int frames = 0;
    std::string frameRate = "30/1";
    std::string rateEntry = "r_frame_rate";             // or "avg_frame_rate"
    std::vector<std::string> colorSpaces{"smpte170m"};  // any one of them
    double bitRate = 0;                                 // the average the rate control is asked for; met within 20 %
    double seconds = 0;                                 // the file's duration, within 0.05 s
};
// Adds a failure for each stream property of the file that differs from the expectation.
void expectMp4(const std::string& path, const Mp4Expectation& expected);

std::vector<uint8_t> readBytes(const std::string& path);
// The file's bytes as text; empty when it cannot be read.
std::string readText(const std::string& path);
bool writeBytes(const std::string& path, const void* data, size_t size);
bool writeText(const std::string& path, const std::string& text);
// A RIFF/WAVE file of 32-bit float samples (interleaved) as written by audio tools; the declared
// rate goes into the header as it is, however unlikely.
std::vector<uint8_t> floatWav(const std::vector<float>& interleaved, uint32_t rate, uint16_t channels);

}  // namespace kytest
