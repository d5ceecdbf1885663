#pragma once
// Cuts a layer's image to a vector outline. For each frame it picks that frame's outline from a
// list of per-frame shapes and draws the layer's texture through a DrawableShape filled with an
// image-pattern brush. The mask's own target then holds the layer's image inside the outline (or
// outside it when inverted) on transparent black, and its stencil renderbuffer holds the outline's
// even-odd coverage, for adjustment layers that composite only where the stencil is set.
//
// Threading: GL thread of the owning render manager only.

#include <cstdint>
#include <vector>

#include "foundation/math/Affine.h"
#include "gl/RenderPass.h"

namespace Orrin::Core {

class Brush;
class DrawableShape;
class Shape;
class StencilBuffer;

class MaskRender : public RenderPass {
public:
    // Renders into a destination of its own, sized like the layer.
    explicit MaskRender(PassOwner* layer);
    // Copies the first frame, the enabled flag and the shapes; the inverse flag is not copied.
    MaskRender(MaskRender& other);
    ~MaskRender() override;

    MaskRender& operator=(const MaskRender&) = delete;

    void drawSelf(GLTexture texture, const TimeUnit& time) override;
    // The layer's draw of the mask: prepares the frame and draws texture through the frame's
    // outline, unless the own target still holds the picture of the same outline, inverse flag
    // and size drawn from the same input content. inputVersion names the input's content (a
    // PictureVersion; 0: unknown, always drawn). Returns pictureVersion().
    uint64_t drawVersioned(GLTexture texture, uint64_t inputVersion, const TimeUnit& time);
    // The version of the picture in the own target after the last drawVersioned; 0 when unknown.
    uint64_t pictureVersion() const { return mOutputVersion; }
    void setParent(PassOwner* parent) override;
    void contentLoaded() override {}
    // Drops the stencil buffer, the drawable's GL objects (all made again when needed) and the
    // destination; the outlines, the inversion and the placement stay.
    void unprepare() override;
    void prepareForFrame(const TimeUnit& time) override;
    // value: an array of per-frame outlines in path JSON (frame 0 on), or the name of a data file
    // of the template holding {"index": first frame, "data": [outlines]}. Outlines are scaled by
    // the render settings' resolution ratio. A data file that is refused, missing or malformed
    // leaves no outline and disables the mask (logged).
    void loadFromJson(const rapidjson::Value& value, Config* config) override;

    // Replaces the outlines (first frame 0); with adopt the mask takes the pointers, otherwise it
    // stores copies.
    void setShapeData(const std::vector<Shape*>& shapes, bool adopt);
    const std::vector<Shape*>& shapeData() const { return mShapes; }
    int firstFrame() const { return mFirstFrame; }

    bool isEnable() const { return mEnabled; }
    void setEnable(bool enable) { mEnabled = enable; }

    StencilBuffer* getStencilBuffer() const { return mStencilBuffer; }
    DrawableShape* getDrawableShape() const { return mDrawable; }
    Brush* getBrush() const { return mBrush; }

    bool isShapeInverse() const;
    void setShapeInverse(bool inverse);
    // Places the outlines within the layer (top-left pixel coordinates); applied at every frame
    // once the drawable has the layer's size, which the transform's centring depends on.
    void setShapeTransform(const Affine& transform);
    const Affine& shapeTransform() const { return mShapeTransform; }

    // A stencil renderbuffer of the layer's, used instead of the own one while set.
    void setThirdStencil(int name) { mThirdStencil = name; }
    void removeThirdStencil() { mThirdStencil = -1; }
    int thirdStencil() const { return mThirdStencil; }

private:
    void makeBrushAndDrawable();
    void clearShapes();
    // Reads {"index", "data"} from the template's data file name.
    bool loadDataFile(const std::string& name, Config* config, std::vector<Shape*>& shapes);
    // Appends one outline per element of an array of path JSON outlines.
    void readOutlines(const rapidjson::Value& outlines, std::vector<Shape*>& shapes);
    void scaleByResolution(Shape* shape);

    Brush* mBrush = nullptr;
    StencilBuffer* mStencilBuffer = nullptr;
    DrawableShape* mDrawable = nullptr;
    int mFirstFrame = 0;
    std::vector<Shape*> mShapes;
    bool mEnabled = true;
    int mThirdStencil = -1;
    // Counts replacements of the outline list, so that a kept picture never outlives its outline.
    uint64_t mShapesGeneration = 0;
    std::vector<double> mKeptKey;  // of the picture in the own target; empty: none kept
    uint32_t mKeptTexture = 0;     // the target texture it was drawn into
    uint64_t mOutputVersion = 0;
    Affine mShapeTransform;
    bool mShapeTransformSet = false;
};

}  // namespace Orrin::Core
