#include "comp/RenderEffect.h"

#include <algorithm>
#include <cmath>

#include "comp/EffectCanvasBudget.h"
#include "comp/EffectChainTargets.h"
#include "comp/LayerSizeExtendData.h"
#include "comp/RenderComp.h"
#include "comp/RenderLayer.h"
#include "comp/RenderRoot.h"
#include "gl/Driver.h"
#include "gl/GLRenderDestination.h"
#include "gl/PictureVersion.h"
#include "template/RenderSettings.h"

namespace Orrin::Core {

RenderEffect::RenderEffect(RenderLayer* layer)
    : RenderPass(layer, true, 0, 0), mManager(layer != nullptr ? layer->manager() : nullptr) {}

RenderEffect::RenderEffect(RenderRoot* manager, bool useNewDestination)
    : RenderPass(manager != nullptr ? manager->rootComp() : nullptr, useNewDestination, 0, 0),
      mManager(manager),
      mIndependent(true) {}

RenderEffect::RenderEffect(const RenderEffect& other)
    : RenderPass(other), mManager(other.mManager), mIndependent(other.mIndependent) {}

RenderEffect::~RenderEffect() = default;

// Effects are only ever owned by layers (an independent one by the root composition).
RenderLayer* RenderEffect::parent() const { return static_cast<RenderLayer*>(RenderPass::parent()); }

void RenderEffect::prepareForFrame(const TimeUnit& time) {
    RenderPass::prepareForFrame(time);
    Vec2i size;
    mSkipped = false;
    bool collapsed = false;
    if (mIndependent) {
        size.set(width(false), height(false));
        if (mManager != nullptr) size = mManager->getRenderSettings()->convertByResolutionRatio(size);
    } else if (parent() != nullptr) {
        LayerSizeExtendData& data = parent()->layerSizeExtendData();
        // A warp the chain draws a part of (RenderLayer::cropChain) has that part as its canvas:
        // what is made is the part, however large the whole canvas would be.
        parent()->narrowToPlannedPart(*this);
        size = data.extendedSize;
        if (mManager != nullptr) size = mManager->getRenderSettings()->convertByResolutionRatio(size);
        // A run drawn again smaller when cut says nothing of a canvas it cannot make.
        bool quiet = true;
        if (!EffectCanvasBudget::admit(*this, data, size, parent()->chainCutQuiet() ? quiet : mBudgetLogged)) {
            parent()->refuseCanvas();
            skipFrame(true);
            return;
        }
        // The layer has a picture but the chain's warps left it no area (corners that meet, a
        // normal state of an animation). An unknown source size (0 x 0) is not that.
        collapsed = data.sourceSize.x > 0 && data.sourceSize.y > 0;
    }
    // A canvas without area has no complete framebuffer: the effect draws nothing this frame.
    if (collapsed && (size.x <= 0 || size.y <= 0)) {
        skipFrame(false);
        return;
    }
    // The layer's chain as a whole may be beyond its budget for this canvas (EffectChainBudget),
    // counted with this frame's values (an effect prepares its own after this), not the last
    // frame's: a frame is admitted alike after any frame or none.
    const float ratio = mManager != nullptr ? mManager->getRenderSettings()->convertByResolutionRatio(1.0f) : 1.0f;
    if (!mIndependent && parent() != nullptr && !parent()->admitToChain(*this, size, workPerPixelAt(time, ratio))) {
        EffectCanvasBudget::undoGrowth(parent()->layerSizeExtendData());
        skipFrame(true);
        return;
    }
    GLRenderDestination* target = getDestination();
    EffectChainTargets* spares = !mIndependent && parent() != nullptr ? &parent()->effectTargets() : nullptr;
    if (target != nullptr && (target->width() != size.x || target->height() != size.y)) {
        if (spares == nullptr || !lendTarget(*spares)) {
            mReuseKey.clear();
            RenderPass::unprepare();
        }
        target = nullptr;
    }
    // A pass that draws into whatever is bound has no use for a target of its own.
    if (target == nullptr && useNewDestination()) {
        // A spare of the chain's (its content is cleared before the draw) or a new texture.
        const uint32_t spare = spares != nullptr ? spares->take(size) : 0;
        setDestination(new GLRenderDestination(size.x, size.y, spare != 0 ? static_cast<int>(spare) : -1, true, -1));
    }
}

bool RenderEffect::lendTarget(EffectChainTargets& spares) {
    GLRenderDestination* target = getDestination();
    if (target == nullptr || target->isExternal() || !target->ownTexture() || target->texture() == 0) return false;
    const Vec2i size(target->width(), target->height());
    spares.give(target->peelTexture().id, size);
    mReuseKey.clear();
    mOutputVersion = 0;
    // The framebuffer goes with the destination; the texture stays with the spares.
    setDestination(nullptr);
    return true;
}

float RenderEffect::convertByResolutionRatio(float pixels) const {
    return mManager != nullptr ? mManager->getRenderSettings()->convertByResolutionRatio(pixels) : pixels;
}

float RenderEffect::drawingScale() const {
    const float scale = mManager != nullptr ? mManager->getRenderSettings()->drawingScale() : 1.0f;
    return scale > 0.0f ? scale : 1.0f;
}

float RenderEffect::drawingScaleAt(float ratio) const {
    // The output's own ratio, without the drawing scale of a chain drawing now.
    const float output = convertByResolutionRatio(1.0f) / drawingScale();
    return output > 0.0f && ratio < output ? ratio / output : 1.0f;
}

void RenderEffect::skipFrame(bool handOnInput) {
    // No target is made for this frame; the one kept from earlier frames is freed.
    mSkipped = true;
    mSkipHandsOnInput = handOnInput;
    mReuseKey.clear();
    RenderPass::unprepare();
}

void RenderEffect::unprepare() {
    mReuseKey.clear();
    mOutputVersion = 0;
    RenderPass::unprepare();
}

bool RenderEffect::appendReuseKey(std::vector<double>&) const { return false; }

uint64_t RenderEffect::drawVersioned(GLTexture input, uint64_t inputVersion, const TimeUnit& time) {
    prepareForFrame(time);
    if (mSkipped) {
        mHandedOn = mSkipHandsOnInput ? input : GLTexture();
        mOutputVersion = 0;
        return mSkipHandsOnInput ? inputVersion : 0;
    }
    std::vector<double> key;
    GLRenderDestination* target = getDestination();
    bool reusable = inputVersion != 0 && input.id != 0 && target != nullptr && useNewDestination();
    if (reusable) {
        key = {static_cast<double>(inputVersion),
               static_cast<double>(input.id),
               input.flip ? 1.0 : 0.0,
               static_cast<double>(target->texture()),
               static_cast<double>(target->width()),
               static_cast<double>(target->height())};
        reusable = appendReuseKey(key);
    }
    int region[4] = {0, 0, 0, 0};
    const bool partial = target != nullptr && regionPixels(*target, region);
    if (reusable && partial) key.insert(key.end(), region, region + 4);
    if (reusable && key == mReuseKey) return mOutputVersion;
    OpenGLSuite* gl = partial ? Driver::GL() : nullptr;
    if (gl != nullptr) {
        gl->glEnable(GL_SCISSOR_TEST);
        gl->glScissor(region[0], region[1], region[2], region[3]);
    }
    drawPrepared(input, time);
    if (gl != nullptr) gl->glDisable(GL_SCISSOR_TEST);
    // The target may have been made by the draw itself: the key names the one drawn into.
    if (reusable && getDestination() == target && target->texture() == static_cast<uint32_t>(key[3])) {
        mReuseKey = std::move(key);
        mOutputVersion = NewPictureVersion();
        return mOutputVersion;
    }
    mReuseKey.clear();
    mOutputVersion = 0;
    return 0;
}

bool RenderEffect::regionPixels(const GLRenderDestination& target, int pixels[4]) const {
    if (inputReach() < 0) return false;
    const Rect& r = mDrawnRegion;
    const int w = target.width();
    const int h = target.height();
    // A pixel more on each side than the readers need, so that a picture drawn from the target
    // with linear filtering at the region's edge reads only drawn pixels.
    const int margin = mDrawnMargin + 1;
    const int left = std::max(0, static_cast<int>(std::floor(r.x * static_cast<float>(w))) - margin);
    const int top = std::max(0, static_cast<int>(std::floor(r.y * static_cast<float>(h))) - margin);
    const int right = std::min(w, static_cast<int>(std::ceil(r.getRight() * static_cast<float>(w))) + margin);
    const int bottom = std::min(h, static_cast<int>(std::ceil(r.getBottom() * static_cast<float>(h))) + margin);
    if (left == 0 && top == 0 && right == w && bottom == h) return false;
    pixels[0] = left;
    pixels[1] = top;
    pixels[2] = std::max(0, right - left);
    pixels[3] = std::max(0, bottom - top);
    return true;
}

void RenderEffect::draw(GLTexture texture, const TimeUnit& time) { drawVersioned(texture, 0, time); }

bool RenderEffect::willExtendLayerSize(LayerSizeExtendData&, int64_t) { return false; }

int RenderEffect::chainReach(const TimeUnit&) const { return inputReach(); }

bool RenderEffect::inputPartFor(const LayerSizeExtendData&, const EffectChainCrop::Part&,
                                EffectChainCrop::Part&) const {
    return false;
}

bool RenderEffect::wholeInputPart(const LayerSizeExtendData& data, EffectChainCrop::Part& input) {
    if (data.sizeBeforeEffect.x <= 0 || data.sizeBeforeEffect.y <= 0) return false;
    input = EffectChainCrop::Part{0, 0, data.sizeBeforeEffect.x, data.sizeBeforeEffect.y};
    return true;
}

double RenderEffect::outputSpread(const TimeUnit&, double input) const { return inputReach() == 0 ? input : 0.0; }

double RenderEffect::workPerPixelAt(const TimeUnit&, float) const { return workPerPixel(); }

void RenderEffect::generateSourceTime(const TimeUnit&, std::map<std::string, std::vector<double>>&) {}

}  // namespace Orrin::Core
