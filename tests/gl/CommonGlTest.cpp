// Texture creation and frame upload, checked by reading the textures back.
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "foundation/CoreLog.h"
#include "gl/CommonGl.h"
#include "gl/Driver.h"
#include "source/ImageTexture.h"
#include "support/GLTestContext.h"
#include "support/LogCapture.h"

using namespace Orrin::Core;

namespace {

// Checks the helpers that turn raw pixel bytes, decoded frames and picture files into GL textures,
// and those that name and log GL errors. Most upload tests build known bytes with pattern, wrap
// them in a frame where one is needed, call the helper, and compare a read-back with what asRGBA
// predicts. The fixture collects the texture names handed to keep and deletes them in TearDown,
// before the base class's own, since deletion needs a current GL context. The rejection tests
// instead start from marked values and check that a refused input leaves them as they were.
class CommonGlTest : public kytest::GLTest {
protected:
    void TearDown() override {
        for (GLuint t : mTextures) {
            glDeleteTextures(1, &t);
        }
        kytest::GLTest::TearDown();
    }
    // Can be called before the name is checked: glDeleteTextures ignores 0, so a failed creation
    // does no harm at TearDown.
    GLuint keep(GLuint texture) {
        mTextures.push_back(texture);
        return texture;
    }
    std::vector<GLuint> mTextures;
};

// Distinct bytes for every channel of every pixel.
std::vector<uint8_t> pattern(int width, int height, int channels, int seed) {
    std::vector<uint8_t> bytes(static_cast<size_t>(width) * height * channels);
    for (size_t i = 0; i < bytes.size(); ++i) {
        // 37 is odd, so the values repeat only after 256 bytes. The largest picture here, 7 x 5 x
        // 4 = 140 bytes, stays below that, so a swapped channel or shifted row shows up in the
        // comparison.
        bytes[i] = static_cast<uint8_t>((i * 37 + seed) & 0xFF);
    }
    return bytes;
}

// The frame is given its own malloc'ed copy, so the test's vector remains available for the
// comparison after the upload.
std::shared_ptr<KyPixelData> frameOf(const std::vector<uint8_t>& bytes, int width, int height, ColorFormat format,
                                     bool bottomUp) {
    auto frame = std::make_shared<KyPixelData>();
    auto* buffer = static_cast<unsigned char*>(std::malloc(bytes.size()));
    std::memcpy(buffer, bytes.data(), bytes.size());
    frame->setPixelData(buffer, width, height, format, bottomUp);
    return frame;
}

// What an RGBA read-back of a texture holding these bytes gives.
std::vector<uint8_t> asRGBA(const std::vector<uint8_t>& bytes, int channels, bool bgra) {
    std::vector<uint8_t> rgba;
    for (size_t i = 0; i < bytes.size(); i += static_cast<size_t>(channels)) {
        if (channels == 3) {
            // GL reads a missing alpha channel back as 1.0, hence 255. The bgra flag has no effect
            // on three-channel data.
            rgba.insert(rgba.end(), {bytes[i], bytes[i + 1], bytes[i + 2], 255});
        } else if (bgra) {
            // Bytes 1, 2, 3, 4 taken as blue, green, red, alpha read back as 3, 2, 1, 4.
            rgba.insert(rgba.end(), {bytes[i + 2], bytes[i + 1], bytes[i], bytes[i + 3]});
        } else {
            rgba.insert(rgba.end(), {bytes[i], bytes[i + 1], bytes[i + 2], bytes[i + 3]});
        }
    }
    return rgba;
}

TEST_F(CommonGlTest, CreateTextureUploadsOddWidthRows) {
    struct Case {
        bool rgba;
        int channels;
    };
    for (const Case c : {Case{true, 4}, Case{false, 3}}) {
        // Starts from GL's default of 4 so that the helper has to set 1 itself. Seven RGB pixels
        // make 21 bytes a row; at alignment 4, GL would step 24 bytes and every row after the
        // first would be skewed.
        glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
        auto bytes = pattern(7, 5, c.channels, 3);
        GLuint texture = keep(CreateTexture(7, 5, c.rgba, bytes.data()));
        ASSERT_NE(texture, 0u);
        GLint alignment = 0;
        glGetIntegerv(GL_UNPACK_ALIGNMENT, &alignment);
        EXPECT_EQ(alignment, 1);
        EXPECT_EQ(kytest::readTextureRGBA(texture, 7, 5), asRGBA(bytes, c.channels, false)) << c.channels;
        GLint binding = -1;
        glGetIntegerv(GL_TEXTURE_BINDING_2D, &binding);
        EXPECT_EQ(binding, 0);
        // The helper is expected to leave nothing bound, so the texture is bound again for the
        // parameter queries, which read whatever is bound.
        glBindTexture(GL_TEXTURE_2D, texture);
        GLint minFilter = 0, magFilter = 0, wrapS = 0, wrapT = 0;
        glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, &minFilter);
        glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, &magFilter);
        glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, &wrapS);
        glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, &wrapT);
        glBindTexture(GL_TEXTURE_2D, 0);
        // GL's default minifying filter needs mipmaps; a texture with one level and that filter is
        // incomplete and can't be sampled properly.
        EXPECT_EQ(minFilter, GL_LINEAR);
        EXPECT_EQ(magFilter, GL_LINEAR);
        EXPECT_EQ(wrapS, GL_CLAMP_TO_EDGE);
        EXPECT_EQ(wrapT, GL_CLAMP_TO_EDGE);
    }
}

TEST_F(CommonGlTest, CreateTextureFloatMakesHalfFloatTexture) {
    // 1.0 and 0.5 as half floats.
    const uint16_t halves[] = {0x3C00, 0x3800, 0x0000, 0x3C00};
    // One RGBA pixel of four half floats, 8 bytes. The cast only fits the byte pointer the
    // function takes; the values are not read back here.
    GLuint texture =
        keep(CreateTextureFloat(1, 1, true, reinterpret_cast<unsigned char*>(const_cast<uint16_t*>(halves))));
    ASSERT_NE(texture, 0u);
    EXPECT_EQ(glIsTexture(texture), GL_TRUE);
    // Null data must still give a texture name.
    GLuint rgb = keep(CreateTextureFloat(4, 4, false, nullptr));
    EXPECT_NE(rgb, 0u);
}

TEST_F(CommonGlTest, FrameLayoutFollowsFileTypeAndColourFormat) {
    struct Case {
        AVFileType fileType;
        ColorFormat format;
        int channels;
        bool bgra;
    };
    const Case cases[] = {
        {AVFileTypeVideo, ColorFormatRGBA, 4, true},
        {AVFileTypeImage, ColorFormatRGBA, 4, true},
        {AVFileTypeImageSequence, ColorFormatRGBA, 4, true},
        {AVFileTypeGif, ColorFormatRGBA, 4, false},
        {AVFileTypeVideoSequence, ColorFormatRGBA, 4, false},
        {AVFileTypeNone, ColorFormatRGBA, 4, false},
        // Three channels stay RGB whatever the file type.
        {AVFileTypeVideo, ColorFormatRGB, 3, false},
        {AVFileTypeGif, ColorFormatRGB, 3, false},
    };
    for (const auto& c : cases) {
        glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
        auto bytes = pattern(7, 5, c.channels, static_cast<int>(c.fileType));
        GLTexture texture;
        ASSERT_TRUE(UpdatePixelDataTexture(&texture, frameOf(bytes, 7, 5, c.format, false), c.fileType));
        keep(texture.id);
        ASSERT_NE(texture.id, 0u);
        // The frame was built with bottomUp false, and flip comes out as its opposite.
        EXPECT_TRUE(texture.flip);
        EXPECT_EQ(kytest::readTextureRGBA(texture.id, 7, 5), asRGBA(bytes, c.channels, c.bgra))
            << "file type " << c.fileType << " format " << c.format;
        EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    }
}

TEST_F(CommonGlTest, UpdateKeepsTheNameAndFollowsANewSize) {
    GLTexture texture;
    auto first = pattern(4, 4, 4, 1);
    ASSERT_TRUE(UpdatePixelDataTexture(&texture, frameOf(first, 4, 4, ColorFormatRGBA, true), AVFileTypeVideo));
    // Kept once only: the later updates must reuse this name, so TearDown still deletes the right
    // texture.
    keep(texture.id);
    const GLuint name = texture.id;
    EXPECT_FALSE(texture.flip);

    // Same size, then another size and layout: the name stays, the content is the new frame.
    auto second = pattern(4, 4, 4, 9);
    ASSERT_TRUE(UpdatePixelDataTexture(&texture, frameOf(second, 4, 4, ColorFormatRGBA, false), AVFileTypeVideo));
    EXPECT_EQ(texture.id, name);
    EXPECT_TRUE(texture.flip);
    EXPECT_EQ(kytest::readTextureRGBA(name, 4, 4), asRGBA(second, 4, true));

    auto bigger = pattern(9, 3, 4, 5);
    // The file type changes along with the size, so the same four-channel format is now expected
    // in RGBA order, not BGRA.
    ASSERT_TRUE(UpdatePixelDataTexture(&texture, frameOf(bigger, 9, 3, ColorFormatRGBA, true), AVFileTypeGif));
    EXPECT_EQ(texture.id, name);
    EXPECT_EQ(kytest::readTextureRGBA(name, 9, 3), asRGBA(bigger, 4, false));

    auto rgb = pattern(5, 2, 3, 2);
    ASSERT_TRUE(UpdatePixelDataTexture(&texture, frameOf(rgb, 5, 2, ColorFormatRGB, true), AVFileTypeVideo));
    EXPECT_EQ(texture.id, name);
    EXPECT_EQ(kytest::readTextureRGBA(name, 5, 2), asRGBA(rgb, 3, false));
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(CommonGlTest, FrameWithoutPixelsLeavesTheTexture) {
    // Id 0 and flip true are the marks: a refused frame must neither create a texture nor clear
    // flip.
    GLTexture texture(0, true);
    EXPECT_FALSE(UpdatePixelDataTexture(&texture, std::make_shared<KyPixelData>(), AVFileTypeVideo));
    EXPECT_FALSE(UpdatePixelDataTexture(&texture, nullptr, AVFileTypeVideo));
    EXPECT_EQ(texture.id, 0u);
    EXPECT_TRUE(texture.flip);
    auto bytes = pattern(2, 2, 4, 0);
    // Here the frame is good and the target is null, which must be refused too.
    EXPECT_FALSE(UpdatePixelDataTexture(nullptr, frameOf(bytes, 2, 2, ColorFormatRGBA, false), AVFileTypeVideo));
}

TEST_F(CommonGlTest, UndecodablePictureLeavesTheTexture) {
    GLTexture texture(0, true);
    // No real width is -1, so any write by a failed decode would show.
    int width = -1;
    EXPECT_FALSE(UpdateImageTexture("/nonexistent/picture.png", &texture, &width, nullptr));
    unsigned char garbage[16] = {1, 2, 3};
    EXPECT_FALSE(UpdateImageTexture(garbage, sizeof(garbage), &texture, &width, nullptr));
    EXPECT_FALSE(UpdateImageTexture(nullptr, 0, &texture, &width, nullptr));
    EXPECT_EQ(texture.id, 0u);
    EXPECT_TRUE(texture.flip);
    EXPECT_EQ(width, -1);
}

// Needs no GL context, so it runs outside the fixture. 0x503 stands for codes inside the GL range
// that the table doesn't name; they get the same text as 0x1234.
TEST(GLErrorNames, Table) {
    struct Case {
        unsigned code;
        const char* name;
    };
    const Case cases[] = {{0, "GL_NO_ERROR"},
                          {0x500, "GL_INVALID_ENUM"},
                          {0x501, "GL_INVALID_VALUE"},
                          {0x502, "GL_INVALID_OPERATION"},
                          {0x503, "Unknown GL Error"},
                          {0x505, "GL_OUT_OF_MEMORY"},
                          {0x506, "GL_INVALID_FRAMEBUFFER_OPERATION"},
                          {0x1234, "Unknown GL Error"}};
    for (const auto& c : cases) {
        EXPECT_STREQ(glErrorString(c.code), c.name) << c.code;
    }
}

TEST_F(CommonGlTest, KyGetGlErrorLogsAndClearsThePendingError) {
    // An invalid target raises the error without changing any binding.
    glBindTexture(0x1234, 0);  // GL_INVALID_ENUM
    const std::string out = kytest::captureLog([] { KyGetGlError("bind"); });
    EXPECT_NE(out.find("bind-->GL_INVALID_ENUM"), std::string::npos) << out;
    // glGetError clears what it returns, so no error here means that KyGetGlError consumed it.
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

}  // namespace
