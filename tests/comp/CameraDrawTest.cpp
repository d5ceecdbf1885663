// Cameras of a composition: the default camera, 3-D layers seen by it, camera layers leaving the
// list, and depth peeling of overlapping half-transparent 3-D layers against the analytic "over".

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "comp/CompGLTest.h"
#include "comp/RenderAVLayer.h"
#include "comp/RenderCameraLayer.h"
#include "comp/RenderComp.h"
#include "render/RenderManager.h"
#include "source/AVSource.h"
#include "support/TestUtil.h"

using namespace Orrin::Core;

namespace {

class CameraDrawTest : public kytest::CompGLTest {
protected:
    void make(int w, int h) { kytest::CompGLTest::make(w, h, true); }
    // One colour with a mark of the inverse red in the picture's top-left pixel.
    void solidSource(const std::string& key, int w, int h, std::array<uint8_t, 4> c) {
        std::vector<uint8_t> rgba;
        for (int i = 0; i < w * h; ++i) rgba.insert(rgba.end(), c.begin(), c.end());
        rgba[0] = 255 - c[0];
        textureSource(key, rgba, w, h);
    }
};

TEST_F(CameraDrawTest, DefaultCameraOfFullHd) {
    make(1920, 1080);
    RenderCameraLayer* camera = mManager->getDefaultCamera();
    ASSERT_NE(camera, nullptr);
    EXPECT_EQ(mManager->getDefaultCamera(), camera);
    const double focal = 0.5 * 1920 / std::tan(19.8 * M_PI / 180.0);
    EXPECT_NEAR(camera->getFocalLength(), focal, 0.01);
    EXPECT_NEAR(camera->getFocalLength(), 2666.5, 0.1);
    EXPECT_NEAR(camera->viewAngle(), 2.0 * std::atan(540.0 / focal) * 180.0 / M_PI, 1e-3);
    EXPECT_NEAR(camera->viewAngle(), 22.9, 0.05);
    const Vec3 p = camera->getPosition(0);
    EXPECT_NEAR(p.x, 960.0f, 1e-3f);
    EXPECT_NEAR(p.y, 540.0f, 1e-3f);
    EXPECT_NEAR(p.z, -focal, 0.01);
    EXPECT_EQ(mManager->cameraLayers().size(), 0u);
}

TEST_F(CameraDrawTest, ThreeDLayerAtDepthZeroEqualsTheTwoDLayer) {
    std::vector<std::vector<uint8_t>> pictures;
    for (int type : {1, 65537}) {
        make(64, 32);
        solidSource("s", 24, 12, {30, 160, 220, 255});
        load(mManager.get(), R"({"layers": [{"type": )" + std::to_string(type) +
                                 R"(, "uuid": "L", "source": "s", "range": [0, 10],
                                 "transform": {"a": [12, 6], "p": [20, 14]}}]})");
        mManager->contentLoaded();
        pictures.push_back(drawAndRead());
    }
    EXPECT_EQ(pictures[0], pictures[1]);
    // The layer lies where its transform puts it: rows 8 to 19 from the top, columns 8 to 31.
    const std::vector<uint8_t>& flat = pictures[0];
    int covered = 0;
    for (int row = 0; row < 32; ++row) {
        for (int x = 0; x < 64; ++x) {
            const bool inside = row >= 8 && row < 20 && x >= 8 && x < 32;
            covered += (flat[(row * 64 + x) * 4 + 3] == 255) == inside ? 1 : 0;
        }
    }
    EXPECT_EQ(covered, 64 * 32);
    EXPECT_EQ(flat[(8 * 64 + 8) * 4], 255 - 30);
}

TEST_F(CameraDrawTest, CameraThatLeavesTheListLeavesTheCameraState) {
    make(64, 32);
    load(mManager.get(), R"({"layers": [{"type": 4, "uuid": "C", "range": [0, 10], "focal": 100}]})");
    ASSERT_EQ(mManager->cameraLayers().size(), 1u);
    mManager->prepareForFrame(TimeUnit(int64_t{0}, 25.0));
    RenderLayer* camera = mManager->layer("C");
    EXPECT_EQ(static_cast<RenderLayer*>(mManager->activeCamera()), camera);
    EXPECT_NEAR(mManager->activeCamera()->getFocalLength(), 100.0f, 1e-4f);
    ASSERT_TRUE(mManager->removeLayer(camera));
    delete camera;
    EXPECT_TRUE(mManager->cameraLayers().empty());
    EXPECT_EQ(mManager->activeCamera(), nullptr);
    // The default camera takes over.
    EXPECT_EQ(mManager->cameraLayer(), mManager->getDefaultCamera());
}

TEST_F(CameraDrawTest, JsonTypesChooseTheLayerClass) {
    make(64, 32);
    load(mManager.get(), R"({"fps": 29.97, "duration": 50, "size": [72, 128], "layers": [
        {"type": 1028, "uuid": "nullcam"}, {"type": 65537, "uuid": "av3d"}, {"type": 32, "uuid": "none"},
        {"type": 512, "uuid": "adj"}, {"type": 4, "uuid": "cam"}, {"uuid": "untyped"}]})");
    EXPECT_DOUBLE_EQ(mManager->frameRate(), 29.97);
    EXPECT_EQ(mManager->durationFrame(), 50);
    EXPECT_EQ(mManager->compOriginSize(), Vec2i(72, 128));
    ASSERT_EQ(mManager->layers().size(), 4u);
    EXPECT_EQ(mManager->layer("nullcam")->layerType(), RenderLayer::kTypeNull);
    EXPECT_EQ(mManager->layer("av3d")->layerType(), RenderLayer::kTypeAV | RenderLayer::kType3D);
    EXPECT_EQ(mManager->layer("adj")->layerType(), RenderLayer::kTypeAV | RenderLayer::kTypeAdjustment);
    EXPECT_EQ(mManager->layer("cam")->layerType(), RenderLayer::kTypeNull | RenderLayer::kTypeCamera);
    ASSERT_EQ(mManager->cameraLayers().size(), 1u);
    load(mManager.get(), R"({"fps": "25"})");
    EXPECT_DOUBLE_EQ(mManager->frameRate(), 29.97);
}

// Three half-transparent layers at depths 0, 100 and 200 cover the centre; peeled, the result
// is the back-to-front "over" whatever the list order.
TEST_F(CameraDrawTest, DepthPeelingIsOrderIndependent) {
    const std::array<std::array<uint8_t, 4>, 3> colours = {{{255, 0, 0, 255}, {0, 255, 0, 255}, {0, 0, 255, 255}}};
    const int depths[3] = {0, 100, 200};
    // The i-th 3-D solid layer, half transparent, at its depth.
    auto layerJson = [&](int i) {
        return R"({"type": 65537, "source": "s)" + std::to_string(i) +
               R"(", "range": [0, 10], "transform": {"a": [32, 16, 0], "p": [32, 16, )" + std::to_string(depths[i]) +
               R"(], "t": 0.5}})";
    };
    std::vector<std::vector<uint8_t>> results;
    for (bool nearFirst : {true, false}) {
        make(64, 32);
        mManager->setOITBlend(true);
        std::string layers;
        for (int k = 0; k < 3; ++k) {
            const int i = nearFirst ? k : 2 - k;
            solidSource("s" + std::to_string(i), 64, 32, colours[i]);
            if (!layers.empty()) layers += ",";
            layers += layerJson(i);
        }
        load(mManager.get(), R"({"layers": [)" + layers + "]}");
        mManager->contentLoaded();
        const std::vector<uint8_t> rgba = drawAndRead();
        const size_t centre = (16 * 64 + 32) * 4;
        results.emplace_back(rgba.begin() + centre, rgba.begin() + centre + 4);
        RenderCameraLayer* camera = mManager->cameraLayer();
        EXPECT_FLOAT_EQ(camera->nearClip(), 1.0f);
        EXPECT_FLOAT_EQ(camera->farClip(), 200000.0f);
    }
    // Back to front: blue (far), green, red (near), each at alpha 0.5 over what lies behind.
    float r = 0, g = 0, b = 0, a = 0;
    for (int i = 2; i >= 0; --i) {
        const float sa = 0.5f;
        r = colours[i][0] / 255.0f * sa + r * (1 - sa);
        g = colours[i][1] / 255.0f * sa + g * (1 - sa);
        b = colours[i][2] / 255.0f * sa + b * (1 - sa);
        a = sa + a * (1 - sa);
    }
    const float expected[4] = {r, g, b, a};
    for (const auto& px : results) {
        for (int c = 0; c < 4; ++c) {
            // The picture is compared premultiplied or straight, whichever the composition keeps.
            const float straight = c < 3 ? expected[c] / a : expected[c];
            const float got = px[c] / 255.0f;
            EXPECT_TRUE(std::fabs(got - expected[c]) <= 2.5f / 255 || std::fabs(got - straight) <= 2.5f / 255)
                << "channel " << c << " got " << int(px[c]);
        }
    }
    EXPECT_EQ(results[0], results[1]);

    // Without peeling, the near layer drawn first hides the others behind it from the depth
    // test: the centre then differs from the analytic result.
    make(64, 32);
    for (int i = 0; i < 3; ++i) solidSource("s" + std::to_string(i), 64, 32, colours[i]);
    std::string layers;
    for (int i = 0; i < 3; ++i) {
        if (!layers.empty()) layers += ",";
        layers += layerJson(i);
    }
    load(mManager.get(), R"({"layers": [)" + layers + "]}");
    mManager->contentLoaded();
    const std::vector<uint8_t> unpeeled = drawAndRead();
    const size_t centre = (16 * 64 + 32) * 4;
    EXPECT_NE(std::vector<uint8_t>(unpeeled.begin() + centre, unpeeled.begin() + centre + 4), results[0]);
}

}  // namespace
