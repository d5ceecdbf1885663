/*
 * Draws a grid of cells over a layer's picture, one quad per cell, with a fragment program
 * assembled from text pieces. drawSelf drives it: contentTexture supplies the picture for the
 * cells, buildGrid fills mRects when a value the grid depends on changes, and buildShader picks
 * the program through shaderKey and fragmentText. The vertex buffer, the recorded grid inputs and
 * the built key carry over from draw to draw, so an unchanged frame only sets uniforms and draws.
 * Movement, rotation, scale and fade happen in the fragment program by sampling backwards; the
 * quads themselves stay where buildGrid put them.
 */
#include "effects/stylize/SuperPattern.h"

#include <algorithm>
#include <cmath>
#include <sstream>

#include "comp/GeneralEffectParam1.h"
#include "comp/RenderAVLayer.h"
#include "comp/RenderEffectManager.h"
#include "comp/RenderLayer.h"
#include "comp/RenderRoot.h"
#include "effects/EffectParamAt.h"
#include "effects/EffectPassSize.h"
#include "effects/LayerPlacement.h"
#include "effects/stylize/LineTransition.h"
#include "foundation/CoreLog.h"
#include "foundation/math/Vec4.h"
#include "gl/CommonGl.h"
#include "gl/Driver.h"
#include "gl/GLShader.h"
#include "source/AVSource.h"

namespace Orrin::Core {

namespace {

const EffectRegistration<SuperPattern> kRegistration("WY_Super_Pattern");

constexpr const char* kName = "WY_Super_Pattern";
// Bounds each side on its own. 4096 x 4096 is still 16,777,216 cells, far over kMaxCells, so
// buildGrid checks the product as well.
constexpr int kMaxSide = 4096;
constexpr float kMaxPixels = 1.0e5f;
constexpr float kMaxNumber = 1.0e6f;
// Six floats for each of six vertices make the 36 of RectData::vertices. The attribute offsets and
// stride in drawSelf depend on the same layout, so these change together.
constexpr int kFloatsPerVertex = 6;
constexpr int kVerticesPerCell = 6;
// Shared by declareParams and chainReach, so that both speak of the same parameter.
constexpr int kShapeIndex = 3;
// The shape that shows a layer's picture in the cells.
constexpr int kContentShape = 11;

// Layer pixels (y down, from the layer's top-left at layerCorner of the canvas) to clip space; the
// cell's column, row and origin pass through.
const char* const kVertex = R"(attribute vec2 position;
attribute vec2 input_grid;
attribute vec2 input_origin;
uniform highp vec2 viewPort;
uniform highp vec2 layerCorner;
varying highp vec2 grid;
varying highp vec2 origin;
void main() {
  grid = input_grid;
  origin = input_origin;
  highp vec2 half_ = viewPort * 0.5;
  highp vec2 p = position + layerCorner;
  gl_Position = vec4((p.x - half_.x) / half_.x, (half_.y - p.y) / half_.y, 0.0, 1.0);
}
)";

// Declarations and helpers the later pieces rely on, so this text must come before them.
// affectRand divides by pixelScale, which keeps the choice of cells the same at any drawing scale.
// pixelStrength is 1 only for 0 <= x < 1 and 0 <= y < 1. mirrorInRect reflects odd columns or rows
// inside their own cell: with origin 100 and width 50, a sample at 110 is read from 100 + 50 - 10
// = 140.
const char* const kPrelude = R"(varying highp vec2 grid;
varying highp vec2 origin;
uniform sampler2D videoTexture;
uniform lowp float flip;
uniform highp vec2 viewPort;
uniform highp vec2 layerCorner;
uniform highp vec2 layerSize;
uniform highp float pixelScale;
uniform highp vec4 contentColor;
uniform highp vec2 textureSize;
uniform highp float edgeSize;
uniform highp vec2 shapeSize;
uniform highp vec2 gridSpace;
uniform highp vec2 mirror;
uniform highp float dissolveTransitionPercent;
uniform highp float dissolveFeather;
uniform highp float linearTransitionAngle;
uniform highp vec2 linearTransitionStartPoint;
uniform highp vec4 linearTransitionCorner;
uniform highp float affectRandomSeed;
uniform highp vec2 offsetTrans;
uniform highp float offsetRandom;
uniform highp float offsetDirection;
uniform highp float offsetRandomSeed;
uniform highp float opacity;
uniform highp float opacityRandom;
uniform highp float opacityRandomSeed;
uniform highp float scale;
uniform highp float scaleRandom;
uniform highp float scaleRandomSeed;
uniform highp float rotation;
uniform highp float rotationRandom;
uniform highp float rotationRandomSeed;
highp float nrand(highp vec2 v) {
  return fract(sin(dot(v, vec2(12.9898, 78.233))) * 43758.5453);
}
highp float affectRand(highp vec2 v) {
  return nrand(v / pixelScale + 0.07 * fract(0.12 * affectRandomSeed));
}
highp float srand(highp vec2 v, highp float s) {
  return nrand(v + 0.07 * fract(3.1415 * s));
}
highp float pixelStrength(highp vec2 v) {
  return step(0.0, v.x) * (1.0 - step(1.0, v.x)) * step(0.0, v.y) * (1.0 - step(1.0, v.y));
}
highp vec2 mirrorInRect(highp vec2 g, highp vec2 q, highp vec2 o, highp vec2 s) {
  return mix(q, o + s - (q - o), mirror * mod(g, 2.0));
}
)";

// Keeps the picture's proportions; fragmentText defines FIT as min (whole picture visible) or max
// (cell covered). For a 200 x 100 cell and a 100 x 100 picture the ratios are 2 and 1: min gives a
// 100 x 100 picture with a margin of 50 left and right, max gives 200 x 200 with a margin of -50
// above and below.
const char* const kFitInside = R"(highp vec2 getUV(highp vec2 sample) {
  highp vec2 ratio = shapeSize / textureSize;
  highp vec2 real = textureSize * FIT(ratio.x, ratio.y);
  highp vec2 margin = (shapeSize - real) * 0.5;
  return (mirrorInRect(grid, sample, origin, shapeSize) - (origin + margin)) / real;
}
)";
// Each axis is divided by the cell's own size, so the picture fills the cell and its proportions
// are not kept.
const char* const kFitStretch = R"(highp vec2 getUV(highp vec2 sample) {
  return (mirrorInRect(grid, sample, origin, shapeSize) - origin) / shapeSize;
}
)";
// One picture spans the whole layer and each cell shows its part of it. The accumulated gaps are
// taken out first, so gaps push the parts aside without swallowing any of the picture: with cells
// 50 wide and gaps of 10, column 2 starts at 120 but reads from 100.
const char* const kFitSpread = R"(highp vec2 getUV(highp vec2 sample) {
  return mirrorInRect(grid, sample - grid * gridSpace, origin - grid * gridSpace, shapeSize) / layerSize;
}
)";

// The alpha of each generated shape in the cell's unit square (P and st point from the centre).
const char* const kShapeAlpha[10] = {
    // circle
    "  return 1.0 - smoothstep(0.5 - e, 0.5, length(uv - vec2(0.5)));\n",
    // ring
    "  highp float v = max(length(P) - 0.5, -(length(P) - 0.3));\n"
    "  return 1.0 - smoothstep(-e, 0.0, v);\n",
    // heart
    "  st = vec2(1.0) - 2.0 * uv;\n"
    "  highp float ss = 1.0 + 0.47572011286185856 * sin(11.30958 + 0.5 * st.y) * 0.09071795328941251;\n"
    "  st *= vec2(0.5, 1.5) + ss * vec2(0.5, -0.5);\n"
    "  st *= 0.6;\n"
    "  st.y = -0.1 - 1.2 * st.y + abs(st.x) * (1.0 - abs(st.x));\n"
    "  return smoothstep(-e, 0.0, 0.5 - length(st));\n",
    // diagonal cross
    "  highp float x = 0.7071067811865476 * (P.x - P.y);\n"
    "  highp float y = 0.7071067811865476 * (P.x + P.y);\n"
    "  highp float r = max(min(max(abs(x - 0.3), abs(x + 0.3)), max(abs(y - 0.3), abs(y + 0.3))),\n"
    "                      max(abs(x), abs(y))) - 0.4;\n"
    "  return 1.0 - smoothstep(-e, 0.0, r);\n",
    // triangle
    "  highp float a = atan(st.x, st.y) + 1.0471975511965976;\n"
    "  highp float d = cos(floor(0.5 + a / 2.0943951023931953) * 2.0943951023931953 - a) * length(st);\n"
    "  return 1.0 - smoothstep(-e, 0.0, d - 0.25);\n",
    // square
    "  highp vec2 d = max(-uv, uv - vec2(1.0));\n"
    "  highp float l = length(max(vec2(0.0), d)) + min(0.0, max(d.x, d.y));\n"
    "  return 1.0 - smoothstep(-e, 0.0, l);\n",
    // hexagon
    "  highp float a = atan(st.x, st.y) + 0.5235987755982988;\n"
    "  highp float d = cos(floor(0.5 + a / 1.0471975511965976) * 1.0471975511965976 - a) * length(st);\n"
    "  return 1.0 - smoothstep(-e, 0.0, d - 0.4);\n",
    // octagon
    "  highp float a = atan(st.x, st.y) + 0.39269908169872414;\n"
    "  highp float d = cos(floor(0.5 + a / 0.7853981633974483) * 0.7853981633974483 - a) * length(st);\n"
    "  return 1.0 - smoothstep(-e, 0.0, d - 0.4);\n",
    // upright cross
    "  highp float x = -P.y;\n"
    "  highp float y = P.x;\n"
    "  highp float r = max(min(max(abs(x), abs(x - 0.4)), max(abs(y - 0.2), abs(y + 0.2))),\n"
    "                      max(abs(x), abs(y))) - 0.3;\n"
    "  return 1.0 - smoothstep(-e, 0.0, r);\n",
    // notched diamond
    "  highp float x = (P.x - P.y) / 1.4142135623730951;\n"
    "  highp float y = (P.x + P.y) / 1.4142135623730951;\n"
    "  highp float l = max(max(abs(x), abs(y)) - 0.3, -(max(abs(x - 0.3), abs(y - 0.3)) - 0.3));\n"
    "  return 1.0 - smoothstep(-e, 0.0, l);\n",
};

// A front of feather 0 has no soft edge: the smoothstep of two equal edges is the step itself.
const char* const kLinearAffect = R"(highp float affectValue(highp vec2 c) {
  highp float A = linearTransitionAngle;
  highp vec2 on = vec2(-sin(A), cos(A));
  highp float maxDist = pointToLineLength(linearTransitionCorner.xy, vec2(0.0), on) +
                        pointToLineLength(linearTransitionCorner.zw, vec2(0.0), on);
  highp float span = max(maxDist + dissolveFeather, 1.0e-6);
  highp float f = dissolveFeather / span;
  highp float a = pointToLineLength(c, linearTransitionStartPoint, linearTransitionStartPoint + on) / span;
  highp float P = dissolveTransitionPercent;
  return 1.0 - (f > 0.0 ? smoothstep(P - f, P, a) : step(P, a));
}
)";
// A hard choice, with no feather. It is hashed from the cell's centre, so every pixel of a cell
// gets the same answer; a value of 0.3 picks roughly three cells in ten, and 0 picks none.
const char* const kRandomAffect = R"(highp float affectValue(highp vec2 c) {
  return affectRand(c) < dissolveTransitionPercent ? 1.0 : 0.0;
}
)";

// Two masks apply: uv must lie inside the content and cellUv inside the cell's box. Both use the
// sample after the inverse move, so the box travels, turns and shrinks with its content. Without
// the first mask, a picture with margins would smear its border pixels across them.
const char* const kClipped = R"(highp vec4 getColor(highp vec2 sample, highp float edge, highp float fade) {
  highp vec2 uv = getUV(sample);
  highp vec4 colour = readContentColor(uv, edge);
  highp vec2 cellUv = (mirrorInRect(grid, sample, origin, shapeSize) - origin) / shapeSize;
  colour.a *= pixelStrength(uv) * pixelStrength(cellUv) * (1.0 - fade);
  return colour;
}
)";
// Used for fit 4 with clipping off: fract wraps the coordinate, so a moved or shrunken cell shows
// the picture tiled on instead of an empty border.
const char* const kRepeated = R"(highp vec4 getColor(highp vec2 sample, highp float edge, highp float fade) {
  highp vec2 uv = fract(getUV(sample));
  highp vec4 colour = readContentColor(uv, edge);
  colour.a *= pixelStrength(uv) * (1.0 - fade);
  return colour;
}
)";

// A scale that reaches 0 shrinks the content to nothing; it is kept off 0 so the division stays
// finite and the sample falls outside the content.
const char* const kMain = R"(void main() {
  highp vec2 q = vec2(gl_FragCoord.x, viewPort.y - gl_FragCoord.y) - layerCorner;
  highp vec2 c = origin + shapeSize * 0.5;
  highp float k = affectValue(c);
  highp vec2 t = k * offsetTrans;
  t -= t * offsetRandom * srand(grid, offsetRandomSeed);
  t.x *= srand(grid * 0.298, offsetRandomSeed) >= 0.5 ? offsetDirection : 1.0;
  t.y *= srand(grid * 0.531, offsetRandomSeed) >= 0.5 ? offsetDirection : 1.0;
  highp float r = k * rotation;
  r -= r * rotationRandom * srand(3.0 * grid, rotationRandomSeed);
  highp float s = 1.0 + k * scale - k * scale * scaleRandom * srand(3.0 * grid, scaleRandomSeed);
  if (abs(s) < 1.0e-4) s = 1.0e-4;
  highp mat2 turn = mat2(cos(r), -sin(r), sin(r), cos(r));
  highp vec2 sample = turn * (q - (c + t)) / s + c;
  highp float edge = edgeSize * abs(1.0 / s);
  highp float fade = k * opacity - k * opacity * opacityRandom * srand(2.0 * grid, opacityRandomSeed);
  gl_FragColor = getColor(sample, edge, fade);
}
)";

}  // namespace

SuperPattern::SuperPattern(RenderLayer* layer) : GeneralEffectBase(layer) { declareParams(); }

// The parameters are bound to the addresses of this object's fields, so they are declared afresh
// here. The fields start from their initialisers, and the buffer id is not taken over, which keeps
// two effects from deleting the same buffer.
SuperPattern::SuperPattern(const SuperPattern& other) : GeneralEffectBase(other) { declareParams(); }

SuperPattern::~SuperPattern() {
    // The id is 0 after unprepare, so a buffer freed there is not deleted a second time.
    if (mVertexBuffer != 0) Driver::GL()->glDeleteBuffers(1, &mVertexBuffer);
}

// Binds each parameter index to the field that receives its value. Lengths declared with
// byResolution have a second field in output pixels, and it is that one the grid and the shader
// use.
void SuperPattern::declareParams() {
    // The lower bound of 0 lets an empty grid through; buildGrid then produces no cells.
    declareInt(1, &mColumns).clamp(0.0f, static_cast<float>(kMaxSide));
    declareInt(2, &mRows).clamp(0.0f, static_cast<float>(kMaxSide));
    // Not clamped, like the fit mode below: shaderKey has to see an unknown value to report it and
    // fall back to 1.
    declareInt(kShapeIndex, &mContentShape);
    declareColor(4, &mContentColor).clamp(0.0f, 1.0f);
    declareString(5, &mContentLayerId);
    declareInt(6, &mFitMode);
    declareInt(7, &mClip);
    // The range 1 to 4 is what lets drawSelf split the mode into two flags by (mode - 1) % 2 and
    // mode < 3.
    declareInt(8, &mMirrorMode).clamp(1.0f, 4.0f);
    declareInt(10, &mAffectType);
    declareFloat(11, &mTransitionAngle).clamp(-kMaxNumber, kMaxNumber);
    declareFloat(12, &mTransitionPercent).clamp(-kMaxNumber, kMaxNumber);
    // Has no converted field; drawSelf multiplies it by the placement's scale instead.
    declareFloat(13, &mFeather).clamp(0.0f, kMaxPixels);
    declareInt(14, &mAffectRandomSeed).clamp(-kMaxNumber, kMaxNumber);
    declareFloat(16, &mOffsetX).clamp(-kMaxPixels, kMaxPixels).byResolution(&mOffsetXPx);
    declareFloat(17, &mOffsetY).clamp(-kMaxPixels, kMaxPixels).byResolution(&mOffsetYPx);
    declareFloat(18, &mOffsetRandom).clamp(-kMaxNumber, kMaxNumber);
    declareInt(19, &mOffsetReverse);
    declareInt(20, &mOffsetRandomSeed).clamp(-kMaxNumber, kMaxNumber);
    declareFloat(23, &mRotation).clamp(-kMaxNumber, kMaxNumber);
    declareFloat(24, &mRotationRandom).clamp(-kMaxNumber, kMaxNumber);
    declareInt(25, &mRotationRandomSeed).clamp(-kMaxNumber, kMaxNumber);
    declareFloat(28, &mScale).clamp(-kMaxNumber, kMaxNumber);
    declareFloat(29, &mScaleRandom).clamp(-kMaxNumber, kMaxNumber);
    declareInt(30, &mScaleRandomSeed).clamp(-kMaxNumber, kMaxNumber);
    declareFloat(33, &mOpacity).clamp(-kMaxNumber, kMaxNumber);
    declareFloat(34, &mOpacityRandom).clamp(-kMaxNumber, kMaxNumber);
    declareInt(35, &mOpacityRandomSeed).clamp(-kMaxNumber, kMaxNumber);
    declareInt(39, &mStaggerAxis);
    declareFloat(40, &mStagger).clamp(-kMaxPixels, kMaxPixels).byResolution(&mStaggerPx);
    declareInt(43, &mReverseColumns);
    declareInt(44, &mReverseRows);
    declareFloat(45, &mGapX).clamp(-kMaxPixels, kMaxPixels).byResolution(&mGapXPx);
    declareFloat(46, &mGapY).clamp(-kMaxPixels, kMaxPixels).byResolution(&mGapYPx);
}

std::string SuperPattern::matchName() const {
    std::string name = GeneralEffectBase::matchName();
    return name.empty() ? kName : name;
}

void SuperPattern::unprepare() {
    // The program and the buffer are recreated on demand by the next drawSelf. The zero buffer id
    // alone is enough to make it rebuild and upload the grid again.
    mShader.reset();
    if (mVertexBuffer != 0) Driver::GL()->glDeleteBuffers(1, &mVertexBuffer);
    mVertexBuffer = 0;
    mGridInputs = {};
    GeneralEffectBase::unprepare();
}

void SuperPattern::generateSourceTime(const TimeUnit& time, std::map<std::string, std::vector<double>>& times) {
    // The id is read for the requested time, which need not be the time the fields were last
    // loaded for. The loaded id is the starting value, so it stands if the load writes nothing.
    std::string id = mContentLayerId;
    GeneralEffectParam1::LoadParamValueForFrame(paramForIndex(5), time.frame(false), id);
    RenderLayer* layer = getLayerFromParam(id, time);
    // The effect's own layer is left out here, so only a different layer adds times through this
    // effect.
    if (layer == nullptr || layer == parent()) return;
    auto* av = dynamic_cast<RenderAVLayer*>(layer);
    AVSource* source = av != nullptr ? av->avSource() : nullptr;
    // The time is converted to the content layer's own source time before its source is asked.
    if (source != nullptr) source->generateSourceTime(av, layer->parentTimeToSourceTime(time), times);
}

// Fills mRects with positions relative to the picture's top-left; the vertex shader adds
// layerCorner later. On failure mRects is left empty, which is how drawSelf knows on later frames
// that there is nothing to draw.
bool SuperPattern::buildGrid(const Vec2& size) {
    const int64_t cells = static_cast<int64_t>(mColumns) * static_cast<int64_t>(mRows);
    if (cells > kMaxCells) {
        // The refused cell count is remembered, so an oversized grid drawn frame after frame is
        // logged once. A grid within the limit resets it, and a later refusal is logged again.
        if (mRefusedCells != cells) {
            WYLogWarn("%s: a grid of %d x %d cells is more than %lld; nothing is drawn", kName, mColumns, mRows,
                      static_cast<long long>(kMaxCells));
        }
        mRefusedCells = cells;
        mRects.clear();
        return false;
    }
    mRefusedCells = 0;
    // Written as a negated comparison so that a NaN size is rejected along with zero and negative
    // ones. This must come before the divisions by columns and rows.
    if (cells <= 0 || !(size.x > 0.0f) || !(size.y > 0.0f)) {
        mRects.clear();
        return false;
    }
    const float W = size.x;
    const float H = size.y;
    const float w = W / static_cast<float>(mColumns);
    const float h = H / static_cast<float>(mRows);
    // Axis 1 shifts odd rows sideways; any other value shifts odd columns vertically.
    const Vec2 stagger = mStaggerAxis == 1 ? Vec2(mStaggerPx, 0.0f) : Vec2(0.0f, mStaggerPx);
    // The period used for wrapping: the picture plus one gap per column or row. A width of 1000
    // with 4 columns and a gap of 10 gives 1040.
    const Vec2 extent(W + mGapXPx * static_cast<float>(mColumns), H + mGapYPx * static_cast<float>(mRows));
    mRects.clear();
    mRects.reserve(static_cast<size_t>(cells));
    for (int r = 0; r < mRows; ++r) {
        // Reversal changes only the order in which cells are drawn, not where they lie or which
        // column and row they carry. Since drawSelf draws without blending, the order decides
        // which cell shows where two overlap.
        const int y = mReverseRows == 1 ? mRows - 1 - r : r;
        for (int c = 0; c < mColumns; ++c) {
            const int x = mReverseColumns == 1 ? mColumns - 1 - c : c;
            // The true column and row, also when the order is reversed, so that mirroring and the
            // random shares stay with the cell.
            const auto fx = static_cast<float>(x);
            const auto fy = static_cast<float>(y);
            // The fmod by 2 yields 1 on odd rows or columns and 0 on even ones. With cells 250
            // wide, a gap of 10 and a sideways stagger of 125, column 2 starts at 520 on even rows
            // and at 645 on odd ones.
            Vec2 p(fx * w + mGapXPx * fx + stagger.x * std::fmod(fy, 2.0f),
                   fy * h + mGapYPx * fy + stagger.y * std::fmod(fx, 2.0f));
            // A cell pushed wholly off the canvas comes back from the other side.
            if (p.x >= extent.x || p.y >= extent.y || p.x + w <= 0.0f || p.y + h <= 0.0f) {
                // The guard matters for negative gaps, which can bring the extent to 0 or below,
                // where fmod would give NaN or a meaningless period. With an extent of 1040, a
                // cell at 1080 returns at 40.
                if (extent.x > 0.0f) {
                    p.x = std::fmod(p.x, extent.x);
                    // fmod keeps the sign of its first argument, so a cell at -300 stays at -300
                    // and needs the extent added, giving 740.
                    if (p.x < 0.0f) p.x += extent.x;
                }
                if (extent.y > 0.0f) {
                    p.y = std::fmod(p.y, extent.y);
                    if (p.y < 0.0f) p.y += extent.y;
                }
            }
            // Two triangles, top-left, bottom-left, bottom-right and bottom-right, top-right,
            // top-left, with y pointing down.
            const Vec2 corners[kVerticesPerCell] = {
                p, p + Vec2(0.0f, h), p + Vec2(w, h), p + Vec2(w, h), p + Vec2(w, 0.0f), p};
            RectData rect{};
            for (int v = 0; v < kVerticesPerCell; ++v) {
                float* out = rect.vertices + v * kFloatsPerVertex;
                out[0] = corners[v].x;
                out[1] = corners[v].y;
                out[2] = fx;
                out[3] = fy;
                // The origin after wrapping, the same on all six vertices, so interpolation leaves
                // it constant over the cell and the fragment program can work relative to it.
                out[4] = p.x;
                out[5] = p.y;
            }
            mRects.push_back(rect);
        }
    }
    return true;
}

// Turns the loaded values into a key that fragmentText can take without further checks: the fit is
// within 1 to 4 and the shape within 1 to 11.
SuperPattern::ShaderKey SuperPattern::shaderKey() {
    ShaderKey key;
    key.fitMode = mFitMode >= 1 && mFitMode <= 4 ? mFitMode : 1;
    key.contentShape = mContentShape >= 1 && mContentShape <= 11 ? mContentShape : 1;
    key.linear = mAffectType == 1;
    // The clip setting counts only for fit 4; the other fits always clip to the cell.
    key.clipToCell = mFitMode == 4 ? mClip != 0 : true;
    if (key.fitMode != mFitMode || key.contentShape != mContentShape) {
        // buildShader calls this before it updates mBuiltKey, so the warning appears when the
        // fallback needs a new program and not again on each frame that reuses it.
        if (mShader == nullptr || !(key == mBuiltKey)) {
            WYLogWarn("%s: fit %d or shape %d is unknown; 1 is drawn instead", kName, mFitMode, mContentShape);
        }
    }
    return key;
}

// Concatenates the pieces in dependency order, because GLSL needs a function declared before it is
// called: helpers, getUV, the shape's alpha, readContentColor, affectValue, getColor and main. The
// shape must be 1 to 11, as it indexes kShapeAlpha.
std::string SuperPattern::fragmentText(const ShaderKey& key) {
    std::ostringstream out;
    out << LineTransition::kGlsl << kPrelude;
    if (key.fitMode == 1 || key.fitMode == 2) {
        out << "#define FIT " << (key.fitMode == 1 ? "min" : "max") << "\n" << kFitInside;
    } else {
        out << (key.fitMode == 3 ? kFitStretch : kFitSpread);
    }
    out << "highp vec4 readContentColor(highp vec2 uv, highp float e) {\n";
    if (key.contentShape == 11) {
        // With flip at 1 the expression gives 1 - v, with flip at -1 it gives v: a v of 0.25 reads
        // at 0.75 or at 0.25. One program thus serves textures of either orientation.
        out << "  return texture2D(videoTexture, vec2(uv.x, (1.0 - uv.y) * sign(flip) + step(flip, 0.0)));\n}\n";
    } else {
        out << "  return vec4(contentColor.rgb, contentAlpha(uv, e));\n}\n";
    }
    std::string text = out.str();
    if (key.contentShape != 11) {
        // The shape's alpha goes before the function that reads it.
        const std::string alpha = std::string("highp float contentAlpha(highp vec2 uv, highp float e) {\n") +
                                  "  highp vec2 P = vec2(0.5) - uv;\n  highp vec2 st = vec2(0.5) - uv;\n" +
                                  kShapeAlpha[key.contentShape - 1] + "}\n";
        // The search text has to match the start of the function written above; if that signature
        // changes, this one must follow.
        text.insert(text.find("highp vec4 readContentColor"), alpha);
    }
    return text + (key.linear ? kLinearAffect : kRandomAffect) + (key.clipToCell ? kClipped : kRepeated) + kMain;
}

// The returned pointer stays owned by mShader and is valid until the key changes or unprepare
// runs.
GLShader* SuperPattern::buildShader() {
    const ShaderKey key = shaderKey();
    if (mShader != nullptr && key == mBuiltKey) return mShader.get();
    mShader = std::make_unique<GLShader>(kVertex, fragmentText(key));
    // These locations are the numbers drawSelf passes to setAttribute2fv, and they are bound
    // before the program is first used, since GL applies them at link time.
    mShader->addAttributeBinding("position", 0);
    mShader->addAttributeBinding("input_grid", 1);
    mShader->addAttributeBinding("input_origin", 2);
    // Also read by drawSelf for the edge width, so that the uniform agrees with the program
    // actually in use.
    mBuiltKey = key;
    return mShader.get();
}

// Chooses what shape 11 shows and reports its size through width and height. The cases without a
// usable layer give the transparent texture, so those cells are drawn empty.
GLTexture SuperPattern::contentTexture(GLTexture input, const TimeUnit& time, float& width, float& height) {
    width = 100.0f;
    height = 100.0f;
    GLTexture content = manager() != nullptr ? manager()->transparentTexture() : GLTexture();
    if (mContentLayerId.empty() || mContentShape != 11 || isIndependent()) return content;
    RenderLayer* layer = getLayerFromParam(mContentLayerId, time);
    if (layer == nullptr) return content;
    auto* av = dynamic_cast<RenderAVLayer*>(layer);
    // The size is set before the early return for an adjustment layer, so that case also gets its
    // source's size when it has one.
    if (av != nullptr && av->avSource() != nullptr) {
        width = static_cast<float>(av->avSource()->width(true));
        height = static_cast<float>(av->avSource()->height(true));
    }
    if (layer == parent() && layer->isAdjustmentLayer()) return input;
    // The effect's own layer is already prepared for the time; another may be hidden and so not
    // drawn by its composition.
    if (layer != parent()) layer->prepareForFrame(time);
    return av != nullptr ? av->getPureSourceTexture() : content;
}

int SuperPattern::chainReach(const TimeUnit& time) const {
    // The cells read no input but an adjustment layer's own picture shown in them, which they
    // move anywhere; anything else they show is another layer's source or a shape of their own.
    const int shape = EffectParamAt::intAt(*this, kShapeIndex, time.frame(false), mContentShape);
    RenderLayer* layer = parent();
    // The content layer's id is not consulted: shape 11 on an adjustment layer answers -1
    // whichever layer it names.
    if (shape == kContentShape && (isIndependent() || layer == nullptr || layer->isAdjustmentLayer())) return -1;
    return 0;
}

void SuperPattern::drawSelf(GLTexture texture, const TimeUnit& time) {
    if (texture.id == 0) return;
    const Vec2i canvas = EffectPassSize::of(this);
    // The grid is laid over the layer's own picture, wherever it lies in the canvas.
    const LayerPlacement placement = LayerPlacement::of(*this, canvas);
    const Vec2 size = placement.size;
    // The placement's origin is measured from the bottom, the grid from the top. For a canvas 1000
    // high and a picture 600 high at 100 from the bottom, the top edge is at 1000 - 100 - 600 =
    // 300.
    const Vec2 layerCorner(placement.origin.x, static_cast<float>(canvas.y) - placement.origin.y - size.y);
    float contentWidth = 0.0f;
    float contentHeight = 0.0f;
    // Done before this draw binds anything, because it can prepare another layer on the same
    // thread.
    const GLTexture content = contentTexture(texture, time, contentWidth, contentHeight);
    OpenGLSuite* gl = Driver::GL();
    // Everything buildGrid reads. A new value used there has to be added here too, or a change to
    // it would leave the old cells on screen.
    const std::array<float, 10> inputs = {size.x,
                                          size.y,
                                          static_cast<float>(mColumns),
                                          static_cast<float>(mRows),
                                          static_cast<float>(mStaggerAxis),
                                          mStaggerPx,
                                          mGapXPx,
                                          mGapYPx,
                                          static_cast<float>(mReverseColumns),
                                          static_cast<float>(mReverseRows)};
    if (inputs != mGridInputs || mVertexBuffer == 0) {
        // Recorded even if the build then fails; with a buffer already present, later frames skip
        // the build and stop at the empty mRects below.
        mGridInputs = inputs;
        if (!buildGrid(size)) return;
        if (mVertexBuffer == 0) gl->glGenBuffers(1, &mVertexBuffer);
        gl->glBindBuffer(GL_ARRAY_BUFFER, mVertexBuffer);
        gl->glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(mRects.size() * sizeof(RectData)), mRects.data(),
                         GL_DYNAMIC_DRAW);
    }
    if (mRects.empty()) return;
    GLShader* shader = buildShader();
    const float W = size.x;
    const float H = size.y;
    // Kept at one pixel or more because the shader divides by the cell size. A width of 1000 with
    // 4096 columns would otherwise give about 0.24.
    const float cellW = std::max(1.0f, W / static_cast<float>(mColumns));
    const float cellH = std::max(1.0f, H / static_cast<float>(mRows));
    // Each quad replaces what is under it, alpha included, so the transparent parts of a later
    // cell also erase an earlier one it overlaps.
    gl->glDisable(GL_BLEND);
    shader->useProgram();
    // Bound again because the upload above may have been skipped, and the attribute calls take
    // their source from the buffer bound at that moment.
    gl->glBindBuffer(GL_ARRAY_BUFFER, mVertexBuffer);
    // 24 bytes per vertex. With a buffer bound, the attribute pointers are byte offsets: position
    // at 0, column and row at 8, origin at 16.
    constexpr int stride = kFloatsPerVertex * sizeof(float);
    shader->setAttribute2fv(0, nullptr, stride);
    shader->setAttribute2fv(1, reinterpret_cast<const float*>(2 * sizeof(float)), stride);
    shader->setAttribute2fv(2, reinterpret_cast<const float*>(4 * sizeof(float)), stride);
    shader->setUniformTexture("videoTexture", GL_TEXTURE_2D, static_cast<int>(content.id), 0);
    shader->setUniform1f("flip", content.flip ? -1.0f : 1.0f);
    shader->setUniform2f("viewPort", static_cast<float>(canvas.x), static_cast<float>(canvas.y));
    shader->setUniform2f("layerCorner", layerCorner);
    shader->setUniform2f("layerSize", W, H);
    shader->setUniform1f("pixelScale", placement.scale);
    shader->setUniform4f("contentColor", mContentColor);
    shader->setUniform2f("textureSize", std::max(contentWidth, 1.0f), std::max(contentHeight, 1.0f));
    // One output pixel measured in the coordinates of the content: for fit 4 those span the whole
    // picture, otherwise a single cell. A 50 x 80 cell gives 1 / 50 = 0.02.
    shader->setUniform1f(
        "edgeSize", mBuiltKey.fitMode == 4 ? 1.0f / std::max(1.0f, std::min(W, H)) : 1.0f / std::min(cellW, cellH));
    shader->setUniform2f("shapeSize", cellW, cellH);
    shader->setUniform2f("gridSpace", mGapXPx, mGapYPx);
    // Modes 1 to 4 become (0,0), (1,0), (0,1) and (1,1): none, odd columns, odd rows, both.
    shader->setUniform2f("mirror", static_cast<float>((mMirrorMode - 1) % 2), mMirrorMode < 3 ? 0.0f : 1.0f);
    shader->setUniform1f("dissolveTransitionPercent", mTransitionPercent / 100.0f);
    shader->setUniform1f("dissolveFeather", mFeather * placement.scale);
    shader->setUniform1f("linearTransitionAngle", mTransitionAngle * 0.017453292f);
    Vec2 start;
    Vec4 corner;
    if (LineTransition::corner(mTransitionAngle, W, H, start, corner)) {
        shader->setUniform2f("linearTransitionStartPoint", start);
        shader->setUniform4f("linearTransitionCorner", corner);
    }
    shader->setUniform1f("affectRandomSeed", static_cast<float>(mAffectRandomSeed));
    shader->setUniform2f("offsetTrans", mOffsetXPx, mOffsetYPx);
    shader->setUniform1f("offsetRandom", mOffsetRandom / 100.0f);
    // With -1 the shader reverses x and y separately for the cells whose hash is 0.5 or more,
    // about half of them on each axis.
    shader->setUniform1f("offsetDirection", mOffsetReverse != 0 ? -1.0f : 1.0f);
    shader->setUniform1f("offsetRandomSeed", static_cast<float>(mOffsetRandomSeed));
    // This is the amount taken away, not what remains. At 80, a fully affected cell keeps 0.2 of
    // its alpha; with a random share of 50 and a hash of 0.5 the loss is 0.8 - 0.2 = 0.6, leaving
    // 0.4.
    shader->setUniform1f("opacity", mOpacity / 100.0f);
    shader->setUniform1f("opacityRandom", mOpacityRandom / 100.0f);
    shader->setUniform1f("opacityRandomSeed", static_cast<float>(mOpacityRandomSeed));
    // A change relative to full size: 50 draws a fully affected cell at 1.5 times, and -100 brings
    // it to 0, which the shader replaces by a tiny scale.
    shader->setUniform1f("scale", mScale / 100.0f);
    shader->setUniform1f("scaleRandom", mScaleRandom / 100.0f);
    shader->setUniform1f("scaleRandomSeed", static_cast<float>(mScaleRandomSeed));
    shader->setUniform1f("rotation", mRotation * 0.017453292f);
    shader->setUniform1f("rotationRandom", mRotationRandom / 100.0f);
    shader->setUniform1f("rotationRandomSeed", static_cast<float>(mRotationRandomSeed));
    gl->glDrawArrays(GL_TRIANGLES, 0, static_cast<GLsizei>(mRects.size() * kVerticesPerCell));
    // Leaves the attributes, buffer and texture unit 0 unbound, so that a later draw does not read
    // this grid by accident.
    for (int location = 0; location < 3; ++location) gl->glDisableVertexAttribArray(location);
    shader->unuseProgram();
    gl->glBindBuffer(GL_ARRAY_BUFFER, 0);
    gl->glActiveTexture(GL_TEXTURE0);
    gl->glBindTexture(GL_TEXTURE_2D, 0);
}

}  // namespace Orrin::Core
