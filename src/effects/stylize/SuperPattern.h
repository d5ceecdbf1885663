#pragma once
// Replaces a layer's picture with a grid of cells over that picture (wherever it lies in a canvas
// earlier effects grew or the chain cut), each showing a generated shape
// in a flat colour (circle, ring, heart, crosses, triangle, square, hexagon, octagon, notched
// diamond) or another layer's picture fitted into the cell one of four ways. The grid can be
// staggered like brickwork, spaced by gaps, mirrored on alternate rows or columns and drawn in
// reverse order. Cells chosen by a sweeping front with a soft edge, or at random, are moved,
// rotated, scaled and faded, each by a per-cell random share less. A parameter-list effect under
// "WY_Super_Pattern" (indices 1 to 46); its fragment program is generated from the fit, the shape,
// the kind of choice and the clipping, and built again only when one of them changes.
//
// Threading: the GL thread of its render manager; the content layer, when one is shown, is
// prepared on that thread during the draw; no locks.

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "comp/GeneralEffectBase.h"
#include "foundation/math/Color.h"
#include "foundation/math/Vec2.h"
#include "foundation/math/Vec2i.h"

namespace Orrin::Core {

class GLShader;

class SuperPattern : public GeneralEffectBase {
public:
    // One cell: six vertices (two triangles) of canvas position (y down), column and row, and
    // the cell's origin.
    struct RectData {
        float vertices[36];
    };
    // What the fragment text is made from.
    struct ShaderKey {
        int fitMode = 1;
        int contentShape = 1;
        bool linear = true;
        bool clipToCell = true;
        bool operator==(const ShaderKey& other) const = default;
    };

    // Most cells a grid may have (columns x rows); a larger grid draws nothing.
    static constexpr int64_t kMaxCells = 65536;

    explicit SuperPattern(RenderLayer* layer);
    // Parameters; no cells, program or buffer; declared again.
    SuperPattern(const SuperPattern& other);
    ~SuperPattern() override;

    void drawSelf(GLTexture texture, const TimeUnit& time) override;
    // Frees the program and the buffer with the target.
    void unprepare() override;
    // The content layer's source frames, when it is another layer visible at time.
    void generateSourceTime(const TimeUnit& time, std::map<std::string, std::vector<double>>& times) override;
    // The loaded name, "WY_Super_Pattern" when none.
    std::string matchName() const override;
    // The cells belong to the layer's own picture (see drawSelf) and read no input: 0, unless an
    // adjustment layer shows its own input in them (-1: moved anywhere).
    int chainReach(const TimeUnit& time) const override;
    // Not at a fraction of the chain's size (drawsAtAnyRatio stays false), though cells, gaps,
    // offsets and the front's feather scale with the drawing and the random choices hash
    // template positions: the cells' borders are hard, gaps or a stagger of a few layer pixels
    // fall between drawn pixels at a quarter, and the shapes' soft edge, a drawn pixel inside
    // them, moves in with the drawn pixel (at a quarter, 2-pixel gaps and a 6-pixel stagger: 14
    // levels on average from the full grid seen smaller; one plain circle: 3).

    // The cells for a layer picture of size (output pixels, from its top-left), in drawing order;
    // false (no cells) for an empty grid or picture, or one of more than kMaxCells cells (logged
    // once per grid).
    bool buildGrid(const Vec2& size);
    bool buildGrid(const Vec2i& size) { return buildGrid(size.toVec2()); }
    const std::vector<RectData>& rects() const { return mRects; }
    // The key the current values ask for: out-of-range fits and shapes fall back to 1 (logged).
    ShaderKey shaderKey();
    static std::string fragmentText(const ShaderKey& key);

    int columns() const { return mColumns; }
    int rows() const { return mRows; }
    float offsetX() const { return mOffsetXPx; }
    float offsetY() const { return mOffsetYPx; }
    float stagger() const { return mStaggerPx; }
    float gapX() const { return mGapXPx; }
    float gapY() const { return mGapYPx; }

private:
    void declareParams();
    // The program of the current key, built again only when the key changed.
    GLShader* buildShader();
    // The picture for shape 11 and its size (template: 100 x 100 and transparent without one).
    GLTexture contentTexture(GLTexture input, const TimeUnit& time, float& width, float& height);

    std::vector<RectData> mRects;
    std::unique_ptr<GLShader> mShader;
    ShaderKey mBuiltKey;
    uint32_t mVertexBuffer = 0;
    // The grid the cells were last built and uploaded for.
    std::array<float, 10> mGridInputs{};
    int64_t mRefusedCells = 0;

    int mColumns = 1;
    int mRows = 1;
    int mContentShape = 1;
    Color mContentColor{1.0f, 1.0f, 1.0f, 1.0f};
    std::string mContentLayerId;
    int mFitMode = 1;
    int mClip = 1;
    int mMirrorMode = 1;
    int mAffectType = 1;
    float mTransitionAngle = 0.0f;
    float mTransitionPercent = 0.0f;
    float mFeather = 0.0f;
    int mAffectRandomSeed = 0;
    float mOffsetX = 0.0f;
    float mOffsetY = 0.0f;
    float mOffsetRandom = 0.0f;
    int mOffsetReverse = 0;
    int mOffsetRandomSeed = 0;
    float mRotation = 0.0f;
    float mRotationRandom = 0.0f;
    int mRotationRandomSeed = 0;
    float mScale = 0.0f;
    float mScaleRandom = 0.0f;
    int mScaleRandomSeed = 0;
    float mOpacity = 0.0f;
    float mOpacityRandom = 0.0f;
    int mOpacityRandomSeed = 0;
    int mStaggerAxis = 1;
    float mStagger = 0.0f;
    int mReverseColumns = 0;
    int mReverseRows = 0;
    float mGapX = 0.0f;
    float mGapY = 0.0f;
    // Offsets, stagger and gaps in output pixels, converted from the template values at every
    // load (the template values themselves stay as loaded, so the conversion never compounds).
    float mOffsetXPx = 0.0f;
    float mOffsetYPx = 0.0f;
    float mStaggerPx = 0.0f;
    float mGapXPx = 0.0f;
    float mGapYPx = 0.0f;
};

}  // namespace Orrin::Core
