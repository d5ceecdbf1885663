// The simple box: its geometry on the CPU (a closed cube, the back face opened with the top
// hinged to it, a truncated edge), the front face's projected size against a pinhole camera, the
// picture upright, a turn showing a side face, faces without a layer left out, and a depth buffer
// that follows a target whose size changes between frames.

#include <gtest/gtest.h>

#include <GLES3/gl3.h>

#include <array>
#include <cmath>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "comp/RenderEffectManager.h"
#include "comp/RenderLayer.h"
#include "effects/LayerEffectTestUtil.h"
#include "effects/ParamListJson.h"
#include "effects/solid/SimpleBox.h"
#include "render/RenderManager.h"
#include "source/ImageLoader.h"

using namespace Orrin::Core;

namespace {

using Picture = std::vector<uint8_t>;
using kytest::ListParam;

constexpr kytest::Rgba kRed{230, 20, 20, 255};
constexpr kytest::Rgba kBlue{20, 20, 230, 255};

// Top half red, bottom half blue.
Picture halves(int w, int h) {
    Picture top = kytest::solid(w, h / 2, kRed);
    const Picture bottom = kytest::solid(w, h - h / 2, kBlue);
    top.insert(top.end(), bottom.begin(), bottom.end());
    return top;
}

// The columns and rows of the pixels with alpha above half: (left, top, right, bottom), -1 when none.
std::array<int, 4> opaqueBounds(const Picture& rgba, int w, int h) {
    std::array<int, 4> b{-1, -1, -1, -1};
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            if (rgba[(static_cast<size_t>(y) * w + x) * 4 + 3] < 128) continue;
            if (b[0] < 0 || x < b[0]) b[0] = x;
            if (b[2] < 0 || x > b[2]) b[2] = x;
            if (b[1] < 0) b[1] = y;
            b[3] = y;
        }
    }
    return b;
}

const uint8_t* texel(const Picture& rgba, int w, int x, int y) { return &rgba[(static_cast<size_t>(y) * w + x) * 4]; }

class SimpleBoxTest : public kytest::LayerEffectTest {
protected:
    // Layers "A" and "B" (hidden) show a and b, layer "L" of w x h carries the box of params.
    SimpleBox* boxOn(int w, int h, const Picture& a, const Picture& b, int side, const std::vector<ListParam>& params,
                     const std::string& camera = "", int ratio = 100) {
        makeAt(w, h, ratio);
        linearSource("a", a, side, side);
        linearSource("b", b, side, side);
        linearSource("pic", kytest::solid(w, h, {90, 90, 90, 255}), w, h);
        loadLayers(R"({"layers": [)" + camera +
                   R"({"type": 1, "uuid": "A", "source": "a", "range": [0, 10], "enabled": false},
            {"type": 1, "uuid": "B", "source": "b", "range": [0, 10], "enabled": false},
            {"type": 1, "uuid": "L", "source": "pic", "range": [0, 10], "effects": [)" +
                   kytest::paramListJson("WY_Simple_Box", params) + "]}]}");
        drawFrame(0);
        RenderLayer* layer = mManager->layer("L");
        return layer != nullptr ? dynamic_cast<SimpleBox*>(layer->getEffectByIndex(0)) : nullptr;
    }
};

TEST(SimpleBoxGeometryTest, ClosedFoldsMakeACubeAndAnOpenBackCarriesTheTop) {
    std::vector<SolidPoint> points;
    std::vector<uint32_t> indices;
    std::vector<int32_t> faces;
    SimpleBox::GenerateBox(100.0f, {0, 0, 0, 0, 0, 0}, points, indices, faces);
    ASSERT_EQ(points.size(), 24u);
    ASSERT_EQ(indices.size(), 36u);
    EXPECT_EQ(faces, (std::vector<int32_t>{4, 4, 5, 5, 0, 0, 1, 1, 2, 2, 3, 3}));
    for (const SolidPoint& p : points) {
        for (float c : {p.x, p.y, p.z}) EXPECT_NEAR(std::fabs(c), 50.0f, 1e-4f);
    }
    // Back face (1) flat, top (2) closed: the back lies on the floor behind the base and the top
    // stands upright at its far edge.
    SimpleBox::GenerateBox(100.0f, {0, 1, 0, 0, 0, 0}, points, indices, faces);
    for (int i = 12; i < 16; ++i) {  // face 1
        EXPECT_NEAR(points[i].y, -50.0f, 1e-3f) << i;
        EXPECT_LE(points[i].z, -50.0f + 1e-3f) << i;
    }
    for (int i = 16; i < 20; ++i) {  // face 2
        EXPECT_NEAR(points[i].z, -150.0f, 1e-3f) << i;
        EXPECT_NEAR(std::fabs(points[i].y), 50.0f, 1e-3f) << i;
    }
    // Every side flat: the front lies on the floor in front of the base.
    SimpleBox::GenerateBox(100.0f, {1, 1, 1, 1, 1, 1}, points, indices, faces);
    for (int i = 8; i < 12; ++i) {  // face 0
        EXPECT_NEAR(points[i].y, -50.0f, 1e-3f) << i;
        EXPECT_GE(points[i].z, 50.0f - 1e-3f) << i;
    }
    for (int i = 0; i < 4; ++i) EXPECT_LE(points[i].x, -50.0f + 1e-3f) << i;  // face 4 to the left
}

TEST_F(SimpleBoxTest, FrontFaceIsACentredSquareOfThePinholeSizeAndUpright) {
    SimpleBox* box = boxOn(200, 200, halves(64, 64), kytest::solid(64, 64, kBlue), 64, {{3, 5, "1"}, {4, 9, R"("A")"}});
    ASSERT_NE(box, nullptr);
    const Picture out = drawAlone(box, kytest::solid(200, 200, {0, 0, 0, 0}), 200, 200);
    EXPECT_EQ(box->edge(), 100);
    const double f = 100.0 / std::tan(0.34557518);
    const double side = 100.0 * f / (f - 50.0);
    const auto b = opaqueBounds(out, 200, 200);
    EXPECT_NEAR(b[2] - b[0] + 1, side, 1.0);
    EXPECT_NEAR(b[3] - b[1] + 1, side, 1.0);
    EXPECT_NEAR(0.5 * (b[0] + b[2] + 1), 100.0, 1.0);
    EXPECT_NEAR(0.5 * (b[1] + b[3] + 1), 100.0, 1.0);
    // The picture's top (red) is at the top of the output.
    EXPECT_GT(texel(out, 200, 100, b[1] + 5)[0], 200);
    EXPECT_GT(texel(out, 200, 100, b[3] - 5)[2], 200);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(SimpleBoxTest, AtHalfResolutionTheSquareIsHalfAsLargeAndAClonedBoxDrawsTheSame) {
    SimpleBox* box = boxOn(200, 200, halves(64, 64), kytest::solid(64, 64, kBlue), 64,
                           {{3, 5, "1"}, {4, 9, R"("A")"}, {40, 5, "10"}}, "", 50);
    ASSERT_NE(box, nullptr);
    const Picture out = drawAlone(box, kytest::solid(200, 200, {0, 0, 0, 0}), 200, 200);
    ASSERT_EQ(box->getDestination()->width(), 100);
    const double f = 100.0 / std::tan(0.34557518);
    const double scale = f / (f - 50.0);
    const auto b = opaqueBounds(out, 100, 100);
    EXPECT_NEAR(b[2] - b[0] + 1, 0.5 * 100.0 * scale, 1.0);
    // Moved 10 template pixels right: 5 output pixels, grown by the perspective.
    EXPECT_NEAR(0.5 * (b[0] + b[2] + 1), 50.0 + 5.0 * scale, 1.0);

    std::unique_ptr<RenderEffect> copy(RenderEffectManager::cloneEffect(box, box->parent()));
    ASSERT_NE(dynamic_cast<SimpleBox*>(copy.get()), nullptr);
    EXPECT_EQ(copy->matchName(), "WY_Simple_Box");
    EXPECT_EQ(drawAlone(copy.get(), kytest::solid(200, 200, {0, 0, 0, 0}), 200, 200), out);
}

TEST_F(SimpleBoxTest, AQuarterTurnAboutYShowsTheLeftFaceAndFacesWithoutALayerAreLeftOut) {
    // Left (4) red, right (5) blue, front (0) names a layer but does not show it.
    SimpleBox* box = boxOn(200, 200, kytest::solid(32, 32, kRed), kytest::solid(32, 32, kBlue), 32,
                           {{23, 5, "1"},
                            {24, 9, R"("A")"},
                            {28, 5, "1"},
                            {29, 9, R"("B")"},
                            {3, 5, "0"},
                            {4, 9, R"("B")"},
                            {46, 5, "90"}});
    ASSERT_NE(box, nullptr);
    const Picture out = drawAlone(box, kytest::solid(200, 200, {0, 0, 0, 0}), 200, 200);
    const double f = 100.0 / std::tan(0.34557518);
    const auto b = opaqueBounds(out, 200, 200);
    EXPECT_NEAR(b[2] - b[0] + 1, 100.0 * f / (f - 50.0), 1.0);
    const uint8_t* centre = texel(out, 200, 100, 100);
    EXPECT_GT(centre[0], 200);
    EXPECT_LT(centre[2], 40);

    // Without rotation only the two sides show, edge on: a thin sliver at most.
    SimpleBox* still = boxOn(200, 200, kytest::solid(32, 32, kRed), kytest::solid(32, 32, kBlue), 32,
                             {{23, 5, "1"}, {24, 9, R"("A")"}, {3, 5, "0"}, {4, 9, R"("B")"}});
    ASSERT_NE(still, nullptr);
    const Picture none = drawAlone(still, kytest::solid(200, 200, {0, 0, 0, 0}), 200, 200);
    EXPECT_EQ(texel(none, 200, 100, 100)[3], 0);
}

TEST_F(SimpleBoxTest, ACameraLayerOfTheCompositionSeesTheBoxFromWhereItStands) {
    // The camera stands 400 pixels in front of the composition with the default focal length:
    // the front face, 350 pixels away, is scaled by that focal length over 350; a camera moved right
    // and down (composition y grows down) sees the box moved left and up by as much, scaled alike.
    const double f = 100.0 / std::tan(0.34557518);
    const double side = 100.0 * f / 350.0;
    struct Case {
        int x;
        int y;
    } cases[] = {{100, 100}, {130, 115}};
    for (const Case& c : cases) {
        const std::string camera = R"({"type": 4, "uuid": "C", "range": [0, 10], "focal": )" + std::to_string(f) +
                                   R"(, "transform": {"p": [)" + std::to_string(c.x) + ", " + std::to_string(c.y) +
                                   ", -400]}}, ";
        SimpleBox* box = boxOn(200, 200, kytest::solid(32, 32, kRed), kytest::solid(32, 32, kBlue), 32,
                               {{3, 5, "1"}, {4, 9, R"("A")"}}, camera);
        ASSERT_NE(box, nullptr);
        const Picture out = drawAlone(box, kytest::solid(200, 200, {0, 0, 0, 0}), 200, 200);
        const auto b = opaqueBounds(out, 200, 200);
        EXPECT_NEAR(b[2] - b[0] + 1, side, 1.0) << c.x;
        EXPECT_NEAR(b[3] - b[1] + 1, side, 1.0) << c.x;
        EXPECT_NEAR(0.5 * (b[0] + b[2] + 1), 100.0 - (c.x - 100) * f / 350.0, 1.0) << c.x;
        EXPECT_NEAR(0.5 * (b[1] + b[3] + 1), 100.0 - (c.y - 100) * f / 350.0, 1.0) << c.x;
    }
}

TEST_F(SimpleBoxTest, TheDepthBufferFollowsTheTargetWhenItsSizeChanges) {
    SimpleBox* box =
        boxOn(200, 200, kytest::solid(32, 32, kRed), kytest::solid(32, 32, kBlue), 32, {{3, 5, "1"}, {4, 9, R"("A")"}});
    ASSERT_NE(box, nullptr);
    drawAlone(box, kytest::solid(200, 200, {0, 0, 0, 0}), 200, 200);
    EXPECT_EQ(box->depthSize(), Vec2i(200, 200));
    // A smaller canvas: a smaller target, a smaller cube, drawn whole with a depth test.
    const Picture out = drawAlone(box, kytest::solid(120, 80, {0, 0, 0, 0}), 120, 80, 1);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    EXPECT_EQ(box->depthSize(), Vec2i(120, 80));
    EXPECT_EQ(box->edge(), 40);
    const double f = 60.0 / std::tan(0.34557518);
    const auto b = opaqueBounds(out, 120, 80);
    EXPECT_NEAR(b[2] - b[0] + 1, 40.0 * f / (f - 20.0), 1.0);
    // The target is complete with the depth buffer attached, as while drawing.
    GLRenderDestination* target = box->getDestination();
    ASSERT_NE(target, nullptr);
    target->bindDestination();
    target->setAttachment(GLRenderDestination::DepthAttachment, static_cast<int>(box->depthBuffer()), false);
    EXPECT_EQ(glCheckFramebufferStatus(GL_FRAMEBUFFER), static_cast<GLenum>(GL_FRAMEBUFFER_COMPLETE));
    target->removeAttachment(GLRenderDestination::DepthAttachment);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(SimpleBoxTest, AnEmptyFaceFoldChangeKeepsTheGeometryAndAShownOneRebuildsIt) {
    SimpleBox* box = boxOn(200, 200, kytest::solid(32, 32, kRed), kytest::solid(32, 32, kBlue), 32,
                           {{3, 5, "1"}, {4, 9, R"("A")"}, {5, 5, "[100, 100, 50]", 3}, {10, 5, "[100, 50, 50]", 3}});
    ASSERT_NE(box, nullptr);
    const Picture blank = kytest::solid(200, 200, {0, 0, 0, 0});
    drawAlone(box, blank, 200, 200, 0);
    const uint64_t first = box->generations();
    drawAlone(box, blank, 200, 200, 1);  // face 1 (no layer) opens
    EXPECT_EQ(box->generations(), first);
    EXPECT_FLOAT_EQ(box->face(1).fold, 0.5f);
    drawAlone(box, blank, 200, 200, 2);  // face 0 (shown) opens
    EXPECT_EQ(box->generations(), first + 1);
    EXPECT_FLOAT_EQ(box->face(0).fold, 0.5f);
}

TEST_F(SimpleBoxTest, SourceTimesComeFromTheShownFacesLayersOnly) {
    kytest::TempDir dir;
    const std::string png = dir.file("face.png");
    const Picture grey(8 * 8 * 4, 128);
    makeAt(64, 64, 100);
    ASSERT_TRUE(ImageLoader::instance()->saveToPng(grey.data(), 8, 8, 32, png));
    for (const char* key : {"shown", "hidden", "own"}) ASSERT_EQ(mManager->createAVFileSource(png, key, 0.0, ""), key);
    loadLayers(R"({"layers": [
        {"type": 1, "uuid": "S", "source": "shown", "range": [0, 10]},
        {"type": 1, "uuid": "H", "source": "hidden", "range": [0, 10]},
        {"type": 1, "uuid": "L", "source": "own", "range": [0, 10], "effects": [)" +
               kytest::paramListJson(
                   "WY_Simple_Box",
                   {{3, 5, "1"}, {4, 9, R"("S")"}, {8, 5, "0"}, {9, 9, R"("H")"}, {13, 5, "1"}, {14, 9, R"("L")"}}) +
               "]}]}");
    std::map<std::string, std::vector<double>> times;
    mManager->layer("L")->getEffectByIndex(0)->generateSourceTime(TimeUnit(int64_t{2}, 25.0), times);
    EXPECT_EQ(times.count("shown"), 1u);
    EXPECT_EQ(times.count("hidden"), 0u);
    EXPECT_EQ(times.count("own"), 0u);
}

}  // namespace
