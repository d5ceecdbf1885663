/*
 * Builds test pictures, CPU reference results and a layer fixture, so that what an effect draws
 * can be compared with values worked out on the CPU. Pictures are RGBA byte vectors with the top
 * row first; texture() and readBack() turn them to and from the row order a texture holds.
 * makeLayer() has to come before anything that uses the layer or its canvas record. The drawing
 * methods share one manager, and the canvas record keeps its changes from one draw to the next.
 */
#include "effects/EffectHarness.h"

#include <algorithm>
#include <cmath>

#include "comp/RenderEffect.h"
#include "comp/RenderEffectManager.h"
#include "effects/EffectsTestUtil.h"
#include "source/AVSource.h"
#include "support/PictureUtil.h"
#include "template/RenderSettings.h"

using namespace Orrin::Core;

namespace kytest {

namespace {

// Clamps before rounding, because a value outside 0 to 255 would not fit the byte. Halves round
// away from zero, so 127.5 becomes 128.
uint8_t byte(double v) { return static_cast<uint8_t>(std::lround(std::clamp(v, 0.0, 255.0))); }

// The 3 x 3 inverse (row-major) by cofactors; the projective maps here are never singular.
std::array<double, 9> inverse3(const std::array<double, 9>& m) {
    const double a = m[0], b = m[1], c = m[2], d = m[3], e = m[4], f = m[5], g = m[6], h = m[7], i = m[8];
    const double A = e * i - f * h, B = -(d * i - f * g), C = d * h - e * g;
    const double det = a * A + b * B + c * C;
    const double k = det != 0.0 ? 1.0 / det : 0.0;
    return {A * k, -(b * i - c * h) * k, (b * f - c * e) * k, B * k, (a * i - c * g) * k, -(a * f - c * d) * k,
            C * k, -(a * h - b * g) * k, (a * e - b * d) * k};
}

Point project(const std::array<double, 9>& m, Point p) {
    const double w = m[6] * p.x + m[7] * p.y + m[8];
    return {(m[0] * p.x + m[1] * p.y + m[2]) / w, (m[3] * p.x + m[4] * p.y + m[5]) / w};
}

}  // namespace

Picture uvRamp(int width, int height) {
    Picture rgba;
    rgba.reserve(static_cast<size_t>(width) * height * 4);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            // The max(1, ...) keeps a picture one pixel wide or high from dividing by zero; that
            // channel is then 0.
            rgba.insert(rgba.end(),
                        {byte(255.0 * x / std::max(1, width - 1)), byte(255.0 * y / std::max(1, height - 1)), 0, 255});
        }
    }
    return rgba;
}

Point rampSource(const uint8_t* pixel, int width, int height) {
    // Undoes the scaling of uvRamp(), then adds 0.5 to reach the pixel centre. A byte limits the
    // precision: in a ramp 511 wide, one step of red is 2 pixels.
    return {pixel[0] / 255.0 * (width - 1) + 0.5, pixel[1] / 255.0 * (height - 1) + 0.5};
}

Picture ffmpegFilter(const Picture& rgba, int width, int height, const std::string& filter) {
    TempDir dir;
    if (!writeBytes(dir.file("in.rgba"), rgba.data(), rgba.size())) return {};
    std::string out;
    // Raw video carries no header, so the input's size and pixel format are spelled out. The
    // output size follows the filter: crop=10:10:0:0 returns 400 bytes.
    if (runCommand("ffmpeg -v error -f rawvideo -pix_fmt rgba -s " + std::to_string(width) + "x" +
                       std::to_string(height) + " -i '" + dir.file("in.rgba") + "' -vf " + filter +
                       " -f rawvideo -pix_fmt rgba -",
                   &out) != 0) {
        return {};
    }
    return Picture(out.begin(), out.end());
}

std::string numberList(const std::vector<float>& numbers) {
    std::string s = "[";
    for (size_t i = 0; i < numbers.size(); ++i) s += (i ? ", " : "") + std::to_string(numbers[i]);
    return s + "]";
}

Picture checkerboard(int width, int height, int cell) {
    Picture rgba;
    rgba.reserve(static_cast<size_t>(width) * height * 4);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const uint8_t v = ((x / cell + y / cell) % 2 == 0) ? 255 : 0;
            rgba.insert(rgba.end(), {v, v, v, 255});
        }
    }
    return rgba;
}

Picture crop(const Picture& rgba, int width, int x, int y, int cropWidth, int cropHeight) {
    Picture out;
    for (int row = y; row < y + cropHeight; ++row) {
        // The rectangle has to lie inside the picture: nothing here checks it, and a row running
        // past the right edge would go on into the next one.
        const auto from = rgba.begin() + (static_cast<ptrdiff_t>(row) * width + x) * 4;
        out.insert(out.end(), from, from + static_cast<ptrdiff_t>(cropWidth) * 4);
    }
    return out;
}

Picture mirrorColumns(const Picture& rgba, int width, int height) {
    Picture out(rgba.size());
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            std::copy_n(&rgba[(static_cast<size_t>(y) * width + (width - 1 - x)) * 4], 4,
                        &out[(static_cast<size_t>(y) * width + x) * 4]);
        }
    }
    return out;
}

std::array<double, 4> sampleBilinear(const Picture& rgba, int width, int height, double x, double y) {
    // Moves from pixel-centre coordinates to indices and clamps there, which gives the edge
    // clamping. In a row of 3, x = 1.0 becomes 0.5, halfway between pixels 0 and 1, and x = 9
    // becomes 2, the last pixel.
    const double fx = std::clamp(x - 0.5, 0.0, width - 1.0);
    const double fy = std::clamp(y - 0.5, 0.0, height - 1.0);
    const int x0 = static_cast<int>(std::floor(fx)), y0 = static_cast<int>(std::floor(fy));
    const int x1 = std::min(x0 + 1, width - 1), y1 = std::min(y0 + 1, height - 1);
    const double ax = fx - x0, ay = fy - y0;
    std::array<double, 4> out{};
    for (int c = 0; c < 4; ++c) {
        auto at = [&](int px, int py) { return double(rgba[(static_cast<size_t>(py) * width + px) * 4 + c]); };
        out[c] = (at(x0, y0) * (1 - ax) + at(x1, y0) * ax) * (1 - ay) + (at(x0, y1) * (1 - ax) + at(x1, y1) * ax) * ay;
    }
    return out;
}

Homography::Homography(const std::array<Point, 4>& q) {
    // Square to quad (Heckbert): affine when the quad is a parallelogram.
    const double sx = q[0].x - q[1].x + q[2].x - q[3].x;
    const double sy = q[0].y - q[1].y + q[2].y - q[3].y;
    const double dx1 = q[1].x - q[2].x, dx2 = q[3].x - q[2].x;
    const double dy1 = q[1].y - q[2].y, dy2 = q[3].y - q[2].y;
    const double den = dx1 * dy2 - dx2 * dy1;
    // For a parallelogram sx and sy are 0, so g and h are 0 too. Corners 1, 2 and 3 on one line
    // make den 0, and g and h then stay 0 instead of dividing by it.
    const double g = den != 0.0 ? (sx * dy2 - dx2 * sy) / den : 0.0;
    const double h = den != 0.0 ? (dx1 * sy - sx * dy1) / den : 0.0;
    // Row-major, with the last entry fixed at 1. Corner (1, 0) gives x = (q[1].x + g * q[1].x) /
    // (g + 1) = q[1].x, which is why the g and h terms are added in.
    mForward = {q[1].x - q[0].x + g * q[1].x,
                q[3].x - q[0].x + h * q[3].x,
                q[0].x,
                q[1].y - q[0].y + g * q[1].y,
                q[3].y - q[0].y + h * q[3].y,
                q[0].y,
                g,
                h,
                1.0};
    mBackward = inverse3(mForward);
}

Point Homography::apply(Point uv) const { return project(mForward, uv); }

Point Homography::inverse(Point p) const { return project(mBackward, p); }

double insideDistance(const std::array<Point, 4>& quad, Point p) {
    // Orientation from the signed area, so either winding works.
    double area = 0;
    for (int i = 0; i < 4; ++i) area += quad[i].x * quad[(i + 1) % 4].y - quad[(i + 1) % 4].x * quad[i].y;
    const double sign = area >= 0 ? 1.0 : -1.0;
    double nearest = 1e300;
    for (int i = 0; i < 4; ++i) {
        const Point a = quad[i], b = quad[(i + 1) % 4];
        const double len = std::hypot(b.x - a.x, b.y - a.y);
        // Cross product over edge length is the distance to the edge's line, so neighbouring
        // corners must differ. For the square (0, 0) to (10, 10) and point (3, 5) the four values
        // are 5, 7, 5 and 3, so 3 is returned. Past a corner the lines still count: (-3, -4) gives
        // -4, not the corner distance of 5.
        const double cross = (b.x - a.x) * (p.y - a.y) - (b.y - a.y) * (p.x - a.x);
        nearest = std::min(nearest, sign * cross / len);
    }
    return nearest;
}

double meanAbsDifference(const Picture& a, const Picture& b, int width, int height,
                         const std::function<bool(int, int)>& keep, int* count) {
    double total = 0;
    int n = 0;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            if (!keep(x, y)) continue;
            const size_t at = (static_cast<size_t>(y) * width + x) * 4;
            for (int c = 0; c < 4; ++c) total += std::abs(int(a[at + c]) - int(b[at + c]));
            ++n;
        }
    }
    if (count != nullptr) *count = n;
    // An empty selection returns 0, the same as equal pictures, so a caller has to look at count
    // to tell them apart. One kept pixel differing by 8 in red alone gives 2.
    return n > 0 ? total / (4.0 * n) : 0.0;
}

// ---- fixture ----

void EffectHarness::TearDown() {
    // The layer was built on mManager, so it goes before the base class tears down. Deleting the
    // textures needs a current GL context, so that comes earlier as well.
    if (mLayer) mLayer->unprepare();
    mLayer.reset();
    for (GLuint t : mTextures) glDeleteTextures(1, &t);
    mTextures.clear();
    RenderManagerTest::TearDown();
}

void EffectHarness::makeLayer(int w, int h, int ratio, int compWidth, int compHeight) {
    // The old layer was built on the old manager, so it goes before makeManager() replaces that
    // manager.
    mLayer.reset();
    makeManager(compWidth > 0 ? compWidth : w, compHeight > 0 ? compHeight : h, ratio);
    mLayer = std::make_unique<RenderLayer>(mManager.get(), 0, false);
    mLayer->setWidth(w);
    mLayer->setHeight(h);
    mLayer->layerSizeExtendData().reset(Vec2i(w, h));
}

void EffectHarness::setCanvas(Vec2i size, Vec2 offset) {
    // sourceSize stays as it was, so source and canvas can differ. sizeBeforeEffect equals
    // extendedSize, because the growth counts as finished before the next effect.
    LayerSizeExtendData& data = canvas();
    data.extendedSize = size;
    data.sizeBeforeEffect = size;
    data.offset = offset;
    data.contentOffset.setZero();
}

GLTexture EffectHarness::texture(const Picture& rgba, int w, int h, bool flipped) {
    // Unflipped pictures are stored bottom row first; flipped ones keep their rows, and the flag
    // tells readBack() so.
    const Picture stored = flipped ? rgba : reverseRows(rgba, w, h);
    const GLuint id = engineTexture(w, h, stored);
    mTextures.push_back(id);
    return GLTexture(id, flipped);
}

Picture EffectHarness::readBack(GLTexture texture, int w, int h) {
    const Picture rows = readTextureRGBA(texture.id, w, h);
    return texture.flip ? rows : reverseRows(rows, w, h);
}

Picture EffectHarness::drawEffect(RenderEffect& effect, GLTexture input, int64_t frame, Vec2i* size) {
    if (effect.parent() != mLayer.get()) effect.setParent(mLayer.get());
    canvas().contentOffset.setZero();
    effect.draw(input, TimeUnit(frame, 25.0));
    // Read after the draw, because the effect may grow the canvas while drawing.
    const Vec2i out = mManager->getRenderSettings()->convertByResolutionRatio(canvas().extendedSize);
    if (size != nullptr) *size = out;
    return readBack(effect.getOutputTexture(), out.x, out.y);
}

void EffectHarness::loadEffects(const std::string& layerJson, Config* config) {
    const rapidjson::Document doc = json(layerJson);
    mLayer->loadFromJson(doc, config != nullptr ? config : mConfig.get());
    const Vec2i source = canvas().sourceSize;
    mLayer->setWidth(source.x);
    mLayer->setHeight(source.y);
}

Picture EffectHarness::drawComposition(const std::string& layerJson, const Picture& picture, int w, int h,
                                       int64_t frame) {
    addPictureSource("effect-harness-source", picture, w, h);
    std::string layerText = layerJson;
    const size_t brace = layerText.find('{');
    if (brace == std::string::npos) return {};
    // The new members go right after the brace and end in a comma, so layerJson needs a member of
    // its own: {"effects": []} works, while {} would leave a trailing comma.
    layerText.insert(brace + 1,
                     R"("type": 1, "uuid": "harness", "source": "effect-harness-source", "range": [0, 1000], )");
    return drawLayers("[" + layerText + "]", frame);
}

void EffectHarness::addPictureSource(const std::string& key, const Picture& picture, int w, int h) {
    // The manager keeps the first source of a key and would leave a second one unowned and unused:
    // the one it has goes first, with the layers that draw it.
    if (mManager->source(key) != nullptr) {
        for (RenderLayer* previous : mManager->layers()) {
            if (mManager->removeLayer(previous)) delete previous;
        }
        mManager->removeSource(key, true);
    }
    new AVSource(key, mManager.get(), texture(picture, w, h), ColorFormatRGBA, w, h);
}

Picture EffectHarness::drawLayers(const std::string& layersJson, int64_t frame) {
    // Layers from an earlier call go first, so that only layersJson is drawn. A layer is deleted
    // only when removeLayer() returns true.
    for (RenderLayer* previous : mManager->layers()) {
        if (mManager->removeLayer(previous)) delete previous;
    }
    const rapidjson::Document doc = json(R"({"layers": )" + layersJson + "}");
    mManager->loadFromJson(doc, mConfig.get());
    mManager->contentLoaded();
    mManager->setBackgroundColor(Color(0.0f, 0.0f, 0.0f, 0.0f));
    // An id of 0 means the manager has no transparent texture yet; in that case one draw without a
    // time comes before the frame's own.
    if (mManager->transparentTexture().id == 0) mManager->draw(GLTexture());
    mManager->draw(GLTexture(), TimeUnit(frame, 25.0));
    const GLTexture out = mManager->getOutputTexture();
    const Picture rows = readTextureRGBA(out.id, mManager->width(true), mManager->height(true));
    // flip is read in the opposite sense to readBack(): rows are reversed when it is set.
    return out.flip ? reverseRows(rows, mManager->width(true), mManager->height(true)) : rows;
}

Picture EffectHarness::drawChain(GLTexture input, int64_t frame, Vec2i* size) {
    mLayer->draw(input, TimeUnit(frame, 25.0));
    const Vec2i out = mManager->getRenderSettings()->convertByResolutionRatio(canvas().extendedSize);
    if (size != nullptr) *size = out;
    return readBack(mLayer->getOutputTexture(), out.x, out.y);
}

std::unique_ptr<RenderEffect> EffectHarness::madeWithValues(const std::string& name,
                                                            const std::map<std::string, std::string>& values) {
    std::unique_ptr<RenderEffect> effect(RenderEffectManager::createEffect(name, mLayer.get()));
    if (effect == nullptr) return nullptr;
    const auto it = values.find(name);
    // The entry is bare JSON members, so "data": 4 for an effect X gives {"name": "X", "data": 4};
    // without an entry only the name is loaded.
    const std::string members = it != values.end() ? ", " + it->second : "";
    effect->loadFromJson(json(R"({"name": ")" + name + "\"" + members + "}"), mConfig.get());
    return effect;
}

}  // namespace kytest
