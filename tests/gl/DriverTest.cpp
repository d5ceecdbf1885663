// The GL entry-point table and the version code.
#include <cstring>
#include <string>

#include "gl/Driver.h"
#include "gl/GLBase.h"
#include "support/GLTestContext.h"

using namespace Orrin::Core;

namespace {

// Checks the table of resolved GL entry points against the linked GL library, and the mapping from
// a GL_VERSION text to a small integer code. Tests on the fixture get their context from its base
// class and reach the table through Driver::GL(). The text table at the end runs without the
// fixture, since it only feeds strings to the parser.
class DriverTest : public kytest::GLTest {};

TEST_F(DriverTest, EveryEntryOfBothVersionsIsResolved) {
    OpenGLSuite* gl = Driver::GL();
    ASSERT_NE(gl, nullptr);
    EXPECT_EQ(gl->libraryHandle, nullptr);
    for (int i = 0; i < OpenGLSuite::kEntryCount; ++i) {
        EXPECT_NE(gl->entry(i), nullptr) << OpenGLSuite::entryName(i);
    }
    // Both ends of the range are probed: an index just below or just past the table gives null
    // instead of reading outside it.
    EXPECT_EQ(gl->entry(-1), nullptr);
    EXPECT_EQ(gl->entry(OpenGLSuite::kEntryCount), nullptr);
}

TEST_F(DriverTest, EntriesFollowTheHeaderOrder) {
    struct Case {
        int index;
        const char* name;
    };
    // The samples sit at the start, on both sides of the step from 141 to 142, and at the last
    // index, so an entry added or dropped in between shifts at least one name.
    const Case cases[] = {{0, "glActiveTexture"}, {1, "glAttachShader"},        {141, "glViewport"},
                          {142, "glReadBuffer"},  {143, "glDrawRangeElements"}, {245, "glGetInternalformativ"}};
    for (const auto& c : cases) {
        EXPECT_STREQ(OpenGLSuite::entryName(c.index), c.name);
    }
    EXPECT_EQ(OpenGLSuite::entryName(246), nullptr);
    OpenGLSuite* gl = Driver::GL();
    EXPECT_EQ(gl->entry(0), reinterpret_cast<void*>(gl->glActiveTexture));
    EXPECT_EQ(gl->entry(141), reinterpret_cast<void*>(gl->glViewport));
    EXPECT_EQ(gl->entry(245), reinterpret_cast<void*>(gl->glGetInternalformativ));
}

TEST_F(DriverTest, OneDriverWithDeviceZero) {
    // Asking for device 1 has no effect: Device() still reports GLDeviceDefault below.
    Driver::SetDriverDevice(static_cast<GLDevice>(1));
    Driver* driver = Driver::CurrentDriver();
    ASSERT_NE(driver, nullptr);
    EXPECT_EQ(Driver::kWYLocalDriver, driver);
    EXPECT_EQ(Driver::Device(), GLDeviceDefault);
    EXPECT_EQ(Driver::CurrentDriver(), driver);
    EXPECT_NE(Driver::EGL(), nullptr);
    EXPECT_TRUE(Driver::IsDeviceSupported(GLDeviceDefault));
    EXPECT_FALSE(Driver::IsDeviceSupported(static_cast<GLDevice>(1)));
    EXPECT_EQ(Driver::DefaultEGLLibraryPath(GLDeviceDefault), "");
    EXPECT_EQ(Driver::DefaultOpenGLLibraryPath(static_cast<GLDevice>(1)), "");
}

TEST_F(DriverTest, TableActsOnTheFixtureContext) {
    OpenGLSuite* gl = Driver::GL();
    // Same answers through the table as through the linked library.
    EXPECT_STREQ(reinterpret_cast<const char*>(gl->glGetString(GL_VERSION)),
                 reinterpret_cast<const char*>(glGetString(GL_VERSION)));
    GLuint texture = 0;
    gl->glGenTextures(1, &texture);
    ASSERT_NE(texture, 0u);
    gl->glBindTexture(GL_TEXTURE_2D, texture);
    // The name was made through the table but is queried through the linked library, so both must
    // act on one context. The bind has to come first, because glIsTexture is false for a name that
    // was generated but never bound.
    EXPECT_EQ(glIsTexture(texture), GL_TRUE);
    gl->glBindTexture(GL_TEXTURE_2D, 0);
    gl->glDeleteTextures(1, &texture);
    EXPECT_EQ(glIsTexture(texture), GL_FALSE);
}

TEST_F(DriverTest, VersionCodeOfTheMesaContext) {
    const char* version = reinterpret_cast<const char*>(glGetString(GL_VERSION));
    ASSERT_NE(version, nullptr);
    const int code = GLBase::getOpenGLVersion();
    EXPECT_EQ(code, GLBase::openGLVersionFromString(version)) << version;
    // The fixture asks for GL ES 3.0 or newer.
    EXPECT_GE(code, 3) << version;
    // An ES text gives at most 5, while desktop codes in the table below start at 20, so this
    // bound also rejects a desktop context.
    EXPECT_LE(code, 5) << version;
}

TEST(GLVersionString, Table) {
    struct Case {
        const char* text;
        int code;
    };
    const Case cases[] = {
        {"OpenGL ES 3.0 Apple A12 GPU", 3},
        {"OpenGL ES 3.1 Mesa 22.3.6", 4},
        {"OpenGL ES 3.2 Mesa 22.3.6", 5},
        {"OpenGL ES 4.0 Future", 5},
        {"OpenGL ES 2.0 IMG", 2},
        {"OpenGL ES-CM 1.1", 5},  // "OpenGL ES 1." is not a substring of the common-profile text
        {"OpenGL ES 1.1", 1},
        {"4.6.0 NVIDIA 535", 34},
        {"2.1 Mesa", 27},
        {"1.0", 20},
        {"3.3 (Core Profile)", 31},
        {"4.1 Metal", 33},
        {"", 34},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(GLBase::openGLVersionFromString(c.text), c.code) << c.text;
    }
    // Null gives 0, a code that no row above uses.
    EXPECT_EQ(GLBase::openGLVersionFromString(nullptr), 0);
}

}  // namespace
