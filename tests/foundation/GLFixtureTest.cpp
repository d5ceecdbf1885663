// The headless GL fixture itself: a real Mesa context renders and reads back exactly.
#include "support/GLTestContext.h"

#include <string>

namespace {

// Adds nothing of its own; it gives these tests their suite name on top of the shared GL fixture.
class GLFixtureTest : public kytest::GLTest {};

TEST_F(GLFixtureTest, ClearsFramebufferAndReadsBackExactly) {
    GLuint tex = kytest::makeTextureRGBA(4, 4);
    GLuint fbo = 0;
    glGenFramebuffers(1, &fbo);
    glBindFramebuffer(GL_FRAMEBUFFER, fbo);
    // With the texture as colour attachment, the clear below writes into the texture itself.
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, tex, 0);
    ASSERT_EQ(glCheckFramebufferStatus(GL_FRAMEBUFFER), static_cast<GLenum>(GL_FRAMEBUFFER_COMPLETE));
    glViewport(0, 0, 4, 4);
    // 51/255, 102/255, 153/255, 204/255 are exact in 8 bits.
    glClearColor(0.2f, 0.4f, 0.6f, 0.8f);
    glClear(GL_COLOR_BUFFER_BIT);

    // The same pixels are read by two routes, through this framebuffer and from the texture, so a
    // fault in one helper shows as a difference. The size is 4 * 4 pixels * 4 bytes = 64.
    auto fromFbo = kytest::readFramebufferRGBA(fbo, 0, 0, 4, 4);
    auto fromTex = kytest::readTextureRGBA(tex, 4, 4);
    ASSERT_EQ(fromFbo.size(), 64u);
    EXPECT_EQ(fromFbo, fromTex);
    for (size_t i = 0; i < fromFbo.size(); i += 4) {
        EXPECT_EQ(fromFbo[i + 0], 51);
        EXPECT_EQ(fromFbo[i + 1], 102);
        EXPECT_EQ(fromFbo[i + 2], 153);
        EXPECT_EQ(fromFbo[i + 3], 204);
    }
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glDeleteFramebuffers(1, &fbo);
    glDeleteTextures(1, &tex);
}

TEST_F(GLFixtureTest, CompilesTrivialShaderAndReportsGles3) {
    // glGetString returns null when no context is current.
    const char* version = reinterpret_cast<const char*>(glGetString(GL_VERSION));
    ASSERT_NE(version, nullptr);
    EXPECT_NE(std::string(version).find("OpenGL ES 3"), std::string::npos) << version;

    // The version directive has to come first in the source. The precision line is needed because
    // GLSL ES fragment shaders have no default precision for float.
    const char* source =
        "#version 300 es\n"
        "precision mediump float;\n"
        "out vec4 color;\n"
        "void main() { color = vec4(1.0); }\n";
    GLuint shader = glCreateShader(GL_FRAGMENT_SHADER);
    glShaderSource(shader, 1, &source, nullptr);
    glCompileShader(shader);
    GLint ok = GL_FALSE;
    // glCompileShader returns nothing, so the result has to be asked for.
    glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    EXPECT_EQ(ok, GL_TRUE);
    glDeleteShader(shader);
}

}  // namespace
