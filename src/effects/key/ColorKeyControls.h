#pragma once
// What the chroma key and the multiple colour key share besides their passes: the settings callers
// set (similarity, smoothness, spill reduce, edge thin and feather, each clamped as it is set), the
// key program made from an effect's own distance function, and the draw of one frame's keys
// through ColorKeyPasses. An effect derives from its effect base and from this.
//
// Threading: the GL thread of the effect that owns it (the program is made in the constructor);
// the setters store plain values read by the next draw; no locks.

#include "effects/key/ColorKeyBlurRender.h"
#include "effects/key/ColorKeyEdgeRender.h"
#include "effects/key/ColorKeyPasses.h"
#include "gl/GLTexture.h"

namespace Orrin::Core {

class GLShader;
class RenderEffect;

class ColorKeyControls {
public:
    using EdgeRender = ColorKeyEdgeRender;
    using GaussianBlurRender = ColorKeyBlurRender;

    ColorKeyControls& operator=(const ColorKeyControls&) = delete;

    // Each clamped to [1, 1000].
    void setSimilarity(float value);
    void setSmoothness(float value);
    void setSpillReduce(float value);
    // Clamped to [0, 10] pixels (template pixels for the chroma key, output pixels for the
    // multiple colour key).
    void setEdgeThin(float value);
    void setEdgeFeather(int value);

    float similarity() const { return mSimilarity; }
    float smoothness() const { return mSmoothness; }
    float spillReduce() const { return mSpillReduce; }
    float edgeThin() const { return mEdgeThin; }
    float edgeFeather() const { return mEdgeFeather; }
    const ColorKeyPasses& passes() const { return mPasses; }

protected:
    // distanceDeclarations: see ColorKeyPasses::createKeyShader; kept for copies.
    explicit ColorKeyControls(const char* distanceDeclarations);
    // The settings; no program, no targets.
    ColorKeyControls(const ColorKeyControls& other);
    ~ColorKeyControls();

    // Keys texture with keyCount (Cb, Cr) pairs and this frame's edge sizes in output pixels;
    // boxScale: see ColorKeyPasses::Values.
    void drawKeys(const float* chromaKeys, int keyCount, float thinWidth, float featherSize, GLTexture texture,
                  RenderEffect* effect, float boxScale = 1.0f);
    // Frees the targets and the programs; the next draw builds them again.
    void unprepareKeys();

    float mSimilarity = 150.0f;
    float mSmoothness = 70.0f;
    float mSpillReduce = 300.0f;
    float mEdgeThin = 0.0f;
    float mEdgeFeather = 0.0f;

private:
    const char* mDistanceDeclarations;
    GLShader* mKeyShader = nullptr;
    ColorKeyPasses mPasses;
};

}  // namespace Orrin::Core
