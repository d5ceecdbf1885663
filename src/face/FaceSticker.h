#pragma once
// Pins pictures and picture sequences (stickers) to the first face that the layer source's
// landmark graph found and composites them over the layer picture with a blend mode, under
// "WY_Face_Sticker". Not in the effect registry: a host constructs it and hands it a sticker
// description ({"items": [...]}) through loadFromJson. Each sticker is anchored to landmark points
// of the 468-point face, sized from the distance of two points and turned with the face's roll.
//
// Sticker pictures are files inside the template folder (a name that would leave it is refused);
// each picture of a sequence is decoded once, on the first draw that shows it, and kept until the
// stickers are replaced or the effect is unprepared. The stickers are composited one after the
// other between the effect's own target and a second target of the same size, made once per size.
//
// Threading: the GL thread of its render manager, inside the draw lock.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "comp/RenderEffect.h"
#include "face/FaceWarpEffect.h"
#include "foundation/math/Affine.h"
#include "foundation/math/Mat4.h"

namespace Orrin::Core {

class EffectSinglePass;
class GLShader;

class FaceSticker : public RenderEffect {
public:
    // More is refused with a log line: template data must not make the effect load without bound.
    static constexpr int kMaxStickers = 64;
    static constexpr int kMaxFrames = 1000;

    struct FaceInfo : FaceWarpEffect::FaceInfo {
        Mat4 transform;  // the face's pose; only its roll is used
    };

    struct FaceStickerInfo {
        int position = 1;
        std::vector<int> centerIndexList;
        int startIndex = 0;
        int endIndex = 0;
        float offsetX = 0.0f;
        float offsetY = 0.0f;
        float baseScale = 1.0f;
        int width = 0;
        int height = 0;
        int frames = 1;
        int frameDuration = 1;
        int duration = 1;
        std::string name;
        int blend = 0;
        // Its landmark indices lie inside the face and its name inside the template folder.
        bool usable = false;
        bool loaded = false;
        std::string folder;
        // One texture per picture of the sequence (id 0 until decoded), and whether it was tried.
        std::vector<GLTexture> textures;
        std::vector<bool> tried;
        int pictureWidth = 0;
        int pictureHeight = 0;
        // The picture drawn last (a sequence picture that fails keeps it).
        int shown = -1;
    };

    explicit FaceSticker(RenderLayer* layer);
    // Own programs; no faces, no stickers, counter 0.
    FaceSticker(const FaceSticker& other);
    ~FaceSticker() override;

    void drawSelf(GLTexture texture, const TimeUnit& time) override;
    void prepareForFrame(const TimeUnit& time) override;
    void unprepare() override;
    void loadFromJson(const rapidjson::Value& value, Config* config) override;
    std::string matchName() const override { return "WY_Face_Sticker"; }

    // Appends a face of exactly 468 points (936 values, the layer's pixels); other counts add nothing.
    void addFace(const float* values, size_t count, const Mat4& transform);
    void clearFaces() { mFaces.clear(); }
    void clearStickers();
    const std::vector<FaceInfo>& faces() const { return mFaces; }
    const std::vector<FaceStickerInfo>& stickers() const { return mStickers; }
    int64_t drawCounter() const { return mDrawCounter; }

    // The picture of a sequence: the name with the index before its last "." ("eye.png", 12:
    // "eye12.png"); a name without a "." gets the index at its end.
    static std::string sequencePath(const std::string& name, int64_t index);
    // The placement of a sticker on a canvas of w x h: the sticker square [-1, 1]^2 to normalised
    // device coordinates (scale, roll in degrees, anchor in canvas pixels).
    static Affine placement(float scale, float aspect, float rollDegrees, Vec2 anchor, int w, int h);
    // The anchor and scale of a sticker on a face of a w-wide canvas.
    static Vec2 anchorOf(const FaceStickerInfo& sticker, const FaceInfo& face);
    static float scaleOf(const FaceStickerInfo& sticker, const FaceInfo& face, int w);

private:
    bool readSticker(const rapidjson::Value& item, Config* config, FaceStickerInfo& sticker) const;
    static void calculateCenterIndexs(FaceStickerInfo& sticker);
    // Decodes the picture of index once; true when the sticker has a picture to show for it.
    bool updateImageTexture(FaceStickerInfo& sticker, int64_t index);
    // One sticker pass reading previous; false when the sticker is not drawn.
    bool drawSticker(FaceStickerInfo& sticker, const FaceInfo& face, GLTexture previous);
    void releaseStickerTextures();

    std::unique_ptr<GLShader> mStickerShader;
    std::unique_ptr<EffectSinglePass> mCopy;
    uint32_t mVertexBuffer = 0;
    std::unique_ptr<GLRenderDestination> mSurface;
    std::vector<FaceInfo> mFaces;
    std::vector<FaceStickerInfo> mStickers;
    int64_t mDrawCounter = 0;
};

}  // namespace Orrin::Core
