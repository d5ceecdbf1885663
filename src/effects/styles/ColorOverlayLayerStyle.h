#pragma once
// The colour overlay layer style ("solidFill/enabled", index 2): paints one colour over the
// layer's visible pixels with a blend mode, keeping each pixel's alpha. One record per frame,
// [mode, r, g, b, a]; the shader is made with the blend mode of the first frame drawn. Without
// any record the style leaves the layer as it is.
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

class ColorOverlayLayerStyle : public RenderLayerStyle {
public:
    struct Data {
        BlendMode mode = BlendModeNormal;
        Color color{0.0f, 0.0f, 0.0f, 0.0f};
    };

    explicit ColorOverlayLayerStyle(RenderAVLayer* layer);
    // Copies the records and the current record; no GL objects.
    ColorOverlayLayerStyle(const ColorOverlayLayerStyle& other);
    ~ColorOverlayLayerStyle() override;

    void drawSelf(GLTexture texture, const TimeUnit& time) override;
    void unprepare() override;
    // The frame's record; the quad and the shader when missing.
    void prepareForFrame(const TimeUnit& time) override;
    // Appends the records of "data".
    void loadFromJson(const rapidjson::Value& value, Config* config) override;
    bool hasAnimation() override { return mRecords.size() > 1; }
    std::string matchName() const override { return "solidFill/enabled"; }

    const std::vector<Data>& records() const { return mRecords; }
    // The record drawn; meaningful once a frame with records was prepared.
    const Data& currentRecord() const { return mCurrent; }
    bool hasRecord() const { return mHasCurrent; }
    const GLShader* shader() const { return mShader; }

private:
    GLShader* mShader = nullptr;
    uint32_t mVertexBuffer = 0;
    std::vector<Data> mRecords;
    Data mCurrent;
    bool mHasCurrent = false;
};

}  // namespace Orrin::Core
