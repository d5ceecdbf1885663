#pragma once
// Shared pieces of the tests of single-pass layer effects: pictures held by texture sources with
// the engine's linear filtering, an effect drawn alone on its layer's canvas, and ffmpeg and
// ImageMagick pictures as raw RGBA bytes.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "comp/LayerSizeExtendData.h"
#include "comp/RenderEffect.h"
#include "comp/RenderLayer.h"
#include "effects/EffectsTestUtil.h"
#include "effects/StyleTestUtil.h"

namespace kytest {

class LayerEffectTest : public StyleGLTest {
protected:
    // A texture source of w x h showing rgba (rows top first), filtered as the engine's sources.
    void linearSource(const std::string& key, const std::vector<uint8_t>& rgba, int w, int h) {
        const GLuint id = engineTexture(w, h, reverseRows(rgba, w, h));
        mTextures.push_back(id);
        new Orrin::Core::AVSource(key, mManager.get(), Orrin::Core::GLTexture(id, false), Orrin::Core::ColorFormatRGBA,
                                  w, h);
    }
    // A transparent w x h composition at ratio percent with one layer "L" showing rgba.
    Orrin::Core::RenderLayer* singleLayer(int w, int h, const std::vector<uint8_t>& rgba, int ratio = 100) {
        makeAt(w, h, ratio);
        linearSource("pic", rgba, w, h);
        loadLayers(R"({"layers": [{"type": 1, "uuid": "L", "source": "pic", "range": [0, 10]}]})");
        return mManager->layer("L");
    }
    // effect drawn alone over rgba (w x h template pixels, rows top first) on its layer's canvas
    // of that size at frame; its output, rows top first.
    std::vector<uint8_t> drawAlone(Orrin::Core::RenderEffect* effect, const std::vector<uint8_t>& rgba, int w, int h,
                                   int64_t frame = 0) {
        effect->parent()->layerSizeExtendData().reset(Orrin::Core::Vec2i(w, h));
        const GLuint input = engineTexture(w, h, reverseRows(rgba, w, h));
        mTextures.push_back(input);
        effect->draw(Orrin::Core::GLTexture(input, false), Orrin::Core::TimeUnit(frame, 25.0));
        const Orrin::Core::GLTexture out = effect->getOutputTexture();
        const int ow = effect->getDestination()->width();
        const int oh = effect->getDestination()->height();
        const std::vector<uint8_t> rows = readTextureRGBA(out.id, ow, oh);
        return out.flip ? rows : reverseRows(rows, ow, oh);
    }
};

// A picture of one colour, rows top first.
inline std::vector<uint8_t> solid(int w, int h, const Rgba& c) {
    std::vector<uint8_t> rgba;
    for (int i = 0; i < w * h; ++i) rgba.insert(rgba.end(), c.begin(), c.end());
    return rgba;
}

// The first frame of an ffmpeg filter graph source (e.g. "testsrc=size=64x48") after the video
// filters vf (none when empty), as RGBA bytes, rows top first.
inline std::vector<uint8_t> ffmpegRGBA(const std::string& source, const std::string& vf) {
    std::string out;
    const std::string filters = vf.empty() ? "format=rgba" : vf + ",format=rgba";
    EXPECT_EQ(runCommand("ffmpeg -v error -f lavfi -i '" + source + "' -vf '" + filters +
                             "' -frames:v 1 -f rawvideo -pix_fmt rgba -",
                         &out),
              0);
    return {out.begin(), out.end()};
}

// ImageMagick's "-trim info:" geometry of the alpha channel of a w x h RGBA picture, e.g.
// "29x29 64x64+18+18".
inline std::string trimmedAlpha(const TempDir& dir, const std::vector<uint8_t>& rgba, int w, int h) {
    const std::string raw = dir.file("trim.rgba");
    EXPECT_TRUE(writeBytes(raw, rgba.data(), rgba.size()));
    std::string out;
    EXPECT_EQ(runCommand("convert -size " + std::to_string(w) + "x" + std::to_string(h) + " -depth 8 'rgba:" + raw +
                             "' -alpha extract -trim -format '%wx%h %g' info:",
                         &out),
              0);
    return out;
}

}  // namespace kytest
