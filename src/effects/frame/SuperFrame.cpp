/*
 * Draws the picture of one layer together with a stretchable or tiled border taken from another,
 * both looked up by id in the parent layer's comp. The settings come either as one fixed list or
 * as per-frame lists, which prepareForFrame copies into mInfo before the draw. drawSelf fetches
 * the two pictures, turns them into triangle strips in the layer's own units with y down, and
 * drawStrip scales and draws each strip. Where a covering content picture loses its edges, the
 * source is first asked for just the part shown. The geometry functions work from their arguments
 * alone, so they need no GL state.
 */
#include "effects/frame/SuperFrame.h"

#include <rapidjson/document.h>

#include <algorithm>
#include <cmath>

#include "comp/LayerSizeExtendData.h"
#include "comp/RenderAVLayer.h"
#include "comp/RenderComp.h"
#include "comp/RenderEffectManager.h"
#include "comp/RenderLayer.h"
#include "comp/RenderRoot.h"
#include "effects/EffectPassSize.h"
#include "foundation/CoreLog.h"
#include "gl/CommonGl.h"
#include "gl/Driver.h"
#include "gl/GLShader.h"
#include "source/AVSource.h"
#include "template/JsonUtil.h"

namespace Orrin::Core {

namespace {

const EffectRegistration<SuperFrame> kRegistration("WY_Super_Frame");

const char* const kWho = "SuperFrame";
constexpr rapidjson::SizeType kStaticCount = 13;
// Borders, insets and choices stay within what a canvas can hold.
constexpr KeyedRecords::Bounds kLength{-16384.0f, 16384.0f, true};
constexpr KeyedRecords::Bounds kChoice{-1000.0f, 1000.0f, true};
constexpr double kMaxTiles = 512.0;

// Positions arrive in pixels from the top left and are moved to a centred system with y up. The
// flip uniform must be 1 or -1: with 1 the v coordinate stays as it is, with -1 it becomes 1 - v,
// so 0.25 turns into 0.75.
const char* const kVertexShader = R"(attribute vec3 position;
attribute vec3 input_uv;
uniform vec2 viewPort;
uniform mat4 uxform;
uniform lowp float flip;
varying vec2 uv;
void main() {
  vec2 vertex = vec2(position.x - viewPort.x * 0.5, viewPort.y * 0.5 - position.y);
  uv = vec2(input_uv.x, input_uv.y * sign(flip) + step(flip, 0.0));
  gl_Position = uxform * vec4(vertex, 0.0, 1.0);
}
)";

const char* const kFragmentShader = R"(uniform sampler2D tex;
varying vec2 uv;
void main() {
  gl_FragColor = texture2D(tex, uv);
}
)";

// Writes one vertex as x, y, 1, u, v, 1, growing the buffer when the index lies past its end. The
// attribute offsets and the stride in drawStrip depend on this layout.
void DeSet2DBufferVertex(std::vector<float>& out, size_t index, const Vec2& position, const Vec2& coord) {
    const size_t at = index * SuperFrame::kFloatsPerVertex;
    if (out.size() < at + SuperFrame::kFloatsPerVertex) out.resize(at + SuperFrame::kFloatsPerVertex);
    out[at] = position.x;
    out[at + 1] = position.y;
    out[at + 2] = 1.0f;
    out[at + 3] = coord.x;
    out[at + 4] = coord.y;
    out[at + 5] = 1.0f;
}

// Takes the next free index from the buffer's length, so the buffer must hold whole vertices.
void append(std::vector<float>& out, const Vec2& position, const Vec2& coord) {
    DeSet2DBufferVertex(out, out.size() / SuperFrame::kFloatsPerVertex, position, coord);
}

}  // namespace

// The sides come in the order top, bottom, left, right, as contentArea reads them; fractions are
// cut towards zero, so 12.9 becomes 12.
void SuperFrame::StretchInfo::setMargin(const Vec4& v) {
    margin[0] = static_cast<int32_t>(v.x);
    margin[1] = static_cast<int32_t>(v.y);
    margin[2] = static_cast<int32_t>(v.z);
    margin[3] = static_cast<int32_t>(v.w);
}

void SuperFrame::StretchInfo::setInset(const Vec4& v) {
    inset[0] = static_cast<int32_t>(v.x);
    inset[1] = static_cast<int32_t>(v.y);
    inset[2] = static_cast<int32_t>(v.z);
    inset[3] = static_cast<int32_t>(v.w);
}

// Each list starts with one entry, because prepareForFrame reads the lists once a data file is
// loaded and a key absent from that file leaves its list untouched.
SuperFrame::SuperFrame(RenderLayer* layer) : RenderEffect(layer) {
    mFrameScaleTypes.values = {1.0f};
    mContentScaleTypes.values = {1.0f};
    mContentOrders.values = {1.0f};
    mMargins.values = {Vec4()};
    mInsets.values = {Vec4()};
}

// The settings and the current mInfo are copied, but not the shader, the vertex buffer or the
// output texture: two effects holding one buffer name would both delete it.
SuperFrame::SuperFrame(const SuperFrame& other)
    : RenderEffect(other),
      mAnimated(other.mAnimated),
      mFrameLayerId(other.mFrameLayerId),
      mContentLayerId(other.mContentLayerId),
      mFrameScaleTypes(other.mFrameScaleTypes),
      mContentScaleTypes(other.mContentScaleTypes),
      mContentOrders(other.mContentOrders),
      mMargins(other.mMargins),
      mInsets(other.mInsets),
      mInfo(other.mInfo) {}

SuperFrame::~SuperFrame() {
    if (mVertexBuffer != 0) Driver::GL()->glDeleteBuffers(1, &mVertexBuffer);
}

// The buffer name goes back to 0 so that the destructor does not delete it a second time and the
// next drawSelf generates a new one. The shader is rebuilt in drawStrip.
void SuperFrame::unprepare() {
    RenderEffect::unprepare();
    mShader.reset();
    if (mVertexBuffer != 0) Driver::GL()->glDeleteBuffers(1, &mVertexBuffer);
    mVertexBuffer = 0;
    mOutputTexture = GLTexture();
}

// Accepts two forms. An array is the fixed form and fills mInfo directly; anything else goes
// through dataFileObject, and the object found there fills the lists and turns on the per-frame
// copying.
void SuperFrame::loadFromJson(const rapidjson::Value& json, Config* config) {
    const rapidjson::Value* data = JsonUtil::member(json, "data");
    if (data == nullptr) return;
    if (data->IsArray()) {
        // All thirteen of their kinds or nothing: a short list would shift every later setting.
        bool complete = data->Size() >= kStaticCount;
        // Items 1 and 2 are the frame and content layer ids; the others are numbers: 0 the frame
        // scale type, 3 to 6 the margins, 7 the content scale type, 8 to 11 the insets, 12 the
        // content order. Items past the thirteenth are not read here.
        for (rapidjson::SizeType i = 0; complete && i < kStaticCount; ++i) {
            complete = (i == 1 || i == 2) ? (*data)[i].IsString() : (*data)[i].IsNumber();
        }
        if (!complete) {
            WYLogWarn("%s: \"data\" must hold thirteen items (numbers, the two layer ids as strings); ignored", kWho);
            return;
        }
        KeyedRecords::warnBeyondFloat(*data, kStaticCount, kWho);
        // A number past the float range keeps the setting's default, which mInfo still holds.
        const auto n = [data](rapidjson::SizeType i, int32_t fallback) {
            // Items 0, 7 and 12 select a mode and take the choice bounds; the remaining numbers
            // are lengths.
            const KeyedRecords::Bounds& b = (i == 0 || i == 7 || i == 12) ? kChoice : kLength;
            return static_cast<int32_t>(KeyedRecords::number((*data)[i], b, static_cast<float>(fallback)));
        };
        mInfo.frameScaleType = n(0, mInfo.frameScaleType);
        mFrameLayerId = (*data)[1].GetString();
        mContentLayerId = (*data)[2].GetString();
        for (rapidjson::SizeType i = 0; i < 4; ++i) mInfo.margin[i] = n(3 + i, mInfo.margin[i]);
        mInfo.contentScaleType = n(7, mInfo.contentScaleType);
        for (rapidjson::SizeType i = 0; i < 4; ++i) mInfo.inset[i] = n(8 + i, mInfo.inset[i]);
        mInfo.contentOrder = n(12, mInfo.contentOrder);
        return;
    }
    rapidjson::Document doc;
    const rapidjson::Value* root = KeyedRecords::dataFileObject(*data, config, doc, kWho);
    if (root == nullptr) return;
    // Set before the keys are read, so a file with none of them still makes prepareForFrame copy
    // the lists' starting values over mInfo.
    mAnimated = true;
    JsonUtil::getString(*root, "frame_id", mFrameLayerId);
    JsonUtil::getString(*root, "content_id", mContentLayerId);
    // A number past the float range keeps the setting's default, which mInfo holds.
    struct Choice {
        const char* key;
        List<float>* list;
        int32_t fallback;
    };
    for (const Choice& c : {Choice{"f_scale_t", &mFrameScaleTypes, mInfo.frameScaleType},
                            Choice{"c_scale_t", &mContentScaleTypes, mInfo.contentScaleType},
                            Choice{"c_order", &mContentOrders, mInfo.contentOrder}}) {
        const rapidjson::Value* object = JsonUtil::member(*root, c.key);
        if (object == nullptr || !object->IsObject()) continue;
        // Cleared only when the key holds an object, so that the starting entry survives a missing
        // key but does not stand in front of the entries read.
        c.list->values.clear();
        KeyedRecords::readList(*object, kChoice, static_cast<float>(c.fallback), *c.list, kWho, c.key);
    }
    const auto sides = [](const int32_t(&v)[4]) {
        return Vec4(static_cast<float>(v[0]), static_cast<float>(v[1]), static_cast<float>(v[2]),
                    static_cast<float>(v[3]));
    };
    struct Sides {
        const char* key;
        List<Vec4>* list;
        Vec4 fallback;
    };
    for (const Sides& s :
         {Sides{"margin", &mMargins, sides(mInfo.margin)}, Sides{"c_inset", &mInsets, sides(mInfo.inset)}}) {
        const rapidjson::Value* object = JsonUtil::member(*root, s.key);
        if (object == nullptr || !object->IsObject()) continue;
        // As with the choices, the starting entry gives way only to an object under the key.
        s.list->values.clear();
        KeyedRecords::readQuads(*object, kLength, 0.0f, s.fallback, *s.list, kWho, s.key, 4);
    }
}

// Refreshes mInfo from the lists, since the cut and both strips are worked out from mInfo at draw
// time. An empty list leaves the previous value standing, and in the fixed form mInfo stays as it
// was loaded.
void SuperFrame::prepareForFrame(const TimeUnit& time) {
    if (mAnimated) {
        const int64_t f = time.frame(false);
        if (!mFrameScaleTypes.empty()) mInfo.frameScaleType = static_cast<int32_t>(mFrameScaleTypes.at(f));
        if (!mContentScaleTypes.empty()) mInfo.contentScaleType = static_cast<int32_t>(mContentScaleTypes.at(f));
        if (!mContentOrders.empty()) mInfo.contentOrder = static_cast<int32_t>(mContentOrders.at(f));
        if (!mMargins.empty()) mInfo.setMargin(mMargins.at(f));
        if (!mInsets.empty()) mInfo.setInset(mInsets.at(f));
    }
    RenderEffect::prepareForFrame(time);
}

// mOutputTexture is set only when the content layer does not exist; after a normal draw its id is
// 0 and the base class's output is used.
GLTexture SuperFrame::getOutputTexture() {
    return mOutputTexture.id != 0 ? mOutputTexture : RenderEffect::getOutputTexture();
}

// ---- geometry ----

Rect SuperFrame::contentArea(const Vec2& layerSize, const StretchInfo& info) {
    // Margin and inset add up on each side. A layer of 1000 x 800 with margins of 40 at top and
    // bottom and 50 at left and right, and insets of 10, leaves an area of 880 x 700 at (60, 50).
    const float top = static_cast<float>(info.inset[0] + info.margin[0]);
    const float bottom = static_cast<float>(info.inset[1] + info.margin[1]);
    const float left = static_cast<float>(info.inset[2] + info.margin[2]);
    const float right = static_cast<float>(info.inset[3] + info.margin[3]);
    return Rect(left, top, layerSize.x - left - right, layerSize.y - top - bottom);
}

namespace {

// The share of a content picture cut off on each side (u across, v down) when cover lays it into
// area: scaled by the larger ratio and centred.
Vec2 coverMargins(const Rect& area, const Vec2& content) {
    // Both content sides are divisors and must not be 0. Content of 200 x 100 in an area of 100 x
    // 100 gets s = max(0.5, 1) = 1, so u loses (1 - 100 / 200) * 0.5 = 0.25 on each side and v
    // loses nothing.
    const float s = std::max(area.width / content.x, area.height / content.y);
    return Vec2((1.0f - area.width / (content.x * s)) * 0.5f, (1.0f - area.height / (content.y * s)) * 0.5f);
}

// The content picture scaled by the smaller ratio and centred in area.
Rect fitted(const Rect& area, const Vec2& content) {
    // Content of 200 x 100 in an area of 100 x 100 gets s = 0.5 and becomes 100 x 50, moved down
    // by 25. A side of 0 takes the scale 1 instead of a division by zero.
    const float s = content.x > 0 && content.y > 0 ? std::min(area.width / content.x, area.height / content.y) : 1.0f;
    const float w = content.x * s, h = content.y * s;
    return Rect(area.x + (area.width - w) * 0.5f, area.y + (area.height - h) * 0.5f, w, h);
}

}  // namespace

// Under ContentFit the frame wraps the fitted content, not the layer, by adding back the borders
// contentArea took away. In an area of 880 x 700 at (60, 50), square content becomes 700 x 700 at
// (150, 50); with borders of 60 at the sides and 50 above and below, the frame is 820 x 800 at
// (90, 0).
Rect SuperFrame::frameRect(const Vec2& layerSize, const Vec2& content, const StretchInfo& info) {
    if (info.contentScaleType != ContentFit) return Rect(0, 0, layerSize.x, layerSize.y);
    const Rect inner = fitted(contentArea(layerSize, info), content);
    const float top = static_cast<float>(info.inset[0] + info.margin[0]);
    const float bottom = static_cast<float>(info.inset[1] + info.margin[1]);
    const float left = static_cast<float>(info.inset[2] + info.margin[2]);
    const float right = static_cast<float>(info.inset[3] + info.margin[3]);
    return Rect(inner.x - left, inner.y - top, inner.width + left + right, inner.height + top + bottom);
}

// Builds a strip of four corners: top left, top right, bottom left, bottom right. Positions have y
// down while v is 1 at the top, so the pairs in uv run against y. Cover narrows the coordinates
// and keeps the area; fit narrows the area and keeps the coordinates.
void SuperFrame::contentVertices(const Vec2& layerSize, const Vec2& content, const StretchInfo& info,
                                 std::vector<float>& out) {
    out.clear();
    Rect area = contentArea(layerSize, info);
    Vec2 uv[4] = {Vec2(0, 1), Vec2(1, 1), Vec2(0, 0), Vec2(1, 0)};
    switch (info.contentScaleType) {
        case ContentStretch:
            break;
        case ContentCover: {
            const Vec2 cut = coverMargins(area, content);
            const float cu = cut.x;
            const float cv = cut.y;
            uv[0] = Vec2(cu, 1 - cv);
            uv[1] = Vec2(1 - cu, 1 - cv);
            uv[2] = Vec2(cu, cv);
            uv[3] = Vec2(1 - cu, cv);
            break;
        }
        case ContentFit:
            area = fitted(area, content);
            break;
        // An unknown scale type gives four equal points, which cover no pixels but still leave
        // drawStrip a complete strip.
        default:
            for (int i = 0; i < 4; ++i) append(out, Vec2(), Vec2());
            return;
    }
    append(out, Vec2(area.x, area.y), uv[0]);
    append(out, Vec2(area.x + area.width, area.y), uv[1]);
    append(out, Vec2(area.x, area.y + area.height), uv[2]);
    append(out, Vec2(area.x + area.width, area.y + area.height), uv[3]);
}

// Counts grid lines, not tiles: there is one line more than there are tiles. With margins of 50
// left and right, a picture 200 wide has an inner part of 100; a frame 550 wide then gives 450 /
// 100 + 1 = 5.5, meaning four whole tiles and one half.
SuperFrame::Tiles SuperFrame::tileCounts(const Rect& frame, const Vec2& picture, const StretchInfo& info) {
    const float W = frame.width, H = frame.height;
    const float mT = static_cast<float>(info.margin[0]), mB = static_cast<float>(info.margin[1]);
    const float mL = static_cast<float>(info.margin[2]), mR = static_cast<float>(info.margin[3]);
    Tiles t;
    t.innerW = picture.x - mL - mR;
    t.innerH = picture.y - mT - mB;
    // A fraction below 0.001 is rounding noise and is dropped, or 5.0004 lines would add a sliver
    // of a tile.
    const auto cut = [](double n) { return n - std::floor(n) < 0.001 ? std::floor(n) : n; };
    // A picture whose margins leave no inner part cannot be divided by; it gets two lines, that is
    // one patch.
    t.nx = t.innerW > 0 ? cut((W - mL - mR) / t.innerW + 1.0) : 2.0;
    t.ny = t.innerH > 0 ? cut((H - mT - mB) / t.innerH + 1.0) : 2.0;
    const int type = info.frameScaleType;
    // Types above 3 repeat the inner part: 4 only across, 5 only down, higher ones both ways. The
    // direction that does not repeat has two lines, one patch stretched over the full length.
    t.tiling = type > 3 && !(t.innerW == 0.0f && t.innerH == 0.0f);
    if (t.tiling && type == 4) {
        t.ny = 2;
        if (t.nx <= 1) {
            t.nx = 2;
            t.innerW = 0.0001f;
        }
    } else if (t.tiling && type == 5) {
        t.nx = 2;
        if (t.ny <= 1) {
            t.ny = 2;
            t.innerH = 0.0001f;
        }
    } else if (!t.tiling) {
        t.nx = 2;
        t.ny = 2;
    }
    return t;
}

// Builds the frame as one triangle strip: centre, bottom, top, right, left. The margins keep their
// size, and the parts between them are stretched or tiled. Repeated vertices between the parts
// form triangles without area, which move the strip on without drawing; several of the joining
// vertices also fill the corners, so neither their order nor their number can change freely.
void SuperFrame::calculateVertexAndTextureCoords(const Rect& frame, const Vec2& picture, const StretchInfo& info,
                                                 std::vector<float>& out) {
    out.clear();
    const float X = frame.x, Y = frame.y, W = frame.width, H = frame.height;
    const float mT = static_cast<float>(info.margin[0]), mB = static_cast<float>(info.margin[1]);
    const float mL = static_cast<float>(info.margin[2]), mR = static_cast<float>(info.margin[3]);
    // tT, tB and tL are shares measured from their own edge, but tR is already a position counted
    // from the left: a right margin of 50 on a picture 200 wide gives 0.75.
    const float tT = mT / picture.y, tB = mB / picture.y, tL = mL / picture.x, tR = 1.0f - mR / picture.x;
    const Tiles tiles = tileCounts(frame, picture, info);
    const int type = info.frameScaleType;
    const bool tiling = tiles.tiling;
    const float innerW = tiles.innerW, innerH = tiles.innerH;
    double nx = tiles.nx, ny = tiles.ny;
    // A frame picture whose inner part is a pixel or two across would make millions of tiles; past
    // kMaxTiles a side the tiles are fewer and wider, and a frame smaller than its margins has one.
    nx = std::clamp(nx, 1.0, kMaxTiles);
    ny = std::clamp(ny, 1.0, kMaxTiles);

    // The four lines each way cut the frame into nine patches, and key(row, col) names a crossing,
    // with A the top row and D the bottom one. rowV falls from 1 to 0 because v runs against y.
    const float rowY[4] = {Y, Y + mT, Y + H - mB, Y + H};
    const float rowV[4] = {1.0f, 1.0f - tT, tB, 0.0f};
    const float colX[4] = {X, X + mL, X + W - mR, X + W};
    const float colU[4] = {0.0f, tL, tR, 1.0f};
    const auto key = [&](int row, int col) { return Vec2(colX[col], rowY[row]); };
    const auto keyUV = [&](int row, int col) { return Vec2(colU[col], rowV[row]); };
    const int A = 0, B = 1, C = 2, D = 3;

    std::vector<Vec2> grid;
    int cols = 2, rows = 2;
    if (!tiling) {
        grid = {key(B, 1), key(B, 2), key(C, 1), key(C, 2)};
    } else {
        cols = static_cast<int>(std::ceil(nx));
        rows = static_cast<int>(std::ceil(ny));
        grid.reserve(static_cast<size_t>(cols) * static_cast<size_t>(rows));
        // Comparing an int with the fractional count makes ceil(ny) passes, and likewise for the
        // columns, so the grid gets exactly the rows * cols points that at() indexes.
        for (int r = 0; r < ny; ++r) {
            for (int c = 0; c < nx; ++c) {
                float ox = static_cast<float>(c) * innerW;
                float oy = static_cast<float>(r) * innerH;
                // A fractional last line is pulled back to the far edge of the inner area: with nx
                // = 5.5, column 5 lies at 450 rather than 500. For type 5 column 1 is that edge
                // too, since the width is stretched; the next line does the same downwards for
                // type 4.
                if (nx - c < 1 || (type == 5 && c == 1)) ox = W - mL - mR;
                if (ny - r < 1 || (type == 4 && r == 1)) oy = H - mT - mB;
                grid.push_back(key(B, 1) + Vec2(ox, oy));
            }
        }
    }
    const auto at = [&](int r, int c) { return grid[static_cast<size_t>(r * cols + c)]; };
    // The texture is cut where the last tile is cut, so the pattern is not squeezed. With nx = 5.5
    // and c = 4 the remainder is 0.5 and the tile ends halfway between tL and tR; a whole tile
    // ends at tR. vBottom does the same going down from vT.
    const auto uRight = [&](int c) { return (nx - 1) - c < 1 ? tL + static_cast<float>(nx - c - 1) * (tR - tL) : tR; };
    const float vT = 1.0f - tT;
    const auto vBottom = [&](int r) { return (ny - 1) - r < 1 ? vT - static_cast<float>(ny - r - 1) * (vT - tB) : tB; };

    // Centre.
    if (!tiling) {
        append(out, key(B, 1), keyUV(B, 1));
        append(out, key(B, 2), keyUV(B, 2));
        append(out, key(C, 1), keyUV(C, 1));
        append(out, key(C, 2), keyUV(C, 2));
    } else {
        for (int r = 0; r < ny - 1; ++r) {
            const float vB = vBottom(r);
            // Together with the first vertex of the loop this doubles the start of the row, which
            // joins it to the row before without drawing.
            append(out, at(r, 0), Vec2(tL, vT));
            for (int c = 0; c < nx - 1; ++c) {
                const float uR = uRight(c);
                // Neighbouring tiles share positions but not coordinates, as one ends at uR where
                // the next begins again at tL. So each tile writes its four corners afresh, and
                // the triangles between two tiles have no area.
                append(out, at(r, c), Vec2(tL, vT));
                append(out, at(r + 1, c), Vec2(tL, vB));
                append(out, at(r, c + 1), Vec2(uR, vT));
                append(out, at(r + 1, c + 1), Vec2(uR, vB));
            }
            const size_t last = out.size() - kFloatsPerVertex;
            out.insert(out.end(), out.begin() + static_cast<std::ptrdiff_t>(last),
                       out.begin() + static_cast<std::ptrdiff_t>(last + kFloatsPerVertex));
        }
    }
    // Bottom border.
    append(out, key(C, 1), keyUV(C, 1));
    // Runs along the last grid row with the centre's column steps and uRight, so the border's
    // pattern lines up with the tiles above it.
    for (int c = 0; c < cols - 1; ++c) {
        const float uR = uRight(c);
        const Vec2 g = at(rows - 1, c), n = at(rows - 1, c + 1);
        append(out, g, Vec2(tL, tB));
        append(out, Vec2(g.x, Y + H), Vec2(tL, 0));
        append(out, n, Vec2(uR, tB));
        append(out, Vec2(n.x, Y + H), Vec2(uR, 0));
    }
    // Top border.
    append(out, key(D, 3), keyUV(D, 3));
    // The first key(D, 3) closes one half of the bottom right corner with the last two border
    // vertices; this repeat starts the jump to the top edge. The other half comes at the end of
    // the right border.
    append(out, key(D, 3), keyUV(D, 3));
    append(out, key(A, 1), keyUV(A, 1));
    for (int c = 0; c < cols - 1; ++c) {
        const float uR = uRight(c);
        const Vec2 g = at(0, c), n = at(0, c + 1);
        append(out, Vec2(g.x, Y), Vec2(tL, 1));
        append(out, g, Vec2(tL, vT));
        append(out, Vec2(n.x, Y), Vec2(uR, 1));
        append(out, n, Vec2(uR, vT));
    }
    // Right border.
    append(out, key(A, 3), keyUV(A, 3));
    // With key(A, 3) before it, this completes the top right corner from the last two vertices of
    // the top border. The repeat after it begins the right border without a stray triangle.
    append(out, key(B, 3), keyUV(B, 3));
    append(out, key(B, 3), keyUV(B, 3));
    for (int r = 0; r < rows - 1; ++r) {
        const float vB = vBottom(r);
        const Vec2 g = at(r, cols - 1), n = at(r + 1, cols - 1);
        append(out, g, Vec2(tR, vT));
        append(out, Vec2(X + W, g.y), Vec2(1, vT));
        append(out, n, Vec2(tR, vB));
        append(out, Vec2(X + W, n.y), Vec2(1, vB));
    }
    // Left border.
    append(out, key(D, 3), keyUV(D, 3));
    // The key(D, 3) before this one fills the second half of the bottom right corner; the repeat
    // leads over to the top left.
    append(out, key(D, 3), keyUV(D, 3));
    append(out, key(A, 0), keyUV(A, 0));
    append(out, key(A, 0), keyUV(A, 0));
    // Together with key(A, 0) and the first two vertices of the loop, this fills the top left
    // corner.
    append(out, key(A, 1), keyUV(A, 1));
    for (int r = 0; r < rows - 1; ++r) {
        const float vB = vBottom(r);
        const Vec2 g = at(r, 0), n = at(r + 1, 0);
        append(out, Vec2(X, g.y), Vec2(0, vT));
        append(out, g, Vec2(tL, vT));
        append(out, Vec2(X, n.y), Vec2(0, vB));
        append(out, n, Vec2(tL, vB));
    }
    // These two vertices extend the left border down over the bottom left corner and end the
    // strip.
    append(out, key(D, 0), keyUV(D, 0));
    append(out, key(D, 1), keyUV(D, 1));
}

// ---- drawing ----

RenderAVLayer* SuperFrame::avLayerOf(const std::string& id) const {
    RenderLayer* own = parent();
    RenderComp* comp = own != nullptr ? own->parentComp() : nullptr;
    RenderLayer* layer = comp != nullptr && !id.empty() ? comp->layer(id) : nullptr;
    if (layer == nullptr || (layer->layerType() & RenderLayer::kTypeAV) == 0) return nullptr;
    return dynamic_cast<RenderAVLayer*>(layer);
}

// Works out which part of the content a cover shows and asks the source to deliver that part
// alone. True means that cut is filled and pictureOf may use it. The effect's own layer is never
// cut here.
bool SuperFrame::contentCut(const Vec2& layerSize, Cut* cut) {
    RenderAVLayer* av = avLayerOf(mContentLayerId);
    RenderLayer* layer = av;
    AVSource* source = av != nullptr && layer != parent() ? av->layerSource() : nullptr;
    if (source == nullptr) return false;
    // A mask drawn from the layer's picture reads the whole frame each frame: no cut to undo.
    const bool masked = av->maskEnabled();
    const Rect area = contentArea(layerSize, mInfo);
    const Vec2 content(static_cast<float>(layer->width(false)), static_cast<float>(layer->height(false)));
    bool cutting = false;
    if (!masked && mInfo.contentScaleType == ContentCover && area.width > 0.0f && area.height > 0.0f &&
        content.x > 0.0f && content.y > 0.0f) {
        // The part contentVertices shows, as shares of the picture, then in the source's pixels.
        const Vec2 margins = coverMargins(area, content);
        const float sw = static_cast<float>(source->width(false));
        const float sh = static_cast<float>(source->height(false));
        // For a picture and source of 1920 x 1080 in a square area of 1080, margins.x is 0.21875,
        // so the part shown starts at x = 420 and is 1080 wide.
        const Rect shown(margins.x * sw, margins.y * sh, (1.0f - 2.0f * margins.x) * sw,
                         (1.0f - 2.0f * margins.y) * sh);
        // size counts pixels at the current resolution ratio, while areaSize stays in the layer's
        // units, which the geometry functions expect.
        cut->size = Vec2i(static_cast<int>(std::lround(convertByResolutionRatio(area.width))),
                          static_cast<int>(std::lround(convertByResolutionRatio(area.height))));
        cut->areaSize = Vec2(area.width, area.height);
        cutting = source->cutFor(shown, cut->size, &cut->crop);
    }
    // Asked even when nothing is cut: the empty crop and size then replace an earlier request.
    source->askCrop(av, cutting ? cut->crop : BaseVideoSourceProvider::Crop(), cutting ? cut->size : Vec2i());
    return cutting;
}

// Returns the texture with the size the geometry should assume. A missing layer gives an empty
// Picture, which drawSelf tests with usable().
SuperFrame::Picture SuperFrame::pictureOf(const std::string& id, const TimeUnit& time, const Vec2& layerSize,
                                          const Cut* cut) {
    RenderAVLayer* av = avLayerOf(id);
    RenderLayer* layer = av;
    Picture picture;
    if (av == nullptr) return picture;
    // The effect's own layer is not prepared again from here, and its picture takes the size the
    // frame is laid over.
    if (layer == parent()) {
        picture.texture = av->getPureSourceTexture();
        picture.size = layerSize;
        return picture;
    }
    if (layer->visibleAt(time)) layer->prepareForFrame(time);
    if (cut != nullptr && av->layerSource() != nullptr) {
        // Taken as it came: the source's texture asked for in general is the whole frame.
        const GLTexture part = av->layerSource()->cutFrame(cut->crop, cut->size);
        // Without a cut texture the code falls through to the whole picture and its full size.
        if (part.id != 0) {
            picture.texture = part;
            // With the area's own size, coverMargins finds a scale of 1 and cuts nothing, so the
            // part is not cropped twice.
            picture.size = cut->areaSize;
            return picture;
        }
    }
    picture.texture = av->getPureSourceTexture();
    picture.size = Vec2(static_cast<float>(layer->width(false)), static_cast<float>(layer->height(false)));
    return picture;
}

// Shifts and scales the positions in place, so a strip can be drawn once and must then be built
// again; both builders clear the vector first. The offset is added before the conversion because
// it is in the same units as the vertices.
void SuperFrame::drawStrip(std::vector<float>& vertices, GLTexture texture, const Vec2& viewSize, const Vec2& offset) {
    for (size_t i = 0; i + 1 < vertices.size(); i += kFloatsPerVertex) {
        vertices[i] = convertByResolutionRatio(vertices[i] + offset.x);
        vertices[i + 1] = convertByResolutionRatio(vertices[i + 1] + offset.y);
    }
    OpenGLSuite* gl = Driver::GL();
    gl->glBindBuffer(GL_ARRAY_BUFFER, mVertexBuffer);
    gl->glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(vertices.size() * sizeof(float)), vertices.data(),
                     GL_STATIC_DRAW);
    // Built again after the layer was unprepared: every uniform is set below.
    if (mShader == nullptr) {
        mShader = std::make_unique<GLShader>(kVertexShader, kFragmentShader);
        mShader->addAttributeBinding("position", 0);
        mShader->addAttributeBinding("input_uv", 1);
    }
    mShader->useProgram();
    const int stride = kFloatsPerVertex * static_cast<int>(sizeof(float));
    mShader->setAttribute3fv(0, nullptr, stride);
    // With a buffer bound the pointer is a byte offset: the coordinates follow the three position
    // floats.
    mShader->setAttribute3fv(1, reinterpret_cast<const float*>(3 * sizeof(float)), stride);
    mShader->setUniform1f("flip", texture.flip ? -1.0f : 1.0f);
    mShader->setUniformTexture("tex", GL_TEXTURE_2D, static_cast<int>(texture.id), 0);
    mShader->setUniform2f("viewPort", viewSize);
    mShader->setUniformMatrix4f("uxform", mProjection, 1);
    gl->glDrawArrays(GL_TRIANGLE_STRIP, 0, static_cast<GLsizei>(vertices.size() / kFloatsPerVertex));
    mShader->disableVertexAttributeArray(0);
    mShader->disableVertexAttributeArray(1);
    gl->glBindBuffer(GL_ARRAY_BUFFER, 0);
}

// The input texture is not used, since both pictures are fetched by layer id. The content is
// fetched first, as its size decides the frame's rectangle under ContentFit.
void SuperFrame::drawSelf(GLTexture, const TimeUnit& time) {
    OpenGLSuite* gl = Driver::GL();
    if (mVertexBuffer == 0) gl->glGenBuffers(1, &mVertexBuffer);
    RenderLayer* own = parent();
    if (own == nullptr) return;
    // The frame lies over the layer's own picture, where the canvas record puts it (earlier
    // effects may have grown the canvas around it, the chain cut it to the part shown).
    const LayerSizeExtendData& record = own->layerSizeExtendData();
    // Without a recorded source size the extended size serves as the picture and nothing is
    // shifted.
    const bool placed = record.sourceSize.x > 0 && record.sourceSize.y > 0;
    const Vec2i pictureSize = placed ? record.sourceSize : record.extendedSize;
    const Vec2 layerSize(static_cast<float>(pictureSize.x), static_cast<float>(pictureSize.y));
    const Vec2 offset = placed ? record.offset : Vec2();
    const Vec2i canvas = EffectPassSize::of(this);
    const Vec2 viewSize(static_cast<float>(canvas.x), static_cast<float>(canvas.y));

    Cut cut;
    // The crop is settled before pictureOf prepares the content layer and takes its frame.
    const bool cutting = contentCut(layerSize, &cut);
    const Picture content = pictureOf(mContentLayerId, time, layerSize, cutting ? &cut : nullptr);
    RenderComp* comp = own->parentComp();
    if (comp == nullptr || comp->layer(mContentLayerId) == nullptr) {
        mOutputTexture = manager() != nullptr ? manager()->transparentTexture() : GLTexture();
        return;
    }
    const Picture frame = pictureOf(mFrameLayerId, time, layerSize);

    // The projection depends on the canvas size alone and is kept until that changes.
    if (canvas != mProjectionSize) {
        mProjection.setOrtho(-viewSize.x / 2.0f, viewSize.x / 2.0f, viewSize.y / 2.0f, -viewSize.y / 2.0f, -1.0f,
                             100.0f);
        mProjectionSize = canvas;
    }
    std::vector<float> vertices;
    const auto drawFrame = [&]() {
        calculateVertexAndTextureCoords(frameRect(layerSize, content.size, mInfo), frame.size, mInfo, vertices);
        drawStrip(vertices, frame.texture, viewSize, offset);
    };
    const auto drawContent = [&]() {
        contentVertices(layerSize, content.size, mInfo, vertices);
        drawStrip(vertices, content.texture, viewSize, offset);
    };
    const auto blendOver = [gl]() {
        gl->glEnable(GL_BLEND);
        // Colour is weighted by the source's alpha, but alpha itself is added with GL_ONE: half
        // over half gives 0.5 + 0.5 * 0.5 = 0.75, where weighting it twice would give 0.5.
        gl->glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
    };
    // The lower picture replaces what the target holds; blending is enabled for the upper one
    // alone. Without usable content, or with an unknown order, neither picture is drawn.
    gl->glDisable(GL_BLEND);
    if (content.usable() && mInfo.contentOrder == FrameBelow) {
        if (frame.usable()) {
            drawFrame();
            blendOver();
        }
        drawContent();
    } else if (content.usable() && mInfo.contentOrder == FrameAbove) {
        drawContent();
        if (frame.usable()) {
            blendOver();
            drawFrame();
        }
    }
    gl->glDisable(GL_BLEND);
    gl->glUseProgram(0);
    // Clears a transparent texture left by an earlier frame, which getOutputTexture would
    // otherwise still return.
    mOutputTexture = GLTexture();
}

// Adds the source times that the frame and content layers need at this time, converted from the
// comp's time to the layer's. Skipped are the effect's own layer and layers that are missing, not
// visible or not AV.
void SuperFrame::generateSourceTime(const TimeUnit& time, std::map<std::string, std::vector<double>>& times) {
    RenderLayer* own = parent();
    RenderComp* comp = own != nullptr ? own->parentComp() : nullptr;
    if (comp == nullptr) return;
    for (const std::string* id : {&mFrameLayerId, &mContentLayerId}) {
        RenderLayer* layer = id->empty() ? nullptr : comp->layer(*id);
        if (layer == nullptr || layer == own || !layer->visibleAt(time) ||
            (layer->layerType() & RenderLayer::kTypeAV) == 0) {
            continue;
        }
        auto* av = dynamic_cast<RenderAVLayer*>(layer);
        AVSource* source = av != nullptr ? av->avSource() : nullptr;
        if (source != nullptr) source->generateSourceTime(av, layer->parentTimeToSourceTime(time), times);
    }
}

}  // namespace Orrin::Core
