// Whole frames of a loaded template read back from GL against ImageMagick's picture of the same
// template, and the template's transparency setting reaching every composition.
#include <memory>
#include <string>
#include <vector>

#include "render/RenderContext.h"
#include "support/GLTestContext.h"
#include "support/PictureUtil.h"
#include "support/TemplateFixture.h"
#include "support/TestUtil.h"
#include "template/Config.h"

using namespace Orrin::Core;

namespace {

// Both tests follow one path: a template is written into the fixture's temporary folder, a Config
// loads that folder, and a RenderContext is built from a pointer to the Config. The Config is
// declared before the context in each test, so it is destroyed after it. The first test draws a
// frame, reads it back, brings its rows to top-first order and counts the pixels that differ from
// reference.png. The second never draws; it compares the flag reported by the context and by its
// compositions with the value in the JSON.
class TemplateFrameTest : public kytest::GLTest {
protected:
    kytest::TempDir mDir;
};

TEST_F(TemplateFrameTest, SolidUnderPictureEqualsImageMagicksComposite) {
    KY_REQUIRE_TOOLS("convert", "compare");
    ASSERT_TRUE(kytest::writeSolidUnderPictureTemplate(mDir.path()));
    Config config(mDir.path() + "/");
    ASSERT_TRUE(config.isValid());
    constexpr int kW = 320;
    constexpr int kH = 240;
    // The exporter's way (flipped into its own texture, read bottom-up as GL gives rows) and the
    // root composition's own target (rows top first).
    const struct {
        const char* what;
        bool customTexture;
    } cases[] = {{"custom output texture, flipped", true}, {"the root's own target", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const GLuint output = c.customTexture ? kytest::makeTextureRGBA(kW, kH) : 0;
        std::vector<uint8_t> rows;
        {
            // The inner block ends the context before the texture it draws into is deleted, while
            // rows, declared outside, keeps the pixels.
            RenderContext context(&config, c.customTexture, output, -1);
            ASSERT_TRUE(context.isValid());
            ASSERT_EQ(context.durationFrame(), 50);
            context.draw(GLTexture());
            context.beginReadContent();
            rows = kytest::readFramebufferRGBA(0, 0, 0, kW, kH);
            context.endReadContent();
        }
        if (c.customTexture) {
            // Only the flipped output arrives bottom row first; reversing it puts row 239 at the
            // top, so both cases meet the same reference.
            rows = kytest::reverseRows(rows, kW, kH);
            glDeleteTextures(1, &output);
        }
        const std::string drawn = mDir.file(std::string("drawn_") + (c.customTexture ? "texture" : "own") + ".png");
        ASSERT_TRUE(kytest::writeMagickPicture(drawn, rows, kW, kH));
        EXPECT_EQ(kytest::magickDifferingPixels(drawn, mDir.file("reference.png")), 0);
    }
}

TEST_F(TemplateFrameTest, TransparencySettingReachesTheRootAndEveryComposition) {
    // Bit 0 of "settings" switches order-independent transparency on; other bits do not.
    const struct {
        const char* settings;
        // 3 is binary 11 and has bit 0 set, while 2 is binary 10 and has not; a missing "attr"
        // counts as off.
        bool on;
    } cases[] = {{R"({"attr": 1})", true},
                 {R"({"attr": 3})", true},
                 {R"({"attr": 0})", false},
                 {R"({"attr": 2})", false},
                 {"{}", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.settings);
        const std::string json = std::string(R"({"version": "2.4.0", "type": 1, "fps": 25, "main": "main",
            "settings": )") + c.settings +
                                 R"(, "assets": [],
            "comps": [{"name": "main", "size": [32, 32], "fps": 25, "duration": 5, "layers": []},
                      {"name": "a", "size": [8, 8], "fps": 25, "duration": 5, "layers": []},
                      {"name": "b", "size": [8, 8], "fps": 25, "duration": 5, "layers": []}]})";
        // Each case overwrites the same config.json, so the write has to come before the Config is
        // built.
        ASSERT_TRUE(kytest::writeText(mDir.file("config.json"), json));
        Config config(mDir.path() + "/");
        ASSERT_TRUE(config.isValid());
        RenderContext context(&config, false, 0u, -1);
        EXPECT_EQ(context.oitBlend(), c.on);
        // The main composition is the root and is not in this list, which leaves "a" and "b".
        // Without the count, an empty list would let the loop below pass unchecked.
        ASSERT_EQ(context.allComps().size(), 2u);
        for (const auto& entry : context.allComps()) {
            EXPECT_EQ(entry.second->oitBlend(), c.on) << entry.first;
        }
    }
}

}  // namespace
