// GLShader on the real context: building, locations, uniforms, attributes and failure handling.
#include <cstdio>
#include <string>
#include <vector>

#include "foundation/CoreLog.h"
#include "gl/Driver.h"
#include "gl/GLShader.h"
#include "support/GLTestContext.h"
#include "support/LogCapture.h"

using namespace Orrin::Core;

namespace {

// Checks GLShader against a live GL context by building small programs, setting uniforms and
// attributes, then asking GL itself what arrived. Results come back through glGet queries, through
// pixels read from a 2x2 framebuffer the fixture binds before each test, or through captured log
// text when a build fails. Attribute bindings have to be registered before the build, and uniforms
// are set after useProgram, because GL fixes attribute locations at link time and writes uniforms
// to the current program.
const char* const kVertex =
    "attribute vec2 position;\n"
    "attribute vec2 inCoords;\n"
    "varying vec2 coords;\n"
    "void main() { coords = inCoords; gl_Position = vec4(position, 0.0, 1.0); }\n";

// The output is a plain product, so a white texel and a scale of 1 leave exactly the color uniform
// in the framebuffer. The type of coords has to match kVertex, or the two stages do not link.
const char* const kFragment =
    "varying vec2 coords;\n"
    "uniform vec4 color;\n"
    "uniform float scale;\n"
    "uniform sampler2D tex;\n"
    "void main() { gl_FragColor = color * scale * texture2D(tex, coords); }\n";

class GLShaderTest : public kytest::GLTest {
protected:
    // The base SetUp goes first because the GL calls after it need a current context. The viewport
    // matches the 2x2 target, and clearing to zero means that a draw which covers nothing reads
    // back as 0 instead of leftover texture content.
    void SetUp() override {
        kytest::GLTest::SetUp();
        mTarget = kytest::makeTextureRGBA(2, 2);
        glGenFramebuffers(1, &mFbo);
        glBindFramebuffer(GL_FRAMEBUFFER, mFbo);
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, mTarget, 0);
        glViewport(0, 0, 2, 2);
        glClearColor(0, 0, 0, 0);
        glClear(GL_COLOR_BUFFER_BIT);
    }
    // Unbinds the framebuffer before deleting it, and deletes both objects before the base class
    // tears down, while GL calls are still possible.
    void TearDown() override {
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        glDeleteFramebuffers(1, &mFbo);
        glDeleteTextures(1, &mTarget);
        kytest::GLTest::TearDown();
    }
    // Both names start at 0, which glDelete calls silently ignore, so TearDown copes with objects
    // that were not created.
    GLuint mTarget = 0;
    GLuint mFbo = 0;
};

TEST_F(GLShaderTest, BuildsLazilyAndDrawsWithUniformsAndAttributes) {
    GLShader shader(kVertex, kFragment);
    // Construction alone compiles nothing: the program stays 0, and asking for a location returns
    // -1 without triggering the build.
    EXPECT_EQ(shader.program(), 0u);
    EXPECT_EQ(shader.getUniformLocation("color"), -1);
    shader.addAttributeBinding("position", 0);
    shader.addAttributeBinding("inCoords", 1);
    shader.useProgram();
    ASSERT_NE(shader.program(), 0u);
    GLint current = 0;
    glGetIntegerv(GL_CURRENT_PROGRAM, &current);
    EXPECT_EQ(static_cast<GLuint>(current), shader.program());
    EXPECT_EQ(glGetAttribLocation(shader.program(), "position"), 0);
    EXPECT_EQ(glGetAttribLocation(shader.program(), "inCoords"), 1);
    EXPECT_EQ(shader.getAttributeLocation("position"), 0);
    EXPECT_NE(shader.getUniformLocation("color"), -1);
    EXPECT_EQ(shader.getUniformLocation("unused"), -1);

    // As a triangle strip these four corners span the whole of clip space, from -1 to 1 on both
    // axes, so all four pixels of the target are covered.
    const float quad[] = {-1, -1, 1, -1, -1, 1, 1, 1};
    const float coords[] = {0, 0, 1, 0, 0, 1, 1, 1};
    const uint8_t whitePixel[] = {255, 255, 255, 255};
    GLuint white = kytest::makeTextureRGBA(1, 1, whitePixel);
    shader.setUniform4f("color", 0.2f, 0.4f, 0.6f, 1.0f);
    shader.setUniform1f("scale", 1.0f);
    shader.setUniform1f("notThere", 3.0f);  // unknown name: no GL call, no error
    // The last argument is the texture unit. The checks after the draw confirm both halves of the
    // call: the sampler holds 1, and the texture is bound on unit 1.
    shader.setUniformTexture("tex", GL_TEXTURE_2D, static_cast<int>(white), 1);
    // One attribute is addressed by name and the other by its bound location, which exercises both
    // overloads in a single draw.
    shader.setAttribute2fv("position", quad, 0);
    shader.setAttribute2fv(1, coords, 0);
    glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
    shader.disableVertexAttributeArray("position");
    shader.disableVertexAttributeArray(1);

    GLint unit = -1;
    // A sampler uniform stores a unit index, not a texture name, so the expected value is 1 rather
    // than white.
    glGetUniformiv(shader.program(), shader.getUniformLocation("tex"), &unit);
    EXPECT_EQ(unit, 1);
    GLint bound = 0;
    // GL reports the 2D binding of the active unit only, so unit 1 has to be selected before the
    // query. Unit 0 is made active again afterwards.
    glActiveTexture(GL_TEXTURE1);
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
    glBindTexture(GL_TEXTURE_2D, 0);
    glActiveTexture(GL_TEXTURE0);
    EXPECT_EQ(static_cast<GLuint>(bound), white);

    const auto pixels = kytest::readFramebufferRGBA(mFbo, 0, 0, 2, 2);
    // Expected bytes are the color times 255: 0.2 gives 51, 0.4 gives 102, 0.6 gives 153 and 1.0
    // gives 255.
    for (size_t i = 0; i < pixels.size(); i += 4) {
        EXPECT_EQ(pixels[i], 51);
        EXPECT_EQ(pixels[i + 1], 102);
        EXPECT_EQ(pixels[i + 2], 153);
        EXPECT_EQ(pixels[i + 3], 255);
    }
    shader.unuseProgram();
    glGetIntegerv(GL_CURRENT_PROGRAM, &current);
    EXPECT_EQ(current, 0);
    glDeleteTextures(1, &white);
}

TEST_F(GLShaderTest, UniformSettersReachTheProgram) {
    // Each uniform feeds gl_FragColor because a linker may drop unused ones, whose location would
    // then be -1. Reading fv[1], the highest index, keeps both array elements active.
    const char* fragment =
        "uniform ivec4 iv;\n"
        "uniform vec3 fv[2];\n"
        "uniform mat4 m4;\n"
        "uniform mat3 m3;\n"
        "void main() { gl_FragColor = vec4(float(iv.x) + fv[1].z + m4[3][0] + m3[2][1]); }\n";
    GLShader shader(kVertex, fragment);
    shader.useProgram();
    ASSERT_NE(shader.program(), 0u);
    shader.setUniform4i("iv", 1, 2, 3, 4);
    // The count passed below is in vec3 elements, not floats: six floats make two, so fv[1] is (4,
    // 5, 6) and its z reads back as 6.
    const float fv[] = {1, 2, 3, 4, 5, 6};
    shader.setUniform3fv("fv", fv, 2);
    // Matrices are column-major, so an element sits at column * size + row: 3 * 4 + 0 = 12 here,
    // and 2 * 3 + 1 = 7 for the mat3 below.
    float m4[16] = {};
    m4[12] = 7.0f;  // column 3, row 0
    shader.setUniformMatrix4f("m4", m4, 1);
    float m3[9] = {};
    m3[7] = 8.0f;  // column 2, row 1
    shader.setUniformMatrix3f("m3", m3, 1);

    const GLuint program = shader.program();
    GLint iv[4] = {};
    glGetUniformiv(program, shader.getUniformLocation("iv"), iv);
    EXPECT_EQ(iv[3], 4);
    GLfloat fvOut[3] = {};
    // glGetUniformfv returns a single array element, so the second one needs a location of its
    // own.
    glGetUniformfv(program, glGetUniformLocation(program, "fv[1]"), fvOut);
    EXPECT_EQ(fvOut[2], 6.0f);
    GLfloat m4Out[16] = {};
    glGetUniformfv(program, shader.getUniformLocation("m4"), m4Out);
    EXPECT_EQ(m4Out[12], 7.0f);
    GLfloat m3Out[9] = {};
    glGetUniformfv(program, shader.getUniformLocation("m3"), m3Out);
    EXPECT_EQ(m3Out[7], 8.0f);
    shader.unuseProgram();
}

TEST_F(GLShaderTest, BrokenVertexStageLogsWarningAndSettersDoNothing) {
    GLShader shader("void main() { gl_Position = undeclared; }\n", kFragment);
    // The capture wraps useProgram rather than the constructor, since compilation first happens
    // there.
    const std::string log = kytest::captureLog([&] { shader.useProgram(); });
    EXPECT_NE(log.find("Shader vert error"), std::string::npos) << log;
    EXPECT_NE(log.find("WARNING"), std::string::npos) << log;
    EXPECT_EQ(shader.program(), 0u);
    // Starting from -1 proves that the 0 was written by GL and not left over from initialization.
    GLint current = -1;
    glGetIntegerv(GL_CURRENT_PROGRAM, &current);
    EXPECT_EQ(current, 0);

    // No program: every setter and query is a no-op (a GL uniform call would raise an error).
    const float data[] = {1, 2, 3, 4};
    EXPECT_EQ(shader.getUniformLocation("color"), -1);
    EXPECT_EQ(shader.getAttributeLocation("position"), -1);
    shader.setUniform1i("tex", 1);
    shader.setUniform4f("color", 1, 1, 1, 1);
    shader.setUniform4fv("color", data, 1);
    shader.setUniformMatrix4f("m", data, 1);
    shader.setUniformTexture("tex", GL_TEXTURE_2D, 0, 3);
    shader.setAttribute2fv("position", data, 0);
    shader.setAttribute4fv(0, data, 0);
    shader.disableVertexAttributeArray(0);
    // GL keeps an error flag until it is read, so this one check covers the whole run of calls
    // above.
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));

    // Each later use tries (and logs) again.
    const std::string again = kytest::captureLog([&] { shader.useProgram(); });
    EXPECT_NE(again.find("Shader vert error"), std::string::npos);
}

TEST_F(GLShaderTest, BrokenFragmentStageAndLinkFailureAreLogged) {
    GLShader fragmentBroken(kVertex, "void main() { gl_FragColor = nope; }\n");
    // buildShader compiles and links without a useProgram call. The log text tells the failing
    // step apart: "vert" and "frag" for the stages, "Program" for the link.
    std::string log = kytest::captureLog([&] { fragmentBroken.buildShader(); });
    EXPECT_NE(log.find("Shader frag error"), std::string::npos) << log;
    EXPECT_EQ(fragmentBroken.program(), 0u);

    // Both stages compile, but the fragment stage reads a varying the vertex stage does not write
    // with another type: the link fails.
    GLShader linkBroken(kVertex, "varying vec3 coords;\nvoid main() { gl_FragColor = vec4(coords, 1.0); }\n");
    log = kytest::captureLog([&] { linkBroken.buildShader(); });
    EXPECT_NE(log.find("Program error"), std::string::npos) << log;
    EXPECT_EQ(linkBroken.program(), 0u);
}

TEST_F(GLShaderTest, PreludeGivesPrecisionToBothStages) {
    // On desktop GL, where GL_ES is undefined, the precision qualifiers become empty macros. On ES
    // the prelude sets a default float precision, which fragment shaders otherwise lack.
    EXPECT_STREQ(
        GLShader::kPrelude,
        "#ifndef GL_ES\n#define highp\n#define mediump\n#define lowp\n#else\nprecision highp float;\n#endif\n");
    // A fragment stage without its own precision statement only compiles with the prelude.
    GLShader shader(kVertex, "void main() { highp float x = 0.5; gl_FragColor = vec4(x); }\n");
    shader.buildShader();
    EXPECT_NE(shader.program(), 0u);
}

TEST_F(GLShaderTest, FirstAttributeBindingWins) {
    GLShader shader(kVertex, kFragment);
    shader.addAttributeBinding("position", 0);
    // With glBindAttribLocation alone the later binding would replace the earlier one, so location
    // 0 after the build shows that the repeat did not take effect. Binding inCoords to 2 keeps
    // location 1 free, so the two outcomes cannot collide.
    shader.addAttributeBinding("position", 1);
    shader.addAttributeBinding("inCoords", 2);
    shader.buildShader();
    ASSERT_NE(shader.program(), 0u);
    EXPECT_EQ(glGetAttribLocation(shader.program(), "position"), 0);
    EXPECT_EQ(glGetAttribLocation(shader.program(), "inCoords"), 2);
    EXPECT_EQ(shader.getAttributeLocation("position"), 0);
}

TEST_F(GLShaderTest, DestroyingTheCurrentProgramLeavesNoneInUse) {
    GLuint program = 0;
    {
        GLShader shader(kVertex, kFragment);
        shader.useProgram();
        // The name is copied out because the shader object is gone by the time GL is asked about
        // it.
        program = shader.program();
        ASSERT_NE(program, 0u);
    }
    GLint current = -1;
    glGetIntegerv(GL_CURRENT_PROGRAM, &current);
    EXPECT_EQ(current, 0);
    // GL only flags a program for deletion while it is current, so GL_FALSE here needs both the
    // delete and the release from use.
    EXPECT_EQ(glIsProgram(program), GL_FALSE);

    // A shader that is not current leaves the current program alone.
    GLShader kept(kVertex, kFragment);
    kept.useProgram();
    {
        GLShader other(kVertex, kFragment);
        // Building without using must not change the current program either, so kept has to
        // survive both the build and the destruction of other.
        other.buildShader();
    }
    glGetIntegerv(GL_CURRENT_PROGRAM, &current);
    EXPECT_EQ(static_cast<GLuint>(current), kept.program());
    kept.unuseProgram();
}

TEST_F(GLShaderTest, PrintLogsBothSources) {
    // Neither text is valid GLSL, which shows that printing does not depend on a successful build.
    GLShader shader("VERTEX-TEXT", "FRAGMENT-TEXT");
    const std::string log = kytest::captureLog([&] { shader.print(); });
    EXPECT_NE(log.find("********** begin glsl shader **********"), std::string::npos);
    EXPECT_NE(log.find("VERTEX-TEXT"), std::string::npos);
    EXPECT_NE(log.find("FRAGMENT-TEXT"), std::string::npos);
    EXPECT_NE(log.find("********** end glsl shader **********"), std::string::npos);
}

}  // namespace

namespace {

TEST_F(GLShaderTest, TypedUniformSettersReachTheProgram) {
    const char* fragment =
        "uniform vec2 v2;\n"
        "uniform vec3 v3;\n"
        "uniform vec4 v4;\n"
        "uniform vec4 c;\n"
        "uniform mat4 m4;\n"
        "uniform mat3 a3[2];\n"
        "void main() { gl_FragColor = vec4(v2.x + v3.y + v4.z + c.w + m4[1][2] + a3[0][2][0] + a3[1][0][1]); }\n";
    GLShader shader(kVertex, fragment);
    shader.useProgram();
    ASSERT_NE(shader.program(), 0u);
    shader.setUniform2f("v2", Vec2(1.5f, -2.0f));
    shader.setUniform3f("v3", Vec3(3, 4, 5));
    shader.setUniform4f("v4", Vec4(6, 7, 8, 9));
    shader.setUniform4f("c", Color(0.1f, 0.2f, 0.3f, 0.4f));
    Mat4 m(false);
    // Sixteen distinct values make a transposed or shifted upload visible when the matrix is
    // compared element by element.
    for (int i = 0; i < 16; ++i) m.elements[i] = static_cast<float>(i + 1);
    shader.setUniformMatrix4f("m4", m, 1);
    // The second transform is the negated first, so an upload that repeats element 0 or steps by
    // the wrong size fails the a3[1] check.
    const Affine affines[2] = {Affine(1, 2, 3, 4, 5, 6), Affine(-1, -2, -3, -4, -5, -6)};
    shader.setUniformMatrix3f("a3", affines, 2);

    const GLuint program = shader.program();
    // The -99 fill exposes a read that wrote nothing, as with an unknown name. n has to match the
    // uniform's component count, because glGetUniformfv takes no buffer size.
    auto read = [&](const char* name, int n) {
        std::vector<GLfloat> out(n, -99.0f);
        glGetUniformfv(program, glGetUniformLocation(program, name), out.data());
        return out;
    };
    EXPECT_EQ(read("v2", 2), (std::vector<GLfloat>{1.5f, -2.0f}));
    EXPECT_EQ(read("v3", 3), (std::vector<GLfloat>{3, 4, 5}));
    EXPECT_EQ(read("v4", 4), (std::vector<GLfloat>{6, 7, 8, 9}));
    EXPECT_EQ(read("c", 4), (std::vector<GLfloat>{0.1f, 0.2f, 0.3f, 0.4f}));
    EXPECT_EQ(read("m4", 16), std::vector<GLfloat>(m.elements, m.elements + 16));
    // Affine(a, b, c, d, tx, ty) as the columns (a, b, 0), (c, d, 0), (tx, ty, 1).
    EXPECT_EQ(read("a3[0]", 9), (std::vector<GLfloat>{1, 2, 0, 3, 4, 0, 5, 6, 1}));
    EXPECT_EQ(read("a3[1]", 9), (std::vector<GLfloat>{-1, -2, 0, -3, -4, 0, -5, -6, 1}));

    // Unknown names and a null array do nothing.
    shader.setUniformMatrix3f("missing", affines, 2);
    // The cast selects the Affine overload, since a bare nullptr would fit the float array
    // overload as well. The read below still finds the values uploaded earlier.
    shader.setUniformMatrix3f("a3", static_cast<const Affine*>(nullptr), 2);
    shader.setUniform4f("missing", Color());
    EXPECT_EQ(read("a3[0]", 9), (std::vector<GLfloat>{1, 2, 0, 3, 4, 0, 5, 6, 1}));
    shader.unuseProgram();
}

}  // namespace
