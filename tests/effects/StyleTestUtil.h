#pragma once
// Shared pieces of the layer-style and track-matte tests: a composition fixture with a chosen
// resolution ratio, square silhouettes, pictures handed to ImageMagick, and a direct draw of one
// pass into a target of the composition's size.

#include <GLES3/gl3.h>

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "comp/CompGLTest.h"
#include "gl/GLFrameBufferManager.h"
#include "gl/GLRenderDestination.h"
#include "gl/RenderPass.h"
#include "support/PictureUtil.h"
#include "support/TestUtil.h"

namespace kytest {

using Rgba = std::array<uint8_t, 4>;

class StyleGLTest : public CompGLTest {
protected:
    // A transparent composition of w x h template pixels drawn at ratio percent.
    void makeAt(int w, int h, int ratio) {
        mManager.reset();
        mConfig = std::make_unique<Orrin::Core::Config>(w, h, 25.0, 10, "main", Orrin::Core::TemplateNormal);
        mConfig->getSettings()->setResolutionRatio(ratio);
        mManager = std::make_unique<Orrin::Core::RenderManager>(mConfig.get(), false, 0u, -1);
        mManager->setBackgroundColor(Orrin::Core::Color(0.0f, 0.0f, 0.0f, 0.0f));
    }
    void loadLayers(const std::string& json) {
        load(mManager.get(), json);
        mManager->contentLoaded();
    }
    // The frame drawn, rows top first.
    std::vector<uint8_t> drawFrame(int64_t frame) {
        // The player's draw makes the placeholder textures (the transparent one among them) first.
        if (mManager->transparentTexture().id == 0) mManager->draw(Orrin::Core::GLTexture());
        mManager->draw(Orrin::Core::GLTexture(), Orrin::Core::TimeUnit(frame, 25.0));
        const Orrin::Core::GLTexture out = mManager->getOutputTexture();
        const int w = mManager->width(true);
        const int h = mManager->height(true);
        const std::vector<uint8_t> rows = readTextureRGBA(out.id, w, h);
        return out.flip ? reverseRows(rows, w, h) : rows;
    }
    // Draws pass over input into a fresh target of the composition's output size; its pixels
    // in GL row order (bottom first).
    std::vector<uint8_t> drawPass(Orrin::Core::RenderPass* pass, Orrin::Core::GLTexture input, int64_t frame = 0) {
        const int w = mManager->width(true);
        const int h = mManager->height(true);
        Orrin::Core::GLRenderDestination target(w, h, -1, true, -1);
        mManager->frameBufferManager()->pushDestination(&target);
        glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
        glClear(GL_COLOR_BUFFER_BIT);
        pass->draw(input, Orrin::Core::TimeUnit(frame, 25.0));
        mManager->frameBufferManager()->popDestination(false);
        return readTextureRGBA(target.texture(), w, h);
    }
    // A texture of w x h in one colour with an optional square of another (GL row order; the
    // square is symmetric, so the order does not matter to it).
    GLuint texture(int w, int h, Rgba fill, Rgba square = {0, 0, 0, 0}, int x0 = 0, int y0 = 0, int side = 0) {
        const std::vector<uint8_t> rgba = picture(w, h, fill, square, x0, y0, side);
        GLuint id = makeTextureRGBA(w, h, rgba.data());
        mTextures.push_back(id);
        return id;
    }
    static std::vector<uint8_t> picture(int w, int h, Rgba fill, Rgba square, int x0, int y0, int side) {
        std::vector<uint8_t> rgba;
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x) {
                const bool in = x >= x0 && x < x0 + side && y >= y0 && y < y0 + side;
                const Rgba& c = in ? square : fill;
                rgba.insert(rgba.end(), c.begin(), c.end());
            }
        }
        return rgba;
    }
    static Rgba pixel(const std::vector<uint8_t>& rgba, int w, int x, int y) {
        const size_t at = (static_cast<size_t>(y) * w + x) * 4;
        return {rgba[at], rgba[at + 1], rgba[at + 2], rgba[at + 3]};
    }
};

// One channel (0 red .. 3 alpha) of an RGBA picture.
inline std::vector<uint8_t> channel(const std::vector<uint8_t>& rgba, int c) {
    std::vector<uint8_t> out;
    for (size_t i = static_cast<size_t>(c); i < rgba.size(); i += 4) out.push_back(rgba[i]);
    return out;
}

// ImageMagick's grey bytes of a command's output ("convert ... gray:-").
inline std::vector<uint8_t> magickGray(const std::string& command) {
    std::string out;
    EXPECT_EQ(runCommand(command + " -depth 8 gray:-", &out), 0) << command;
    return {out.begin(), out.end()};
}

}  // namespace kytest
