#pragma once
// Shared pieces of the render-pass tests: a GL fixture with a render manager over a template
// configuration without a folder, and small GL state queries.

#include <memory>
#include <string>
#include <vector>

#include "gl/GLTexture.h"
#include "render/RenderManager.h"
#include "support/GLTestContext.h"
#include "template/Config.h"

namespace kytest {

inline GLint boundFramebuffer() {
    GLint fb = -1;
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &fb);
    return fb;
}

inline std::vector<GLint> viewport() {
    std::vector<GLint> v(4, -1);
    glGetIntegerv(GL_VIEWPORT, v.data());
    return v;
}

// The object attached at point of the bound framebuffer (0 for none).
inline GLint attachedName(GLenum point) {
    GLint type = GL_NONE;
    glGetFramebufferAttachmentParameteriv(GL_FRAMEBUFFER, point, GL_FRAMEBUFFER_ATTACHMENT_OBJECT_TYPE, &type);
    if (type == GL_NONE) {
        return 0;
    }
    GLint name = 0;
    glGetFramebufferAttachmentParameteriv(GL_FRAMEBUFFER, point, GL_FRAMEBUFFER_ATTACHMENT_OBJECT_NAME, &name);
    return name;
}

// The names below 2^20 that a GL query (glIsBuffer, glIsProgram, ...) reports as live objects.
inline std::vector<GLuint> liveNames(GLboolean (*isObject)(GLuint)) {
    std::vector<GLuint> names;
    // Names are handed out upwards: after many templates drawn in the same process (a suite run
    // whole) a test's own objects lie far above the first few thousand.
    for (GLuint name = 1; name < (1u << 20); ++name) {
        if (isObject(name)) names.push_back(name);
    }
    return names;
}

// The names live in after that were not live in before.
inline std::vector<GLuint> newNames(const std::vector<GLuint>& before, const std::vector<GLuint>& after) {
    std::vector<GLuint> added;
    for (GLuint name : after) {
        bool known = false;
        for (GLuint old : before) known = known || old == name;
        if (!known) added.push_back(name);
    }
    return added;
}

// A render manager of a width x height template at 25 frames per second, resolution ratio in
// percent.
class RenderManagerTest : public GLTest {
protected:
    void makeManager(int width, int height, int resolutionRatio = 100) {
        mManager.reset();
        mConfig = std::make_unique<Orrin::Core::Config>(width, height, 25.0, 50, "main", Orrin::Core::TemplateNormal);
        mConfig->getSettings()->setResolutionRatio(resolutionRatio);
        mManager = std::make_unique<Orrin::Core::RenderManager>(mConfig.get(), false, 0u, -1);
    }
    void SetUp() override {
        GLTest::SetUp();
        makeManager(64, 32);
    }
    void TearDown() override {
        mManager.reset();
        mConfig.reset();
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        GLTest::TearDown();
    }

    std::unique_ptr<Orrin::Core::Config> mConfig;
    std::unique_ptr<Orrin::Core::RenderManager> mManager;
};

}  // namespace kytest
