#pragma once
// Runs one layer effect over a picture: the effect sits on a layer of the picture's size in a
// render manager, draws the picture at a frame and its own target is read back (rows in the
// order given, as the picture is drawn unflipped).

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "comp/RenderEffect.h"
#include "comp/RenderEffectManager.h"
#include "comp/RenderLayer.h"
#include "effects/EffectsTestUtil.h"

namespace kytest {

class EffectOverPictureTest : public RenderManagerTest {
protected:
    // A new effect of that match name on a fresh layer of width x height, "data" loaded when given.
    Orrin::Core::RenderEffect* makeEffect(const std::string& name, int width, int height, const std::string& data = "",
                                          Orrin::Core::Config* config = nullptr) {
        mLayers.push_back(std::make_unique<Orrin::Core::RenderLayer>(mManager.get(), 0, false));
        mLayers.back()->layerSizeExtendData().reset(Orrin::Core::Vec2i(width, height));
        mEffects.emplace_back(Orrin::Core::RenderEffectManager::createEffect(name, mLayers.back().get()));
        Orrin::Core::RenderEffect* effect = mEffects.back().get();
        if (effect != nullptr && !data.empty()) {
            const auto doc = json("{\"data\": " + data + "}");
            effect->loadFromJson(doc, config);
        }
        return effect;
    }

    // pixels (rows in memory order) through effect at frame; the effect's output read back.
    std::vector<uint8_t> drawThrough(Orrin::Core::RenderEffect* effect, const std::vector<uint8_t>& pixels, int width,
                                     int height, int64_t frame = 0) {
        const GLuint texture = engineTexture(width, height, pixels);
        effect->draw(Orrin::Core::GLTexture(texture, false), Orrin::Core::TimeUnit(frame, 25.0));
        auto out = readTextureRGBA(effect->getOutputTexture().id, width, height);
        glDeleteTextures(1, &texture);
        return out;
    }

    void TearDown() override {
        for (auto& effect : mEffects) {
            if (effect != nullptr) effect->unprepare();
        }
        mEffects.clear();
        mLayers.clear();
        RenderManagerTest::TearDown();
    }

    std::vector<std::unique_ptr<Orrin::Core::RenderLayer>> mLayers;
    std::vector<std::unique_ptr<Orrin::Core::RenderEffect>> mEffects;
};

// Opaque horizontal ramps from 0 to 255, the rows cycling through three mixes of rising, falling
// and folded channels, so that every channel sees every level.
inline std::vector<uint8_t> rampRGBA(int width, int height) {
    std::vector<uint8_t> pixels(static_cast<size_t>(width * height * 4));
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            uint8_t* p = &pixels[static_cast<size_t>((y * width + x) * 4)];
            const int v = x * 255 / (width - 1);
            p[0] = static_cast<uint8_t>(y % 3 == 2 ? 255 - v : v);
            p[1] = static_cast<uint8_t>(y % 3 == 1 ? (v * 7) % 256 : v);
            p[2] = static_cast<uint8_t>(y % 3 == 0 ? v : (v * 3) % 256);
            p[3] = 255;
        }
    }
    return pixels;
}

}  // namespace kytest
