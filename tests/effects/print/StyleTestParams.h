#pragma once
// What the stylize and fill tests share: the JSON of a parameter-list effect from (index, values)
// pairs, a CPU smoothstep as GLSL defines it, and a comparison of a read-back picture with a CPU
// model that tolerates a few pixels on the model's hard boundaries.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "effects/EffectHarness.h"

namespace kytest {

struct GeneralParam {
    int index;
    std::vector<float> values;  // one float, a point (two) or a colour (four)
};

inline std::string generalEffectJson(const std::string& name, const std::vector<GeneralParam>& params) {
    std::string data;
    for (const GeneralParam& p : params) {
        const int type = p.values.size() == 4 ? 6 : p.values.size() == 2 ? 3 : 5;
        const std::string value = p.values.size() == 1 ? std::to_string(p.values[0]) : numberList(p.values);
        data += (data.empty() ? "" : ", ") + std::string("{\"param_index\": ") + std::to_string(p.index) +
                ", \"type\": " + std::to_string(type) + ", \"frames\": 1, \"value\": " + value + "}";
    }
    return "{\"name\": \"" + name + "\", \"data\": [" + data + "]}";
}

inline double smoothstepRef(double e0, double e1, double x) {
    const double t = std::clamp((x - e0) / (e1 - e0), 0.0, 1.0);
    return t * t * (3.0 - 2.0 * t);
}

inline uint8_t toByte(double v) { return static_cast<uint8_t>(std::lround(std::clamp(v, 0.0, 1.0) * 255.0)); }

// Pixel (x, y), rows top first, against model(x, y) as RGBA in [0, 1]: at most a share `outliers`
// of the pixels may differ by more than tolerance (in 1/255) in some channel.
inline void expectMatchesModel(const Picture& got, int width, int height,
                               const std::function<std::array<double, 4>(int, int)>& model, int tolerance,
                               double outliers, const std::string& what) {
    int bad = 0;
    std::string first;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const std::array<double, 4> want = model(x, y);
            const uint8_t* px = &got[(static_cast<size_t>(y) * width + x) * 4];
            for (int c = 0; c < 4; ++c) {
                if (std::abs(px[c] - toByte(want[c])) > tolerance) {
                    if (bad == 0) {
                        first = "(" + std::to_string(x) + "," + std::to_string(y) + ") channel " + std::to_string(c) +
                                " got " + std::to_string(px[c]) + " want " + std::to_string(toByte(want[c]));
                    }
                    ++bad;
                    break;
                }
            }
        }
    }
    EXPECT_LE(bad, static_cast<int>(outliers * width * height)) << what << ": first at " << first;
}

// The share of pixels that differ from the first one: a model that agrees with a flat picture
// proves nothing.
inline double variedShare(const Picture& rgba) {
    size_t varied = 0;
    for (size_t i = 4; i + 3 < rgba.size(); i += 4) {
        if (!std::equal(rgba.begin() + static_cast<long>(i), rgba.begin() + static_cast<long>(i) + 4, rgba.begin()))
            ++varied;
    }
    return rgba.size() < 8 ? 0.0 : static_cast<double>(varied) / static_cast<double>(rgba.size() / 4 - 1);
}

inline Picture solidPicture(int width, int height, const std::array<uint8_t, 4>& colour) {
    Picture rgba;
    for (int i = 0; i < width * height; ++i) rgba.insert(rgba.end(), colour.begin(), colour.end());
    return rgba;
}

}  // namespace kytest
