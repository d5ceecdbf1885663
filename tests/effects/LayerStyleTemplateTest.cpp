// A small template whose layer names all three layer styles, loaded from its folder by the render
// context and drawn: the styles come from the registry by their template names and each shows.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "comp/RenderAVLayer.h"
#include "comp/RenderLayerStyle.h"
#include "effects/StyleTestUtil.h"
#include "render/RenderContext.h"
#include "support/GLTestContext.h"
#include "template/Config.h"

using namespace Orrin::Core;

namespace {

// A red 60 x 60 solid centred at (110, 100) of a white 200 x 200 composition, with a black drop
// shadow 70 px to the left (its records in a data file), a green colour overlay and a blue stroke
// of 8 px centred on the edge.
const char* const kTemplate = R"({"version": "2.4.0", "type": 1, "fps": 25, "main": "main",
  "assets": [{"key": "square", "type": 4, "name": "#FFFF0000", "size": [60, 60]}],
  "comps": [{"name": "main", "size": [200, 200], "fps": 25, "duration": 10, "bg": "#FFFFFFFF",
    "layers": [{"type": 1, "uuid": "styled", "source": "square", "range": [0, 0, 10],
      "transform": {"a": [30, 30], "p": [110, 100]},
      "layerStyles": [{"name": "frameFX/enabled", "data": [0, 0, 0, 1, 1, 8, 3]},
                      {"name": "dropShadow/enabled", "data": "shadow.json"},
                      {"name": "solidFill/enabled", "data": [0, 0, 1, 0, 1]}]}]}]})";

using LayerStyleTemplateTest = kytest::GLTest;

TEST_F(LayerStyleTemplateTest, TemplateStylesRenderThroughTheRenderContext) {
    kytest::TempDir dir;
    kytest::runCommand("mkdir -p '" + dir.path() + "/datas'");
    ASSERT_TRUE(kytest::writeText(dir.file("config.json"), kTemplate));
    ASSERT_TRUE(kytest::writeText(dir.file("datas/shadow.json"), "[[0, 0, 0, 0, 1, 0, 70, 2]]"));
    auto config = std::make_unique<Config>(dir.path() + "/");
    ASSERT_TRUE(config->isValid());
    auto context = std::make_unique<RenderContext>(config.get(), false, 0u, -1);
    ASSERT_TRUE(context->isValid());

    auto* layer = dynamic_cast<RenderAVLayer*>(context->layer("styled"));
    ASSERT_NE(layer, nullptr);
    std::vector<std::string> names;
    for (RenderLayerStyle* style : layer->layerStyles()) names.push_back(style->matchName());
    // Drawn in index order: overlay (2), shadow (8), stroke (9).
    EXPECT_EQ(names, (std::vector<std::string>{"solidFill/enabled", "dropShadow/enabled", "frameFX/enabled"}));

    context->draw(GLTexture());
    const GLTexture out = context->getOutputTexture();
    ASSERT_NE(out.id, 0u);
    std::vector<uint8_t> rgba = kytest::readTextureRGBA(out.id, 200, 200);
    if (out.flip) rgba = kytest::reverseRows(rgba, 200, 200);
    const struct {
        const char* what;
        int x, y;
        kytest::Rgba rgba;
    } expected[] = {
        {"overlay inside the layer", 110, 100, {0, 255, 0, 255}},
        {"stroke on the left edge", 80, 100, {0, 0, 255, 255}},
        {"stroke on the right edge", 139, 100, {0, 0, 255, 255}},
        {"stroke on the top edge", 110, 71, {0, 0, 255, 255}},
        {"shadow 70 px left", 40, 100, {0, 0, 0, 255}},
        {"background right of the layer", 180, 100, {255, 255, 255, 255}},
        {"background above the layer", 110, 20, {255, 255, 255, 255}},
    };
    for (const auto& e : expected) {
        const size_t at = (static_cast<size_t>(e.y) * 200 + e.x) * 4;
        const kytest::Rgba got{rgba[at], rgba[at + 1], rgba[at + 2], rgba[at + 3]};
        for (int k = 0; k < 4; ++k) EXPECT_NEAR(got[k], e.rgba[k], 2) << e.what << " channel " << k;
    }
    context.reset();
    config.reset();
}

}  // namespace
