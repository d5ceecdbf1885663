#pragma once
// Repeats a layer's picture as a grid of tiles around a tile centre, optionally mirroring
// alternate tiles and shifting alternate rows (or columns) by a phase, and grows or shrinks the
// canvas symmetrically to an output size given as a fraction of the incoming size. Registered as
// "ADBE Tile". A record is nine numbers: tile centre x, y (source pixels at template resolution),
// tile width and height and output width and height in percent of the incoming canvas, mirror
// edges (0/1), phase in degrees, horizontal phase shift (0/1). A negative frame or one past the
// last record takes the last record. Without records the picture passes unchanged.
//
// Threading: the GL thread of its render manager, inside the frame's draw; no locks.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "comp/RenderEffect.h"
#include "foundation/math/Vec2.h"

namespace Orrin::Core {

class GLShader;

class MotionTileEffect : public RenderEffect {
public:
    struct DataPack {
        DataPack() = default;
        // Nine numbers in record order; false (pack unchanged) for any other list.
        bool loadFromJson(const rapidjson::Value& value);
        // From nine bounded numbers.
        explicit DataPack(const std::vector<float>& numbers);

        Vec2 tileCenter;
        // Fractions of the incoming canvas (the record's percentages / 100); 1 when there is no
        // record, so that an effect without records neither tiles nor resizes.
        float tileWidth = 1.0f;
        float tileHeight = 1.0f;
        float outputWidth = 1.0f;
        float outputHeight = 1.0f;
        bool mirrorEdges = false;
        float phase = 0.0f;
        bool horizontalPhaseShift = false;
    };

    explicit MotionTileEffect(RenderLayer* layer);
    // Records and the current pack; a new program, no vertex buffer.
    MotionTileEffect(const MotionTileEffect& other);
    ~MotionTileEffect() override;

    void drawSelf(GLTexture texture, const TimeUnit& time) override;
    void unprepare() override;
    void prepareForFrame(const TimeUnit& time) override;
    void loadFromJson(const rapidjson::Value& json, Config* config) override;
    bool hasAnimation() override { return mRecords.size() > 1; }
    std::string matchName() const override { return "ADBE Tile"; }
    bool willExtendLayerSize(LayerSizeExtendData& data, int64_t frame) override;
    // The canvas, the origin, the centre and the tiles follow the resolution ratio; the picture is
    // read through texture coordinates.
    bool drawsAtAnyRatio() const override { return true; }
    // Any part of the canvas can be drawn on its own (each pixel is found from its place on the
    // whole canvas); a part may show every pixel of the incoming picture, which it reads whole.
    bool inputPartFor(const LayerSizeExtendData& data, const EffectChainCrop::Part& output,
                      EffectChainCrop::Part& input) const override;

    // The phase in degrees as the fraction of a tile the shader shifts by, in [0, 2).
    static float offsetPhase(float degrees);

    const std::vector<DataPack>& records() const { return mRecords; }
    const DataPack& currentPack() const { return mCurrent; }

private:
    std::shared_ptr<GLShader> mShader;
    uint32_t mVertexBuffer = 0;
    std::vector<DataPack> mRecords;
    DataPack mCurrent;
};

}  // namespace Orrin::Core
