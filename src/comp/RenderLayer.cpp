#include "comp/RenderLayer.h"

#include <rapidjson/document.h>

#include <algorithm>
#include <cmath>

#include "comp/DataFileJson.h"
#include "comp/EffectCanvasBudget.h"
#include "comp/EffectChainCrop.h"
#include "comp/RenderCameraLayer.h"
#include "comp/RenderComp.h"
#include "comp/RenderEffect.h"
#include "comp/RenderEffectManager.h"
#include "comp/RenderRoot.h"
#include "comp/TimeRemapper.h"
#include "foundation/CoreLog.h"
#include "foundation/Unique.h"
#include "foundation/WyTime.h"
#include "gl/CommonGl.h"
#include "gl/CompositeRenderPass.h"
#include "gl/Driver.h"
#include "gl/GLFrameBufferManager.h"
#include "template/Config.h"
#include "template/RenderSettings.h"

namespace Orrin::Core {

namespace {

// Texels of a pattern that aliases shown small kept for each composition pixel where its chain is
// drawn at a fraction and read by its footprint (see chainDrawingScale). A pixel's edges cut texels
// that each hold a mean of dots or bricks, where the full-size picture has them whole: the fewer
// texels a pixel, the more that weighs. A halftone of cells of 9 drawn at a fraction was 4.5
// levels off its full drawing seen smaller at two texels a pixel, 1.4 at four, 1.3 at five, about
// what the full-size drawing's own halvings leave (1.2 at four to five texels of a halving a
// pixel); at four the step from the full-size drawing on a scale animation was larger than that.
constexpr double kAliasesTexelsKept = 5.0;

TimeUnit startTimeFor(RenderComp* comp) {
    return comp != nullptr ? TimeUnit(int64_t(0), comp->frameRate()) : TimeUnit();
}

}  // namespace

// The layers already passed on the way up, to cut loops and overlong chains.
struct RenderLayer::Chain {
    const RenderLayer* seen[kMaxParentDepth];
    int count = 0;
    bool contains(const RenderLayer* layer) const { return std::find(seen, seen + count, layer) != seen + count; }
};

RenderLayer::RenderLayer(RenderComp* comp, int64_t type, bool useNewDestination)
    : RenderPass(comp, useNewDestination, 0, 0),
      mLayerID("add_new_layer_" + Unique::getUniqueCounter()),
      mStartTime(startTimeFor(comp)),
      mInPoint(mStartTime),
      mDuration(mStartTime),
      mParentComp(comp),
      mLayerType(type) {}

RenderLayer::RenderLayer(const RenderLayer& other)
    : RenderPass(other),
      mLayerID(other.mLayerID),
      mUiKey(other.mUiKey),
      mExtraData(other.mExtraData),
      mStartTime(other.mStartTime),
      mInPoint(other.mInPoint),
      mDuration(other.mDuration),
      mEnabled(other.mEnabled),
      mStretch(other.mStretch),
      mRemapper(other.mRemapper ? std::make_unique<TimeRemapper>(*other.mRemapper) : nullptr),
      mLinkedLayerID(other.mLinkedLayerID),
      mCollapseCompName(other.mCollapseCompName),
      mCollapseCompLayerID(other.mCollapseCompLayerID),
      mParentComp(other.mParentComp),
      mLayerType(other.mLayerType),
      mResampleMode(other.mResampleMode),
      mCameraFlag(other.mCameraFlag),
      mLocalGL(other.mLocalGL),
      mLocalAE(other.mLocalAE),
      mTransform(other.mTransform) {
    for (RenderEffect* effect : other.mEffects) {
        if (RenderEffect* copy = RenderEffectManager::cloneEffect(effect, this)) {
            mEffects.push_back(copy);
        } else {
            WYLogWarn("RenderLayer %s: effect \"%s\" cannot be copied; the copy runs without it", mLayerID.c_str(),
                      effect->matchName().c_str());
        }
    }
}

RenderLayer::~RenderLayer() {
    if (mCropTexture != 0) Driver::GL()->glDeleteTextures(1, &mCropTexture);
    mRemapper.reset();
    for (RenderEffect* effect : mEffects) {
        delete effect;
    }
}

void RenderLayer::markDirty() {
    if (mParentComp != nullptr) {
        mParentComp->markContentDirty(true);
    }
}

GLFrameBufferManager* RenderLayer::frameBufferManager() {
    return mParentComp != nullptr ? mParentComp->frameBufferManager() : nullptr;
}

bool RenderLayer::compositionSize(Vec2& size) const {
    if (mParentComp == nullptr) return false;
    size = Vec2(static_cast<float>(mParentComp->width(true)), static_cast<float>(mParentComp->height(true)));
    return true;
}

RenderSettings* RenderLayer::renderSettings() {
    RenderRoot* root = manager();
    return root != nullptr ? root->getRenderSettings() : nullptr;
}

bool RenderLayer::advanceResample() {
    RenderRoot* root = manager();
    return root == nullptr || root->enableAdvanceResample();
}

void RenderLayer::setParentComp(RenderComp* comp) {
    mParentComp = comp;
    setParent(comp);
    markDirty();
}

RenderRoot* RenderLayer::manager() { return mParentComp != nullptr ? mParentComp->manager() : nullptr; }

void RenderLayer::setLayerType(int64_t type, bool merge) { mLayerType = merge ? (mLayerType | type) : type; }

void RenderLayer::setEnabled(bool enabled) {
    mEnabled = enabled;
    markDirty();
}

void RenderLayer::preparePropertyForFrame(const TimeUnit&) {}

// ---- time ----

double RenderLayer::parentFrameRate() const {
    return mParentComp != nullptr ? mParentComp->frameRate() : mStartTime.fps();
}

void RenderLayer::offsetLayerTime(const TimeUnit& dt) {
    setLayerStartTime(layerStartTime() + dt);
    setLayerInPoint(layerInPoint() + dt);
}

void RenderLayer::setTimeReMapper(const TimeRemapper* remapper) {
    mRemapper = remapper != nullptr ? std::make_unique<TimeRemapper>(*remapper) : nullptr;
}

TimeUnit RenderLayer::parentTimeToLocalTime(const TimeUnit& t) const {
    const double sign = mStretch < 0.0 ? -1.0 : 1.0;
    return TimeUnit((t.seconds() - mStartTime.seconds()) * sign, parentFrameRate());
}

TimeUnit RenderLayer::localTimeToParentTime(const TimeUnit& t) const {
    const double sign = mStretch < 0.0 ? -1.0 : 1.0;
    return TimeUnit(t.seconds() * sign + mStartTime.seconds(), parentFrameRate());
}

TimeUnit RenderLayer::localTimeToSourceTime(const TimeUnit& t) const {
    const double seconds = mRemapper ? mRemapper->map2Seconds(t.seconds()) : t.seconds() / std::fabs(mStretch);
    return TimeUnit(seconds, parentFrameRate());
}

TimeUnit RenderLayer::parentTimeToSourceTime(const TimeUnit& t) const {
    return localTimeToSourceTime(parentTimeToLocalTime(t));
}

TimeUnit RenderLayer::currentLocalTime() {
    return mParentComp != nullptr ? parentTimeToLocalTime(mParentComp->currentLocalTime()) : TimeUnit();
}

bool RenderLayer::visibleAt(const TimeUnit& t) const {
    if (std::fabs(static_cast<float>(mStretch)) <= 1e-6f) {
        return false;
    }
    const double a = mInPoint.seconds();
    return onSpan(t.seconds(), a, a + mDuration.seconds());
}

bool RenderLayer::onSpan(double t, double a, double b) {
    return WySecondsGEqualThan(t, std::min(a, b), true) && WySecondsLessThan(t, std::max(a, b), true);
}

bool RenderLayer::usableAt(const TimeUnit&) { return true; }

bool RenderLayer::visibleAtCurrentTime() {
    return mParentComp != nullptr && visibleAt(mParentComp->currentLocalTime());
}

// ---- effect chain ----

void RenderLayer::addEffect(RenderEffect* e) {
    if (e == nullptr || std::find(mEffects.begin(), mEffects.end(), e) != mEffects.end()) return;
    mEffects.push_back(e);
    markDirty();
}

void RenderLayer::insertEffectAt(RenderEffect* e, size_t index) {
    if (e == nullptr || std::find(mEffects.begin(), mEffects.end(), e) != mEffects.end()) return;
    mEffects.insert(mEffects.begin() + static_cast<long>(std::min(index, mEffects.size())), e);
    markDirty();
}

void RenderLayer::removeEffect(RenderEffect* e, bool deleteIt) {
    auto it = std::find(mEffects.begin(), mEffects.end(), e);
    if (it == mEffects.end()) return;
    mEffects.erase(it);
    markDirty();
    if (deleteIt) delete e;
}

void RenderLayer::clearEffects() {
    for (RenderEffect* effect : mEffects) delete effect;
    mEffects.clear();
    markDirty();
}

RenderEffect* RenderLayer::getEffectByName(const std::string& name) const {
    for (RenderEffect* effect : mEffects) {
        if (effect->matchName() == name) return effect;
    }
    return nullptr;
}

// ---- per frame ----

void RenderLayer::prepareForFrame(const TimeUnit& time) {
    RenderPass::prepareForFrame(time);
    if (mEffects.empty()) {
        if (!mSizeExtend.sourceSize.isZero() && mSizeExtend.extendedSize.isZero()) {
            mSizeExtend.resetToSourceSize();
        }
    } else if (mSizeExtend.sourceSize.x > 0 && mSizeExtend.sourceSize.y > 0) {
        setWidth(mSizeExtend.sourceSize.x);
        setHeight(mSizeExtend.sourceSize.y);
    }
}

void RenderLayer::shiftLocal(float dx, float dy) {
    mLocalAE.translate(dx, dy, 0.0f);
    mLocalGL = Mat4::ConvertCoordinateFrom2DTo3D(mLocalAE, 0.0f, 0.0f);
}

void RenderLayer::drawSelf(GLTexture texture, const TimeUnit& time) {
    if (mEffects.empty()) return;
    Driver::GL()->glDisable(GL_DEPTH_TEST);
    if (isCollapse() || isAdjustmentLayer()) {
        // The chain runs on the composition's canvas.
        const int ownWidth = width(false);
        const int ownHeight = height(false);
        const Vec2i compSize(mParentComp != nullptr ? mParentComp->width(false) : ownWidth,
                             mParentComp != nullptr ? mParentComp->height(false) : ownHeight);
        setWidth(compSize.x);
        setHeight(compSize.y);
        mSizeExtend.reset(compSize);
        GLTexture input = texture;
        std::vector<RenderEffect*> holding;
        mEffectTargets.beginRun();
        mChainBudget.beginRun();
        for (RenderEffect* effect : mEffects) {
            mChainPicture = input.id;
            effect->draw(input, time);
            input = effect->chainOutput();
            lendSpentTargets(holding, effect, input);
        }
        mChainBudget.endRun();
        mEffectTargets.endRun();
        setWidth(ownWidth);
        setHeight(ownHeight);
        mSizeExtend.reset(Vec2i(ownWidth, ownHeight));
        return;
    }
    // A chain the budget cuts at full size on a layer shown at a quarter to a half of its canvas,
    // where the reduced drawing would keep fewer texels than it wants, is drawn again at half its
    // size (see chainDrawingScale); any other, at the largest fraction that fits, down to a quarter
    // of the size shown. It is cut only when that does not fit either.
    float fallback = 1.0f;
    bool softer = false;
    restoreSourceCanvas();
    const float scale = chainDrawingScale(time, &fallback, &softer);
    mChainCut = false;
    mChainCutQuiet = fallback < 1.0f;
    runChain(time, scale);
    if (mChainCut && fallback < 1.0f) {
        mChainCut = false;
        mChainCutQuiet = false;
        runChain(time, fallback);
        // Below the half that keeps a texel for each composition pixel, a picture with detail finer
        // than the drawn pixels is softer than the one asked for: said once.
        if (!mChainCut && softer && !mChainReducedLogged) {
            mChainReducedLogged = true;
            WYLogWarn(
                "RenderLayer %s: the effect chain is beyond its budget at full size; drawn at 1/%d of its size (softer "
                "than shown)",
                mLayerID.c_str(), static_cast<int>(std::lround(1.0f / fallback)));
        }
    }
    mChainCutQuiet = false;
}

void RenderLayer::restoreSourceCanvas() {
    // Undo the shifts of the previous frame before the chain shifts again.
    shiftLocal(mSizeExtend.offset.x, mSizeExtend.offset.y);
    mSizeExtend.resetToSourceSize();
    setWidth(mSizeExtend.sourceSize.x);
    setHeight(mSizeExtend.sourceSize.y);
}

void RenderLayer::runChain(const TimeUnit& time, float scale) {
    restoreSourceCanvas();
    GLTexture input = getSourceTexture();
    uint64_t version = sourcePictureVersion();
    // A layer shown far smaller than a canvas its chain cannot afford draws the chain smaller.
    input = reduceForChain(input, scale);
    const EffectChainScale::Drawing drawing(renderSettings(), scale);
    mRunScale = scale;
    std::vector<RenderEffect*> holding;
    mEffectTargets.beginRun();
    mChainBudget.beginRun();
    // The last frame's cut canvas is no longer shown.
    releaseCrop(GLTexture());
    RenderSettings* settings = renderSettings();
    for (size_t i = 0; i < mEffects.size(); ++i) {
        // A job stopped while the frame draws does not use it: the rest of the chain is not drawn.
        if (settings != nullptr && settings->stopped()) break;
        RenderEffect* effect = mEffects[i];
        if (cropChain(i, input, time)) {
            // A cut picture has no version of its own: the effects after it draw anew.
            version = 0;
            lendSpentTargets(holding, nullptr, input);
        }
        mSizeExtend.contentOffset.setZero();
        mChainPicture = input.id;
        version = effect->drawVersioned(input, version, time);
        // The next effect receives this one's whole canvas.
        mSizeExtend.uncutSize.setZero();
        mSizeExtend.cutCorner.setZero();
        input = effect->chainOutput();
        lendSpentTargets(holding, effect, input);
        if (mSizeExtend.sizeBeforeEffect != mSizeExtend.extendedSize ||
            std::fabs(mSizeExtend.contentOffset.x) > 1e-6f || std::fabs(mSizeExtend.contentOffset.y) > 1e-6f) {
            shiftLocal(-mSizeExtend.contentOffset.x, -mSizeExtend.contentOffset.y);
            mSizeExtend.sizeBeforeEffect = mSizeExtend.extendedSize;
        }
    }
    mChainBudget.endRun();
    mEffectTargets.endRun();
    mRunScale = 1.0f;
    setWidth(mSizeExtend.extendedSize.x);
    setHeight(mSizeExtend.extendedSize.y);
}

void RenderLayer::lendSpentTargets(std::vector<RenderEffect*>& holding, RenderEffect* drawn, GLTexture picture) {
    if (!mChainShortcuts) return;
    releaseCrop(picture);
    if (drawn != nullptr) holding.push_back(drawn);
    // Only the chain's current picture is read from now on. An effect that keeps its output for
    // the next frame holds on to its target while the kept outputs stay within their share of the
    // budget; the later ones are drawn again.
    int64_t kept = 0;
    holding.erase(std::remove_if(holding.begin(), holding.end(),
                                 [&](RenderEffect* effect) {
                                     const GLRenderDestination* target = effect->getDestination();
                                     if (target == nullptr) return true;
                                     if (target->texture() == picture.id) return false;
                                     const int64_t pixels = int64_t(target->width()) * target->height();
                                     if (effect->keepsOutput() && kept + pixels <= EffectChainBudget::kMaxKeptPixels) {
                                         kept += pixels;
                                         return false;
                                     }
                                     return effect->lendTarget(mEffectTargets);
                                 }),
                  holding.end());
}

void RenderLayer::releaseCrop(GLTexture picture) {
    if (mCropTexture == 0 || mCropTexture == picture.id) return;
    mEffectTargets.give(mCropTexture, mCropSize);
    mCropTexture = 0;
    mCropSize.setZero();
}

bool RenderLayer::compositePlacement(EffectChainCrop::Placement& placement) {
    // Where the composite puts the canvas, as it does: at the output's resolution ratio, not at
    // the fraction the chain draws at.
    const EffectChainScale::Drawing composite(renderSettings(), 1.0f / mRunScale);
    if (!compositePlacementDrawn(placement)) return false;
    // From drawn pixels to template pixels: of the canvas, drawn at the resolution ratio, and of
    // the composition, along each axis its drawn size over its own. The two differ where the
    // composition is not scaled by the ratio (a root composition sized in drawn pixels draws its
    // layers' canvases at the ratio all the same): taking the composition's pixels at the ratio
    // too misplaced the part of a turned canvas by what its turn about the composition's centre
    // moves, and cut off the part shown.
    const double f = drawnScale();
    const double compX =
        mParentComp->width(false) > 0 ? double(mParentComp->width(true)) / mParentComp->width(false) : f;
    const double compY =
        mParentComp->height(false) > 0 ? double(mParentComp->height(true)) / mParentComp->height(false) : f;
    if (f == 1.0 && compX == 1.0 && compY == 1.0) return true;
    if (!(f > 0.0) || !(compX > 0.0) || !(compY > 0.0)) return false;
    const double along[2] = {compX, compY};
    for (int row = 0; row < 2; ++row) {
        for (int column = 0; column < 2; ++column) placement.map[row][column] *= f / along[row];
        placement.map[row][2] /= along[row];
    }
    for (int column = 0; column < 2; ++column) placement.map[2][column] *= f;
    return true;
}

double RenderLayer::drawnScale() {
    RenderSettings* settings = renderSettings();
    return settings != nullptr ? settings->convertByResolutionRatio(1.0f) : 1.0;
}

bool RenderLayer::compositePlacementDrawn(EffectChainCrop::Placement& placement) {
    // The composite's vertex stage: a canvas point (x, y down) is the vertex (x - W / 2, H / 2 - y)
    // of the composition's centred, y-up space, moved by the layer's world matrix and projected by
    // the composition's flat projection or, in 3-D, by the camera.
    Mat4 projection = mParentComp->compOrthoProjectionMatrix();
    if (is3D()) {
        RenderCameraLayer* camera = mParentComp->cameraLayer();
        if (camera == nullptr) return false;
        Mat4 view;
        if (!camera->getCurrentWorldTransform(true).getInverse(view)) return false;
        projection = *camera->getProjectionMatrix() * view;
    }
    const Mat4 clip = projection * getCurrentWorldTransform(true);
    const float halfW = 0.5f * static_cast<float>(mParentComp->width(true));
    const float halfH = 0.5f * static_cast<float>(mParentComp->height(true));
    const auto at = [&](float x, float y) { return clip.mult(Vec4(x - halfW, halfH - y, 0.0f, 1.0f)); };
    // The clip coordinates are straight in the canvas's x and y: the origin and one step along
    // each axis give them. Composition pixels (rows from the top) follow from them; a projection
    // that turns rows down mirrors what is inside the composition onto itself.
    const Vec4 origin = at(0.0f, 0.0f);
    const Vec4 alongX = at(1.0f, 0.0f);
    const Vec4 alongY = at(0.0f, 1.0f);
    const auto straight = [&](double* out, const auto& of) {
        const double o = of(origin);
        out[0] = of(alongX) - o;
        out[1] = of(alongY) - o;
        out[2] = o;
    };
    const double w = halfW, h = halfH;
    straight(placement.map[0], [w](const Vec4& c) { return (double(c.x) + c.w) * w; });
    straight(placement.map[1], [h](const Vec4& c) { return (double(c.w) - c.y) * h; });
    straight(placement.map[2], [](const Vec4& c) { return double(c.w); });
    return true;
}

bool RenderLayer::cropChain(size_t index, GLTexture& picture, const TimeUnit& time) {
    mPlannedPart = PlannedPart();
    if (!mChainShortcuts || mParentComp == nullptr || picture.id == 0 || collapseCompLayer() != nullptr) {
        return false;
    }
    // The canvas is cut on whole drawn pixels that are whole template pixels (cropStep).
    const Vec2i size = mSizeExtend.extendedSize;
    const int step = cropStep();
    if (step < 1) return false;
    const Vec2i drawn = drawnSize(size);
    // The canvas cut must be an earlier effect's own picture. The source picture is not cut, but
    // a warp that draws first still draws only the part of its canvas that can be seen: a tile
    // of a large picture makes a canvas no budget admits whole.
    const GLRenderDestination* target = nullptr;
    for (size_t k = 0; k < index && target == nullptr && !picture.flip; ++k) {
        const GLRenderDestination* own = mEffects[k]->getDestination();
        if (own != nullptr && own->texture() == picture.id) target = own;
    }
    const bool cuttable = target != nullptr && target->width() == drawn.x && target->height() == drawn.y;
    // A warp that can draw a part of its canvas is cut after its growth instead: its later
    // effects say how far around the part they read.
    RenderEffect& next = *mEffects[index];
    const bool warp = next.chainReach(time) < 0;
    if (!cuttable && !(warp && index == 0)) return false;
    int64_t reach = 0;
    for (size_t k = warp ? index + 1 : index; k < mEffects.size(); ++k) {
        const int r = mEffects[k]->chainReach(time);
        if (r < 0) return false;
        reach += r;
    }
    if (reach > EffectCanvasBudget::kMaxSide) return false;
    EffectChainCrop::Placement placement;
    if (!compositePlacement(placement)) return false;
    if (warp) {
        return planWarpPart(next, cuttable ? &picture : nullptr, size, static_cast<int>(reach), placement, time);
    }
    const Vec2i compSize(mParentComp->width(false), mParentComp->height(false));
    EffectChainCrop::Part part;
    if (!EffectChainCrop::visiblePart(placement, compSize, size, static_cast<int>(reach), part, step)) return false;
    return cutCanvas(picture, size, part);
}

int RenderLayer::cropStep() {
    RenderSettings* settings = renderSettings();
    return settings == nullptr ? 1 : cropStepAt(settings->convertByResolutionRatio(1.0f));
}

int RenderLayer::cropStepAt(double factor) {
    // A canvas is cut on whole drawn pixels that are whole template pixels too (the layer's matrix
    // and canvas record count template pixels): 1 at full size, 2^k at 1 / 2^k of it
    // (EffectChainScale), 2 at a resolution ratio of 50 %, 4 at 75 % (three drawn pixels).
    if (!(factor > 0.0) || !std::isfinite(factor)) return 0;
    for (int n = 1; n <= 1024; ++n) {
        const double drawn = factor * n;
        if (drawn >= 1.0 - 1e-5 && std::fabs(drawn - std::round(drawn)) < 1e-5 * n) return n;
    }
    return 0;
}

Vec2i RenderLayer::drawnSize(const Vec2i& size) {
    RenderSettings* settings = renderSettings();
    return settings != nullptr ? settings->convertByResolutionRatio(size) : size;
}

bool RenderLayer::cutCanvas(GLTexture& picture, const Vec2i& size, const EffectChainCrop::Part& wanted) {
    // The part on whole drawn pixels (template pixels times the step), grown to them.
    const int step = std::max(1, cropStep());
    EffectChainCrop::Part part = wanted;
    part.x = wanted.x / step * step;
    part.y = wanted.y / step * step;
    part.width = std::min(size.x, (wanted.x + wanted.width + step - 1) / step * step) - part.x;
    part.height = std::min(size.y, (wanted.y + wanted.height + step - 1) / step * step) - part.y;
    const Vec2i drawn = drawnSize(size);
    const Vec2i from = drawnSize(Vec2i(part.x, part.y));
    const Vec2i to = drawnSize(Vec2i(part.x + part.width, part.y + part.height));
    const EffectChainCrop::Part drawnPart{from.x, from.y, to.x - from.x, to.y - from.y};
    if (drawnPart.width < 1 || drawnPart.height < 1) return false;
    const Vec2i cutSize(drawnPart.width, drawnPart.height);
    uint32_t texture = mEffectTargets.take(cutSize);
    if (texture == 0) texture = CreateTexture(cutSize.x, cutSize.y, true, nullptr);
    if (!EffectChainCrop::copy(picture, drawn, drawnPart, texture)) {
        mEffectTargets.give(texture, cutSize);
        return false;
    }
    releaseCrop(GLTexture());
    mCropTexture = texture;
    mCropSize = cutSize;
    picture = GLTexture(texture, false);
    // The canvas is now the part: its pixels moved by the part's corner, and the layer's matrix
    // with them.
    const Vec2 corner(static_cast<float>(part.x), static_cast<float>(part.y));
    if (mSizeExtend.uncutSize.x <= 0 || mSizeExtend.uncutSize.y <= 0) mSizeExtend.uncutSize = size;
    mSizeExtend.cutCorner += corner;
    mSizeExtend.extendedSize = Vec2i(part.width, part.height);
    mSizeExtend.sizeBeforeEffect = mSizeExtend.extendedSize;
    mSizeExtend.offset -= corner;
    mSizeExtend.contentOffset.setZero();
    shiftLocal(corner.x, corner.y);
    return true;
}

bool RenderLayer::planWarpPart(RenderEffect& warp, GLTexture* picture, const Vec2i& size, int reach,
                               EffectChainCrop::Placement placement, const TimeUnit& time) {
    // The canvas the warp will grow, on a copy of the record: the warp grows it again when it
    // draws. The whole canvas need not fit the canvas budget: only the part is made.
    LayerSizeExtendData grown = mSizeExtend;
    grown.contentOffset.setZero();
    warp.willExtendLayerSize(grown, time.frame(false));
    // After the warp the layer puts a point p of its canvas where p - contentOffset of this
    // canvas lies now.
    for (auto& row : placement.map) row[2] -= row[0] * grown.contentOffset.x + row[1] * grown.contentOffset.y;
    const Vec2i compSize(mParentComp->width(false), mParentComp->height(false));
    EffectChainCrop::Part output, input;
    // A part that saves little is still drawn when the whole canvas is beyond the canvas budget.
    if (!EffectChainCrop::visiblePart(placement, compSize, grown.extendedSize, reach, output, cropStep()) &&
        (output.width <= 0 || EffectCanvasBudget::fits(drawnSize(grown.extendedSize)))) {
        return false;
    }
    if (!EffectCanvasBudget::fits(drawnSize(Vec2i(output.width, output.height)))) return false;
    if (!warp.inputPartFor(grown, output, input)) return false;
    mPlannedPart = PlannedPart{&warp, grown.extendedSize, grown.offset, output};
    // The input is cut too when that saves as much as a cut of a canvas must.
    if (picture != nullptr && int64_t(input.width) * input.height * 4 <= int64_t(size.x) * size.y * 3) {
        cutCanvas(*picture, size, input);
    }
    // The warp's picture is drawn anew (a part has no version of its own).
    return true;
}

void RenderLayer::narrowToPlannedPart(const RenderEffect& effect) {
    const PlannedPart plan = mPlannedPart;
    mPlannedPart = PlannedPart();
    if (plan.warp != &effect) return;
    // A warp that keeps its canvas may have its input cut to what the part reads (planWarpPart):
    // its canvas is then that cut, which lies at cutCorner in the canvas planned on.
    Vec2 cut;
    if (mSizeExtend.extendedSize == mSizeExtend.sizeBeforeEffect && mSizeExtend.uncutSize == plan.canvas) {
        cut = mSizeExtend.cutCorner;
    } else if (mSizeExtend.extendedSize != plan.canvas) {
        return;
    }
    // The warp's growth this frame must be the one the part was planned on.
    if (mSizeExtend.offset.x + cut.x != plan.offset.x || mSizeExtend.offset.y + cut.y != plan.offset.y) return;
    const Vec2 corner(static_cast<float>(plan.part.x) - cut.x, static_cast<float>(plan.part.y) - cut.y);
    mSizeExtend.extendedSize = Vec2i(plan.part.width, plan.part.height);
    mSizeExtend.offset -= corner;
    mSizeExtend.contentOffset -= corner;
}

bool RenderLayer::admitToChain(RenderEffect& effect, const Vec2i& outputSize, double work) {
    if (!mChainBudget.running()) return true;
    // Only what the chain still reads counts: the picture the effect draws from (an earlier
    // effect's target or the cut canvas) and, on the plain path, which keeps every target, the
    // earlier effects' targets. Spares, outputs kept for a later frame and what later effects
    // hold from the last frame are not needed by this frame: a frame is admitted alike whatever
    // the frames before it left behind, and they are freed when the budget needs their room.
    const auto at = std::find(mEffects.begin(), mEffects.end(), &effect);
    int64_t needed = 0;
    if (mCropTexture != 0 && mCropTexture == mChainPicture) needed += int64_t(mCropSize.x) * mCropSize.y;
    for (auto it = mEffects.begin(); it != at; ++it) {
        const GLRenderDestination* target = (*it)->getDestination();
        if (target == nullptr || !target->ownTexture()) continue;
        if (!mChainShortcuts || target->texture() == mChainPicture) {
            needed += int64_t(target->width()) * target->height();
        }
    }
    if (mChainBudget.admit(needed, outputSize, work)) {
        releaseUnneeded(effect, needed + int64_t(outputSize.x) * outputSize.y, outputSize);
        return true;
    }
    mChainCut = true;
    if (!mChainCutQuiet && mChainBudget.takeFirstCut()) {
        WYLogWarn(
            "RenderLayer %s: effect \"%s\" (%d of %zu) is beyond the budget of the layer's effect chain (%lld "
            "pixels held at once, %lld processed a frame) with a canvas of %d x %d; it passes its input "
            "through",
            mLayerID.c_str(), effect.matchName().c_str(), static_cast<int>(at - mEffects.begin()) + 1, mEffects.size(),
            static_cast<long long>(mChainBudget.maxHeld()), static_cast<long long>(mChainBudget.maxWork()),
            outputSize.x, outputSize.y);
    }
    return false;
}

void RenderLayer::releaseUnneeded(const RenderEffect& effect, int64_t needed, const Vec2i& size) {
    // The targets not counted as needed: outputs kept for a later frame, the targets later effects
    // (and this one, at another size) hold from the last frame.
    const auto unneeded = [&](const RenderEffect* other, const GLRenderDestination* target) {
        if (target == nullptr || !target->ownTexture() || target->texture() == mChainPicture) return false;
        if (other == &effect) return target->width() != size.x || target->height() != size.y;
        return mChainShortcuts || std::find(mEffects.begin(), mEffects.end(), other) >
                                      std::find(mEffects.begin(), mEffects.end(), &effect);
    };
    int64_t held = needed + mEffectTargets.sparePixels();
    for (RenderEffect* other : mEffects) {
        const GLRenderDestination* target = other->getDestination();
        if (unneeded(other, target)) held += int64_t(target->width()) * target->height();
    }
    if (held <= mChainBudget.maxHeld()) return;
    for (RenderEffect* other : mEffects) {
        if (unneeded(other, other->getDestination())) other->lendTarget(mEffectTargets);
    }
    mEffectTargets.freeAllBut(size);
}

GLTexture RenderLayer::getOutputTexture() {
    return mEffects.empty() ? RenderPass::getOutputTexture() : mEffects.back()->chainOutput();
}

LayerSizeExtendData RenderLayer::calculateFinalSize(const TimeUnit& t, Mat4& matrix) {
    matrix = mLocalAE;
    matrix.translate(mSizeExtend.offset.x, mSizeExtend.offset.y, 0.0f);
    LayerSizeExtendData data = mSizeExtend;
    data.resetToSourceSize();
    const int64_t frame = t.frame(false);
    for (RenderEffect* effect : mEffects) {
        if (extendCanvas(*effect, data, frame, true))
            matrix.translate(-data.contentOffset.x, -data.contentOffset.y, 0.0f);
    }
    return data;
}

bool RenderLayer::extendCanvas(RenderEffect& effect, LayerSizeExtendData& data, int64_t frame, bool withinBudget) {
    const LayerSizeExtendData before = data;
    effect.willExtendLayerSize(data, frame);
    // The same canvas budget as the drawing (EffectCanvasBudget), so the layer's bounds agree
    // with what is drawn; the drawing logs it.
    if (withinBudget && !EffectCanvasBudget::fits(data.extendedSize)) data = before;
    if (data.sizeBeforeEffect == data.extendedSize) return false;
    data.sizeBeforeEffect = data.extendedSize;
    return true;
}

float RenderLayer::chainDrawingScale(const TimeUnit& time, float* fallback, bool* softer) {
    if (fallback != nullptr) *fallback = 1.0f;
    if (softer != nullptr) *softer = false;
    RenderSettings* settings = renderSettings();
    if (settings == nullptr || mParentComp == nullptr || mEffects.empty() || collapseCompLayer() != nullptr) {
        return 1.0f;
    }
    bool aliases = false;
    bool everyAtRatio = true;
    for (const RenderEffect* effect : mEffects) {
        if (!effect->followsDrawingScale()) return 1.0f;
        everyAtRatio = everyAtRatio && effect->drawsAtAnyRatio();
        aliases = aliases || effect->aliasesShownSmall();
    }
    if (everyAtRatio && mChainScale.forced() > 0.0f) return mChainScale.forced();
    // Each effect's canvas as the drawing will grow it, from the source picture's, whole: at a
    // fraction of its size a canvas the budget refuses at full size may fit (EffectChainScale::fits
    // holds each against the canvas budget).
    LayerSizeExtendData data = mSizeExtend;
    data.resetToSourceSize();
    std::vector<Vec2i> canvases;
    std::vector<Vec2> offsets;
    for (RenderEffect* effect : mEffects) {
        extendCanvas(*effect, data, time.frame(false), false);
        canvases.push_back(data.extendedSize);
        offsets.push_back(data.offset);
    }
    EffectChainCrop::Placement placement;
    if (!compositePlacement(placement)) return 1.0f;
    // The budget is held against what the chain makes: the part of each canvas it draws, at
    // full size and smaller alike (a chain drawn smaller is cut on whole drawn pixels).
    // The last canvas around the source picture, in the output pixels the composite places.
    const double ratio = settings->convertByResolutionRatio(1.0f);
    const double shown =
        EffectChainScale::shownScale(placement, -data.offset.x, -data.offset.y, data.extendedSize.x - data.offset.x,
                                     data.extendedSize.y - data.offset.y);
    const float smallest = EffectChainScale::smallestAligned(offsets);
    const auto fitsAt = [&](float scale) {
        std::vector<Vec2i> parts = canvases;
        narrowToParts(time, placement, offsets, ratio * scale, parts);
        return EffectChainScale::fits(mEffects, parts, time, static_cast<float>(ratio), scale, mChainBudget);
    };
    const bool fitsAtFullSize = fitsAt(1.0f);
    // A pattern that aliases shown small is not drawn at the scale shown where the composite reads
    // it as its mean over each pixel's footprint (but at full size, or at the fraction below that
    // keeps kAliasesTexelsKept of its texels a pixel): drawn at that scale, a pixel's edge would cut
    // its texels, each a mean of dots or bricks, where the full-size picture has them whole (a
    // halftone of cells of 9 drawn at a half and shown at 10 to 25 % was 1.3 to 4.5 levels off its
    // full drawing seen smaller, drawn at full size 0.2). Without footprint reads it is drawn at
    // the scale shown wherever that fits, which one filtered read a pixel reads as its mean. A
    // chain with an effect whose picture drawn smaller is not the full one seen smaller is drawn
    // at full size while that fits.
    const bool aliasesRead = aliases && !CompositeRenderPass::footprintReads();
    const float chosen =
        everyAtRatio ? EffectChainScale::choose(fitsAt, shown, smallest, fitsAtFullSize && !aliasesRead) : 1.0f;
    // A layer shown at a quarter to a half of its canvas has no fraction the margin allows: a
    // full-size chain the budget cuts falls back to half its size, which keeps a texel for each
    // composition pixel, so that no band of scales between the cut canvas and the reduced chain
    // drops an effect. (A layer scaled to a half through float matrices shows its canvas at a hair
    // more.) Where the budget refuses the full-size chain's whole canvases, the chain is drawn at
    // half its size straight away instead of drawn in part at full size every frame first (even
    // where the part of the canvases reaching the composition would have fitted); otherwise the
    // full size is tried first.
    if (chosen < 1.0f) return chosen;
    // Read by its footprint, a pattern that aliases drawn at a fraction keeping at least
    // kAliasesTexelsKept of its texels a composition pixel is its full drawing seen smaller within
    // about a level, for a quarter of the work or less of drawing it at full size: the largest
    // power-of-two fraction that keeps them and fits (a hair less, so that a layer shown at a
    // tenth through float matrices keeps the half).
    if (everyAtRatio && aliases && !aliasesRead && fitsAtFullSize) {
        float fraction = 1.0f;
        while (fraction * 0.5f >= smallest && fraction * 0.5 * (1.0 + 1e-3) >= kAliasesTexelsKept * shown &&
               fitsAt(fraction * 0.5f)) {
            fraction *= 0.5f;
        }
        if (fraction < 1.0f) return fraction;
    }
    if (everyAtRatio && shown <= 0.5 + 1e-4 && 0.5 < EffectChainScale::kSamplingMargin * shown && smallest <= 0.5f &&
        fitsAt(0.5f)) {
        // A pattern that aliases is drawn at full size here where the composite reads it as its
        // mean over each pixel (two to four of its texels a pixel): at half its size the
        // composite would read it at one to two texels a pixel, one filtered read each, and its
        // dots or bricks would beat against the pixels.
        if (!fitsAtFullSize || aliasesRead) return 0.5f;
        if (fallback != nullptr) *fallback = 0.5f;
        return chosen;
    }
    // Otherwise a chain the budget cuts at full size is drawn, as a last resort, at the largest
    // fraction of its size that fits, fewer texels than the composition shows (softer), rather
    // than without an effect (see drawSelf).
    // At most four times softer: below that the picture would no longer be the one asked for.
    // A chain with an effect that does not draw alike at any ratio but follows the drawing scale
    // is drawn so too, at the largest fraction that fits, and straight away where the budget
    // refuses its full-size canvases: never with a step passed through where a fraction fits.
    float largest = 1.0f;
    // (Off the source's grid too: a softer picture rather than one without an effect.)
    for (float scale = 0.5f; scale >= 1.0f / 1024.0f && scale >= shown / 4.0; scale *= 0.5f) {
        if (fitsAt(scale)) {
            largest = scale;
            break;
        }
    }
    if (!everyAtRatio && !fitsAtFullSize && largest < 1.0f) return largest;
    if (fallback != nullptr && largest < 1.0f) {
        *fallback = largest;
        if (softer != nullptr) *softer = largest < shown && chainSpread(time) * largest < 1.0;
    }
    return chosen;
}

bool RenderLayer::chainFinerThanPixels() const {
    return std::any_of(mEffects.begin(), mEffects.end(),
                       [](const RenderEffect* effect) { return effect->aliasesShownSmall() && !effect->skipped(); });
}

double RenderLayer::chainSpread(const TimeUnit& time) const {
    double spread = 0.0;
    for (const RenderEffect* effect : mEffects) spread = effect->outputSpread(time, spread);
    return spread;
}

void RenderLayer::narrowToParts(const TimeUnit& time, const EffectChainCrop::Placement& source,
                                const std::vector<Vec2>& offsets, double factor, std::vector<Vec2i>& canvases) {
    RenderSettings* settings = renderSettings();
    const int step = settings != nullptr ? cropStepAt(factor) : 1;
    if (!mChainShortcuts || mParentComp == nullptr || canvases.size() != mEffects.size() || step < 1) return;
    const auto drawn = [factor](const Vec2i& size) {
        return Vec2i(static_cast<int>(size.x * factor), static_cast<int>(size.y * factor));
    };
    // As cropChain cuts: at the first effect from which on every later effect reads a bounded
    // reach (the effect itself too, unless it is a warp that draws a part of its own canvas).
    std::vector<int64_t> reachAfter(mEffects.size() + 1, 0);
    for (size_t k = mEffects.size(); k-- > 0;) {
        const int r = mEffects[k]->chainReach(time);
        reachAfter[k] = r < 0 || reachAfter[k + 1] < 0 ? -1 : reachAfter[k + 1] + r;
    }
    const Vec2i compSize(mParentComp->width(false), mParentComp->height(false));
    for (size_t index = 0; index < mEffects.size(); ++index) {
        const bool warp = mEffects[index]->chainReach(time) < 0;
        // A warp first in the chain draws a part of its own canvas; any other effect cuts the
        // canvas of the one before it. (A later warp that draws a part is counted whole.)
        if (warp ? index > 0 : index == 0) continue;
        const int64_t reach = reachAfter[warp ? index + 1 : index];
        if (reach < 0 || reach > EffectCanvasBudget::kMaxSide) continue;
        const size_t from = warp ? index : index - 1;
        // The canvas's point p lies where p - offset of the source picture's canvas does.
        EffectChainCrop::Placement placement = source;
        for (auto& row : placement.map) row[2] -= row[0] * offsets[from].x + row[1] * offsets[from].y;
        EffectChainCrop::Part part;
        const bool saves =
            EffectChainCrop::visiblePart(placement, compSize, canvases[from], static_cast<int>(reach), part, step);
        if (!saves && !(warp && part.width > 0 && !EffectCanvasBudget::fits(drawn(canvases[from])))) continue;
        // The effects after the cut grow the part as they grow the canvas.
        const Vec2i cut(part.width, part.height);
        const Vec2i whole = canvases[from];
        for (size_t k = index; k < canvases.size(); ++k) {
            canvases[k] = Vec2i(std::min(canvases[k].x, cut.x + canvases[k].x - whole.x),
                                std::min(canvases[k].y, cut.y + canvases[k].y - whole.y));
        }
        return;
    }
}

GLTexture RenderLayer::reduceForChain(GLTexture source, float& scale) {
    RenderSettings* settings = renderSettings();
    if (scale >= 1.0f || settings == nullptr) {
        scale = 1.0f;
        return source;
    }
    const Vec2i canvas = settings->convertByResolutionRatio(mSizeExtend.sourceSize);
    const Vec2i size(std::max(1, static_cast<int>(static_cast<float>(canvas.x) * scale)),
                     std::max(1, static_cast<int>(static_cast<float>(canvas.y) * scale)));
    GLFrameBufferManager* frameBuffers = frameBufferManager();
    const GLTexture reduced =
        mChainScale.reduce(source, size, frameBuffers != nullptr ? &frameBuffers->programs() : nullptr);
    if (reduced.id != 0) return reduced;
    // A picture that cannot be read back is not reduced: the chain draws at full size.
    scale = 1.0f;
    return source;
}

void RenderLayer::unprepare() {
    mTransform.unprepare();
    for (RenderEffect* effect : mEffects) effect->unprepare();
    if (mCropTexture != 0) Driver::GL()->glDeleteTextures(1, &mCropTexture);
    mCropTexture = 0;
    mCropSize.setZero();
    mEffectTargets.clear();
    RenderPass::unprepare();
}

void RenderLayer::contentLoaded() {
    for (RenderEffect* effect : mEffects) effect->contentLoaded();
}

bool RenderLayer::hasAnimation() {
    for (RenderEffect* effect : mEffects) {
        if (effect->hasAnimation()) return true;
    }
    return mTransform.transforms().size() > 1;
}

// ---- links ----

RenderLayer* RenderLayer::linkedLayer() const {
    return mParentComp != nullptr ? mParentComp->layer(mLinkedLayerID) : nullptr;
}

void RenderLayer::setCollapseID(const std::string& compName, const std::string& layerID) {
    mCollapseCompName = compName;
    mCollapseCompLayerID = layerID;
}

RenderLayer* RenderLayer::collapseCompLayer() const {
    if (mCollapseCompName.empty()) return nullptr;
    RenderRoot* root = const_cast<RenderLayer*>(this)->manager();
    if (root == nullptr) return nullptr;
    RenderComp* top = root->rootComp();
    RenderComp* comp = top->name() == mCollapseCompName ? top : root->comp(mCollapseCompName);
    return comp != nullptr ? comp->layer(mCollapseCompLayerID) : nullptr;
}

// ---- loading ----

namespace {

void wrongKind(const std::string& id, const char* key, const char* expected) {
    WYLogWarn("RenderLayer %s: \"%s\" is not %s; ignored", id.c_str(), key, expected);
}

}  // namespace

void RenderLayer::loadRange(const rapidjson::Value& range) {
    const rapidjson::SizeType n = range.Size();
    bool integers = n >= 2;
    for (rapidjson::SizeType i = 0; integers && i < std::min<rapidjson::SizeType>(n, 3); ++i) {
        integers = range[i].IsInt64();
    }
    if (!integers) {
        wrongKind(mLayerID, "range", "an array of at least two integers");
        return;
    }
    double fps = parentFrameRate();
    RenderRoot* root = manager();
    if (fps == 0.0 && n == 4) {
        if (range[3].IsInt64()) {
            fps = static_cast<double>(range[3].GetInt64());
        } else if (range[3].IsNumber()) {
            fps = range[3].GetDouble();
        }
    }
    if (fps == 0.0 && root != nullptr) fps = root->frameRate();
    if (!(fps > 0.0) || !std::isfinite(fps)) {
        WYLogWarn("RenderLayer %s: no frame rate for \"range\"; ignored", mLayerID.c_str());
        return;
    }
    if (n == 2) {
        mStartTime = TimeUnit(range[0].GetInt64(), fps);
        mInPoint = mStartTime;
        mDuration = TimeUnit(range[1].GetInt64(), fps);
    } else {
        mStartTime = TimeUnit(range[0].GetInt64(), fps);
        mInPoint = TimeUnit(range[1].GetInt64(), fps);
        mDuration = TimeUnit(range[2].GetInt64(), fps);
    }
}

void RenderLayer::loadRemap(const rapidjson::Value& remap, Config* config) {
    if (remap.IsNumber()) {
        mRemapper = std::make_unique<TimeRemapper>(parentFrameRate());
        mRemapper->updateAnimationData(std::vector<double>{remap.GetDouble()}, 0);
        return;
    }
    if (!remap.IsString()) {
        wrongKind(mLayerID, "remap", "a data-file name or a number");
        return;
    }
    if (config == nullptr) {
        WYLogWarn("RenderLayer %s: no template to read \"remap\" from; ignored", mLayerID.c_str());
        return;
    }
    rapidjson::Document doc;
    if (!DataFileJson::read(config->dataFile(std::string(remap.GetString(), remap.GetStringLength())), doc,
                            "RenderLayer remap")) {
        return;
    }
    if (!doc.IsObject()) {
        WYLogWarn("RenderLayer %s: remap file holds no object; ignored", mLayerID.c_str());
        return;
    }
    mRemapper = std::make_unique<TimeRemapper>(parentFrameRate());
    mRemapper->updateAnimationData(doc, this);
}

void RenderLayer::loadEffects(const rapidjson::Value& effects, Config* config) {
    for (const auto& item : effects.GetArray()) {
        const auto name = item.IsObject() ? item.FindMember("name") : rapidjson::Value::ConstMemberIterator();
        if (!item.IsObject() || name == item.MemberEnd() || !name->value.IsString()) {
            wrongKind(mLayerID, "effects", "a list of objects with a \"name\" string (item skipped)");
            continue;
        }
        const std::string matchName(name->value.GetString(), name->value.GetStringLength());
        RenderEffect* effect = RenderEffectManager::createEffect(matchName, this);
        if (effect == nullptr) {
            WYLogWarn("RenderLayer %s: effect \"%s\" is not registered; skipped", mLayerID.c_str(), matchName.c_str());
            continue;
        }
        effect->loadFromJson(item, config);
        addEffect(effect);
    }
}

void RenderLayer::loadFromJson(const rapidjson::Value& value, Config* config) {
    Vec3 anchorOffset;
    if (value.IsObject()) {
        auto get = [&value](const char* key) -> const rapidjson::Value* {
            auto it = value.FindMember(key);
            return it == value.MemberEnd() ? nullptr : &it->value;
        };
        auto readString = [&](const char* key, std::string& out) {
            if (const rapidjson::Value* v = get(key)) {
                if (v->IsString())
                    out.assign(v->GetString(), v->GetStringLength());
                else
                    wrongKind(mLayerID, key, "a string");
            }
        };
        if (const rapidjson::Value* v = get("anchor_offset")) {
            bool numbers = v->IsArray();
            for (rapidjson::SizeType i = 0; numbers && i < std::min<rapidjson::SizeType>(v->Size(), 3); ++i) {
                numbers = (*v)[i].IsNumber();
                if (numbers) anchorOffset.set(static_cast<int>(i), static_cast<float>((*v)[i].GetDouble()));
            }
            if (numbers) {
                mTransform.setAnchorOffset(anchorOffset);
            } else {
                anchorOffset.setZero();
                wrongKind(mLayerID, "anchor_offset", "an array of numbers");
            }
        }
        readString("uuid", mLayerID);
        readString("ui_key", mUiKey);
        readString("ui_extra", mExtraData);
        if (const rapidjson::Value* v = get("resample")) {
            if (v->IsInt())
                mResampleMode = v->GetInt();
            else
                wrongKind(mLayerID, "resample", "an integer");
        }
        readString("parent", mLinkedLayerID);
        if (const rapidjson::Value* v = get("enabled")) {
            if (v->IsBool())
                mEnabled = v->GetBool();
            else
                wrongKind(mLayerID, "enabled", "a boolean");
        }
        if (const rapidjson::Value* v = get("stretch")) {
            if (v->IsNumber())
                mStretch = v->GetDouble();
            else
                wrongKind(mLayerID, "stretch", "a number");
        }
        if (const rapidjson::Value* v = get("range")) {
            if (v->IsArray())
                loadRange(*v);
            else
                wrongKind(mLayerID, "range", "an array");
        }
        if (const rapidjson::Value* v = get("transform")) {
            if (v->IsObject()) {
                mTransform.load(*v);
            } else if (v->IsString() && config != nullptr) {
                mTransform.load(config->dataFile(std::string(v->GetString(), v->GetStringLength())));
            } else if (v->IsString()) {
                WYLogWarn("RenderLayer %s: no template to read \"transform\" from; ignored", mLayerID.c_str());
            } else {
                wrongKind(mLayerID, "transform", "an object or a data-file name");
            }
        }
        if (const rapidjson::Value* v = get("remap")) loadRemap(*v, config);
        if (const rapidjson::Value* v = get("local")) {
            bool numbers = v->IsArray() && v->Size() == 16;
            float m[16];
            for (rapidjson::SizeType i = 0; numbers && i < 16; ++i) {
                numbers = (*v)[i].IsNumber();
                if (numbers) m[i] = static_cast<float>((*v)[i].GetDouble());
            }
            if (numbers)
                setLayerLocalAETransform(Mat4(m, true));
            else
                wrongKind(mLayerID, "local", "an array of 16 numbers");
        }
        if (const rapidjson::Value* v = get("effects")) {
            if (v->IsArray())
                loadEffects(*v, config);
            else
                wrongKind(mLayerID, "effects", "an array");
        }
    }
    mTransform.removeAnchorOffsetFrameData(anchorOffset);
}

// ---- matrices ----

int64_t RenderLayer::currentFrame() const {
    return mParentComp != nullptr ? mParentComp->currentLocalTime().frame(false) : 0;
}

float RenderLayer::compWidth() const {
    return mParentComp != nullptr ? static_cast<float>(mParentComp->width(false)) : 0.0f;
}

float RenderLayer::compHeight() const {
    return mParentComp != nullptr ? static_cast<float>(mParentComp->height(false)) : 0.0f;
}

Mat4 RenderLayer::ownMatrix(Space space, int64_t f, bool twoD, bool withAnchorOffset) {
    if (space == Space::AE) {
        const Mat4 records =
            withAnchorOffset ? mTransform.aetransformWithAnchorOffset(f, twoD) : mTransform.aetransform(f, twoD);
        return records * mLocalAE;
    }
    const float w = compWidth();
    const float h = compHeight();
    const Mat4 records =
        withAnchorOffset ? mTransform.transformWithAnchorOffset(f, w, h, twoD) : mTransform.transform(f, w, h, twoD);
    return records * mLocalGL;
}

RenderLayer* RenderLayer::nextInChain(bool current, Chain& chain) const {
    RenderLayer* next = linkedLayer();
    if (next == nullptr && current) next = collapseCompLayer();
    if (next == nullptr) return nullptr;
    if (chain.count == 0) chain.seen[chain.count++] = this;
    if (chain.contains(next) || chain.count >= kMaxParentDepth) {
        if (!mChainCutReported) {
            mChainCutReported = true;
            WYLogWarn("RenderLayer %s: parent chain %s at layer %s; cut there", mLayerID.c_str(),
                      chain.contains(next) ? "loops back" : "runs too deep", next->layerID().c_str());
        }
        return nullptr;
    }
    chain.seen[chain.count++] = next;
    return next;
}

Mat4 RenderLayer::worldMatrix(Space space, bool twoD, bool current, int64_t f, bool withAnchorOffset, Chain& chain) {
    if (space == Space::GL && mCameraFlag) {
        return cameraForm(twoD, current, f, withAnchorOffset, chain);
    }
    const Mat4 own = ownMatrix(space, current ? currentFrame() : f, twoD, withAnchorOffset);
    RenderLayer* parent = nextInChain(current, chain);
    if (parent == nullptr) return own;
    const bool parentTwoD = twoD || (!is3D() && parent->is3D());
    return parent->worldMatrix(space, parentTwoD, current, f, false, chain) * own;
}

Mat4 RenderLayer::cameraForm(bool twoD, bool current, int64_t f, bool withAnchorOffset, Chain& chain) {
    // The camera's AE world matrix is taken as its view placement in GL space.
    const Mat4 ae = [&] {
        const Mat4 own = ownMatrix(Space::AE, current ? currentFrame() : f, twoD, withAnchorOffset);
        RenderLayer* parent = nextInChain(current, chain);
        if (parent == nullptr) return own;
        const bool parentTwoD = twoD || (!is3D() && parent->is3D());
        return parent->worldMatrix(Space::AE, parentTwoD, current, f, false, chain) * own;
    }();
    const float w = compWidth();
    const float h = compHeight();
    Mat4 m = Mat4::ConvertCoordinateFrom2DTo3D(ae, w, h);
    m.elements[4] = -m.elements[4];
    m.elements[5] = -m.elements[5];
    m.elements[6] = -m.elements[6];
    m.translate(-w / 2.0f, -h / 2.0f, 0.0f);
    m.scale(1.0f, -1.0f, 1.0f);
    return m;
}

Mat4 RenderLayer::world(Space space, bool twoD, bool current, int64_t f, bool withAnchorOffset) {
    Chain chain;
    return worldMatrix(space, twoD, current, f, withAnchorOffset, chain);
}

Mat4 RenderLayer::convert(const Mat4& m, bool converted, bool isAE) {
    RenderRoot* root = manager();
    if (!converted || root == nullptr) return m;
    return root->getRenderSettings()->convertByResolutionRatio(m, compWidth(), compHeight(), isAE);
}

Mat4 RenderLayer::getTransformInternal(int64_t f, bool o) { return ownMatrix(Space::GL, f, false, o); }
Mat4 RenderLayer::getTransform2dInternal(int64_t f, bool o) { return ownMatrix(Space::GL, f, true, o); }
Mat4 RenderLayer::getAETransformInternal(int64_t f, bool o) { return ownMatrix(Space::AE, f, false, o); }
Mat4 RenderLayer::getAETransform2dInternal(int64_t f, bool o) { return ownMatrix(Space::AE, f, true, o); }
Mat4 RenderLayer::getCurrentWorldTransformInternal(bool o) { return world(Space::GL, false, true, 0, o); }
Mat4 RenderLayer::getCurrentWorldTransform2dInternal(bool o) { return world(Space::GL, true, true, 0, o); }
Mat4 RenderLayer::getCurrentWorldAETransformInternal(bool o) { return world(Space::AE, false, true, 0, o); }
Mat4 RenderLayer::getCurrentWorldAETransform2dInternal(bool o) { return world(Space::AE, true, true, 0, o); }
Mat4 RenderLayer::getWorldTransformNoCollapseInternal(int64_t f, bool o) {
    return world(Space::GL, false, false, f, o);
}
Mat4 RenderLayer::getWorldTransformNoCollapse2dInternal(int64_t f, bool o) {
    return world(Space::GL, true, false, f, o);
}
Mat4 RenderLayer::getWorldAETransformNoCollapseInternal(int64_t f, bool o) {
    return world(Space::AE, false, false, f, o);
}
Mat4 RenderLayer::getWorldAETransformNoCollapse2dInternal(int64_t f, bool o) {
    return world(Space::AE, true, false, f, o);
}

Mat4 RenderLayer::getTransform(int64_t f, bool converted) {
    return convert(getTransformInternal(f, true), converted, false);
}

Mat4 RenderLayer::getAETransform(int64_t f, bool converted) {
    return convert(getAETransformInternal(f, true), converted, true);
}

Mat4 RenderLayer::getCurrentWorldTransform(bool converted) {
    return convert(getCurrentWorldTransformInternal(true), converted, false);
}

Mat4 RenderLayer::getCurrentWorldAETransform(bool converted) {
    return convert(getCurrentWorldAETransformInternal(true), converted, true);
}

Mat4 RenderLayer::getWorldTransformNoCollapse(int64_t f, bool converted) {
    return convert(getWorldTransformNoCollapseInternal(f, true), converted, false);
}

Mat4 RenderLayer::getWorldAETransformNoCollapse(int64_t f, bool converted) {
    return convert(getWorldAETransformNoCollapseInternal(f, true), converted, true);
}

Mat4 RenderLayer::getWorldAETransformNoCollapse2d(int64_t f, bool converted) {
    return convert(getWorldAETransformNoCollapse2dInternal(f, true), converted, true);
}

Vec3 RenderLayer::localPointToCompPoint(const Vec3& p, int mode, int64_t f) {
    if (mode == CoordinateSystemAE) return getWorldAETransformNoCollapse(f, false).mult(p);
    if (mode == CoordinateSystemGL) return getWorldTransformNoCollapse(f, false).mult(p);
    return p;
}

Vec3 RenderLayer::compPointToLocalPoint(const Vec3& p, int mode, int64_t f) {
    Mat4 inverse;
    if (mode == CoordinateSystemAE) {
        getWorldAETransformNoCollapse(f, false).getInverse(inverse);
    } else if (mode == CoordinateSystemGL) {
        getWorldTransformNoCollapse(f, false).getInverse(inverse);
    } else {
        return p;
    }
    return inverse.mult(p);
}

void RenderLayer::setLayerLocalAETransform(const Mat4& m) {
    mLocalAE = m;
    const PassOwner* pass = parent();
    mLocalGL = Mat4::ConvertCoordinateFrom2DTo3D(m, pass != nullptr ? static_cast<float>(pass->width(false)) : 0.0f,
                                                 pass != nullptr ? static_cast<float>(pass->height(false)) : 0.0f);
    markDirty();
}

float RenderLayer::getCurrentAlpha() {
    float alpha = getAlpha(currentFrame());
    Chain chain;
    chain.seen[chain.count++] = this;
    for (RenderLayer* up = collapseCompLayer(); up != nullptr; up = up->collapseCompLayer()) {
        if (chain.contains(up) || chain.count >= kMaxParentDepth) {
            if (!mChainCutReported) {
                mChainCutReported = true;
                WYLogWarn("RenderLayer %s: collapse chain loops or runs too deep; cut there", mLayerID.c_str());
            }
            break;
        }
        chain.seen[chain.count++] = up;
        alpha *= up->getAlpha(up->currentFrame());
    }
    return alpha;
}

void RenderLayer::setAnchorAtTime(const Vec3& v, int64_t f) {
    mTransform.setAnchorAtTime(v, f);
    markDirty();
}

void RenderLayer::setPositionAtTime(const Vec3& v, int64_t f) {
    mTransform.setPositionAtTime(v, f);
    markDirty();
}

void RenderLayer::setScaleAtTime(const Vec3& v, int64_t f) {
    mTransform.setScaleAtTime(v, f);
    markDirty();
}

void RenderLayer::setRotationAtTime(const Vec3& degrees, int64_t f) {
    mTransform.setRotationAtTime(degrees, f);
    markDirty();
}

void RenderLayer::setAlphaAtTime(float a, int64_t f) {
    mTransform.setAlphaAtTime(a, f);
    markDirty();
}

void RenderLayer::setTransformAtTime(const Vec3& anchor, const Vec3& position, const Vec3& rotation, const Vec3& scale,
                                     int64_t f) {
    TransformManager::TransformData* record = mTransform.createDataAtTime(f);
    record->setAnchor(anchor);
    record->setPosition(position);
    record->setRotation(rotation);
    record->setScale(scale);
    markDirty();
}

void RenderLayer::applyNewTransform(const rapidjson::Value& json, bool atCurrentTime) {
    if (atCurrentTime) {
        mTransform.loadNewData(json, currentLocalTime().frame(false));
    } else {
        mTransform.load(json);
    }
}

}  // namespace Orrin::Core
