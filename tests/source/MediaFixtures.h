#pragma once
// Test media made with ffmpeg and ImageMagick, and picture comparisons, for the media-source and
// platform-provider suites. Header only: both suites include it.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include <unistd.h>

#include "support/PictureUtil.h"
#include "support/TestUtil.h"

namespace kytest {

// A fixture file made once for all the test processes of this build folder (ctest runs each test
// case as a process of its own, so a suite's SetUpTestSuite runs once per case): the first process
// that asks runs command, "{out}" in it standing for the file to write (quoted), and keeps the file
// under tests/fixtures of the build folder, named by the command; every later process takes that
// file. The file is written under a name of this process's and renamed when whole, so processes
// running side by side never see half a file. Empty when the command fails.
inline std::string sharedFixture(const std::string& command, const std::string& extension) {
    uint64_t hash = 1469598103934665603ull;  // FNV-1a: the same name in every process
    for (const unsigned char c : command + extension) hash = (hash ^ c) * 1099511628211ull;
    char name[32];
    std::snprintf(name, sizeof(name), "%016llx", static_cast<unsigned long long>(hash));
    const std::filesystem::path folder = std::filesystem::path(KY_BINARY_DIR) / "tests" / "fixtures";
    const std::filesystem::path kept = folder / (name + extension);
    std::error_code error;
    if (std::filesystem::is_regular_file(kept, error)) return kept.string();
    std::filesystem::create_directories(folder, error);
    const std::filesystem::path making =
        folder / (std::string(name) + ".making" + std::to_string(static_cast<long>(::getpid())) + extension);
    std::string line = command;
    const std::string out = "{out}";
    for (size_t at = line.find(out); at != std::string::npos; at = line.find(out, at)) {
        line.replace(at, out.size(), "'" + making.string() + "'");
    }
    if (runCommand(line) != 0 || !std::filesystem::is_regular_file(making, error)) {
        std::filesystem::remove(making, error);
        return {};
    }
    std::filesystem::rename(making, kept, error);
    if (error) {
        std::filesystem::remove(making, error);
        return {};
    }
    return kept.string();
}

// A copy whose video track carries a rotation (the display matrix), streams copied.
inline bool makeRotatedCopy(const std::string& from, const std::string& to, int degrees) {
    return runCommand("ffmpeg -v error -y -i '" + from + "' -c copy -metadata:s:v:0 rotate=" + std::to_string(degrees) +
                      " '" + to + "'") == 0;
}

// A copy of an MP4 whose video track header holds the display matrix (a, b; c, d) (whole numbers,
// no offset), as a front camera or an editor writes a mirrored picture; the stream is untouched.
// False when the file has no track header.
inline bool makeDisplayMatrixCopy(const std::string& from, const std::string& to, int a, int b, int c, int d) {
    std::vector<uint8_t> bytes = readBytes(from);
    const std::string tag = "tkhd";
    const auto at = std::search(bytes.begin(), bytes.end(), tag.begin(), tag.end());
    if (at == bytes.end()) return false;
    // After the tag: version and flags, then the times, track id and duration (32-bit or 64-bit by
    // the version), 8 reserved bytes, layer, group, volume and 2 reserved bytes, then the matrix.
    const size_t tagAt = static_cast<size_t>(at - bytes.begin());
    const size_t matrixAt = tagAt + 4 + 4 + (bytes[tagAt + 4] == 1 ? 32 : 20) + 8 + 8;
    if (matrixAt + 36 > bytes.size()) return false;
    const int32_t values[9] = {a * 65536, b * 65536, 0, c * 65536, d * 65536, 0, 0, 0, 1 << 30};
    for (int i = 0; i < 9; ++i) {
        const uint32_t v = static_cast<uint32_t>(values[i]);
        for (int k = 0; k < 4; ++k) bytes[matrixAt + i * 4 + k] = static_cast<uint8_t>(v >> (24 - 8 * k));
    }
    return writeBytes(to, bytes.data(), bytes.size());
}

// The display matrices that mirror a picture: left-right, top-bottom, across the main diagonal
// (transpose) and across the other one; turned: the picture is shown with its sides swapped.
struct MirroringMatrix {
    const char* name;
    int a, b, c, d;
    bool turned;
};
inline std::vector<MirroringMatrix> mirroringMatrices() {
    return {{"hflip", -1, 0, 0, 1, false},
            {"vflip", 1, 0, 0, -1, false},
            {"transpose", 0, 1, 1, 0, true},
            {"antitranspose", 0, -1, -1, 0, true}};
}

// A clip of ffmpeg's test pattern shown at width x height whose display matrix mirrors it as m
// says (stored with its sides swapped when m turns it), at rate frames a second for 0.2 s:
// lossless 4:4:4 H.264, so that only the orientation tells pictures apart. The stored copy is
// kept beside it (path + ".stored.mp4").
inline bool makeMirroredClip(const MirroringMatrix& m, const std::string& rate, const std::string& path,
                             int width = 160, int height = 120) {
    const std::string stored = path + ".stored.mp4";
    const std::string size = m.turned ? std::to_string(height) + "x" + std::to_string(width)
                                      : std::to_string(width) + "x" + std::to_string(height);
    return runCommand("ffmpeg -v error -y -f lavfi -i testsrc=size=" + size + ":rate=" + rate +
                      ":duration=0.2 -c:v libx264 -qp 0 -pix_fmt yuv444p '" + stored + "'") == 0 &&
           makeDisplayMatrixCopy(stored, path, m.a, m.b, m.c, m.d);
}

// 10-bit BT.2020 video as phones record it: HDR with PQ or HLG transfer, or SDR; reference: the
// ffmpeg filters (zscale, tonemap with Hable's curve) that take it to BT.709 SDR.
struct Bt2020Transfer {
    const char* transfer;
    std::string reference;
};
inline std::vector<Bt2020Transfer> bt2020Transfers() {
    const std::string toLinear = "zscale=t=linear:npl=100,format=gbrpf32le,zscale=p=bt709,";
    const std::string toSdr = "zscale=t=bt709:m=bt709:r=tv,format=yuv420p";
    return {{"smpte2084", toLinear + "tonemap=tonemap=hable:desat=0," + toSdr},
            {"arib-std-b67", toLinear + "tonemap=tonemap=hable:desat=0," + toSdr},
            {"bt2020-10", toLinear + toSdr}};
}

// The centres of the four flat patches of a makeBt2020Clip clip (x, y).
inline std::vector<std::pair<int, int>> bt2020Patches() { return {{40, 30}, {120, 30}, {40, 90}, {120, 90}}; }

// A 160x120 clip of 0.2 s at 25 fps in 10-bit HEVC (lossless) with c's transfer, BT.2020
// primaries and matrix, made in dir: four flat patches (orange, blue, grey, near white), white at
// 1000 cd/m2; and its first frame as ffmpeg's filters take it to BT.709 SDR (lossless H.264).
// Empty paths when ffmpeg cannot make them.
struct Bt2020Clip {
    std::string clip, reference;
};
inline Bt2020Clip makeBt2020Clip(const Bt2020Transfer& c, const TempDir& dir) {
    const Bt2020Clip made{dir.file(std::string(c.transfer) + ".mp4"),
                          dir.file(std::string(c.transfer) + "-reference.mp4")};
    const std::string patch = ":size=80x60:rate=25:duration=0.2 ";
    const bool ok =
        runCommand("ffmpeg -v error -y -f lavfi -i color=0xE08040" + patch + "-f lavfi -i color=0x4080E0" + patch +
                   "-f lavfi -i color=0x808080" + patch + "-f lavfi -i color=0xF0F0F0" + patch +
                   "-filter_complex \"[0][1]hstack[top];[2][3]hstack[bottom];[top][bottom]vstack,zscale=tin=bt709:"
                   "pin=bt709:min=bt709:rin=tv:t=" +
                   c.transfer +
                   ":p=bt2020:m=bt2020nc:r=tv:npl=1000,format=yuv420p10le\" -c:v libx265 -x265-params "
                   "log-level=error:lossless=1 -color_primaries bt2020 -color_trc " +
                   c.transfer + " -colorspace bt2020nc '" + made.clip + "'") == 0 &&
        runCommand("ffmpeg -v error -y -i '" + made.clip + "' -vf '" + c.reference +
                   "' -frames:v 1 -c:v libx264 -qp 0 '" + made.reference + "'") == 0;
    return ok ? made : Bt2020Clip{};
}

// Each patch of a 160x120 picture drawn from a makeBt2020Clip clip (R, G, B rows) within
// tolerance of the reference's, channel by channel.
inline void expectBt2020PatchesNear(const std::vector<uint8_t>& shown, const std::vector<uint8_t>& expected,
                                    int tolerance) {
    ASSERT_EQ(shown.size(), 160u * 120 * 3);
    ASSERT_EQ(expected.size(), shown.size());
    for (const auto& [x, y] : bt2020Patches()) {
        const size_t at = (static_cast<size_t>(y) * 160 + x) * 3;
        for (int k = 0; k < 3; ++k) {
            EXPECT_NEAR(shown[at + k], expected[at + k], tolerance) << "patch " << x << "," << y << " channel " << k;
        }
    }
}

// The filters ffmpeg runs on a frame before handing it over (empty: none): a crop rectangle
// (x, y, width, height) cut out, then with scaled a bicubic scaling to width x height upright
// followed by a quarter turn of quarterTurns (1 clockwise, 3 counter-clockwise) when that is not 0.
inline std::string ffmpegFrameFilters(int width, int height, bool scaled, int quarterTurns,
                                      const std::vector<int>& crop) {
    std::string filters;
    if (crop.size() == 4) {
        filters = "crop=" + std::to_string(crop[2]) + ":" + std::to_string(crop[3]) + ":" + std::to_string(crop[0]) +
                  ":" + std::to_string(crop[1]);
    }
    if (scaled) {
        const bool turn = quarterTurns == 1 || quarterTurns == 3;
        // The stored frame scaled to the turned size, then turned: ffmpeg's own turn is off.
        filters += (filters.empty() ? "scale=" : ",scale=") + std::to_string(turn ? height : width) + ":" +
                   std::to_string(turn ? width : height) + ":flags=bicubic";
        if (turn) filters += std::string(",transpose=") + (quarterTurns == 1 ? "clock" : "cclock");
    }
    return filters;
}

// ffmpeg's frame at a time (input seek, autorotated as ffmpeg does by default) as R, G, B, A rows
// top first; empty on failure. scaled: ffmpeg scales the frame (bicubic) to width x height
// upright, before a quarter turn of quarterTurns (1 clockwise, 3 counter-clockwise) when that is
// not 0; else the frame is expected at that size. crop: a rectangle (x, y, width, height) of the
// frame cut out before the scaling.
inline std::vector<uint8_t> ffmpegFrameRGBA(const std::string& path, double seconds, int width, int height,
                                            bool scaled = false, int quarterTurns = 0,
                                            const std::vector<int>& crop = {}) {
    TempDir dir;
    const std::string raw = dir.file("frame.rgba");
    char at[32];
    std::snprintf(at, sizeof(at), "%.6f", seconds);
    const bool turn = scaled && (quarterTurns == 1 || quarterTurns == 3);
    const std::string filters = ffmpegFrameFilters(width, height, scaled, quarterTurns, crop);
    if (runCommand(std::string("ffmpeg -v error -y -ss ") + at + (turn ? " -noautorotate" : "") + " -i '" + path +
                   "' -frames:v 1" + (filters.empty() ? "" : " -vf " + filters) + " -f rawvideo -pix_fmt rgba '" + raw +
                   "'") != 0) {
        return {};
    }
    std::vector<uint8_t> bytes = readBytes(raw);
    if (bytes.size() != static_cast<size_t>(width) * height * 4) return {};
    return bytes;
}

// One frame as ffmpegFrameRGBA hands it over: of path at seconds, width x height, scaled, turned
// and cut as that says.
struct FrameAsked {
    std::string path;
    double seconds = 0;
    int width = 0, height = 0;
    bool scaled = false;
    int quarterTurns = 0;
    std::vector<int> crop;
};

// ffmpegFrameRGBA's frames, each as asked, from one ffmpeg run: each file is decoded once per time
// (and way of turning) and split to each asked filter chain. An item is empty when its frame failed.
inline std::vector<std::vector<uint8_t>> ffmpegFramesRGBA(const std::vector<FrameAsked>& asked) {
    std::vector<std::vector<uint8_t>> frames(asked.size());
    if (asked.empty()) return frames;
    TempDir dir;
    // The inputs (a file at a time, with or without ffmpeg's own turn) in their first order, and
    // which items each one feeds.
    std::vector<std::string> inputs;
    std::vector<std::vector<size_t>> fed;
    for (size_t i = 0; i < asked.size(); ++i) {
        const FrameAsked& a = asked[i];
        char at[32];
        std::snprintf(at, sizeof(at), "%.6f", a.seconds);
        const bool turn = a.scaled && (a.quarterTurns == 1 || a.quarterTurns == 3);
        const std::string input = std::string(" -ss ") + at + (turn ? " -noautorotate" : "") + " -i '" + a.path + "'";
        size_t at_input = 0;
        while (at_input < inputs.size() && inputs[at_input] != input) ++at_input;
        if (at_input == inputs.size()) {
            inputs.push_back(input);
            fed.emplace_back();
        }
        fed[at_input].push_back(i);
    }
    std::string command = "ffmpeg -v error -y", graph, outputs;
    for (size_t input = 0; input < inputs.size(); ++input) {
        command += inputs[input];
        graph += (graph.empty() ? "[" : ";[") + std::to_string(input) + ":v]split=" + std::to_string(fed[input].size());
        for (size_t i : fed[input]) graph += "[in" + std::to_string(i) + "]";
    }
    for (size_t i = 0; i < asked.size(); ++i) {
        const FrameAsked& a = asked[i];
        const std::string filters = ffmpegFrameFilters(a.width, a.height, a.scaled, a.quarterTurns, a.crop);
        graph +=
            ";[in" + std::to_string(i) + "]" + (filters.empty() ? "null" : filters) + "[out" + std::to_string(i) + "]";
        outputs += " -map '[out" + std::to_string(i) + "]' -frames:v 1 -f rawvideo -pix_fmt rgba '" +
                   dir.file("frame" + std::to_string(i) + ".rgba") + "'";
    }
    if (runCommand(command + " -filter_complex '" + graph + "'" + outputs) != 0) return frames;
    for (size_t i = 0; i < asked.size(); ++i) {
        std::vector<uint8_t> bytes = readBytes(dir.file("frame" + std::to_string(i) + ".rgba"));
        if (bytes.size() == static_cast<size_t>(asked[i].width) * asked[i].height * 4) frames[i] = std::move(bytes);
    }
    return frames;
}

// H.264 testsrc clips of one rate and length, each path at its size, from one ffmpeg run.
inline bool makeTestsrcClips(const std::vector<std::pair<std::string, std::string>>& pathsAndSizes,
                             const std::string& rate, const std::string& seconds) {
    std::string inputs, outputs;
    for (size_t i = 0; i < pathsAndSizes.size(); ++i) {
        inputs += " -f lavfi -i testsrc=size=" + pathsAndSizes[i].second + ":rate=" + rate + ":duration=" + seconds;
        outputs += " -map " + std::to_string(i) + ":v -c:v libx264 -pix_fmt yuv420p '" + pathsAndSizes[i].first + "'";
    }
    return !pathsAndSizes.empty() && runCommand("ffmpeg -v error -y" + inputs + outputs) == 0;
}

// ffmpeg's frames of path at each index, as ffmpegFrame decodes each (the same bytes), from one run:
// the file is decoded once. A frame the file does not have is missing.
inline std::map<int, std::vector<uint8_t>> ffmpegFrames(const std::string& path, const std::vector<int>& frames,
                                                        const std::string& pixelFormat) {
    std::vector<int> sorted = frames;
    std::sort(sorted.begin(), sorted.end());
    sorted.erase(std::unique(sorted.begin(), sorted.end()), sorted.end());
    std::map<int, std::vector<uint8_t>> out;
    if (sorted.empty()) return out;
    std::string select;
    for (int frame : sorted) select += (select.empty() ? "eq(n\\," : "+eq(n\\,") + std::to_string(frame) + ")";
    // One file per selected frame, numbered from 1 in the file's order.
    TempDir dir;
    if (runCommand("ffmpeg -v error -i '" + path + "' -vf 'select=" + select + "' -vsync passthrough -c:v rawvideo" +
                   " -pix_fmt " + pixelFormat + " -f image2 '" + dir.file("%d.raw") + "'") != 0) {
        return out;
    }
    for (size_t i = 0; i < sorted.size(); ++i) {
        const std::string file = dir.file(std::to_string(i + 1) + ".raw");
        if (std::filesystem::exists(file)) out[sorted[i]] = readBytes(file);
    }
    return out;
}

// B, G, R, A bytes to R, G, B, A.
inline std::vector<uint8_t> bgraToRgba(const uint8_t* bgra, size_t pixels) {
    std::vector<uint8_t> rgba(pixels * 4);
    for (size_t i = 0; i < pixels; ++i) {
        rgba[i * 4] = bgra[i * 4 + 2];
        rgba[i * 4 + 1] = bgra[i * 4 + 1];
        rgba[i * 4 + 2] = bgra[i * 4];
        rgba[i * 4 + 3] = bgra[i * 4 + 3];
    }
    return rgba;
}

namespace fixturebytes {

inline uint32_t crc32(const std::string& bytes) {
    uint32_t crc = 0xFFFFFFFFu;
    for (const unsigned char c : bytes) {
        crc ^= c;
        for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

inline std::string bigEndian(uint32_t v) { return {char(v >> 24), char(v >> 16), char(v >> 8), char(v)}; }

inline std::string pngChunk(const std::string& type, const std::string& data) {
    return bigEndian(static_cast<uint32_t>(data.size())) + type + data + bigEndian(crc32(type + data));
}

}  // namespace fixturebytes

// A PNG whose header says width x height (8-bit RGBA) and whose pixels are missing: what a
// reader sees first of a picture too large to draw (a PNG bomb).
inline bool writePngHeader(const std::string& path, uint32_t width, uint32_t height) {
    using namespace fixturebytes;
    const std::string header = bigEndian(width) + bigEndian(height) + std::string("\x08\x06\x00\x00\x00", 5);
    const std::string bytes = std::string("\x89PNG\r\n\x1a\n", 8) + pngChunk("IHDR", header) +
                              pngChunk("IDAT", std::string("\x78\x9c\x03\x00\x00\x00\x00\x01", 8)) +
                              pngChunk("IEND", "");
    return writeBytes(path, bytes.data(), bytes.size());
}

// An MP4 of ten 64x48 frames whose time-to-sample table claims 10^9 frames of one tick each: a
// file of a few kilobytes that FFmpeg opens as 10^9 frames at 10,240 fps.
inline bool makeLyingSampleTableMp4(const std::string& path) {
    if (!makeTestsrcClip(path, "64x48", "10", "1")) return false;
    std::vector<uint8_t> bytes = readBytes(path);
    const std::string text(bytes.begin(), bytes.end());
    const size_t at = text.find("stts");
    // The box: type, version and flags, entry count, then the first entry's count and tick.
    if (at == std::string::npos || at + 20 > bytes.size()) return false;
    const std::string entry = fixturebytes::bigEndian(1000000000u) + fixturebytes::bigEndian(1u);
    std::copy(entry.begin(), entry.end(), bytes.begin() + static_cast<std::ptrdiff_t>(at + 12));
    return writeBytes(path, bytes.data(), bytes.size());
}

// The index of the frame of frames (ffmpeg's decode, each of pixels' layout) nearest to pixels,
// by PSNR; -1 when frames is empty. Which frame of a source an exported or provided picture shows.
inline int nearestFrame(const std::vector<uint8_t>& pixels, const std::map<int, std::vector<uint8_t>>& frames) {
    int best = -1;
    double bestPsnr = 0;
    for (const auto& [index, frame] : frames) {
        const double p = psnr(pixels, frame);
        if (best < 0 || p > bestPsnr) {
            best = index;
            bestPsnr = p;
        }
    }
    return best;
}

// The frames of source (ffmpeg's decode, its first count) nearest to frames of exported (frame
// numbers), in order.
inline std::vector<int> nearestSourceFrames(const std::string& exported, const std::vector<int>& frames,
                                            const std::string& source, int count) {
    std::vector<int> all(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) all[static_cast<size_t>(i)] = i;
    const std::map<int, std::vector<uint8_t>> decoded = ffmpegFrames(source, all, "rgba");
    std::map<int, std::vector<uint8_t>> shown = ffmpegFrames(exported, frames, "rgba");
    std::vector<int> nearest;
    for (int frame : frames) nearest.push_back(nearestFrame(shown[frame], decoded));
    return nearest;
}

// Clips whose timestamps do not start at 0, as ffmpeg's remux of picture (a video) and sound
// (a sound file) writes them: what to pass ffmpeg before the output.
struct StartOffsetClip {
    const char* name;
    std::string remux;
};
inline std::vector<StartOffsetClip> startOffsetClips(const std::string& picture, const std::string& sound) {
    return {
        {"timestamps from 1.5 s", "-i '" + picture + "' -c copy -output_ts_offset 1.5"},
        {"the picture 1 s after its sound",
         "-itsoffset 1.0 -i '" + picture + "' -i '" + sound + "' -map 0:v -map 1:a -c copy"},
    };
}

}  // namespace kytest
