// The render context on the real context: loading a template folder's compositions, what a
// template that failed to load leaves, the overlay managers it owns, and reading the result.
#include <memory>
#include <string>
#include <vector>

#include "gl/FullScreenRenderPass.h"
#include "gl/GLFrameBufferManager.h"
#include "render/CameraTemplateManager.h"
#include "render/DynamicEntranceComp.h"
#include "render/DynamicExitComp.h"
#include "render/DynamicSegmentComp.h"
#include "render/FilterManager.h"
#include "render/RenderContext.h"
#include "render/StickerManager.h"
#include "source/AVSource.h"
#include "support/GLTestContext.h"
#include "support/LogCapture.h"
#include "support/TestUtil.h"
#include "template/Config.h"

using namespace Orrin::Core;

namespace {

// Tests here either go through load() or build mConfig and mContext by hand. The context is given
// the config as a raw pointer, so the fixture keeps one order throughout: the config is made first
// and goes last.
class RenderContextTest : public kytest::GLTest {
protected:
    // The context has to go while the GL test context is still up. Left to the member destructors,
    // it would be destroyed only after the base TearDown had run. The config follows the context
    // that was given a pointer to it.
    void TearDown() override {
        mContext.reset();
        mConfig.reset();
        kytest::GLTest::TearDown();
    }
    // A template folder holding config.json with the given text; returns the log of loading it.
    std::string load(const std::string& json) {
        // EXPECT rather than ASSERT, because the fatal form returns without a value and cannot be
        // used in a function that returns a string.
        EXPECT_TRUE(kytest::writeText(mDir.file("config.json"), json));
        // Assigning the new Config below destroys the old one, so a context still holding the old
        // pointer must be gone first. This matters when one test calls load() more than once, as
        // the failed-template cases do.
        mContext.reset();
        mConfig = std::make_unique<Config>(mDir.path() + "/");
        // Only the building of the context is captured. Messages logged while Config parses the
        // file come earlier and are not in the returned text. The arguments false, 0u, -1 name
        // neither a custom texture nor a custom framebuffer.
        return kytest::captureLog([&] { mContext = std::make_unique<RenderContext>(mConfig.get(), false, 0u, -1); });
    }

    // Declared so that reverse destruction also takes the context first, then the config, then the
    // folder the config was read from.
    kytest::TempDir mDir;
    std::unique_ptr<Config> mConfig;
    std::unique_ptr<RenderContext> mContext;
};

// Mixes good compositions with entries that must be skipped: a string, a numeric name and a
// missing name. The second "inner" has another size and length, and the main composition sits in
// the middle of the list, so loading has to carry on past it and past the bad entries.
const char* kThreeComps = R"({"version": "2.4.0", "type": 1, "fps": 25, "main": "main", "assets": [],
  "comps": [
    {"name": "inner", "size": [64, 32], "fps": 25, "duration": 10, "layers": []},
    "not an object",
    {"name": 7, "size": [8, 8]},
    {"size": [8, 8]},
    {"name": "main", "size": [320, 240], "fps": 25, "duration": 100, "layers": []},
    {"name": "other", "size": [16, 16], "fps": 25, "duration": 5, "layers": []},
    {"name": "inner", "size": [99, 99], "fps": 25, "duration": 1, "layers": []}
  ]})";

TEST_F(RenderContextTest, NormalTemplateRegistersEveryCompositionButTheMainOne) {
    const std::string log = load(kThreeComps);
    ASSERT_TRUE(mContext->isValid());
    // Composition names carry the template's prefix.
    const std::string prefix = mConfig->prefix();
    EXPECT_EQ(mContext->name(), prefix + "main");
    std::vector<std::string> names;
    for (const auto& entry : mContext->allComps()) names.push_back(entry.first);
    // The whole list is compared, so an entry registered for one of the malformed items, or for
    // the main composition, fails here just as a missing one would.
    EXPECT_EQ(names, (std::vector<std::string>{prefix + "inner", prefix + "other"}));
    // The second "inner" neither replaces the first nor leaks: it is refused before it is built.
    RenderComp* inner = mContext->comp(prefix + "inner");
    ASSERT_NE(inner, nullptr);
    EXPECT_FALSE(inner->isMainComp());
    // The searched text starts in the middle of the quoted name because the prefix stands in front
    // of "inner" in the message.
    EXPECT_NE(log.find("inner\" is defined twice"), std::string::npos) << log;
    EXPECT_EQ(mContext->dynamicConstructResult(0), nullptr);
    EXPECT_EQ(mContext->sourceManager(), nullptr);
}

// The assets stand before the compositions in the JSON, and "inner" is the last composition, so
// "nested" can find its target only if sources are made once the compositions are registered.
TEST_F(RenderContextTest, AssetsBecomeSourcesOfTheirKindAfterTheCompositions) {
    load(R"({"version": "2.4.0", "type": 1, "fps": 25, "main": "main",
      "assets": [
        {"key": "nested", "type": 3, "name": "inner"},
        {"key": "lost", "type": 3, "name": "nowhere"},
        {"key": "solid", "type": 4, "name": "#336699", "size": [320, 240]},
        {"key": "text", "type": 6, "text_anim": "title.json", "size": [100, 20]},
        {"key": "image", "type": 2, "name": "x"},
        {"key": "other", "type": 5, "name": "y"}],
      "comps": [
        {"name": "main", "size": [320, 240], "fps": 25, "duration": 50, "layers": []},
        {"name": "inner", "size": [64, 32], "fps": 25, "duration": 10, "layers": []}]})");
    ASSERT_TRUE(mContext->isValid());
    const std::string prefix = mConfig->prefix();
    struct Case {
        const char* key;
        int sourceType;  // 0: no source
    } cases[] = {{"nested", AVSource::SourceTypeComp},
                 {"lost", AVSource::SourceTypeComp},
                 {"solid", AVSource::SourceTypeSolid},
                 {"text", AVSource::SourceTypeText},
                 {"image", 0},
                 {"other", 0}};
    for (const Case& c : cases) {
        AVSource* source = mContext->source(prefix + c.key);
        if (c.sourceType == 0) {
            // For these two kinds the lookup itself must give null. The loop moves on here, since
            // the checks below need a source to look at.
            EXPECT_EQ(source, nullptr) << c.key;
            continue;
        }
        ASSERT_NE(source, nullptr) << c.key;
        EXPECT_EQ(source->sourceType(), c.sourceType) << c.key;
    }
    // The composition asset found the composition loaded before it.
    ASSERT_NE(mContext->comp(prefix + "inner"), nullptr);
    EXPECT_EQ(mContext->source(prefix + "nested")->sourceComp(), mContext->comp(prefix + "inner"));
    // A composition asset whose name matches nothing still becomes a source of the composition
    // kind, only with a null composition. Code that uses sourceComp() therefore has to expect
    // null.
    EXPECT_EQ(mContext->source(prefix + "lost")->sourceComp(), nullptr);
    EXPECT_EQ(mContext->source(prefix + "text")->mainFile(), mConfig->dataFile("title.json"));
}

TEST_F(RenderContextTest, SampleTemplateLoadsItsSourcesAndStepsToItsEnd) {
    mConfig = std::make_unique<Config>(std::string(KY_SOURCE_DIR) + "/examples/templates/basic/");
    ASSERT_TRUE(mConfig->isValid());
    mContext = std::make_unique<RenderContext>(mConfig.get(), false, 0u, -1);
    ASSERT_TRUE(mContext->isValid());
    const std::string prefix = mConfig->prefix();
    std::vector<std::string> keys;
    for (const auto& entry : mContext->allSources()) keys.push_back(entry.first);
    EXPECT_EQ(keys, (std::vector<std::string>{prefix + "background", prefix + "photo", prefix + "title"}));
    AVSource* photo = mContext->source(prefix + "photo");
    ASSERT_NE(photo, nullptr);
    EXPECT_TRUE(photo->isValid());
    EXPECT_EQ(photo->fileType(), AVSource::FileTypeImage);
    EXPECT_EQ(photo->mainFile(), mConfig->assetFile("photo.jpg"));
    EXPECT_EQ(mContext->source(prefix + "background")->sourceType(), AVSource::SourceTypeSolid);

    // Counting starts at 1 because the first frame is current before any step. A template of N
    // frames takes N - 1 successful steps: with 3 frames, two steps bring the count to 3.
    int frames = 1;
    while (!mContext->isComeToEnd()) {
        mContext->draw(GLTexture());
        ASSERT_TRUE(mContext->stepForward());
        // The bound turns an end that is never reached into a failure instead of a hang.
        ASSERT_LT(++frames, 1000);
    }
    EXPECT_EQ(frames, static_cast<int>(mConfig->duration()));
    // At the last frame a further step is refused and reported by the return value.
    EXPECT_FALSE(mContext->stepForward());
}

TEST_F(RenderContextTest, OwnsOneOfEachOverlayManager) {
    load(kThreeComps);
    ASSERT_NE(mContext->filterManager(), nullptr);
    ASSERT_NE(mContext->stickerManager(), nullptr);
    ASSERT_NE(mContext->cameraTemplateManager(), nullptr);
    EXPECT_EQ(mContext->filterManager()->context(), mContext.get());
    EXPECT_EQ(mContext->stickerManager()->context(), mContext.get());
    EXPECT_EQ(mContext->cameraTemplateManager()->context(), mContext.get());
}

// The second case parses as JSON and lists an asset and a composition that could be registered, so
// the empty maps show that loading stopped as a whole and did not merely find nothing to load.
TEST_F(RenderContextTest, TemplateThatFailedToLoadMakesNothingAndDrawsNothing) {
    struct Case {
        const char* what;
        const char* json;
    } cases[] = {
        {"config.json that does not parse", R"({"fps": 25, "main": "main", "comps": [)"},
        {"no size", R"({"fps": 25, "main": "main", "assets": [{"key": "s", "type": 4, "name": "#FFFFFF"}],
                        "comps": [{"name": "x", "size": [8, 8]}]})"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string log = load(c.json);
        EXPECT_FALSE(mContext->isValid());
        EXPECT_TRUE(mContext->allComps().empty());
        EXPECT_TRUE(mContext->allSources().empty());
        EXPECT_NE(log.find("failed to load"), std::string::npos) << log;
        GLFrameBufferManager* stack = mContext->frameBufferManager();
        // A destination of the test's own, filled with a known colour, is current while the
        // context draws. If the failed context drew or cleared anything there, the second readback
        // would differ from the first.
        GLRenderDestination* target = stack->pushDestination(4, 4);
        glClearColor(0.1f, 0.2f, 0.3f, 0.4f);
        glClear(GL_COLOR_BUFFER_BIT);
        const std::vector<uint8_t> before = kytest::readFramebufferRGBA(0, 0, 0, 4, 4);
        mContext->draw(GLTexture());
        mContext->beginReadContent();
        // Still 1, the test's own destination: with no frame to read, beginReadContent() pushed
        // nothing, and the matching end must not pop this one.
        EXPECT_EQ(stack->depth(), 1u);
        mContext->endReadContent();
        EXPECT_EQ(kytest::readFramebufferRGBA(0, 0, 0, 4, 4), before);
        // Popped inside the loop because the stack is obtained from the context, which the next
        // load() replaces.
        stack->popDestination(true);
        (void)target;
    }
}

// The output pass of a renderer-made context (a texture) and of a player-made one (a framebuffer)
// writes the frame there; reading binds exactly that target.
TEST_F(RenderContextTest, ReadingBindsTheCustomOutputThatHoldsTheFrame) {
    // constexpr lets the captureless lambda below use both values. They must match the size in the
    // JSON, as the readback is compared as a whole picture.
    constexpr int kW = 8;
    constexpr int kH = 4;
    const std::string json = R"({"version": "2.4.0", "type": 1, "fps": 25, "main": "main", "assets": [],
        "comps": [{"name": "main", "size": [8, 4], "fps": 25, "duration": 10, "layers": []}]})";
    // load() is not used here because it would build a context without a custom output. Only the
    // config is shared by the two rounds.
    ASSERT_TRUE(kytest::writeText(mDir.file("config.json"), json));
    mConfig = std::make_unique<Config>(mDir.path() + "/");
    // One colour throughout, 32 pixels or 128 bytes, so the comparison does not depend on the row
    // order of the readback.
    const std::vector<uint8_t> blue = [] {
        std::vector<uint8_t> px;
        for (int i = 0; i < kW * kH; ++i) px.insert(px.end(), {0x33, 0x66, 0x99, 0xFF});
        return px;
    }();
    const GLuint picture = kytest::makeTextureRGBA(kW, kH, blue.data());
    for (bool asTexture : {true, false}) {
        SCOPED_TRACE(asTexture ? "custom texture" : "custom framebuffer");
        // Both rounds end in a texture like this one. The second wraps it in a framebuffer, so the
        // same pixels are reached through the other kind of output.
        const GLuint output = kytest::makeTextureRGBA(kW, kH);
        GLuint framebuffer = 0;
        if (!asTexture) {
            glGenFramebuffers(1, &framebuffer);
            glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
            glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, output, 0);
            glBindFramebuffer(GL_FRAMEBUFFER, 0);
        }
        mContext = asTexture ? std::make_unique<RenderContext>(mConfig.get(), true, output, -1)
                             : std::make_unique<RenderContext>(mConfig.get(), false, 0u, static_cast<int>(framebuffer));
        // What the frame draw does last: the output pass writes the finished picture.
        FullScreenRenderPass* pass = mContext->flipPass();
        ASSERT_NE(pass, nullptr);
        ASSERT_TRUE(pass->useCustomOutputDestination());
        pass->draw(GLTexture(picture, false), TimeUnit());
        GLFrameBufferManager* stack = mContext->frameBufferManager();
        // Depth is compared with its value before the read, so the check covers just the one push
        // and its pop.
        const size_t depth = stack->depth();
        mContext->beginReadContent();
        ASSERT_EQ(stack->depth(), depth + 1);
        EXPECT_EQ(stack->currentDestination(), pass->getDestination());
        EXPECT_EQ(kytest::readFramebufferRGBA(0, 0, 0, kW, kH), blue);
        mContext->endReadContent();
        EXPECT_EQ(stack->depth(), depth);
        // The context goes before the GL objects it was told to write to are deleted.
        mContext.reset();
        if (framebuffer != 0) glDeleteFramebuffers(1, &framebuffer);
        glDeleteTextures(1, &output);
    }
    glDeleteTextures(1, &picture);
}

TEST_F(RenderContextTest, WithoutAConfigNothingLoadsOrDraws) {
    const std::string log =
        kytest::captureLog([&] { mContext = std::make_unique<RenderContext>(nullptr, true, 0u, -1); });
    EXPECT_FALSE(mContext->isValid());
    EXPECT_NE(log.find("without a template configuration"), std::string::npos) << log;
    mContext->draw(GLTexture());
    mContext->beginReadContent();
    mContext->endReadContent();
    EXPECT_TRUE(mContext->allSources().empty());
    // Reporting the end at once means a loop that runs until isComeToEnd() stops without drawing a
    // frame.
    EXPECT_TRUE(mContext->isComeToEnd());
}

TEST_F(RenderContextTest, ReadingBeforeAnyFrameLeavesTheStackAlone) {
    load(kThreeComps);
    GLFrameBufferManager* stack = mContext->frameBufferManager();
    GLRenderDestination* mine = stack->pushDestination(4, 4);
    // Nothing holds a finished frame yet: nothing is pushed, so the end pops nothing either.
    mContext->beginReadContent();
    mContext->endReadContent();
    EXPECT_EQ(stack->depth(), 1u);
    // An unmatched pop in endReadContent() would have taken this destination off the caller's
    // stack.
    EXPECT_EQ(stack->currentDestination(), mine);
    stack->popDestination(true);
}

// A dynamic template registers its sections' compositions under their (prefixed) names; without
// user files nothing is assembled and the length is the analyser's.
TEST_F(RenderContextTest, DynamicTemplateRegistersItsSections) {
    mConfig = std::make_unique<Config>(std::string(KY_SOURCE_DIR) + "/examples/templates/dynamic/");
    ASSERT_TRUE(mConfig->isValid());
    mContext = std::make_unique<RenderContext>(mConfig.get(), false, 0u, -1);
    const std::string prefix = mConfig->prefix();
    std::vector<std::string> names;
    for (const auto& entry : mContext->allComps()) names.push_back(entry.first.substr(prefix.size()));
    EXPECT_EQ(names, (std::vector<std::string>{"intro", "intro_card", "outro", "seg_single", "seg_split", "src_intro",
                                               "src_left", "src_right", "src_single"}));
    ASSERT_NE(mContext->entranceComp(), nullptr);
    ASSERT_NE(mContext->exitComp(), nullptr);
    EXPECT_EQ(mContext->entranceComp()->name(), prefix + "intro");
    EXPECT_EQ(mContext->exitComp()->entranceDuration(), 5);
    EXPECT_EQ(mContext->segmentTemplates().size(), 2u);
    // An entrance duration can be negative, as it is for the second segment, unlike the 5 of the
    // exit above.
    EXPECT_EQ(mContext->segmentTemplates()[1]->entranceDuration(), -10);
    const std::vector<int> placed = mContext->groupRange(LayerGroupTypeTemplate);
    // Equal ends make an empty range: no template layer has been placed, although the sections are
    // registered.
    EXPECT_EQ(placed[0], placed[1]);
    EXPECT_EQ(mContext->durationFrame(), 105);
    EXPECT_EQ(mContext->dynamicConstructResult(0), nullptr);
}

}  // namespace

// Outside the unnamed namespace the fixture is still visible, as both are in one translation unit.
TEST_F(RenderContextTest, NestedCompositionFollowsTheTimeOfItsLayer) {
    // The inner composition shows red only from its frame 10; the main one shows it from frame 0.
    load(R"({"version": "2.4.0", "type": 1, "fps": 25, "main": "main",
      "assets": [
        {"key": "nested", "type": 3, "name": "inner"},
        {"key": "red", "type": 4, "name": "#FFFF0000", "size": [16, 16]}],
      "comps": [
        {"name": "main", "size": [16, 16], "fps": 25, "duration": 50, "bg": "#FF000000",
         "layers": [{"type": 1, "source": "nested", "range": [0, 0, 50], "transform": {"a": [8, 8], "p": [8, 8]}}]},
        {"name": "inner", "size": [16, 16], "fps": 25, "duration": 50,
         "layers": [{"type": 1, "source": "red", "range": [10, 10, 40], "transform": {"a": [8, 8], "p": [8, 8]}}]}]})");
    ASSERT_TRUE(mContext->isValid());
    auto redAt = [&](int64_t frame) {
        mContext->draw(GLTexture(), TimeUnit(frame, 25.0));
        mContext->beginReadContent();
        const std::vector<uint8_t> px = kytest::readFramebufferRGBA(0, 8, 8, 1, 1);
        mContext->endReadContent();
        // The size is tested before indexing, and the loose limits leave room for rounding in the
        // colour.
        return px.size() == 4 && px[0] > 200 && px[1] < 50;
    };
    EXPECT_FALSE(redAt(0));
    EXPECT_TRUE(redAt(20)) << "the nested composition stayed at its first frame";
    // Going back from frame 20 to 5 checks that the nested picture is drawn again for an earlier
    // time and the red of the previous draw is not kept.
    EXPECT_FALSE(redAt(5));
}

// The inner picture is centred on (150, 250), so it covers x 100 to 200 and y 200 to 300, with the
// cyan square at x 100 to 120 and y 200 to 220. The samples at y 210 and y 290 mirror each other
// about its centre: an upside-down nested picture would swap their colours.
TEST_F(RenderContextTest, NestedCompositionIsUpright) {
    // The inner composition: red, with a cyan square in its top-left corner.
    load(R"({"version": "2.4.0", "type": 1, "fps": 25, "main": "main",
      "assets": [
        {"key": "nested", "type": 3, "name": "inner"},
        {"key": "red", "type": 4, "name": "#FFFF0000", "size": [100, 100]},
        {"key": "cyan", "type": 4, "name": "#FF00FFFF", "size": [20, 20]}],
      "comps": [
        {"name": "main", "size": [200, 300], "fps": 25, "duration": 10, "bg": "#FF000000",
         "layers": [{"type": 1, "source": "nested", "range": [0, 0, 10], "transform": {"a": [50, 50], "p": [150, 250]}}]},
        {"name": "inner", "size": [100, 100], "fps": 25, "duration": 10,
         "layers": [{"type": 1, "source": "red", "range": [0, 0, 10], "transform": {"a": [50, 50], "p": [50, 50]}},
                    {"type": 1, "source": "cyan", "range": [0, 0, 10], "transform": {"a": [10, 10], "p": [10, 10]}}]}]})");
    ASSERT_TRUE(mContext->isValid());
    mContext->draw(GLTexture(), TimeUnit(int64_t{0}, 25.0));
    mContext->beginReadContent();
    const std::vector<uint8_t> top = kytest::readFramebufferRGBA(0, 110, 210, 1, 1);
    const std::vector<uint8_t> bottom = kytest::readFramebufferRGBA(0, 110, 290, 1, 1);
    mContext->endReadContent();
    // The target holds the frame top row first: the cyan corner stays at the top.
    EXPECT_TRUE(top[0] < 50 && top[1] > 200 && top[2] > 200) << int(top[0]) << " " << int(top[1]) << " " << int(top[2]);
    EXPECT_TRUE(bottom[0] > 200 && bottom[1] < 50) << int(bottom[0]) << " " << int(bottom[1]) << " " << int(bottom[2]);
}
