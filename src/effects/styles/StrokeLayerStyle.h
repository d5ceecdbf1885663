#pragma once
// The stroke layer style ("frameFX/enabled", index 9): an outline of a width and a colour along
// the edge of the layer's content, outside it (position 1), inside it (2) or centred on it (3);
// any other position draws no outline. The edge is found per pixel by sampling the layer's alpha
// on a circle of the width around it (32 directions). One record per frame,
// [mode, r, g, b, a, size, position]; without records the default record draws (opaque black,
// 5 pixels, outside, normal mode). The shader is rebuilt when a frame's record changes the mode.
//
// Threading: the GL thread of the render manager that draws the layer; no locks.

#include <cstdint>
#include <string>
#include <vector>

#include "comp/RenderLayerStyle.h"
#include "foundation/math/Color.h"
#include "gl/blend/BlendMode.h"

namespace Orrin::Core {

class GLShader;

class StrokeLayerStyle : public RenderLayerStyle {
public:
    struct Data {
        Data() = default;
        Data(BlendMode mode, const Color& color, float size, int32_t position)
            : mode(mode), color(color), size(size), position(position) {}
        BlendMode mode = BlendModeNormal;
        Color color{0.0f, 0.0f, 0.0f, 1.0f};
        // Outline width in template pixels (full resolution).
        float size = 5.0f;
        // 1 outside, 2 inside, 3 centre.
        int32_t position = 1;
    };

    explicit StrokeLayerStyle(RenderAVLayer* layer);
    // Copies the records and the current record; no GL objects.
    StrokeLayerStyle(const StrokeLayerStyle& other);
    ~StrokeLayerStyle() override;

    void drawSelf(GLTexture texture, const TimeUnit& time) override;
    void unprepare() override;
    // The frame's record (its size converted by the resolution ratio); the quad and the shader
    // when missing or when the blend mode changed.
    void prepareForFrame(const TimeUnit& time) override;
    void loadFromJson(const rapidjson::Value& value, Config* config) override;
    bool hasAnimation() override { return mRecords.size() > 1; }
    std::string matchName() const override { return "frameFX/enabled"; }

    const std::vector<Data>& records() const { return mRecords; }
    // The record drawn, its size in output pixels.
    const Data& currentRecord() const { return mCurrent; }

private:
    GLShader* mShader = nullptr;
    uint32_t mVertexBuffer = 0;
    std::vector<Data> mRecords;
    Data mCurrent;
};

}  // namespace Orrin::Core
