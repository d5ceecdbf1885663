#pragma once
// The complexion pass of the beauty chain: the picture's levels stretched (5/255 .. 250/255 to
// 0 .. 1), each channel sent through a gentle tone curve, then graded through a 16-level colour
// cube; the result is the curved colour mixed towards the graded one by the complexion intensity
// (percent). Intensity 0 hands the input on and draws nothing. Both pictures come from the
// library's own data (BeautyImages), decoded and uploaded in prepareForFrame. Not registered:
// the beauty effect builds it as a tool ("WY_Beauty_Complex").
//
// Threading: the GL thread of the owner's render manager; no locks.

#include <string>

#include "face/BeautyFilterPass.h"

namespace Orrin::Core {

class BeautyComplexionFilter : public BeautyFilterPass {
public:
    explicit BeautyComplexionFilter(RenderLayer* layer);
    BeautyComplexionFilter(RenderRoot* manager, bool useNewDestination);
    // The intensity only: no pictures, no GL objects.
    BeautyComplexionFilter(const BeautyComplexionFilter& other);
    ~BeautyComplexionFilter() override;

    void drawSelf(GLTexture texture, const TimeUnit& time) override;
    // Releases both pictures too.
    void unprepare() override;
    // The quad, the two pictures while either is missing, then the base sizing.
    void prepareForFrame(const TimeUnit& time) override;
    // No JSON parameters.
    void loadFromJson(const rapidjson::Value& value, Config* config) override;
    // The input itself when nothing was drawn.
    GLTexture getOutputTexture() override;
    std::string matchName() const override { return "WY_Beauty_Complex"; }

    void setComplexionIntensity(unsigned int intensity) { mComplexionIntensity = intensity; }
    unsigned int complexionIntensity() const { return mComplexionIntensity; }
    GLTexture curveTexture() const { return mCurve; }
    GLTexture lookupTexture() const { return mLookup; }

    // The levels stretch of the first step.
    static constexpr float kLevelRangeInv = 1.040816f;
    static constexpr float kLevelBlack = 0.01960784f;

private:
    void releasePictures();

    GLTexture mCurve;
    GLTexture mLookup;
    GLTexture mOutput;
    unsigned int mComplexionIntensity = 0;
};

}  // namespace Orrin::Core
