#pragma once
// Shared fixture of the composition drawing tests: a render manager over a folderless template
// of a chosen size at 25 fps on the headless GL context, texture sources made from RGBA rows,
// comp JSON loading, and the composed frame read back.
//
// Row order: a source texture holds its picture bottom row first (GL's order, flip flag false);
// a composition's textures hold the picture top row first, as hosts and encoders read frames.

#include <GLES3/gl3.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "comp/CompTestUtil.h"
#include "comp/RenderComp.h"
#include "render/RenderManager.h"
#include "source/AVSource.h"
#include "support/GLTestContext.h"
#include "support/PictureUtil.h"

namespace kytest {

class CompGLTest : public GLTest {
protected:
    void TearDown() override {
        mManager.reset();
        mConfig.reset();
        for (GLuint t : mTextures) glDeleteTextures(1, &t);
        mTextures.clear();
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        GLTest::TearDown();
    }
    // A new manager of w x h; transparent: no background colour, so no output pass runs.
    void make(int w, int h, bool transparent) {
        mManager.reset();
        mConfig = std::make_unique<Orrin::Core::Config>(w, h, 25.0, 10, "main", Orrin::Core::TemplateNormal);
        mManager = std::make_unique<Orrin::Core::RenderManager>(mConfig.get(), false, 0u, -1);
        if (transparent) mManager->setBackgroundColor(Orrin::Core::Color(0.0f, 0.0f, 0.0f, 0.0f));
    }
    // A texture source of w x h showing rgba (rows top first).
    void textureSource(const std::string& key, const std::vector<uint8_t>& rgba, int w, int h) {
        const std::vector<uint8_t> bottomUp = reverseRows(rgba, w, h);
        GLuint id = makeTextureRGBA(w, h, bottomUp.data());
        mTextures.push_back(id);
        new Orrin::Core::AVSource(key, mManager.get(), Orrin::Core::GLTexture(id, false), Orrin::Core::ColorFormatRGBA,
                                  w, h);
    }
    void load(Orrin::Core::RenderComp* comp, const std::string& json) {
        rapidjson::Document d = parseJson(json);
        comp->loadFromJson(d, mConfig.get());
    }
    // Frame 0 of the main composition, rows top first.
    std::vector<uint8_t> drawAndRead() {
        mManager->draw(Orrin::Core::GLTexture(), Orrin::Core::TimeUnit(int64_t{0}, 25.0));
        const Orrin::Core::GLTexture out = mManager->getOutputTexture();
        EXPECT_NE(out.id, 0u);
        const int w = mManager->width(true);
        const int h = mManager->height(true);
        const std::vector<uint8_t> rows = readTextureRGBA(out.id, w, h);
        return out.flip ? reverseRows(rows, w, h) : rows;
    }

    std::unique_ptr<Orrin::Core::Config> mConfig;
    std::unique_ptr<Orrin::Core::RenderManager> mManager;
    std::vector<GLuint> mTextures;
};

}  // namespace kytest
