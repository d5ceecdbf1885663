#pragma once
// Test media made with ffmpeg and ImageMagick, and picture comparisons, for the media-source and
// platform-provider suites. Header only: both suites include it.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "support/PictureUtil.h"
#include "support/TestUtil.h"

namespace kytest {

// A copy whose video track carries a rotation (the display matrix), streams copied.
inline bool makeRotatedCopy(const std::string& from, const std::string& to, int degrees) {
    return runCommand("ffmpeg -v error -y -i '" + from + "' -c copy -metadata:s:v:0 rotate=" + std::to_string(degrees) +
                      " '" + to + "'") == 0;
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
    std::string filter;
    if (turn) {
        // The stored frame scaled to the turned size, then turned: ffmpeg's own turn is off.
        filter = " -vf scale=" + std::to_string(height) + ":" + std::to_string(width) +
                 ":flags=bicubic,transpose=" + (quarterTurns == 1 ? "clock" : "cclock");
    } else if (scaled) {
        filter = " -vf scale=" + std::to_string(width) + ":" + std::to_string(height) + ":flags=bicubic";
    }
    if (crop.size() == 4) {
        const std::string cut = "crop=" + std::to_string(crop[2]) + ":" + std::to_string(crop[3]) + ":" +
                                std::to_string(crop[0]) + ":" + std::to_string(crop[1]);
        filter = filter.empty() ? " -vf " + cut : " -vf " + cut + "," + filter.substr(5);
    }
    if (runCommand(std::string("ffmpeg -v error -y -ss ") + at + (turn ? " -noautorotate" : "") + " -i '" + path +
                   "' -frames:v 1" + filter + " -f rawvideo -pix_fmt rgba '" + raw + "'") != 0) {
        return {};
    }
    std::vector<uint8_t> bytes = readBytes(raw);
    if (bytes.size() != static_cast<size_t>(width) * height * 4) return {};
    return bytes;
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

}  // namespace kytest
