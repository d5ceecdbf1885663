// The drawing protocol of RenderPass, its sizes, and the layer chain that leads a pass to the
// render manager's frame-buffer stack and settings.
#include <memory>
#include <vector>

#include "RenderTestUtil.h"
#include "comp/RenderComp.h"
#include "comp/RenderLayer.h"
#include "gl/GLFrameBufferManager.h"
#include "gl/RenderPass.h"
#include "support/LogCapture.h"

using namespace Orrin::Core;
using kytest::boundFramebuffer;
using kytest::viewport;

namespace {

// Records what it sees while drawing and paints its target red.
class ProbePass : public RenderPass {
public:
    using RenderPass::RenderPass;

    // The order matters: state is sampled and a pixel read before the red clear, so the pixel
    // shows what the target held when drawing began. The clear also leaves red as GL's clear
    // colour, so a later frame reads transparent black only if the pass does not rely on the
    // colour left behind.
    void drawSelf(GLTexture texture, const TimeUnit&) override {
        ++draws;
        input = texture;
        GLFrameBufferManager* frameBuffers = parent() != nullptr ? parent()->frameBufferManager() : nullptr;
        // Without a parent there is no stack to ask. Depth 0 and a null destination are recorded
        // then, and the bound framebuffer is still sampled below.
        depth = frameBuffers != nullptr ? frameBuffers->depth() : 0;
        current = frameBuffers != nullptr ? frameBuffers->currentDestination() : nullptr;
        framebuffer = boundFramebuffer();
        port = viewport();
        outputDuring = getOutputTexture();
        sourceDuring = getSourceTexture();
        // 0xAB is a filler that no test expects, so a glReadPixels that writes nothing cannot pass
        // for a cleared pixel.
        pixel.assign(4, 0xAB);
        glReadPixels(0, 0, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, pixel.data());
        glClearColor(1.0f, 0.0f, 0.0f, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT);
    }
    // The tests call just draw(), so a recorded frame number proves that draw() itself calls this
    // with the time it was given.
    void prepareForFrame(const TimeUnit& time) override { preparedFrame = time.frame(); }

    int draws = 0;
    int64_t preparedFrame = -1;
    GLTexture input;
    size_t depth = 0;
    GLRenderDestination* current = nullptr;
    GLint framebuffer = -1;
    std::vector<GLint> port;
    GLTexture outputDuring;
    GLTexture sourceDuring;
    std::vector<uint8_t> pixel;
};

using RenderPassTest = kytest::RenderManagerTest;

TEST_F(RenderPassTest, LayersFindTheManagerAndItsStackThroughTheirCompositions) {
    RenderManager* root = mManager.get();
    EXPECT_EQ(root->manager(), root);
    ASSERT_NE(root->frameBufferManager(), nullptr);
    EXPECT_EQ(root->parentComp(), nullptr);
    EXPECT_TRUE(root->isMainComp());
    EXPECT_EQ(root->name(), "main");

    // nested hangs on the root and layer on nested, so the layer's lookups have to climb through
    // two compositions to reach the root.
    RenderComp nested(root, "nested", false, 0, -1);
    RenderLayer layer(&nested, RenderLayer::kTypeAV, false);
    EXPECT_EQ(layer.parentComp(), &nested);
    EXPECT_EQ(layer.parent(), &nested);
    EXPECT_EQ(layer.manager(), root);
    EXPECT_EQ(layer.frameBufferManager(), root->frameBufferManager());

    RenderLayer loose(nullptr, 0, false);
    EXPECT_EQ(loose.manager(), nullptr);
    EXPECT_EQ(loose.frameBufferManager(), nullptr);
    // The lookups gave null a moment ago, so they have to follow the new parent now; an answer
    // remembered from before would fail.
    loose.setParentComp(&nested);
    EXPECT_EQ(loose.manager(), root);
    EXPECT_EQ(loose.parent(), &nested);
}

// Bit 0x10000 makes a layer 3D and bit 0x200 makes it an adjustment layer, whatever other bits are
// set: 0x10201 holds both along with 0x1, while 0x20000 holds neither.
TEST_F(RenderPassTest, LayerTypeFlags) {
    struct Case {
        int64_t type;
        bool is3D;
        bool adjustment;
    } cases[] = {{0, false, false},
                 {0x10000, true, false},
                 {0x200, false, true},
                 {0x10201, true, true},
                 {0x20000, false, false}};
    for (const Case& c : cases) {
        RenderLayer layer(mManager.get(), c.type, false);
        EXPECT_EQ(layer.is3D(), c.is3D) << c.type;
        EXPECT_EQ(layer.isAdjustmentLayer(), c.adjustment) << c.type;
        EXPECT_EQ(layer.layerType(), c.type);
    }
    RenderLayer layer(mManager.get(), 0x200, false);
    // With true the new bits are added: 0x200 | 0x10000 = 0x10200. With false the type is
    // replaced, so the 0x1 below drops the older bits.
    layer.setLayerType(0x10000, true);
    EXPECT_EQ(layer.layerType(), 0x10200);
    layer.setLayerType(0x1, false);
    EXPECT_EQ(layer.layerType(), 0x1);
}

TEST_F(RenderPassTest, ManagerAccessors) {
    EXPECT_TRUE(mManager->isValid());
    ASSERT_NE(mManager->getRenderSettings(), nullptr);
    EXPECT_TRUE(mManager->enableAdvanceResample());
    mManager->setEnableAdvanceResample(false);
    EXPECT_FALSE(mManager->enableAdvanceResample());
    EXPECT_EQ(mManager->config(), mConfig.get());
    EXPECT_EQ(mManager->durationFrame(), 50);

    // A width of 0 makes the manager invalid, but its constructor still completes. The manager is
    // declared after the Config it points to, so it is destroyed first.
    Config empty(0, 32, 25.0, 50, "main", TemplateNormal);
    RenderManager invalid(&empty, false, 0u, -1);
    EXPECT_FALSE(invalid.isValid());

    // The manager is created and destroyed inside the lambda, so a null configuration has to
    // survive both while the log is captured.
    std::string log = kytest::captureLog([] { RenderManager none(nullptr, false, 0u, -1); });
    EXPECT_NE(log.find("without a template configuration"), std::string::npos) << log;
}

TEST_F(RenderPassTest, SizesComeFromTheParentOrAreConvertedByTheResolutionRatio) {
    makeManager(64, 32, 50);
    EXPECT_EQ(mManager->width(false), 64);
    EXPECT_EQ(mManager->height(false), 32);
    EXPECT_EQ(mManager->width(true), 32);  // the template's output size
    EXPECT_EQ(mManager->height(true), 16);

    // A fixed size of 0 falls back to the parent axis by axis: 41 x 0 under the 64 x 32 manager
    // gives 41 x 32, and at 50 percent 20 x 16.
    struct Case {
        RenderLayer* parent;
        int fixedWidth, fixedHeight;
        int width, height, scaledWidth, scaledHeight;
    } cases[] = {
        {nullptr, 0, 0, 0, 0, 0, 0},                    // no parent: the fixed size, 0 stays 0
        {nullptr, 41, 21, 41, 21, 41, 21},              // no parent: never converted
        {mManager.get(), 0, 0, 64, 32, 32, 16},         // the parent's size
        {mManager.get(), 41, 0, 41, 32, 20, 16},        // fixed width converted (20.5 floors)
        {mManager.get(), 100, 200, 100, 200, 50, 100},  // whatever the parent's size
    };
    for (const Case& c : cases) {
        RenderPass pass(c.parent, false, c.fixedWidth, c.fixedHeight);
        EXPECT_EQ(pass.width(false), c.width) << c.fixedWidth;
        EXPECT_EQ(pass.height(false), c.height) << c.fixedHeight;
        EXPECT_EQ(pass.width(true), c.scaledWidth) << c.fixedWidth;
        EXPECT_EQ(pass.height(true), c.scaledHeight) << c.fixedHeight;
    }
}

// A pass with its own target takes one stack level for the length of the draw. The outer 64 x 32
// target makes depth 1, the pass's 16 x 8 target makes it 2, and afterwards depth, framebuffer and
// viewport are the outer ones again.
TEST_F(RenderPassTest, OwnTargetIsPushedClearedDrawnAndPopped) {
    GLFrameBufferManager* frameBuffers = mManager->frameBufferManager();
    GLRenderDestination* outer = frameBuffers->pushDestination(64, 32);
    ProbePass pass(mManager.get(), true, 16, 8);
    EXPECT_EQ(pass.getOutputTexture().id, 0u);  // no destination yet
    EXPECT_EQ(pass.getDestination(), nullptr);

    const GLuint input = kytest::makeTextureRGBA(2, 2);
    const GLTexture in(input, true);
    for (int frame = 0; frame < 2; ++frame) {
        pass.draw(in, TimeUnit(static_cast<int64_t>(frame + 3), 25.0));
        EXPECT_EQ(pass.preparedFrame, frame + 3);
        GLRenderDestination* own = pass.getDestination();
        ASSERT_NE(own, nullptr);
        EXPECT_EQ(pass.depth, 2u);
        EXPECT_EQ(pass.current, own);
        EXPECT_EQ(pass.framebuffer, static_cast<GLint>(own->framebuffer()));
        EXPECT_EQ(pass.port, (std::vector<GLint>{0, 0, 16, 8}));
        EXPECT_EQ(pass.pixel, (std::vector<uint8_t>{0, 0, 0, 0}));  // cleared, also after a red frame
        EXPECT_EQ(pass.input.id, input);
        EXPECT_EQ(pass.sourceDuring.id, input);
        EXPECT_EQ(pass.outputDuring.id, own->texture());
        // The input is marked as flipped, yet the pass's own texture is not: the flag does not
        // carry over from input to output.
        EXPECT_FALSE(pass.outputDuring.flip);

        // Popped: the outer target is bound again with its viewport.
        EXPECT_EQ(frameBuffers->depth(), 1u);
        EXPECT_EQ(frameBuffers->currentDestination(), outer);
        EXPECT_EQ(boundFramebuffer(), static_cast<GLint>(outer->framebuffer()));
        EXPECT_EQ(viewport(), (std::vector<GLint>{0, 0, 64, 32}));
        EXPECT_EQ(pass.getSourceTexture().id, 0u);
        EXPECT_EQ(pass.getOutputTexture().id, own->texture());
        const std::vector<uint8_t> red = {255, 0, 0, 255};
        EXPECT_EQ(kytest::readTextureRGBA(own->texture(), 1, 1), red);
    }
    frameBuffers->popDestination(true);
    EXPECT_EQ(boundFramebuffer(), 0);
    glDeleteTextures(1, &input);
}

// Without its own target a pass draws into whatever the caller has bound and has no texture of its
// own to hand on. getOutputTexture() therefore gives the input during the draw and an empty
// texture after it.
TEST_F(RenderPassTest, DrawingIntoTheCurrentTargetLeavesTheStackAlone) {
    GLFrameBufferManager* frameBuffers = mManager->frameBufferManager();
    GLRenderDestination* outer = frameBuffers->pushDestination(8, 4);
    ProbePass pass(mManager.get(), false, 0, 0);
    const GLuint input = kytest::makeTextureRGBA(2, 2);
    pass.draw(GLTexture(input, false), TimeUnit());
    EXPECT_EQ(pass.depth, 1u);
    EXPECT_EQ(pass.current, outer);
    EXPECT_EQ(pass.framebuffer, static_cast<GLint>(outer->framebuffer()));
    EXPECT_EQ(pass.outputDuring.id, input);     // the input while drawing
    EXPECT_EQ(pass.getOutputTexture().id, 0u);  // empty afterwards
    EXPECT_EQ(pass.getDestination(), nullptr);
    EXPECT_EQ(frameBuffers->currentDestination(), outer);
    const std::vector<uint8_t> red = {255, 0, 0, 255};
    EXPECT_EQ(kytest::readTextureRGBA(outer->texture(), 1, 1), red);  // drew into the outer target
    frameBuffers->popDestination(true);
    glDeleteTextures(1, &input);
}

TEST_F(RenderPassTest, UnprepareReleasesTheTargetAndTheNextDrawUsesTheNewSize) {
    ProbePass pass(mManager.get(), true, 16, 8);
    pass.draw(GLTexture(), TimeUnit());
    GLRenderDestination* first = pass.getDestination();
    ASSERT_NE(first, nullptr);
    // The names are copied out now because unprepare() releases the destination, after which first
    // must not be dereferenced.
    const GLuint texture = first->texture();
    const GLuint framebuffer = first->framebuffer();

    // The setters do not resize an existing target. A caller has to follow them with unprepare(),
    // so that the next draw creates a 4 x 2 target.
    pass.setWidth(4);
    pass.setHeight(2);
    pass.draw(GLTexture(), TimeUnit());
    EXPECT_EQ(pass.getDestination(), first);
    EXPECT_EQ(pass.port, (std::vector<GLint>{0, 0, 16, 8}));  // the old size until unprepare

    pass.unprepare();
    EXPECT_EQ(pass.getDestination(), nullptr);
    EXPECT_FALSE(glIsTexture(texture));
    EXPECT_FALSE(glIsFramebuffer(framebuffer));
    EXPECT_EQ(pass.getOutputTexture().id, 0u);

    pass.draw(GLTexture(), TimeUnit());
    ASSERT_NE(pass.getDestination(), nullptr);
    EXPECT_EQ(pass.getDestination()->width(), 4);
    EXPECT_EQ(pass.port, (std::vector<GLint>{0, 0, 4, 2}));
    EXPECT_EQ(mManager->frameBufferManager()->depth(), 0u);
    EXPECT_EQ(boundFramebuffer(), 0);  // the stack was empty: framebuffer 0 again
}

TEST_F(RenderPassTest, CopyKeepsSizeParentAndModeButNoTarget) {
    ProbePass pass(mManager.get(), true, 16, 8);
    pass.draw(GLTexture(), TimeUnit());
    const ProbePass copy(pass);
    EXPECT_EQ(copy.parent(), mManager.get());
    EXPECT_TRUE(copy.useNewDestination());
    EXPECT_EQ(copy.width(false), 16);
    EXPECT_EQ(copy.height(false), 8);
    // A copied pointer would let unprepare() on one pass release the target under the other. The
    // cast is needed because getDestination() is not callable on a const pass.
    EXPECT_EQ(const_cast<ProbePass&>(copy).getDestination(), nullptr);
}

// With no parent there is no stack to push a target onto. The pass logs this and still draws once,
// into the bound target; here that is the 2 x 2 one of an unrelated manager, so its framebuffer
// can be told apart from framebuffer 0.
TEST_F(RenderPassTest, OwnTargetWithoutFrameBufferManagerIsRefusedWithALogLine) {
    GLFrameBufferManager elsewhere;
    GLRenderDestination* bound = elsewhere.pushDestination(2, 2);
    ProbePass pass(nullptr, true, 4, 4);
    const std::string log = kytest::captureLog([&] { pass.draw(GLTexture(), TimeUnit()); });
    EXPECT_NE(log.find("without a frame-buffer manager"), std::string::npos) << log;
    EXPECT_EQ(pass.draws, 1);
    EXPECT_EQ(pass.framebuffer, static_cast<GLint>(bound->framebuffer()));  // the bound target
    EXPECT_EQ(pass.getDestination(), nullptr);
}

}  // namespace
