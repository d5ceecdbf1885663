/*
 * Draws a shadow in three passes: the layer's own texture is blurred, the blurred copy is shifted
 * and blended with the background into a temporary destination, and the picture so far is composed
 * over that. The blur and the two passes belong to the current parent, so they are made in the
 * constructors and replaced in setParent. The blur keeps its own list of sizes, which has to
 * follow mRecords. prepareForFrame selects the record and works out mOffset, both of which
 * drawSelf reads.
 */
#include "effects/styles/DropShadowLayerStyle.h"

#include <rapidjson/document.h>

#include <cmath>

#include "comp/RenderAVLayer.h"
#include "comp/RenderComp.h"
#include "comp/RenderLayerStyleManager.h"
#include "comp/RenderRoot.h"
#include "effects/blur/GaussianBlurEffect.h"
#include "effects/styles/LayerStyleRecords.h"
#include "foundation/math/Vec2.h"
#include "gl/Driver.h"
#include "gl/GLFrameBufferManager.h"
#include "gl/GLRenderDestination.h"
#include "gl/blend/AEBlendPass.h"
#include "gl/blend/AEBlendPass2.h"
#include "gl/blend/BlendModes.h"
#include "template/RenderSettings.h"

namespace Orrin::Core {

namespace {

const LayerStyleRegistration<DropShadowLayerStyle> kRegistration("dropShadow/enabled");

// Mode at 0, colour at 1 to 4, then angle, distance and size at 5, 6 and 7.
constexpr size_t kRecordLength = 8;
constexpr float kDegreesToRadians = 0.017453292f;

}  // namespace

// mRecords is still empty here, so the blur starts without sizes; loadFromJson adds them later.
DropShadowLayerStyle::DropShadowLayerStyle(RenderAVLayer* layer) : RenderLayerStyle(layer, 8) { makeTools(); }

DropShadowLayerStyle::DropShadowLayerStyle(const DropShadowLayerStyle& other)
    : RenderLayerStyle(other), mRecords(other.mRecords), mCurrent(other.mCurrent), mHasCurrent(other.mHasCurrent) {
    // Runs after mRecords has been copied, because makeTools reads the sizes for the new blur from
    // it.
    makeTools();
    // The offset is worked out again at the next frame, for the copy's own render settings.
    mHasCurrent = false;
}

DropShadowLayerStyle::~DropShadowLayerStyle() { deleteTools(); }

// The pointers are cleared after deletion, so calling this twice does no harm.
void DropShadowLayerStyle::deleteTools() {
    delete mBlur;
    mBlur = nullptr;
    delete mComposite;
    mComposite = nullptr;
    delete mShadow;
    mShadow = nullptr;
}

void DropShadowLayerStyle::setParent(PassOwner* parent) {
    // The same parent keeps its tools, which avoids rebuilding them for nothing.
    if (parent == this->parent()) return;
    // The base class must take the new parent first, since makeTools asks parent() for the layer
    // the tools are made for.
    RenderLayerStyle::setParent(parent);
    deleteTools();
    makeTools();
}

// Overwrites the three pointers without deleting what they held, so they must be null or already
// deleted when this is called. It also works without a layer: the blur then gets a null manager
// and no size.
void DropShadowLayerStyle::makeTools() {
    RenderLayer* layer = parent();
    mBlur = new GaussianBlurEffect(layer != nullptr ? layer->manager() : nullptr, true);
    if (RenderComp* comp = layer != nullptr ? layer->parentComp() : nullptr) {
        mBlur->setWidth(comp->width(false));
        mBlur->setHeight(comp->height(false));
    }
    // A new blur knows none of the sizes loaded earlier, so they are handed over again in record
    // order.
    for (const Data& record : mRecords) mBlur->addAnimation(record.size);
    mComposite = new AEBlendPass(layer);
    mShadow = new AEBlendPass2(layer);
}

void DropShadowLayerStyle::loadFromJson(const rapidjson::Value& value, Config* config) {
    for (const auto& row : LayerStyleRecords::read(value, config, kRecordLength, "DropShadowLayerStyle")) {
        Data data;
        data.mode = BlendModes::ValidBlendMode(LayerStyleRecords::toInt(row[0]));
        data.color = LayerStyleRecords::color(row, 1);
        data.angle = LayerStyleRecords::toFloat(row[5]);
        data.distance = LayerStyleRecords::toFloat(row[6]);
        data.size = LayerStyleRecords::toFloat(row[7]);
        mRecords.push_back(data);
        // Keeps the blur's sizes in step with mRecords; the blur exists by now because both
        // constructors make it.
        mBlur->addAnimation(data.size);
    }
}

void DropShadowLayerStyle::prepareForFrame(const TimeUnit& time) {
    RenderLayerStyle::prepareForFrame(time);
    const int64_t index = LayerStyleRecords::indexFor(mRecords.size(), time);
    // With an empty list mHasCurrent stays false, which drawSelf takes as the sign to draw no
    // shadow.
    if (index < 0) return;
    const Data& record = mRecords[static_cast<size_t>(index)];
    // Must be compared before mCurrent is overwritten, or the record would be compared with
    // itself. The mHasCurrent test forces the first calculation, even for a record whose angle and
    // distance equal the defaults.
    const bool samePlace = mHasCurrent && record.angle == mCurrent.angle && record.distance == mCurrent.distance;
    mCurrent = record;
    mHasCurrent = true;
    if (samePlace) return;
    RenderRoot* manager = parent() != nullptr ? parent()->manager() : nullptr;
    // Just the offset uses the converted distance; mCurrent keeps the template value, so the
    // comparison above stays in one unit.
    const float d =
        manager != nullptr ? manager->getRenderSettings()->convertByResolutionRatio(record.distance) : record.distance;
    // The half turn puts the shadow opposite the angle. Angle 120 and an unconverted distance of
    // 10 give 300 degrees and an offset of about (5, -8.66).
    const float theta = (record.angle + 180.0f) * kDegreesToRadians;
    mOffset.setTranslate(std::cos(theta) * d, std::sin(theta) * d);
}

void DropShadowLayerStyle::drawSelf(GLTexture texture, const TimeUnit& time) {
    RenderComp* comp = parent() != nullptr ? parent()->parentComp() : nullptr;
    GLFrameBufferManager* frameBuffers = comp != nullptr ? comp->frameBufferManager() : nullptr;
    if (frameBuffers == nullptr) return;
    const int w = comp->width(true);
    const int h = comp->height(true);
    mComposite->setViewSize(w, h);
    mComposite->setSourceTextureSize(w, h);
    // The record's blend mode applies between shadow and background in mShadow; the picture is
    // then laid over the result normally.
    mComposite->setBlendMode(BlendModeNormal);
    if (!mHasCurrent) {
        // No record, no shadow: the picture so far is handed on unchanged.
        mComposite->setPreviousTexture(GLTexture());
        mComposite->draw(texture, time);
        return;
    }
    GLRenderDestination* fresh = comp->generateDestination();
    // The composition may have been sized after the style was made.
    mBlur->setWidth(comp->width(false));
    mBlur->setHeight(comp->height(false));
    mBlur->setColor(mCurrent.color);
    // The blur reads the layer alone, not the picture so far in texture, so what other styles have
    // added casts no shadow. It runs before fresh is pushed, and its result is fetched further
    // down through getOutputTexture.
    mBlur->draw(layerTexture(), time);

    frameBuffers->pushDestination(fresh);
    OpenGLSuite* gl = Driver::GL();
    // Cleared to transparent so that nothing the destination held before shows where the shadow
    // pass leaves pixels untouched.
    gl->glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
    gl->glClear(GL_COLOR_BUFFER_BIT);
    mShadow->setAlpha(mCurrent.color.a, true);
    mShadow->setSourceTextureSize(Vec2(static_cast<float>(w), static_cast<float>(h)));
    mShadow->setTransForm(mOffset);
    mShadow->setProjection(comp->compOrthoProjectionMatrix());
    mShadow->setPreviousTexture(backgroundTexture());
    mShadow->setBlendMode(mCurrent.mode);
    // The blur holds the layer's orientation (top row first, as composition targets); through the
    // composition's projection the pass places textures that are bottom row first.
    const GLTexture blurred = mBlur->getOutputTexture();
    mShadow->draw(GLTexture(blurred.id, !blurred.flip), time);
    // Popped before the last pass, so that mComposite draws into the destination that was current
    // on entry and can read fresh as a texture.
    frameBuffers->popDestination(false);

    mComposite->setPreviousTexture(fresh->grabTextureForRead(false));
    mComposite->draw(texture, time);
    // Given back after mComposite has read it; earlier, the composition could hand it out again
    // while it was still needed.
    comp->restoreDestination(fresh);
}

// The tools themselves stay alive, as do the record and mOffset, so a next frame with the same
// angle and distance keeps the offset.
void DropShadowLayerStyle::unprepare() {
    RenderLayerStyle::unprepare();
    mBlur->unprepare();
    mComposite->unprepare();
    mShadow->unprepare();
}

}  // namespace Orrin::Core
