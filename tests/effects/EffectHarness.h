#pragma once
// The shared harness of the effect tests: one layer of a chosen source size in a render manager
// (with a resolution ratio), whose canvas record a test may set before an effect draws; a picture
// handed in rows top first and the effect's output read back rows top first; a UV ramp whose red
// and green encode the pixel's x and y, so a test reads where a warp sampled; and CPU references
// (bilinear sampling, homographies, quad masks, mean differences, crops).
//
// Threading: the test's thread, which holds the shared headless GL context.

#include <GLES3/gl3.h>

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "comp/LayerSizeExtendData.h"
#include "comp/RenderLayer.h"
#include "effects/EffectsTestUtil.h"
#include "gl/RenderTestUtil.h"

namespace Orrin::Core {
class RenderEffect;
}

namespace kytest {

using Picture = std::vector<uint8_t>;
struct Point {
    double x = 0;
    double y = 0;
};

// ---- pictures (rows top first, RGBA) ----

// Red = round(255 x / (w - 1)), green = round(255 y / (h - 1)), blue 0, opaque.
Picture uvRamp(int width, int height);
// Where a ramp pixel of a w x h ramp was sampled from, in source pixel centres (x, y).
Point rampSource(const uint8_t* pixel, int width, int height);
// Squares of cell pixels, black and white, starting white at the top-left; opaque.
Picture checkerboard(int width, int height, int cell);
Picture crop(const Picture& rgba, int width, int x, int y, int cropWidth, int cropHeight);
Picture mirrorColumns(const Picture& rgba, int width, int height);

// ffmpeg's filter (for example "vflip", "crop=10:10:0:0") run on a w x h RGBA picture; its RGBA
// output, empty when ffmpeg failed.
Picture ffmpegFilter(const Picture& rgba, int width, int height, const std::string& filter);

// "[n0, n1, ...]", for effect JSON.
std::string numberList(const std::vector<float>& numbers);

// ---- CPU references ----

// A picture sampled at (x, y) in pixel-centre coordinates (pixel i covers [i, i + 1), centre
// i + 0.5), bilinear, clamped to the edge, as GL samples a linear, clamped texture.
std::array<double, 4> sampleBilinear(const Picture& rgba, int width, int height, double x, double y);

// The projective map taking the unit square's corners (0, 0), (1, 0), (1, 1), (0, 1) to the four
// points in that order; apply() maps (u, v), inverse() maps a point back to (u, v).
class Homography {
public:
    explicit Homography(const std::array<Point, 4>& corners);
    Point apply(Point uv) const;
    Point inverse(Point p) const;

private:
    std::array<double, 9> mForward{};
    std::array<double, 9> mBackward{};
};

// Signed distance from p to the nearest edge of a convex quad (positive inside); corners in order.
double insideDistance(const std::array<Point, 4>& quad, Point p);
// Mean absolute channel difference (R, G, B, A) over the pixels where keep(x, y) holds; the
// number of such pixels through count. Pictures of equal size, rows top first.
double meanAbsDifference(const Picture& a, const Picture& b, int width, int height,
                         const std::function<bool(int, int)>& keep, int* count = nullptr);

// ---- the layer fixture ----

class EffectHarness : public RenderManagerTest {
protected:
    void TearDown() override;

    // A composition of compWidth x compHeight at ratio percent holding one layer whose source is
    // w x h template pixels; the layer's canvas is reset to the source.
    void makeLayer(int w, int h, int ratio = 100, int compWidth = 0, int compHeight = 0);
    Orrin::Core::RenderLayer& layer() { return *mLayer; }
    // The layer's canvas record: set it to put an effect behind earlier growing effects.
    Orrin::Core::LayerSizeExtendData& canvas() { return mLayer->layerSizeExtendData(); }
    // Canvas grown to size with the source at offset, as if an earlier effect had grown it.
    void setCanvas(Orrin::Core::Vec2i size, Orrin::Core::Vec2 offset);

    // A texture made from a picture given rows top first (stored bottom row first, flip false, as
    // the engine's sources; flipped says: stored top row first with the flip flag set).
    Orrin::Core::GLTexture texture(const Picture& rgba, int w, int h, bool flipped = false);
    // Draws effect alone on the layer's canvas at frame; its output read back rows top first, of
    // the output size (canvas x ratio) the effect was sized for, through size when given. The
    // canvas keeps what the effect did to it: reset it (canvas().resetToSourceSize()) or set it
    // before drawing another effect.
    Picture drawEffect(Orrin::Core::RenderEffect& effect, Orrin::Core::GLTexture input, int64_t frame = 0,
                       Orrin::Core::Vec2i* size = nullptr);
    // Loads the layer's effects from a layer JSON ({"effects": [...]}) with the template config.
    void loadEffects(const std::string& layerJson, Orrin::Core::Config* config = nullptr);
    // Runs the whole chain of the layer on input (the layer's transform moves by every shift);
    // the last effect's output rows top first, its size through size.
    Picture drawChain(Orrin::Core::GLTexture input, int64_t frame = 0, Orrin::Core::Vec2i* size = nullptr);
    // A new Effect on the layer loaded from its effect JSON (with the template config unless given).
    template <class Effect>
    std::unique_ptr<Effect> loaded(const std::string& effectJson, Orrin::Core::Config* config = nullptr) {
        auto effect = std::make_unique<Effect>(mLayer.get());
        effect->loadFromJson(json(effectJson), config != nullptr ? config : mConfig.get());
        return effect;
    }
    // A new effect of the registry's name on the layer, loaded with the JSON members values holds
    // for it (e.g. "data": 4), its defaults where it holds none; null when the registry has no
    // effect of that name.
    std::unique_ptr<Orrin::Core::RenderEffect> madeWithValues(const std::string& name,
                                                              const std::map<std::string, std::string>& values);
    // On a collapsed and on an adjustment layer, an Effect loaded from effectJson leaves a canvas
    // of size alone (and says so).
    template <class Effect>
    void expectSpecialLayersKeepTheCanvas(const std::string& effectJson, Orrin::Core::Vec2i size) {
        for (int64_t type : {int64_t{0x20000}, int64_t{0x200}}) {
            Orrin::Core::RenderLayer special(mManager.get(), type, false);
            Effect effect(&special);
            effect.loadFromJson(json(effectJson), mConfig.get());
            Orrin::Core::LayerSizeExtendData data;
            data.reset(size);
            EXPECT_FALSE(effect.willExtendLayerSize(data, 0)) << type;
            EXPECT_EQ(data.extendedSize, size) << type;
        }
    }
    // The whole composition (no background) at frame with one layer of layerJson (its "type",
    // "source", "range" are filled in) showing picture (w x h, rows top first) as its source;
    // rows top first at the composition's output size.
    Picture drawComposition(const std::string& layerJson, const Picture& picture, int w, int h, int64_t frame = 0);
    // A picture (w x h, rows top first) registered with the manager as the source key.
    void addPictureSource(const std::string& key, const Picture& picture, int w, int h);
    // The whole composition (no background) at frame with the layers of layersJson (a JSON array,
    // sources registered before) in place of any it had; rows top first at the output size.
    Picture drawLayers(const std::string& layersJson, int64_t frame = 0);
    // An output texture read back rows top first.
    static Picture readBack(Orrin::Core::GLTexture texture, int w, int h);

    std::unique_ptr<Orrin::Core::RenderLayer> mLayer;
    std::vector<GLuint> mTextures;
};

}  // namespace kytest
