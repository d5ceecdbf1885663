/*
 * Runs command-line media tools for the tests and turns what they print or write into values the
 * tests can check. The making and decoding helpers build a shell command and pass it to
 * runCommand, which gives back the exit code and the captured standard output; raw frames, samples
 * and key=value lines are then read out of that text. Paths go into the commands between single
 * quotes, so a path must not hold one itself. The scoped classes change process-wide state
 * (environment, file size limit) or the disk, and put it back in their destructors.
 */
#include "TestUtil.h"

#include <sys/resource.h>
#include <sys/wait.h>
#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>

namespace kytest {

TempDir::TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "kytest-XXXXXX").string();
    // mkdtemp writes the name it chose over the X's of the pattern, in place. On failure mPath
    // stays empty, which the destructor takes as nothing to remove.
    if (char* made = mkdtemp(pattern.data())) {
        mPath = made;
    }
}

TempDir::~TempDir() {
    if (!mPath.empty()) {
        std::error_code ec;
        // The overload with an error code does not throw when a file cannot be removed; an
        // exception leaving a destructor would end the test program.
        std::filesystem::remove_all(mPath, ec);
    }
}

// Makes writes past `bytes` fail for the whole process, and for children started meanwhile, since
// they inherit the limit. The states of the standard streams are noted first, because a write
// refused under the limit leaves its error flag set after the limit is gone.
ScopedFileSizeLimit::ScopedFileSizeLimit(uint64_t bytes)
    : mCoutState(std::cout.rdstate()),
      mCerrState(std::cerr.rdstate()),
      mClogState(std::clog.rdstate()),
      mStdoutFailed(std::ferror(stdout) != 0),
      mStderrFailed(std::ferror(stderr) != 0) {
    struct rlimit previous {};
    getrlimit(RLIMIT_FSIZE, &previous);
    mPreviousCurrent = previous.rlim_cur;
    mPreviousMaximum = previous.rlim_max;
    // By default SIGXFSZ kills the process that writes past the limit. Ignored, it lets the write
    // return an error instead, so it must be ignored before the limit is lowered.
    mPreviousHandler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = previous;
    // Only the soft limit is lowered. A process without privileges cannot raise its hard limit
    // again, so lowering that one would make the change permanent.
    small.rlim_cur = bytes;
    setrlimit(RLIMIT_FSIZE, &small);
}

// The limit goes back before the signal's handler, so that no write can meet the small limit with
// the default action restored. Error flags are cleared last, and only those that were not set at
// construction: a stream that had already failed stays failed.
ScopedFileSizeLimit::~ScopedFileSizeLimit() {
    struct rlimit previous {};
    previous.rlim_cur = mPreviousCurrent;
    previous.rlim_max = mPreviousMaximum;
    setrlimit(RLIMIT_FSIZE, &previous);
    std::signal(SIGXFSZ, mPreviousHandler);
    std::cout.clear(mCoutState);
    std::cerr.clear(mCerrState);
    std::clog.clear(mClogState);
    if (!mStdoutFailed) std::clearerr(stdout);
    if (!mStderrFailed) std::clearerr(stderr);
}

ScopedEnv::ScopedEnv(std::string name, const char* value) : mName(std::move(name)) {
    if (const char* old = std::getenv(mName.c_str())) {
        // The value is copied at once, as the pointer from getenv may no longer hold after the
        // setenv or unsetenv below.
        mSaved = old;
        mHadValue = true;
    }
    if (value != nullptr) {
        setenv(mName.c_str(), value, 1);
    } else {
        unsetenv(mName.c_str());
    }
}

// mHadValue tells a variable that was set to an empty string from one that was not set: the first
// is set to empty again, the second removed.
ScopedEnv::~ScopedEnv() {
    if (mHadValue) {
        setenv(mName.c_str(), mSaved.c_str(), 1);
    } else {
        unsetenv(mName.c_str());
    }
}

// Output is appended to what the string already holds, and is standard output only unless the
// command redirects standard error with 2>&1. Returns -1 when the shell could not be started or
// did not exit normally.
int runCommand(const std::string& command, std::string* output) {
    // Every child runs in the same UTF-8 locale whatever the caller's (a fresh machine has no LANG,
    // and tools such as hb-shape refuse non-ASCII arguments in the POSIX locale).
    const std::string pinned = "LC_ALL=C.UTF-8; export LC_ALL; " + command;
    FILE* pipe = popen(pinned.c_str(), "r");
    if (!pipe) {
        return -1;
    }
    char buffer[4096];
    size_t n = 0;
    // The pipe is read to its end even when no output is wanted; otherwise a child that prints
    // much would block on a full pipe, or be stopped by its closing.
    while ((n = fread(buffer, 1, sizeof(buffer), pipe)) > 0) {
        if (output) {
            output->append(buffer, n);
        }
    }
    int status = pclose(pipe);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A name with a slash is looked up as a file; any other is searched for by the shell along PATH.
bool haveTool(const std::string& tool) {
    if (tool.find('/') != std::string::npos) {
        std::error_code ec;
        return std::filesystem::is_regular_file(tool, ec);
    }
    return runCommand("command -v '" + tool + "' >/dev/null 2>&1") == 0;
}

std::map<std::string, std::string> keyValueLines(const std::string& text) {
    std::map<std::string, std::string> values;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        const size_t eq = line.find('=');
        // Split at the first '=', so "a=b=c" gives "b=c" under "a". A key that comes again
        // replaces the earlier value, and lines without '=' are passed over.
        if (eq != std::string::npos) values[line.substr(0, eq)] = line.substr(eq + 1);
    }
    return values;
}

std::map<std::string, std::string> ffprobeValues(const std::string& path, const std::string& stream,
                                                 const std::string& entries) {
    std::string out;
    // -count_frames decodes the stream to fill in nb_read_frames, and noprint_wrappers drops the
    // section lines so that key=value lines remain. The exit code is not looked at: entries that
    // ffprobe did not print are simply absent from the map.
    runCommand("ffprobe -v error -count_frames -select_streams " + stream + " -show_entries " + entries +
                   " -of default=noprint_wrappers=1 '" + path + "'",
               &out);
    return keyValueLines(out);
}

bool makeTestsrcClip(const std::string& path, const std::string& size, const std::string& rate,
                     const std::string& seconds, const std::string& options) {
    return runCommand("ffmpeg -v error -y -f lavfi -i testsrc=size=" + size + ":rate=" + rate + ":duration=" + seconds +
                      " -c:v libx264 -pix_fmt yuv420p " + options + " '" + path + "'") == 0;
}

namespace {

// testsrc beside the sound of a lavfi source, H.264 and AAC.
bool makeTestsrcClipWithSound(const std::string& path, const std::string& size, const std::string& rate,
                              const std::string& seconds, const std::string& sound, const std::string& options) {
    // The duration is appended as one more option of the source, so `sound` must already have one:
    // "sine=frequency=440" becomes "sine=frequency=440:duration=2". `options` stands after both
    // inputs and so applies to the output.
    return runCommand("ffmpeg -v error -y -f lavfi -i testsrc=size=" + size + ":rate=" + rate + ":duration=" + seconds +
                      " -f lavfi -i " + sound + ":duration=" + seconds + " " + options +
                      " -c:v libx264 -pix_fmt yuv420p -c:a aac -shortest '" + path + "'") == 0;
}

}  // namespace

bool makeTestsrcClipWithTone(const std::string& path, const std::string& size, const std::string& rate,
                             const std::string& seconds, int frequency, const std::string& options) {
    return makeTestsrcClipWithSound(path, size, rate, seconds, "sine=frequency=" + std::to_string(frequency), options);
}

bool makeTestsrcClipWithNoise(const std::string& path, const std::string& size, const std::string& rate,
                              const std::string& seconds, const std::string& options) {
    // The fixed seed makes the noise the same at each run.
    return makeTestsrcClipWithSound(path, size, rate, seconds,
                                    "anoisesrc=color=pink:amplitude=0.3:sample_rate=44100:seed=7", options);
}

bool makeMp3WithCover(const std::string& path) {
    // The attached_pic disposition marks the single MJPEG frame as cover art rather than a video
    // track.
    return runCommand(
               "ffmpeg -v error -y -f lavfi -i sine=duration=1 -f lavfi -i color=red:size=64x64:duration=0.04 "
               "-map 0:a -map 1:v -c:a libmp3lame -c:v mjpeg -frames:v 1 -disposition:v:0 attached_pic '" +
               path + "'") == 0;
}

bool makeGif(const std::string& pictures, const std::string& path) {
    // `pictures` goes in unquoted, so it can hold several files and convert's own options between
    // them.
    return runCommand("convert " + pictures + " +dither -colors 256 '" + path + "'") == 0;
}

std::vector<uint8_t> ffmpegFrame(const std::string& path, int index, const std::string& pixelFormat) {
    std::string raw;
    // The backslash reaches ffmpeg and keeps the comma inside eq(); a bare one would end the
    // filter. `index` counts decoded frames from 0.
    if (runCommand("ffmpeg -v error -i '" + path + "' -vf 'select=eq(n\\," + std::to_string(index) +
                       ")' -frames:v 1 -f rawvideo -pix_fmt " + pixelFormat + " -",
                   &raw) != 0) {
        return {};
    }
    return std::vector<uint8_t>(raw.begin(), raw.end());
}

// Measures the sound as decoded, not as the header states it: two bytes a sample, so 88,200 bytes
// are 44,100 samples, or 1 s. Returns -1 when ffmpeg fails.
double ffmpegSoundSeconds(const std::string& path) {
    std::string raw;
    if (runCommand("ffmpeg -v error -i '" + path + "' -map 0:a:0 -ac 1 -ar 44100 -f s16le -", &raw) != 0) return -1;
    return static_cast<double>(raw.size() / 2) / 44100.0;
}

std::map<int, std::vector<uint8_t>> ffmpegFramesRGB(const std::string& path, const std::vector<int>& indices) {
    std::vector<int> wanted(indices);
    std::sort(wanted.begin(), wanted.end());
    // ffmpeg gives each selected frame once and in stream order, so the list must match that for
    // frames to be paired with their numbers: {5, 2, 5} becomes {2, 5}.
    wanted.erase(std::unique(wanted.begin(), wanted.end()), wanted.end());
    std::map<int, std::vector<uint8_t>> frames;
    if (wanted.empty()) return frames;
    std::string select;
    for (int n : wanted) select += (select.empty() ? "" : "+") + std::string("eq(n\\,") + std::to_string(n) + ")";
    // Each frame as a PPM picture, whose header gives its size; the frames come in their order.
    std::string out;
    // With passthrough no frame is repeated to fill the time between the selected ones, which
    // would shift the pairing below.
    if (runCommand("ffmpeg -v error -i '" + path + "' -vf 'select=" + select + "' -fps_mode passthrough -frames:v " +
                       std::to_string(wanted.size()) + " -pix_fmt rgb24 -c:v ppm -f image2pipe -",
                   &out) != 0) {
        return frames;
    }
    size_t at = 0;
    for (int n : wanted) {
        std::istringstream header(out.substr(at, 64));
        std::string magic;
        int width = 0, height = 0, maximum = 0;
        if (!(header >> magic >> width >> height >> maximum) || magic != "P6" || maximum != 255) break;
        // One whitespace byte parts the header from the pixels. For 320x240 the header "P6 320 240
        // 255" ends at 14, the pixels start at 15 and take 230,400 bytes, and the next picture
        // starts at 230,415.
        const size_t pixels = at + static_cast<size_t>(header.tellg()) + 1;
        const size_t bytes = static_cast<size_t>(width) * height * 3;
        // A picture cut short ends the reading; the frames before it are kept and the rest are
        // missing from the map.
        if (pixels + bytes > out.size()) break;
        frames[n].assign(out.begin() + static_cast<std::ptrdiff_t>(pixels),
                         out.begin() + static_cast<std::ptrdiff_t>(pixels + bytes));
        at = pixels + bytes;
    }
    return frames;
}

std::map<std::string, double> ffmpegPsnr(const std::string& a, const std::string& b, const std::string& filterA,
                                         const std::string& filterB) {
    return ffmpegPsnrs({{a, b, filterA, filterB}}).front();
}

// Compares all pairs in one ffmpeg run. Results stand in the order of the pairs; a pair without a
// readable result, or every pair when the run fails, has an empty map.
std::vector<std::map<std::string, double>> ffmpegPsnrs(const std::vector<PsnrPair>& pairs) {
    std::vector<std::map<std::string, double>> results(pairs.size());
    if (pairs.empty()) return results;
    // Each file is one input; a file compared more than once is split into as many copies.
    std::vector<std::string> files;
    std::vector<int> uses;
    const auto input = [&](const std::string& file) {
        const auto found = std::find(files.begin(), files.end(), file);
        if (found != files.end()) {
            ++uses[static_cast<size_t>(found - files.begin())];
            return;
        }
        files.push_back(file);
        uses.push_back(1);
    };
    for (const PsnrPair& pair : pairs) {
        input(pair.a);
        input(pair.b);
    }
    std::string command = "ffmpeg -nostats -hide_banner";
    for (const std::string& file : files) command += " -i '" + file + "'";
    std::string graph;
    std::vector<int> taken(files.size(), 0);
    for (size_t f = 0; f < files.size(); ++f) {
        if (uses[f] < 2) continue;
        // For the pairs (a, b) and (a, c), file a is used twice and gives
        // "[0:v]split=2[in0_0][in0_1];", while b and c are taken straight from their inputs.
        graph += "[" + std::to_string(f) + ":v]split=" + std::to_string(uses[f]);
        for (int k = 0; k < uses[f]; ++k) graph += "[in" + std::to_string(f) + "_" + std::to_string(k) + "]";
        graph += ";";
    }
    // Hands out each copy of a split file once. It must be called as often for a file as `input`
    // was, since the split has exactly that many outputs to connect.
    const auto take = [&](const std::string& file) {
        const size_t f = static_cast<size_t>(std::find(files.begin(), files.end(), file) - files.begin());
        if (uses[f] < 2) return "[" + std::to_string(f) + ":v]";
        return "[in" + std::to_string(f) + "_" + std::to_string(taken[f]++) + "]";
    };
    for (size_t i = 0; i < pairs.size(); ++i) {
        const PsnrPair& pair = pairs[i];
        const std::string n = std::to_string(i);
        // "null" passes the picture through unchanged where no filter is given. The instance name
        // after the @ is what the log lines are found by.
        graph += take(pair.a) + (pair.filterA.empty() ? "null" : pair.filterA) + "[a" + n + "];" + take(pair.b) +
                 (pair.filterB.empty() ? "null" : pair.filterB) + "[b" + n + "];[a" + n + "][b" + n + "]psnr@pair" + n +
                 (i + 1 < pairs.size() ? ";" : "");
    }
    std::string text;
    if (runCommand(command + " -lavfi '" + graph + "' -f null - 2>&1", &text) != 0) return results;
    for (size_t i = 0; i < pairs.size(); ++i) {
        // Each comparison says its result at the end, by its name.
        const size_t named = text.rfind("[psnr@pair" + std::to_string(i) + " ");
        if (named == std::string::npos) continue;
        const size_t at = text.find("PSNR y:", named);
        if (at == std::string::npos) continue;
        // Skipping five characters drops "PSNR " and leaves items such as "y:38.10"; the average,
        // minimum and maximum on the same line are passed over. Identical planes are printed as
        // "inf", which atof reads as infinity.
        std::istringstream line(text.substr(at + 5, text.find('\n', at) - at - 5));
        for (std::string item; line >> item;) {
            const size_t colon = item.find(':');
            if (colon == std::string::npos) continue;
            const std::string key = item.substr(0, colon);
            if (key == "y" || key == "u" || key == "v") results[i][key] = std::atof(item.c_str() + colon + 1);
        }
    }
    return results;
}

// Looking up a missing entry gives an empty string, so a file that ffprobe cannot read shows as
// failed expectations. `rateEntry` names the ffprobe entry that `frameRate` is compared with.
void expectMp4(const std::string& path, const Mp4Expectation& expected) {
    SCOPED_TRACE(path);
    auto video = ffprobeValues(path, "v:0",
                               "stream=codec_name,pix_fmt,width,height,nb_read_frames," + expected.rateEntry +
                                   ",color_primaries,color_transfer,color_space,bit_rate");
    EXPECT_EQ(video["codec_name"], "h264");
    EXPECT_EQ(video["pix_fmt"], "yuv420p");
    EXPECT_EQ(video["width"], std::to_string(expected.width));
    EXPECT_EQ(video["height"], std::to_string(expected.height));
    EXPECT_EQ(video["nb_read_frames"], std::to_string(expected.frames));
    EXPECT_EQ(video[expected.rateEntry], expected.frameRate);
    EXPECT_EQ(video["color_primaries"], "bt709");
    EXPECT_EQ(video["color_transfer"], "bt709");
    EXPECT_NE(std::find(expected.colorSpaces.begin(), expected.colorSpaces.end(), video["color_space"]),
              expected.colorSpaces.end())
        << video["color_space"];
    // An average rate: a picture with little to encode may take less, never much more.
    EXPECT_GT(std::atof(video["bit_rate"].c_str()), 0.0);
    // For 1,000,000 bits per second asked, up to 1,200,000 pass.
    EXPECT_LE(std::atof(video["bit_rate"].c_str()), expected.bitRate * 1.2) << video["bit_rate"];
    auto audio = ffprobeValues(path, "a:0", "stream=codec_name,sample_rate,channels");
    EXPECT_EQ(audio["codec_name"], "aac");
    EXPECT_EQ(audio["sample_rate"], "44100");
    EXPECT_EQ(audio["channels"], "2");
    auto format = ffprobeValues(path, "v:0", "format=duration");
    EXPECT_NEAR(std::atof(format["duration"].c_str()), expected.seconds, 0.05);
}

std::string readText(const std::string& path) {
    const std::vector<uint8_t> bytes = readBytes(path);
    return std::string(bytes.begin(), bytes.end());
}

// A file that cannot be opened gives an empty vector, the same as an empty file.
std::vector<uint8_t> readBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool writeBytes(const std::string& path, const void* data, size_t size) {
    std::ofstream out(path, std::ios::binary);
    out.write(static_cast<const char*>(data), static_cast<std::streamsize>(size));
    return static_cast<bool>(out);
}

bool writeText(const std::string& path, const std::string& text) { return writeBytes(path, text.data(), text.size()); }

std::vector<uint8_t> floatWav(const std::vector<float>& interleaved, uint32_t rate, uint16_t channels) {
    std::vector<uint8_t> out;
    // Byte by byte: gcc 12 takes a range insert into the empty vector for an overflow (-Wstringop-overflow).
    const auto text = [&](const char* four) {
        for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(four[i]));
    };
    const auto le = [&](uint64_t value, int bytes) {
        for (int i = 0; i < bytes; ++i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
    };
    const uint32_t dataBytes = static_cast<uint32_t>(interleaved.size() * sizeof(float));
    text("RIFF");
    // The RIFF size counts what follows it: 4 bytes of "WAVE", 24 of the format chunk and 8 of the
    // data chunk's header, then the samples. Two stereo frames are 16 bytes of data, so 52 is
    // written and the file is 60 bytes long.
    le(36 + dataBytes, 4);
    text("WAVE");
    text("fmt ");
    le(16, 4);
    le(3, 2);  // IEEE float
    le(channels, 2);
    le(rate, 4);
    // Bytes per second: 44,100 Hz stereo gives 352,800. The next field is the bytes of one frame
    // across its channels, here 8.
    le(uint64_t{rate} * channels * 4, 4);
    le(channels * 4u, 2);
    le(32, 2);
    text("data");
    le(dataBytes, 4);
    for (float v : interleaved) {
        uint32_t bits;
        // Copies the float's bit pattern, which `le` then writes low byte first whatever the
        // machine's own order.
        std::memcpy(&bits, &v, sizeof bits);
        le(bits, 4);
    }
    return out;
}

}  // namespace kytest
