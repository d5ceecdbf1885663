/*
 * Holds the clamped settings of a colour key and turns them, with the keys and edge sizes an
 * effect passes in, into one Values for the key passes. The key program is compiled on the first
 * draw, or the first after a release, and reused for later frames. Settings reach it as uniforms,
 * so changing them never recompiles it.
 */
#include "effects/key/ColorKeyControls.h"

#include "gl/GLShader.h"

namespace Orrin::Core {

// Only the pointer is stored and it is read at each compile, so the text must outlive this object
// and its copies.
ColorKeyControls::ColorKeyControls(const char* distanceDeclarations) : mDistanceDeclarations(distanceDeclarations) {}

// The program is owned through a raw pointer, so a copy starts with none: sharing it would delete
// it twice.
ColorKeyControls::ColorKeyControls(const ColorKeyControls& other)
    : mSimilarity(other.mSimilarity),
      mSmoothness(other.mSmoothness),
      mSpillReduce(other.mSpillReduce),
      mEdgeThin(other.mEdgeThin),
      mEdgeFeather(other.mEdgeFeather),
      mDistanceDeclarations(other.mDistanceDeclarations) {}

ColorKeyControls::~ColorKeyControls() { delete mKeyShader; }

void ColorKeyControls::unprepareKeys() {
    delete mKeyShader;
    mKeyShader = nullptr;
    mPasses.unprepare();
}

void ColorKeyControls::setSimilarity(float value) { mSimilarity = ColorKeyPasses::clampLevel(value); }

void ColorKeyControls::setSmoothness(float value) { mSmoothness = ColorKeyPasses::clampLevel(value); }

void ColorKeyControls::setSpillReduce(float value) { mSpillReduce = ColorKeyPasses::clampLevel(value); }

void ColorKeyControls::setEdgeThin(float value) { mEdgeThin = ColorKeyPasses::clampEdge(value); }

void ColorKeyControls::setEdgeFeather(int value) {
    mEdgeFeather = ColorKeyPasses::clampEdge(static_cast<float>(value));
}

// Edge sizes come as arguments, not from the members, so an effect can convert them to output
// pixels first.
void ColorKeyControls::drawKeys(const float* chromaKeys, int keyCount, float thinWidth, float featherSize,
                                GLTexture texture, RenderEffect* effect, float boxScale) {
    ColorKeyPasses::Values values;
    values.chromaKeys = chromaKeys;
    values.keyCount = keyCount;
    values.similarity = mSimilarity;
    values.smoothness = mSmoothness;
    values.spill = mSpillReduce;
    values.thinWidth = thinWidth;
    values.featherSize = featherSize;
    values.boxScale = boxScale;
    if (mKeyShader == nullptr) mKeyShader = ColorKeyPasses::createKeyShader(mDistanceDeclarations);
    mPasses.draw(mKeyShader, values, texture, effect);
}

}  // namespace Orrin::Core
