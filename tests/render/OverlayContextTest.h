#pragma once
// A fixture for the overlay managers: a render context of a given size over a black background,
// with no template layer of its own, template folders written on demand, and frames drawn and read
// back from GL.

#include <memory>
#include <string>
#include <vector>

#include "render/RenderContext.h"
#include "support/GLTestContext.h"
#include "support/TestUtil.h"
#include "template/Config.h"

namespace kytest {

class OverlayContextTest : public GLTest {
protected:
    OverlayContextTest(int width, int height) : mWidth(width), mHeight(height) {}

    void SetUp() override {
        GLTest::SetUp();
        mRoot = std::make_unique<Orrin::Core::Config>(mWidth, mHeight, 25.0, 50, "root", Orrin::Core::TemplateNormal);
        mRoot->setBackgroundColor(Orrin::Core::Color(0.0f, 0.0f, 0.0f, 1.0f));
        mContext = std::make_unique<Orrin::Core::RenderContext>(mRoot.get(), false, 0u, -1);
        ASSERT_TRUE(mContext->isValid());
    }
    void TearDown() override {
        mContext.reset();
        GLTest::TearDown();
    }
    // The template of config.json text json, written into the fixture's folder.
    std::unique_ptr<Orrin::Core::Config> loadTemplate(const std::string& json) {
        EXPECT_TRUE(writeText(mDir.file("config.json"), json));
        return std::make_unique<Orrin::Core::Config>(mDir.path() + "/");
    }
    // Draws one frame and reads the area (x, y, w, h) of it, rows as GL gives them.
    std::vector<uint8_t> drawAndRead(int x, int y, int w, int h) {
        mContext->draw(Orrin::Core::GLTexture());
        mContext->beginReadContent();
        std::vector<uint8_t> picture = readFramebufferRGBA(0, x, y, w, h);
        mContext->endReadContent();
        return picture;
    }
    std::vector<uint8_t> drawAndRead() { return drawAndRead(0, 0, mWidth, mHeight); }
    std::vector<int> drawAndReadPixel(int x, int y) {
        const std::vector<uint8_t> p = drawAndRead(x, y, 1, 1);
        return {p[0], p[1], p[2], p[3]};
    }
    // The pixel (x, y) of a whole picture read by drawAndRead().
    std::vector<int> pixel(const std::vector<uint8_t>& picture, int x, int y) const {
        const uint8_t* p = &picture[(static_cast<size_t>(y) * mWidth + x) * 4];
        return {p[0], p[1], p[2], p[3]};
    }

    int mWidth;
    int mHeight;
    TempDir mDir;
    std::unique_ptr<Orrin::Core::Config> mRoot;
    std::unique_ptr<Orrin::Core::RenderContext> mContext;
};

}  // namespace kytest
