// Effects that replace a layer's picture with one of their own (a super frame built from other
// layers, a super pattern's grid of shapes) lie over the layer's own rectangle: on a canvas that
// earlier effects grew, or that the chain cut to the part the composition shows, the layer's
// pixels are the ones drawn on its own canvas. A layer masked by another (its track matte) has its
// chain cut to the part shown like any other layer, and shows what its whole canvas would.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "comp/RenderEffect.h"
#include "comp/RenderEffectManager.h"
#include "comp/RenderLayer.h"
#include "effects/EffectHarness.h"
#include "effects/ParamListJson.h"
#include "effects/key/TrackMatteEffect.h"
#include "gl/GLRenderDestination.h"
#include "render/RenderManager.h"
#include "support/PictureUtil.h"
#include "support/TestUtil.h"

using namespace Orrin::Core;

namespace {

using kytest::Picture;

// The layer's size, and the part compared in its pixels: across the frame's border, the content
// and the pattern's cells.
constexpr int kW = 96;
constexpr int kH = 64;
constexpr int kPartX = 6, kPartY = 14, kPartW = 60, kPartH = 30;

// A w x h picture with detail everywhere: position in red and green, diagonal stripes in blue,
// opaque.
Picture stripes(int w, int h) {
    Picture out = kytest::uvRamp(w, h);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) out[size_t((y * w + x) * 4 + 2)] = (x + 2 * y) % 12 < 6 ? 40 : 220;
    }
    return out;
}

// A frame of the host layer's own picture, 12 pixels wide, around a content layer's picture laid
// in by cover, 4 pixels in.
const char* const kFrameData = R"([3, "host", "content", 12, 12, 12, 12, 1, 4, 4, 4, 4, 1])";

// A staggered grid of rings moved, turned and faded behind a soft front, with gaps.
std::string patternJson() {
    return kytest::paramListJson("WY_Super_Pattern", {{1, 10, "6"},
                                                      {2, 10, "4"},
                                                      {3, 10, "2"},
                                                      {4, 6, "[1, 0.5, 0.2, 1]"},
                                                      {11, 5, "30"},
                                                      {12, 5, "50"},
                                                      {13, 5, "20"},
                                                      {16, 5, "8"},
                                                      {17, 5, "-4"},
                                                      {23, 5, "30"},
                                                      {33, 5, "40"},
                                                      {40, 5, "6"},
                                                      {45, 5, "2"}});
}

class LayerPictureOnAnyCanvasAndScaleTest : public kytest::EffectHarness {
protected:
    struct Canvas {
        const char* what;
        int x, y;  // where the layer's top-left lies in the canvas
        int width, height;
    };

    // A 96 x 64 composition holding the host layer (its own picture the stripes) and a hidden
    // 60 x 40 content layer; the host, its canvas record reset.
    RenderLayer& host() {
        if (mManager == nullptr || mManager->layer("host") == nullptr) {
            makeLayer(kW, kH);
            addPictureSource("host", stripes(kW, kH), kW, kH);
            addPictureSource("content", kytest::checkerboard(60, 40, 5), 60, 40);
            drawLayers(R"([{"type": 1, "uuid": "content", "source": "content", "range": [0, 1000], "enabled": false},
                           {"type": 1, "uuid": "host", "source": "host", "range": [0, 1000]}])");
        }
        RenderLayer& layer = *mManager->layer("host");
        layer.layerSizeExtendData().reset(Vec2i(kW, kH));
        return layer;
    }

    using Make = std::function<std::unique_ptr<RenderEffect>(RenderLayer&)>;

    // The effect make gives drawn alone on the host's canvas c, its input the host's picture on
    // that canvas; the whole output and its size.
    Picture drawnOn(const Make& make, const Canvas& c, Vec2i& size) {
        RenderLayer& layer = host();
        LayerSizeExtendData& record = layer.layerSizeExtendData();
        record.extendedSize = Vec2i(c.width, c.height);
        record.sizeBeforeEffect = record.extendedSize;
        record.offset = Vec2(static_cast<float>(c.x), static_cast<float>(c.y));
        record.contentOffset.setZero();
        std::unique_ptr<RenderEffect> effect = make(layer);
        if (effect == nullptr) {
            ADD_FAILURE() << "no effect";
            return Picture();
        }
        size = Vec2i(c.width, c.height);
        const Picture source = stripes(kW, kH);
        Picture input(size_t(size.x) * size.y * 4, 0);
        for (int y = std::max(0, c.y); y < std::min(size.y, c.y + kH); ++y) {
            for (int x = std::max(0, c.x); x < std::min(size.x, c.x + kW); ++x) {
                std::copy_n(&source[size_t(((y - c.y) * kW + x - c.x) * 4)], 4, &input[size_t((y * size.x + x) * 4)]);
            }
        }
        effect->draw(texture(input, size.x, size.y), TimeUnit(int64_t(3), 25.0));
        const Picture out = readBack(effect->getOutputTexture(), size.x, size.y);
        effect->unprepare();
        return out;
    }

    // The effect make gives states that it reads nothing around its pixel, and draws the part of
    // the layer alike on its own canvas, a cut part and grown canvases.
    void expectTheSameLayerPixelsOnAnyCanvas(const Make& make) {
        EXPECT_EQ(make(host())->chainReach(TimeUnit(int64_t(3), 25.0)), 0);
        const Canvas own{"its own canvas", 0, 0, kW, kH};
        const std::vector<Canvas> canvases = {
            {"a cut part", -(kPartX - 3), -(kPartY - 2), kPartW + 7, kPartH + 5},
            {"a canvas grown around it", 5, 3, kW + 12, kH + 7},
            {"a canvas grown further", 37, 21, kW + 80, kH + 50},
        };
        Vec2i size;
        const Picture whole = drawnOn(make, own, size);
        ASSERT_EQ(size, Vec2i(kW, kH));
        const Picture model = kytest::crop(whole, kW, kPartX, kPartY, kPartW, kPartH);
        // The effect draws something in the part, and not its input.
        EXPECT_GT(kytest::maxChannelDifference(model, Picture(model.size(), 0)), 100);
        EXPECT_GT(
            kytest::maxChannelDifference(model, kytest::crop(stripes(kW, kH), kW, kPartX, kPartY, kPartW, kPartH)), 20);
        for (const Canvas& c : canvases) {
            SCOPED_TRACE(c.what);
            const Picture out = drawnOn(make, c, size);
            const Picture part = kytest::crop(out, size.x, kPartX + c.x, kPartY + c.y, kPartW, kPartH);
            ASSERT_EQ(part.size(), model.size());
            EXPECT_LE(kytest::maxChannelDifference(part, model), 1);
        }
    }

    // The composition after two frames of the layers of layersJson (sources "matte" and "shown"
    // registered), the layer "shown"'s chain shortcuts on or off; through canvas, the size of the
    // target of its effect at index.
    Picture composed(const std::string& layersJson, bool shortcuts, size_t index, Vec2i* canvas) {
        makeLayer(kW, kH);
        addPictureSource("matte", kytest::checkerboard(kW, kH, 8), kW, kH);
        addPictureSource("shown", stripes(kW, kH), kW, kH);
        mManager->loadFromJson(kytest::json(R"({"layers": )" + layersJson + "}"), mConfig.get());
        mManager->contentLoaded();
        mManager->setBackgroundColor(Color(0.0f, 0.0f, 0.0f, 0.0f));
        RenderLayer* layer = mManager->layer("shown");
        if (layer == nullptr) return Picture();
        layer->setEffectChainShortcuts(shortcuts);
        for (int64_t frame = 0; frame < 2; ++frame) mManager->draw(GLTexture(), TimeUnit(frame, 25.0));
        RenderEffect* effect = layer->getEffectByIndex(index);
        const GLRenderDestination* target = effect != nullptr ? effect->getDestination() : nullptr;
        if (canvas != nullptr && target != nullptr) *canvas = Vec2i(target->width(), target->height());
        const GLTexture out = mManager->getOutputTexture();
        const Picture rows = readBack(GLTexture(out.id, false), kW, kH);
        return out.flip ? kytest::reverseRows(rows, kW, kH) : rows;
    }

    // The registered effect name loaded from json.
    Make registered(const std::string& name, const std::string& json) {
        return [this, name, json](RenderLayer& layer) {
            std::unique_ptr<RenderEffect> effect(RenderEffectManager::createEffect(name, &layer));
            if (effect != nullptr) effect->loadFromJson(kytest::json(json), mConfig.get());
            return effect;
        };
    }
};

TEST_F(LayerPictureOnAnyCanvasAndScaleTest, FrameAndPatternDrawTheSameLayerPixelsOnAnyCanvas) {
    {
        SCOPED_TRACE("WY_Super_Frame");
        expectTheSameLayerPixelsOnAnyCanvas(
            registered("WY_Super_Frame", std::string(R"({"name": "WY_Super_Frame", "data": )") + kFrameData + "}"));
    }
    {
        SCOPED_TRACE("WY_Super_Pattern");
        expectTheSameLayerPixelsOnAnyCanvas(registered("WY_Super_Pattern", patternJson()));
    }
}

// A matte file (ffmpeg's test picture, its luma varying everywhere) stretched over the layer.
TEST_F(LayerPictureOnAnyCanvasAndScaleTest, AFileMatteLiesOverTheLayerOnAnyCanvas) {
    KY_REQUIRE_TOOLS("ffmpeg");
    kytest::TempDir dir;
    const std::string path = dir.file("matte.png");
    ASSERT_EQ(
        kytest::runCommand("ffmpeg -v error -y -f lavfi -i testsrc2=s=48x32 -frames:v 1 -pix_fmt rgba '" + path + "'"),
        0);
    expectTheSameLayerPixelsOnAnyCanvas([&path](RenderLayer& layer) {
        auto effect = std::make_unique<TrackMatteEffect>(&layer);
        effect->setMatteFile(path);
        effect->setMatteType(0);
        return std::unique_ptr<RenderEffect>(std::move(effect));
    });
}

// A layer tiled far beyond the composition and blurred, masked by the layer after it (its luma
// track matte, switched off as a template exports it): its chain works on the part shown (the
// blur's canvas far smaller than the tiled one) and the composition is the one its whole canvas
// gives.
TEST_F(LayerPictureOnAnyCanvasAndScaleTest, ATrackMattedLayerIsCutToThePartShownAndDrawsTheSame) {
    const auto drawn = [&](bool shortcuts, bool matted, Vec2i* blurCanvas) {
        const std::string layers =
            R"([{"type": 1, "uuid": "shown", "source": "shown", "range": [0, 1000], "matte": )" +
            std::string(matted ? "3" : "0") +
            R"(, "transform": {"a": [48, 32], "p": [40, 36], "r": 20},
                 "effects": [{"name": "ADBE Tile", "data": [48, 32, 100, 100, 900, 900, 0, 0, 0]}, )" +
            kytest::gaussianBlurJson(4) +
            R"(]}, {"type": 1, "uuid": "matte", "source": "matte", "range": [0, 1000], "enabled": false}])";
        return composed(layers, shortcuts, 1, blurCanvas);
    };
    Vec2i cutCanvas, wholeCanvas;
    const Picture cut = drawn(true, true, &cutCanvas);
    const Picture whole = drawn(false, true, &wholeCanvas);
    ASSERT_FALSE(cut.empty());
    ASSERT_EQ(cut.size(), whole.size());
    // The tile grows the canvas nine times each way; the part kept is what the composition shows
    // and the blur's reach around it.
    EXPECT_EQ(wholeCanvas, Vec2i(kW * 9, kH * 9));
    EXPECT_LT(int64_t(cutCanvas.x) * cutCanvas.y * 8, int64_t(wholeCanvas.x) * wholeCanvas.y);
    EXPECT_LE(kytest::maxChannelDifference(cut, whole), 1);
    // The matte acts: its dark squares hide the layer.
    const Picture plain = drawn(true, false, nullptr);
    ASSERT_EQ(plain.size(), whole.size());
    int hidden = 0;
    for (size_t i = 3; i < whole.size(); i += 4) hidden += whole[i] < 8 && plain[i] > 247 ? 1 : 0;
    EXPECT_GT(hidden, kW * kH / 4);
}

// A transition kit after a tile that grows the canvas far beyond the composition draws only the
// part of its canvas the composition shows, from its whole input: the picture is the one of its
// whole canvas.
TEST_F(LayerPictureOnAnyCanvasAndScaleTest, ATransitionAfterATileDrawsThePartShown) {
    const std::string kit = kytest::paramListJson("WY_Transition_Kit", {{3, 5, "30"},
                                                                        {5, 3, "[40, 28]"},
                                                                        {6, 5, "20"},
                                                                        {7, 5, "-10"},
                                                                        {9, 5, "30"},
                                                                        {10, 5, "30"},
                                                                        {12, 5, "20"},
                                                                        {23, 5, "20"},
                                                                        {30, 5, "20"}});
    const std::string layers =
        R"([{"type": 1, "uuid": "shown", "source": "shown", "range": [0, 1000],
             "transform": {"a": [48, 32], "p": [40, 36], "r": 20},
             "effects": [{"name": "ADBE Tile", "data": [48, 32, 100, 100, 900, 900, 0, 0, 0]}, )" +
        kit + "]}]";
    Vec2i partCanvas, wholeCanvas;
    const Picture part = composed(layers, true, 1, &partCanvas);
    const Picture whole = composed(layers, false, 1, &wholeCanvas);
    ASSERT_FALSE(part.empty());
    ASSERT_EQ(part.size(), whole.size());
    EXPECT_EQ(wholeCanvas, Vec2i(kW * 9, kH * 9));
    EXPECT_LT(int64_t(partCanvas.x) * partCanvas.y * 8, int64_t(wholeCanvas.x) * wholeCanvas.y);
    EXPECT_LE(kytest::maxChannelDifference(part, whole), 1);
    // The kit moves the picture: the composition is not the tile's alone.
    const Picture tiled = composed(
        R"([{"type": 1, "uuid": "shown", "source": "shown", "range": [0, 1000],
             "transform": {"a": [48, 32], "p": [40, 36], "r": 20},
             "effects": [{"name": "ADBE Tile", "data": [48, 32, 100, 100, 900, 900, 0, 0, 0]}]}])",
        true, 0, nullptr);
    ASSERT_EQ(tiled.size(), whole.size());
    EXPECT_GT(kytest::maxChannelDifference(tiled, whole), 100);
}

}  // namespace
