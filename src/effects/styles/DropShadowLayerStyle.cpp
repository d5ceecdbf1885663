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

constexpr size_t kRecordLength = 8;
constexpr float kDegreesToRadians = 0.017453292f;

}  // namespace

DropShadowLayerStyle::DropShadowLayerStyle(RenderAVLayer* layer) : RenderLayerStyle(layer, 8) {
    makeTools();
}

DropShadowLayerStyle::DropShadowLayerStyle(const DropShadowLayerStyle& other)
    : RenderLayerStyle(other), records_(other.records_), current_(other.current_), hasCurrent_(other.hasCurrent_) {
    makeTools();
    // The offset is worked out again at the next frame, for the copy's own render settings.
    hasCurrent_ = false;
}

DropShadowLayerStyle::~DropShadowLayerStyle() {
    deleteTools();
}

void DropShadowLayerStyle::deleteTools() {
    delete blur_;
    blur_ = nullptr;
    delete composite_;
    composite_ = nullptr;
    delete shadow_;
    shadow_ = nullptr;
}

void DropShadowLayerStyle::setParent(PassOwner* parent) {
    if (parent == this->parent()) return;
    RenderLayerStyle::setParent(parent);
    deleteTools();
    makeTools();
}

void DropShadowLayerStyle::makeTools() {
    RenderLayer* layer = parent();
    blur_ = new GaussianBlurEffect(layer != nullptr ? layer->manager() : nullptr, true);
    if (RenderComp* comp = layer != nullptr ? layer->parentComp() : nullptr) {
        blur_->setWidth(comp->width(false));
        blur_->setHeight(comp->height(false));
    }
    for (const Data& record : records_) blur_->addAnimation(record.size);
    composite_ = new AEBlendPass(layer);
    shadow_ = new AEBlendPass2(layer);
}

void DropShadowLayerStyle::loadFromJson(const rapidjson::Value& value, Config* config) {
    for (const auto& row : LayerStyleRecords::read(value, config, kRecordLength, "DropShadowLayerStyle")) {
        Data data;
        data.mode = BlendModes::ValidBlendMode(LayerStyleRecords::toInt(row[0]));
        data.color = LayerStyleRecords::color(row, 1);
        data.angle = LayerStyleRecords::toFloat(row[5]);
        data.distance = LayerStyleRecords::toFloat(row[6]);
        data.size = LayerStyleRecords::toFloat(row[7]);
        records_.push_back(data);
        blur_->addAnimation(data.size);
    }
}

void DropShadowLayerStyle::prepareForFrame(const TimeUnit& time) {
    RenderLayerStyle::prepareForFrame(time);
    const int64_t index = LayerStyleRecords::indexFor(records_.size(), time);
    if (index < 0) return;
    const Data& record = records_[static_cast<size_t>(index)];
    const bool samePlace = hasCurrent_ && record.angle == current_.angle && record.distance == current_.distance;
    current_ = record;
    hasCurrent_ = true;
    if (samePlace) return;
    RenderRoot* manager = parent() != nullptr ? parent()->manager() : nullptr;
    const float d =
        manager != nullptr ? manager->getRenderSettings()->convertByResolutionRatio(record.distance) : record.distance;
    const float theta = (record.angle + 180.0f) * kDegreesToRadians;
    offset_.setTranslate(std::cos(theta) * d, std::sin(theta) * d);
}

void DropShadowLayerStyle::drawSelf(GLTexture texture, const TimeUnit& time) {
    RenderComp* comp = parent() != nullptr ? parent()->parentComp() : nullptr;
    GLFrameBufferManager* frameBuffers = comp != nullptr ? comp->frameBufferManager() : nullptr;
    if (frameBuffers == nullptr) return;
    const int w = comp->width(true);
    const int h = comp->height(true);
    composite_->setViewSize(w, h);
    composite_->setSourceTextureSize(w, h);
    composite_->setBlendMode(BlendModeNormal);
    if (!hasCurrent_) {
        // No record, no shadow: the picture so far is handed on unchanged.
        composite_->setPreviousTexture(GLTexture());
        composite_->draw(texture, time);
        return;
    }
    GLRenderDestination* fresh = comp->generateDestination();
    // The composition may have been sized after the style was made.
    blur_->setWidth(comp->width(false));
    blur_->setHeight(comp->height(false));
    blur_->setColor(current_.color);
    blur_->draw(layerTexture(), time);

    frameBuffers->pushDestination(fresh);
    OpenGLSuite* gl = Driver::GL();
    gl->glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
    gl->glClear(GL_COLOR_BUFFER_BIT);
    shadow_->setAlpha(current_.color.a, true);
    shadow_->setSourceTextureSize(Vec2(static_cast<float>(w), static_cast<float>(h)));
    shadow_->setTransForm(offset_);
    shadow_->setProjection(comp->compOrthoProjectionMatrix());
    shadow_->setPreviousTexture(backgroundTexture());
    shadow_->setBlendMode(current_.mode);
    // The blur holds the layer's orientation (top row first, as composition targets); through the
    // composition's projection the pass places textures that are bottom row first.
    const GLTexture blurred = blur_->getOutputTexture();
    shadow_->draw(GLTexture(blurred.id, !blurred.flip), time);
    frameBuffers->popDestination(false);

    composite_->setPreviousTexture(fresh->grabTextureForRead(false));
    composite_->draw(texture, time);
    comp->restoreDestination(fresh);
}

void DropShadowLayerStyle::unprepare() {
    RenderLayerStyle::unprepare();
    blur_->unprepare();
    composite_->unprepare();
    shadow_->unprepare();
}

}  // namespace Orrin::Core
