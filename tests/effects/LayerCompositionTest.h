#pragma once
// The fixture of the tests that draw one layer's effects in a composition as large as the layer's
// source: from set-up on a composition of Width x Height holding one such layer; a test that needs
// another size calls useComposition.
//
// Threading: the test's thread, which holds the shared headless GL context.

#include "effects/EffectHarness.h"

namespace kytest {

template <int Width, int Height>
class LayerCompositionTest : public EffectHarness {
protected:
    void SetUp() override {
        EffectHarness::SetUp();
        useComposition(Width, Height);
    }

    // A composition of width x height holding one layer whose source is as large.
    void useComposition(int width, int height) { makeLayer(width, height, 100, width, height); }
};

}  // namespace kytest
