#pragma once
// A test that writes a template's config.json as text into a folder of its own (with assets/ and
// datas/ beside it), loads it into a render context and reads its main composition's frames back,
// rows top first.
//
// Threading: the test's thread, which holds the shared headless GL context.

#include <memory>
#include <string>

#include "render/RenderContext.h"
#include "support/GLTestContext.h"
#include "support/PictureUtil.h"
#include "support/TestUtil.h"
#include "template/Config.h"

namespace kytest {

class TemplateTextTest : public GLTest {
protected:
    void SetUp() override {
        GLTest::SetUp();
        runCommand("mkdir -p '" + mDir.path() + "/assets' '" + mDir.path() + "/datas'");
    }

    void TearDown() override {
        mContext.reset();
        mConfig.reset();
        GLTest::TearDown();
    }

    // Loads text as the folder's config.json; false when it did not load.
    bool load(const std::string& text) {
        mContext.reset();
        if (!writeText(mDir.file("config.json"), text)) return false;
        mConfig = std::make_unique<Orrin::Core::Config>(mDir.path() + "/");
        if (!mConfig->isValid()) return false;
        mContext = std::make_unique<Orrin::Core::RenderContext>(mConfig.get(), false, 0u, -1);
        return mContext->isValid();
    }

    // The main composition's frame drawn now, rows top first.
    std::vector<uint8_t> frame() {
        mContext->draw(Orrin::Core::GLTexture());
        const Orrin::Core::GLTexture out = mContext->getOutputTexture();
        const int w = mContext->width(true), h = mContext->height(true);
        const std::vector<uint8_t> rows = readTextureRGBA(out.id, w, h);
        return out.flip ? reverseRows(rows, w, h) : rows;
    }

    TempDir mDir;
    std::unique_ptr<Orrin::Core::Config> mConfig;
    std::unique_ptr<Orrin::Core::RenderContext> mContext;
};

}  // namespace kytest
