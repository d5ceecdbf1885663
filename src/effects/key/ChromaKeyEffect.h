#pragma once
// Removes a background of one colour: pixels whose chroma (Cb, Cr) lies near the key colour's
// become transparent, the key's spill on the rest turns grey, and the matte can be thinned
// (eroded) and feathered (blurred in alpha). A parameter-list effect under "WY_Chroma_Key" with six
// parameters by "param_index" (key colour, similarity, smoothness, spill reduce, edge thin, edge
// feather), also driven through the setters by camera templates and the edit layer.
//
// Threading: the GL thread of its render manager; the setters store plain values read by the next
// frame; no locks.

#include <string>

#include "comp/GeneralEffectBase.h"
#include "effects/key/ColorKeyControls.h"
#include "foundation/math/Color.h"
#include "foundation/math/Vec2.h"

namespace Orrin::Core {

class ChromaKeyEffect : public GeneralEffectBase, public ColorKeyControls {
public:
    explicit ChromaKeyEffect(RenderLayer* layer);
    ChromaKeyEffect(RenderRoot* manager, bool useNewDestination);
    // Parameters, key and numbers; its own key shader; no targets; declared again.
    ChromaKeyEffect(const ChromaKeyEffect& other);
    ~ChromaKeyEffect() override;

    void drawSelf(GLTexture texture, const TimeUnit& time) override;
    // Frees both targets and the feather's program; the key shader and vertex buffer stay.
    void unprepare() override;
    // The frame's declared values (thin width and feather size by the resolution ratio), the
    // base sizing, then the key's chroma.
    void prepareForFrame(const TimeUnit& time) override;
    // The loaded name, "WY_Chroma_Key" when none.
    std::string matchName() const override;
    // The box of the key distance (a template pixel around the pixel, with its linear reads), in
    // pixels of the target; -1 when the edge is thinned or feathered (ColorKeyPasses::
    // singlePassReach).
    int inputReach() const override;
    // The box, the erosion's circle and the feather's kernel in template pixels for the sizes at
    // time.
    int chainReach(const TimeUnit& time) const override;
    // The box follows the resolution ratio; the erosion's minimum over a circle a fraction of a
    // drawn pixel wide takes in the linear reads' means (at a quarter of the size a thinning of 2
    // template pixels leaves 3.5 levels on average more than the full picture seen smaller), and
    // the feather's kernel keeps at least a drawn pixel (ColorKeyBlurRender): alike at any ratio
    // when no frame thins or feathers.
    bool drawsAtAnyRatio() const override;

    // The other settings (edge thin and feather in template pixels) are ColorKeyControls'.
    void setKeyColor(const Color& color);

    const Color& keyColor() const { return mKeyColor; }
    const Vec2& chromaKey() const { return mChromaKey; }
    // This frame's erosion radius and feather size in output pixels.
    float thinWidth() const { return mThinWidth; }
    float featherSize() const { return mFeatherSize; }

private:
    // Indices 1 to 6: key colour (four numbers), similarity, smoothness, spill reduce, edge thin
    // and edge feather (template pixels); a parameter that does not fit is refused and logged.
    void declareParams();

    Vec2 mChromaKey;
    Color mKeyColor{0.0f, 1.0f, 0.0f, 1.0f};
    float mThinWidth = 0.0f;
    float mFeatherSize = 0.0f;
};

}  // namespace Orrin::Core
