#pragma once
// A picture frame built from two layers of the same composition: the frame layer's picture drawn
// as a nine-slice border (corners at their size, edges and centre stretched or tiled) over the
// layer's area, and the content layer's picture placed in the frame's inner area (cover, fit or
// stretch), above or below the frame. The layer's own picture is replaced; the frame takes the
// layer's own rectangle wherever the canvas record puts it. Registered as
// "WY_Super_Frame". "data" is thirteen items for every frame (frame scale type, frame layer id,
// content layer id, margins top, bottom, left, right, content scale type, insets top, bottom, left,
// right, content order) or a data file of per-frame lists {"index": start frame, "value": [...]}.
//
// Threading: the GL thread of its render manager, inside the frame's draw; no locks.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "comp/PictureFrameContent.h"
#include "comp/RenderEffect.h"
#include "effects/stylize/KeyedRecords.h"
#include "foundation/math/Mat4.h"
#include "foundation/math/Rect.h"
#include "foundation/math/Vec2.h"
#include "foundation/math/Vec2i.h"
#include "foundation/math/Vec4.h"
#include "source/BaseVideoSourceProvider.h"

namespace Orrin::Core {

class GLShader;
class RenderAVLayer;

class SuperFrame : public RenderEffect, public PictureFrameContent {
public:
    enum ContentScale : int32_t { ContentCover = 1, ContentFit = 2, ContentStretch = 3 };
    enum ContentOrder : int32_t { FrameBelow = 1, FrameAbove = 2 };

    // The settings of the current frame. Margins are the frame picture's border widths (its own
    // pixels, drawn at as many layer pixels); insets place the content inside the frame's inner
    // area (layer pixels).
    struct StretchInfo {
        int32_t margin[4] = {0, 0, 0, 0};  // top, bottom, left, right
        int32_t inset[4] = {0, 0, 0, 0};   // top, bottom, left, right
        // Up to 3 stretch; 4 tiles across, 5 tiles down, above 5 tiles both ways.
        int32_t frameScaleType = 3;
        int32_t contentOrder = FrameBelow;
        int32_t contentScaleType = ContentCover;

        void setMargin(const Vec4& v);
        void setInset(const Vec4& v);
    };

    static constexpr int kFloatsPerVertex = 6;

    explicit SuperFrame(RenderLayer* layer);
    // The settings and ids; GL objects start afresh.
    SuperFrame(const SuperFrame& other);
    ~SuperFrame() override;

    void drawSelf(GLTexture texture, const TimeUnit& time) override;
    void prepareForFrame(const TimeUnit& time) override;
    void unprepare() override;
    void loadFromJson(const rapidjson::Value& json, Config* config) override;
    GLTexture getOutputTexture() override;
    bool hasAnimation() override { return mAnimated; }
    std::string matchName() const override { return "WY_Super_Frame"; }
    // The source times of the frame and content layers.
    void generateSourceTime(const TimeUnit& time, std::map<std::string, std::vector<double>>& times) override;
    std::string getContentLayerId() const override { return mContentLayerId; }
    // The frame and content replace the layer's picture and read no input; they lie over the
    // layer's own picture wherever the canvas holds it, so a cut canvas draws its part of them.
    // Not a colour change (inputReach stays -1): its edges are its own, sharp.
    int chainReach(const TimeUnit&) const override { return 0; }
    // Not at a fraction of the chain's size (drawsAtAnyRatio stays false), though vertices,
    // margins and insets follow the drawing scale: the frame and content layers' pictures are
    // read at full size, one filtered read a drawn pixel, so their detail aliases when drawn
    // smaller (stripes 6 pixels apart and a checkerboard of 5: 3.1 levels on average from the
    // full frame seen smaller at a half, 4.8 at a quarter).

    const StretchInfo& info() const { return mInfo; }
    const std::string& frameLayerId() const { return mFrameLayerId; }

    // How the frame's edges and centre repeat over a frame rectangle: nx, ny counts of grid points
    // per row and column (cells + 1, a fraction for a partial tile), and the inner picture size
    // each tile takes.
    struct Tiles {
        double nx = 2;
        double ny = 2;
        float innerW = 0;
        float innerH = 0;
        bool tiling = false;
    };
    static Tiles tileCounts(const Rect& frame, const Vec2& picture, const StretchInfo& info);
    // The nine-slice triangle strip of a frame picture of picture pixels over frame (layer pixels,
    // y down): vertices of (x, y, 1, u, v, 1), v = 1 the picture's top row.
    static void calculateVertexAndTextureCoords(const Rect& frame, const Vec2& picture, const StretchInfo& info,
                                                std::vector<float>& out);
    // The content area of a layer of layerSize: inside the margins and insets.
    static Rect contentArea(const Vec2& layerSize, const StretchInfo& info);
    // The four content vertices (top left, top right, bottom left, bottom right) for a content
    // picture of content pixels; four at (0, 0) for an unknown scale type.
    static void contentVertices(const Vec2& layerSize, const Vec2& content, const StretchInfo& info,
                                std::vector<float>& out);
    // The frame's rectangle: the layer, or with fit the fitted content grown by insets and margins.
    static Rect frameRect(const Vec2& layerSize, const Vec2& content, const StretchInfo& info);

private:
    template <typename T>
    using List = KeyedRecords::List<T>;

    struct Picture {
        GLTexture texture;
        Vec2 size;
        bool usable() const { return texture.id != 0 && size.x > 0 && size.y > 0; }
    };
    // A layer's picture; cut: the content video's frame cut to what the area shows (see
    // contentCut), taken when its frame came so.
    struct Cut {
        BaseVideoSourceProvider::Crop crop;
        Vec2i size;     // render pixels
        Vec2 areaSize;  // layer pixels: the picture's size when cut
    };
    Picture pictureOf(const std::string& id, const TimeUnit& time, const Vec2& layerSize, const Cut* cut = nullptr);
    // The audio-visual layer of that id in the host layer's composition (the host itself too), or null.
    RenderAVLayer* avLayerOf(const std::string& id) const;
    // A video laid into the area by cover shows only the part the area holds: its layer's source
    // is asked for that part alone, cut and scaled to the area as its frame is converted (whole, a
    // 1080p frame would be converted and uploaded for a third of it to show). False (and any
    // earlier request taken back) when the content is no such video.
    bool contentCut(const Vec2& layerSize, Cut* cut);
    // vertices in layer pixels, offset: the layer's top-left in the canvas (template pixels).
    void drawStrip(std::vector<float>& vertices, GLTexture texture, const Vec2& viewSize, const Vec2& offset);

    Mat4 mProjection;
    Vec2i mProjectionSize;
    bool mAnimated = false;
    std::string mFrameLayerId;
    std::string mContentLayerId;
    List<float> mFrameScaleTypes;
    List<float> mContentScaleTypes;
    List<float> mContentOrders;
    List<Vec4> mMargins;
    List<Vec4> mInsets;
    std::unique_ptr<GLShader> mShader;
    uint32_t mVertexBuffer = 0;
    GLTexture mOutputTexture;
    StretchInfo mInfo;
};

}  // namespace Orrin::Core
