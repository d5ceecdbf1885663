#pragma once
// Redraws a layer's picture as a mosaic of square or triangular cells, each the picture's colour
// at the cell's centre. Cells may be enlarged at random over up to five doubling levels, removed
// at random (dissolve), and removed by a front that sweeps straight in a direction or radially
// from or towards the centre, with an optional random feather along the front. Registered under
// "WY_Super_Mosaic"; "data" is thirteen numbers (the values of every frame) or a data file with
// stepped keys and per-frame lists. The fragment program is generated from the shape, the
// transition type and whether the front is feathered, and kept per such key.
//
// Threading: the GL thread of its render manager; no locks.

#include <array>
#include <cstdint>
#include <string>

#include "comp/RenderEffect.h"
#include "effects/stylize/KeyedRecords.h"
#include "effects/stylize/MosaicShaderManager.h"

namespace Orrin::Core {

class SuperMosaic : public RenderEffect {
public:
    // The values in force for a frame; percentages already divided by 100, sizes in template
    // pixels.
    struct AnimationData {
        int32_t shapeType = 1;
        int32_t transitionType = 1;
        int32_t useAlpha = 1;
        int32_t size = 10;
        float ratio = 1.0f;
        float sizeRandom = 0.0f;
        int32_t sizeLevel = 1;
        int32_t sizeRandomSeed = 0;
        float dissolve = 0.0f;
        int32_t dissolveRandomSeed = 0;
        float transitionProgress = 0.0f;
        int32_t feather = 0;
        float direction = 0.0f;
    };

    // The settings in the order of the inline "data" array.
    enum Field {
        kShapeType,
        kSize,
        kRatio,
        kSizeRandom,
        kSizeLevel,
        kSizeRandomSeed,
        kDissolve,
        kDissolveRandomSeed,
        kTransitionType,
        kTransitionProgress,
        kFeather,
        kDirection,
        kUseAlpha,
        kFieldCount
    };

    explicit SuperMosaic(RenderLayer* layer);
    // Settings, keys and lists; its own programs and buffer.
    SuperMosaic(const SuperMosaic& other);
    ~SuperMosaic() override;

    void drawSelf(GLTexture texture, const TimeUnit& time) override;
    // Frees the programs and the buffer with the target.
    void unprepare() override;
    // The keys' and lists' values at the frame (from a data file), the program key, then the base
    // sizing.
    void prepareForFrame(const TimeUnit& time) override;
    void loadFromJson(const rapidjson::Value& value, Config* config) override;
    bool hasAnimation() override { return mAnimated; }
    std::string matchName() const override { return "WY_Super_Mosaic"; }
    // A cell's colour comes from the input at the cell's centre, a block away at most; the cells,
    // their random sizes and dissolve and the fronts are laid over the layer's own picture
    // (LayerPlacement), so a canvas cut to what the composition shows, and the block around it,
    // draws the same cells.
    int chainReach(const TimeUnit& time) const override;
    // Cells, fronts and random draws are measured in full-size output pixels at any ratio, so a
    // chain drawn at a fraction of its size draws the same cells seen smaller; a cell's colour is
    // then read from the reduced picture at its centre, the mean of the full-size pixels around
    // it rather than the one pixel there (docs/limitations.md gives what that costs).
    bool drawsAtAnyRatio() const override { return true; }

    const AnimationData& current() const { return mCurrent; }
    const MosaicRenderParam& renderParam() const { return mRenderParam; }
    size_t programCount() const { return mShaderManager.size(); }

private:
    static void assign(AnimationData& values, int field, float value);
    // The values in force at time: the keys' and lists' of a data file, the current ones otherwise.
    AnimationData valuesAt(const TimeUnit& time) const;
    void updateRenderParam();

    bool mAnimated = false;
    std::array<KeyedRecords::Steps, kFieldCount> mSteps;
    std::array<KeyedRecords::List<float>, kFieldCount> mLists;
    AnimationData mCurrent;
    MosaicShaderManager mShaderManager;
    MosaicRenderParam mRenderParam;
    uint32_t mVertexBuffer = 0;
};

}  // namespace Orrin::Core
