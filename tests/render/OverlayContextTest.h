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
    OverlayContextTest(int width, int height) : width_(width), height_(height) {}

    void SetUp() override {
        GLTest::SetUp();
        root_ = std::make_unique<Orrin::Core::Config>(width_, height_, 25.0, 50, "root", Orrin::Core::TemplateNormal);
        root_->setBackgroundColor(Orrin::Core::Color(0.0f, 0.0f, 0.0f, 1.0f));
        context_ = std::make_unique<Orrin::Core::RenderContext>(root_.get(), false, 0u, -1);
        ASSERT_TRUE(context_->isValid());
    }
    void TearDown() override {
        context_.reset();
        GLTest::TearDown();
    }
    // The template of config.json text json, written into the fixture's folder.
    std::unique_ptr<Orrin::Core::Config> loadTemplate(const std::string& json) {
        EXPECT_TRUE(writeText(dir_.file("config.json"), json));
        return std::make_unique<Orrin::Core::Config>(dir_.path() + "/");
    }
    // Draws one frame and reads the area (x, y, w, h) of it, rows as GL gives them.
    std::vector<uint8_t> drawAndRead(int x, int y, int w, int h) {
        context_->draw(Orrin::Core::GLTexture());
        context_->beginReadContent();
        std::vector<uint8_t> picture = readFramebufferRGBA(0, x, y, w, h);
        context_->endReadContent();
        return picture;
    }
    std::vector<uint8_t> drawAndRead() { return drawAndRead(0, 0, width_, height_); }
    std::vector<int> drawAndReadPixel(int x, int y) {
        const std::vector<uint8_t> p = drawAndRead(x, y, 1, 1);
        return {p[0], p[1], p[2], p[3]};
    }
    // The pixel (x, y) of a whole picture read by drawAndRead().
    std::vector<int> pixel(const std::vector<uint8_t>& picture, int x, int y) const {
        const uint8_t* p = &picture[(static_cast<size_t>(y) * width_ + x) * 4];
        return {p[0], p[1], p[2], p[3]};
    }

    int width_;
    int height_;
    TempDir dir_;
    std::unique_ptr<Orrin::Core::Config> root_;
    std::unique_ptr<Orrin::Core::RenderContext> context_;
};

}  // namespace kytest
