#pragma once
// One budget for the whole effect chain of a layer in a frame. Each canvas is bounded on its own
// (EffectCanvasBudget), but a chain multiplies them: effects after a growing one work on its large
// canvas, and a stack of effects repeats its work once per effect. Two amounts are bounded: the
// pixels of the chain's targets held at once (the effects' own targets, the spares between them)
// and the pixels processed in the frame (each effect's canvas weighted by the passes it draws,
// RenderEffect::workPerPixel). An effect whose canvas would not fit passes its input through for
// the frame; the layer says so once.
//
// Threading: a plain value owned by its layer; the drawing thread.

#include <cstdint>

#include "foundation/math/Vec2i.h"

namespace Orrin::Core {

class EffectChainBudget {
public:
    // Output pixels of targets the chain holds at once: two canvases of 4096 x 4096 (128 MiB of
    // RGBA together), or one of the largest canvas the canvas budget admits, and besides a quarter
    // of that (32 MiB) for the effects after a cut working on what the composition shows of such a
    // canvas (a 720 x 1280 composition turned or seen in perspective: a few canvases of some three
    // million pixels).
    static constexpr int64_t kMaxHeldPixels = (int64_t(1) << 25) + (int64_t(1) << 23);
    // Output pixels processed a frame, each effect's canvas times its passes: some ninety-seven
    // full passes over a 1080 x 1920 picture, so a full-screen layer keeps five glows and a blur
    // of 60 (13 and some 25 passes).
    static constexpr int64_t kMaxWorkPixels = int64_t(3) << 26;
    // Of the pixels held, those of outputs kept for a later frame (RenderEffect::keepsOutput):
    // four canvases of 1080 x 1920.
    static constexpr int64_t kMaxKeptPixels = int64_t(1) << 23;

    // Limits other than the defaults (tests of the cut use small ones).
    void setLimits(int64_t held, int64_t work) {
        mMaxHeld = held;
        mMaxWork = work;
    }

    // A chain run begins: nothing processed yet. Outside a run everything is admitted.
    void beginRun() {
        mRunning = true;
        mWork = 0;
    }
    void endRun() { mRunning = false; }
    bool running() const { return mRunning; }

    // An effect's canvas of size drawn with work passes while heldElsewhere output pixels are held
    // by the rest of the chain: true, and the work counted, when both amounts stay in the budget.
    bool admit(int64_t heldElsewhere, const Vec2i& size, double work);
    int64_t work() const { return mWork; }
    int64_t maxHeld() const { return mMaxHeld; }
    int64_t maxWork() const { return mMaxWork; }

    // The first cut of the layer's life is logged; later ones are not.
    bool takeFirstCut() {
        const bool first = !mCutLogged;
        mCutLogged = true;
        return first;
    }

private:
    int64_t mMaxHeld = kMaxHeldPixels;
    int64_t mMaxWork = kMaxWorkPixels;
    bool mRunning = false;
    int64_t mWork = 0;
    bool mCutLogged = false;
};

}  // namespace Orrin::Core
