#pragma once
// The shape every plain colour adjustment shares: one pass of the input through one fixed
// fragment shader into the effect's own target, colours changed, alpha kept, no pixel moved. The
// parameters are fixed-width number records, one per frame, from "data" (inline, one record; or a
// data file, one record per element); a frame past either end of the list takes the last record,
// an empty list keeps the subclass's current values. A subclass gives its shader body, its record
// width and range, takes each frame's record into its values and sets its uniforms from them.
//
// Threading: the GL thread of its render manager, inside the draw lock; no locks.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "comp/RenderEffect.h"

namespace Orrin::Core {

class GLShader;

class ColorAdjustEffect : public RenderEffect {
public:
    ~ColorAdjustEffect() override;

    // The frame's record into the current values, then the base sizing.
    void prepareForFrame(const TimeUnit& time) override;
    // Appends the records of "data"; a list that does not fit is refused with one log line.
    void loadFromJson(const rapidjson::Value& value, Config* config) override;
    void drawSelf(GLTexture texture, const TimeUnit& time) override;
    // Frees the program and the quad; the next draw makes them again.
    void unprepare() override;
    // More than one record.
    bool hasAnimation() override;

    // No pixel moved: each is drawn from its own input pixel.
    int inputReach() const override { return 0; }
    // Each pixel's colour from its own input pixel, read through texture coordinates, and no
    // parameter in pixels: drawn at a fraction of its size the effect changes the colours of the
    // picture seen smaller.
    bool drawsAtAnyRatio() const override { return true; }

    size_t recordCount() const { return mWidth == 0 ? 0 : mRecords.size() / mWidth; }

protected:
    // body: a fragment shader that may use the varying textureCoords, the sampler texture_v1e and
    // luma(rgb) (0.2125 r + 0.7154 g + 0.0721 b); defaults: the record of the subclass's default
    // values, one number per slot (none: no records), which a number refused at loading keeps.
    ColorAdjustEffect(RenderLayer* layer, const char* body, std::vector<float> defaults, float lo, float hi);
    // Records and current values are the subclass's to copy; GL objects start empty.
    ColorAdjustEffect(const ColorAdjustEffect& other);

    virtual void applyRecord(const float* record) = 0;
    // With records, the frame's record decides every value the pass reads: a steady record over a
    // still input is drawn once. Without records the values are the setters' and not listed.
    bool appendReuseKey(std::vector<double>& key) const override;
    // The program is in use; flip and texture_v1e are set already.
    virtual void setUniforms(GLShader& shader) const = 0;

private:
    const char* mBody;
    std::vector<float> mDefaults;
    size_t mWidth;
    float mLo;
    float mHi;
    std::vector<float> mRecords;
    size_t mRecordIndex = 0;  // of the record applied last
    std::unique_ptr<GLShader> mShader;
    uint32_t mVertexBuffer = 0;
};

}  // namespace Orrin::Core
