#pragma once
// Base of every visual effect a layer runs: a render pass that draws the picture it is given into
// a target of its own. A layer effect takes its target size from its layer's canvas record (which
// growing effects extend); an independent effect, built as a tool outside any layer's chain, is
// sized by its own width and height. Effects are created and cloned by match name through
// RenderEffectManager.
//
// Threading: the GL thread of its render manager, inside the draw lock.

#include <algorithm>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "comp/EffectChainCrop.h"
#include "foundation/math/Rect.h"
#include "gl/RenderPass.h"

namespace Orrin::Core {

class EffectChainTargets;
class RenderLayer;
class RenderRoot;
struct LayerSizeExtendData;

class RenderEffect : public RenderPass {
public:
    // An effect in layer's chain: own target, the layer's size, the layer's render manager.
    explicit RenderEffect(RenderLayer* layer);
    // An independent effect whose parent pass is the manager (so its size defaults to the
    // manager's).
    RenderEffect(RenderRoot* manager, bool useNewDestination);
    RenderEffect(const RenderEffect& other);
    ~RenderEffect() override;

    // Sizes the own target for the frame: made when missing, made again when the size changed.
    void prepareForFrame(const TimeUnit& time) override;
    // Forgets the kept output (see drawVersioned), then frees the own target.
    void unprepare() override;
    // The layer chain's draw: prepares the frame and draws input into the own target, unless the
    // effect gives a reuse key for the frame (appendReuseKey) and its target still holds the
    // picture drawn for that key from the same input. inputVersion names the input's content (a
    // PictureVersion; 0: unknown, always drawn). Returns the output's version: the kept one when
    // reused, a new one when drawn with a key, 0 otherwise. Only the one last picture is kept, in
    // the target the effect has anyway.
    uint64_t drawVersioned(GLTexture input, uint64_t inputVersion, const TimeUnit& time);
    // drawVersioned without a version: also a frame whose canvas the budget refuses draws nothing
    // (read the result through chainOutput).
    void draw(GLTexture texture, const TimeUnit& time) override;

    // The name under which this very class is registered; cloning looks the clone function up by it.
    virtual std::string matchName() const = 0;
    // An effect that draws outside its input grows the record and returns true; the default
    // leaves it alone.
    virtual bool willExtendLayerSize(LayerSizeExtendData& data, int64_t frame);
    // An effect that reads other sources' frames adds the source times it needs at time, keyed
    // by source; the default adds nothing.
    virtual void generateSourceTime(const TimeUnit& time, std::map<std::string, std::vector<double>>& times);

    // The picture the layer's chain hands on: the effect's output; its input when the effect
    // passed it through because its canvas was beyond the budget (EffectCanvasBudget); no
    // picture when its canvas has no area (a warp whose corners meet: a normal state of an
    // animation, drawn as nothing).
    GLTexture chainOutput() { return mSkipped ? mHandedOn : getOutputTexture(); }
    bool skipped() const { return mSkipped; }
    // The effect keeps its output for a later frame (see drawVersioned): its target is not lent.
    bool keepsOutput() const { return mOutputVersion != 0 && !mReuseKey.empty(); }
    // The layer's chain has read the effect's picture: the own target's texture goes to spares
    // (the layer's, see EffectChainTargets) and the next draw takes or makes one again. False,
    // and nothing changes, when the effect has no own texture to give.
    bool lendTarget(EffectChainTargets& spares);

    // How far from its own pixel the effect reads its input, in pixels of its target, when it
    // draws each output pixel from the input at the same place (a colour change: 0); -1, the
    // default, when it moves pixels, reads anywhere or grows its canvas.
    virtual int inputReach() const { return -1; }
    // How far from its own pixel, in template pixels of its canvas, the effect reads its input at
    // time, when that is bounded (a blur: its kernel); -1 when it moves pixels or reads anywhere.
    // The layer's chain crops a grown canvas to what can reach the composition only when every
    // effect after the crop says. The default is inputReach().
    virtual int chainReach(const TimeUnit& time) const;
    // A warp that can draw a part of its canvas: the layer's chain then narrows the canvas record
    // to that part after the effect grew it (the effect draws whatever canvas the record holds,
    // the part's corner taken off the offset) and cuts the input to what the part reads. Given
    // the record as the effect grew it this frame (willExtendLayerSize), the rectangle of the
    // input canvas (pixels, rows from the top) that the effect reads to draw the rectangle output
    // of its own canvas, with the texels filtered reads take around their points, kept inside
    // the input; false when it cannot say (the default; a part reaching the map's horizon).
    virtual bool inputPartFor(const LayerSizeExtendData& data, const EffectChainCrop::Part& output,
                              EffectChainCrop::Part& input) const;
    // inputPartFor of a warp that may read any of its input for any part of its output (a tile,
    // a mesh whose cells map anywhere): the whole input canvas of data; false when it has no area.
    static bool wholeInputPart(const LayerSizeExtendData& data, EffectChainCrop::Part& input);
    // How smooth the effect leaves a picture whose finest detail is spread over input template
    // pixels (the sigma of a Gaussian that would blur a sharp picture as much; 0: sharp): its
    // output's, at time. A colour change (inputReach 0) keeps its input's, a blur adds its
    // kernel's; 0, the default otherwise, when the effect may draw sharp detail anywhere. A chain
    // drawn at a fraction of its size loses no detail it shows where the last spread covers a
    // drawn pixel.
    virtual double outputSpread(const TimeUnit& time, double input) const;
    // The work of a frame as full passes over the effect's canvas (a colour change: 1), which the
    // layer's chain budget (EffectChainBudget) counts.
    virtual double workPerPixel() const { return 1.0; }
    // workPerPixel of the frame at time were the effect drawn at ratio (output pixels per
    // template pixel): what the chain's budget would count before the effect is prepared. The
    // default is workPerPixel().
    virtual double workPerPixelAt(const TimeUnit& time, float ratio) const;
    // The effect draws alike at any resolution ratio: its target follows the ratio, each of its
    // pixel parameters is scaled by it, and it reads its input through texture coordinates, so
    // that the picture at a ratio is the full-size one sampled smaller. A layer shown far
    // smaller than its canvas draws such a chain at a fraction of its size (EffectChainScale).
    // False by default.
    virtual bool drawsAtAnyRatio() const { return false; }
    // A pattern whose hard edges lie closer than the pixels the composition shows of a layer shown
    // small (dots, bricks, engraved lines): drawn at full size and read once a composition pixel,
    // it shows a moire the full picture seen smaller does not, while drawn at a fraction of its
    // size each drawn pixel is the mean of the full-size pattern over it. A chain with one, which
    // draws at any ratio, is drawn at the fraction of its size the composition shows even where
    // it fits its budget at full size. False by default.
    virtual bool aliasesShownSmall() const { return false; }
    // The effect's target and every parameter in pixels follow the drawing scale (RenderSettings::
    // drawingScale), though its picture drawn smaller may not be the full one seen smaller
    // (drawsAtAnyRatio): a chain the budget refuses at full size is drawn smaller with it, as a
    // last resort, rather than with a step passed through. drawsAtAnyRatio by default.
    virtual bool followsDrawingScale() const { return drawsAtAnyRatio(); }
    // The part of the target that will be read, as fractions of its width and height (x, y,
    // width, height, rows counted as the target stores them), and how many pixels around it the
    // readers reach besides. From the next draw on only the target's pixels inside it, the margin
    // and a pixel more are drawn; the others hold nothing defined. An effect whose inputReach is
    // -1 draws all of its target whatever is set. The default region is the whole target.
    void setDrawnRegion(const Rect& region, int margin) {
        mDrawnRegion = region;
        mDrawnMargin = std::max(0, margin);
    }
    const Rect& drawnRegion() const { return mDrawnRegion; }

    RenderRoot* manager() const { return mManager; }
    // The fraction of the output's size the layer's chain draws at (RenderSettings::drawingScale,
    // which convertByResolutionRatio includes); 1 without a render manager.
    float drawingScale() const;
    // The drawing scale a ratio (output pixels per template pixel, see workPerPixelAt) stands for:
    // below the output's own ratio, the fraction of it; 1 otherwise.
    float drawingScaleAt(float ratio) const;
    // Template pixels to output pixels by the render settings' resolution ratio; unchanged
    // without a render manager.
    float convertByResolutionRatio(float pixels) const;
    // The layer whose chain runs the effect; for an independent effect the root composition.
    RenderLayer* parent() const;
    bool isIndependent() const { return mIndependent; }

protected:
    // Output reuse, chosen by each effect. An effect whose picture depends only on its input
    // picture, on values it can list for the frame and on its target size (not on time itself,
    // other layers, random or running state, and that leaves its layer's size data alone while
    // drawing) appends, after prepareForFrame, every value its drawing reads and returns true.
    // The default returns false: drawn every frame.
    virtual bool appendReuseKey(std::vector<double>& key) const;

private:
    void skipFrame(bool handOnInput);
    // The drawn region in pixels of target, when it leaves some of target out.
    bool regionPixels(const GLRenderDestination& target, int pixels[4]) const;

    RenderRoot* mManager = nullptr;
    bool mIndependent = false;
    // The key of the picture in the own target (input version, input, target, the effect's
    // values); empty when none is kept.
    std::vector<double> mReuseKey;
    uint64_t mOutputVersion = 0;
    // This frame's canvas is beyond the budget or has no area: nothing drawn, mHandedOn (the
    // input, or no picture) handed on.
    bool mSkipped = false;
    bool mSkipHandsOnInput = false;
    bool mBudgetLogged = false;
    GLTexture mHandedOn;
    Rect mDrawnRegion{0.0f, 0.0f, 1.0f, 1.0f};
    int mDrawnMargin = 0;
};

}  // namespace Orrin::Core
