#pragma once
// Shifts, rotates and scales each pixel of a layer by a grey map: a procedural pattern of soft
// random cells, or one channel of another layer's picture (its source before its effects). The
// map value, shaped by gamma, inversion and an optional signed mode (reflect: 0.5 moves nothing),
// scales the displacement; a chromatic aberration pulls red and blue apart. A parameter-list
// effect under "WY_Displacement_Map", bound by index:
//   2 map (menu: pattern, layer); 4, 5 pattern columns, rows; 6, 7 pattern offset (%); 8 pattern
//   rotation (degrees); 9 pattern blur (%); 10, 11 pattern randomness (%); 12 cell seed;
//   13 colour seed; 16 map layer id; 17 map channel (menu: luminance, red, green, blue, alpha);
//   19 gamma; 20 invert; 21 show the map; 24 reflect; 25, 26 offset (%); 27, 28 centre (%);
//   29, 30 scale (%); 31 rotation (degrees); 32 alpha (%); 33 edges (menu: transparent,
//   repeated, mirrored, stretched); 34 chromatic aberration (%).
// Menus outside their choices take the nearest one. Each map kind's program is built at its first
// draw and kept until unprepare.
// The pass works in the pixels of the layer's source: the pattern, the map layer's picture, the
// centre and the offset lie on the source's rectangle wherever the canvas lies (an earlier effect
// grew it, or the chain cut it), and the edges are those of the picture the effect receives. So a
// part of the output is drawn from the part of the input it reads: moved only (no rotation, scale
// 100 %, edges transparent or stretched) the effect reads at most its largest offset away
// (chainReach); turned or scaled, the chain may draw a part of its canvas from the part of the
// input the motion can carry it to, and with wrapped edges from the whole input (inputPartFor).
//
// Threading: the GL thread of its render manager, inside the frame's draw; no locks.

#include <algorithm>
#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "comp/GeneralEffectBase.h"
#include "foundation/math/Vec2.h"

namespace Orrin::Core {

class GLShader;

class DisplacementMap : public GeneralEffectBase {
public:
    enum MapKind : int32_t { MapPattern = 0, MapLayer = 1 };

    struct PatternData {
        int columns = 30;
        int rows = 30;
        Vec2 offset;
        float rotation = 0.0f;
        float blur = 0.0f;
        Vec2 randomness;
        int randomSeed = 0;
        int colorRandomSeed = 0;
    };
    struct DisplacementData {
        bool reflect = true;
        Vec2 offset;
        Vec2 center;
        Vec2 scale;
        float rotation = 0.0f;
        float alpha = 0.0f;
        int edgeType = 0;
        float chromaticAberration = 0.0f;
    };

    explicit DisplacementMap(RenderLayer* layer);
    // Parameters and values; no GL object is shared.
    DisplacementMap(const DisplacementMap& other);
    ~DisplacementMap() override;

    void drawSelf(GLTexture texture, const TimeUnit& time) override;
    // The frame's values (menus made 0-based, percentages fractions).
    void prepareForFrame(const TimeUnit& time) override;
    // Releases both programs and the quad (made again at the next draw).
    void unprepare() override;
    // The map layer's source times at time when the map is a layer other than the effect's own.
    void generateSourceTime(const TimeUnit& time, std::map<std::string, std::vector<double>>& times) override;
    // The loaded name, "WY_Displacement_Map" when none.
    std::string matchName() const override;
    // The largest offset a moved-only frame at time reads away, and the filtering's pixels; -1
    // when it rotates, scales or wraps its edges.
    int chainReach(const TimeUnit& time) const override;
    // Keeps the canvas; takes the frame's motion, which inputPartFor reads.
    bool willExtendLayerSize(LayerSizeExtendData& data, int64_t frame) override;
    // Otherwise the chain may draw a part of its canvas: from the input the part's pixels reach
    // with every map value (bounded over the part's corners as the value runs through its range),
    // and the texels filtered reads take; from the whole input when the edges wrap.
    bool inputPartFor(const LayerSizeExtendData& data, const EffectChainCrop::Part& output,
                      EffectChainCrop::Part& input) const override;
    // Its lengths are fractions of the source's size and its map lies at the same source points
    // at any ratio: drawn at a fraction of its size it moves the same points by the same share,
    // its reads between texels taking the reduced picture's means (docs/limitations.md gives what
    // that costs).
    bool drawsAtAnyRatio() const override { return true; }

    // The fragment source of a map kind and edge type (0 transparent, 1 repeated, 2 mirrored, 3
    // stretched).
    static std::string fragmentSource(MapKind kind, int edgeType);

    MapKind mapKind() const { return mMapKind; }
    int mapChannel() const { return mMapChannel; }
    const PatternData& pattern() const { return mPattern; }
    const DisplacementData& displacement() const { return mDisplacement; }
    // The program of a map kind at the edge type of the frame prepared last, null until drawn.
    const GLShader* shaderFor(MapKind kind) const { return mShaders[shaderIndex(kind, mDisplacement.edgeType)].get(); }

private:
    // What moves a pixel in a frame (fractions, as prepareForFrame makes them).
    struct Motion {
        Vec2 offset;
        Vec2 scale{1.0f, 1.0f};
        float rotation = 0.0f;
        float aberration = 0.0f;
        int edgeType = 0;
        Vec2 center;
        bool reflect = true;
        // Moved only: every pixel reads at most offset times the largest map value away.
        bool movedOnly() const;
    };

    void declareParams();
    // The motion at frame, read from the parameters as prepareForFrame would load them.
    Motion motionAt(int64_t frame) const;

    uint32_t mVertexBuffer = 0;
    static constexpr int kEdgeTypes = 4;
    static size_t shaderIndex(MapKind kind, int edgeType) {
        return size_t(kind == MapLayer ? 1 : 0) * kEdgeTypes + size_t(std::clamp(edgeType, 0, kEdgeTypes - 1));
    }
    // A program per map kind and edge type, made when first drawn.
    std::array<std::unique_ptr<GLShader>, 2 * kEdgeTypes> mShaders;
    // The motion of the frame the chain plans a part for (willExtendLayerSize).
    Motion mPlannedMotion;

    // As loaded: menus counted from 1, percentages.
    int mMapKindMenu = 1;
    int mMapChannelMenu = 1;
    int mEdgeTypeMenu = 1;
    Vec2 mPatternOffsetPercent;
    float mPatternBlurPercent = 0.0f;
    Vec2 mPatternRandomPercent;
    Vec2 mOffsetPercent;
    Vec2 mCenterPercent;
    Vec2 mScalePercent;
    float mAlphaPercent = 0.0f;
    float mChromaticAberrationPercent = 0.0f;

    // This frame's values.
    MapKind mMapKind = MapPattern;
    PatternData mPattern;
    std::string mMapLayerId;
    int mMapChannel = 0;
    float mMapGamma = 1.0f;
    bool mInvertMap = false;
    bool mShowMap = false;
    DisplacementData mDisplacement;
};

}  // namespace Orrin::Core
