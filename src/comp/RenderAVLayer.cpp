#include "comp/RenderAVLayer.h"

#include <rapidjson/document.h>

#include <algorithm>
#include <cfloat>
#include <map>

#include "comp/RenderCameraLayer.h"
#include "comp/RenderComp.h"
#include "comp/RenderEffect.h"
#include "comp/RenderLayerStyle.h"
#include "comp/RenderLayerStyleManager.h"
#include "comp/RenderRoot.h"
#include "foundation/CoreLog.h"
#include "gl/Driver.h"
#include "gl/GLFrameBufferManager.h"
#include "gl/GLRenderDestination.h"
#include "gl/MaskRender.h"
#include "gl/StencilBuffer.h"
#include "gl/blend/AEBlendPass.h"
#include "gl/blend/AEBlendPass2.h"
#include "gl/shape/DrawableShape.h"
#include "source/AVSource.h"

namespace Orrin::Core {

namespace {

// True when comp is reached from start through the nested compositions its layers show.
bool containsComp(RenderComp* start, const RenderComp* comp) {
    std::vector<RenderComp*> pending{start};
    std::vector<RenderComp*> seen;
    while (!pending.empty()) {
        RenderComp* c = pending.back();
        pending.pop_back();
        if (c == comp) return true;
        if (std::find(seen.begin(), seen.end(), c) != seen.end()) continue;
        seen.push_back(c);
        for (RenderLayer* layer : c->layers()) {
            if ((layer->layerType() & RenderLayer::kTypeAV) == 0) continue;
            auto* av = static_cast<RenderAVLayer*>(layer);
            if (av->avSource() != nullptr && av->avSource()->sourceComp() != nullptr) {
                pending.push_back(av->avSource()->sourceComp());
            }
        }
    }
    return false;
}

}  // namespace

RenderAVLayer::RenderAVLayer(RenderComp* comp) : RenderLayer(comp, kTypeAV, false) {
    composite_ = std::make_unique<CompositeRenderPass>(this, BlendModeNormal, TrackMatteNone, 0, 0, false);
}

RenderAVLayer::RenderAVLayer(const RenderAVLayer& other)
    : RenderLayer(other), blendMode_(other.blendMode_), matteType_(other.matteType_), maskInverse_(other.maskInverse_) {
    composite_ = std::make_unique<CompositeRenderPass>(this, blendMode_, matteType_, 0, 0, false);
    RenderRoot* root = manager();
    if (other.source_ != nullptr && root != nullptr) {
        const std::string key = root->duplicateSource(other.sourceID_);
        setAVSource(root->source(key));
    }
    copyPassesFrom(other);
}

RenderAVLayer::RenderAVLayer(RenderAVLayer* other)
    : RenderLayer(*other), blendMode_(other->blendMode_), matteType_(other->matteType_), maskInverse_(other->maskInverse_) {
    composite_ = std::make_unique<CompositeRenderPass>(this, blendMode_, matteType_, 0, 0, false);
    setSourceID(other->sourceID_, true);
    copyPassesFrom(*other);
}

void RenderAVLayer::copyPassesFrom(const RenderAVLayer& other) {
    if (other.mask_ != nullptr) {
        mask_ = std::make_unique<MaskRender>(*other.mask_);
        mask_->setParent(this);
    }
    for (const auto& style : other.styles_) {
        if (RenderLayerStyle* copy = RenderLayerStyleManager::cloneLayerStyle(style.get(), this)) styles_.emplace_back(copy);
    }
}

RenderAVLayer::~RenderAVLayer() {
    if (source_ != nullptr) source_->unuseThisSource(this);
    // The passes go before the borrowed matte target is given back, in this order.
    composite_.reset();
    collapsePass_.reset();
    mask_.reset();
    styles_.clear();
    styleBlendPass_.reset();
    styleCopyPass_.reset();
    if (matteTarget_ != nullptr && parentComp() != nullptr) parentComp()->restoreDestination(matteTarget_);
}

// ---- source ----

void RenderAVLayer::setAVSource(AVSource* source) {
    if (parentComp() != nullptr) parentComp()->markContentDirty(true);
    if (source_ != nullptr && source_ != source) source_->unuseThisSource(this);
    source_ = source;
    int64_t bits = kTypeAV;
    if (source == nullptr) {
        sourceID_.clear();
        setLayerType(bits, true);
        return;
    }
    sourceID_ = source->key();
    setWidth(source->width(false));
    setHeight(source->height(false));
    layerSizeExtendData().setSourceSize(Vec2i(source->width(false), source->height(false)));
    source->useThisSource(this);
    switch (source->sourceType()) {
    case AVSource::SourceTypeFile:
        if (source->fileType() == 2) bits |= 0x80;
        else if (source->fileType() == 1) bits |= 0x8000;
        else if (source->fileType() == 3) bits |= 0x4000;
        break;
    case AVSource::SourceTypeText: bits |= 0x8; break;
    case AVSource::SourceTypeCustom: bits |= 0x8000; break;
    case AVSource::SourceTypeSolid: bits |= 0x40; break;
    case AVSource::SourceTypeComp:
        bits |= kTypeNestedComp;
        if (isCollapse() && source->sourceComp() != nullptr && parentComp() != nullptr) {
            RenderComp* nested = source->sourceComp();
            nested->setCompSize(parentComp()->width(false), parentComp()->height(false));
            for (RenderLayer* layer : nested->layers()) layer->setCollapseID(parentComp()->name(), layerID());
        }
        break;
    default: break;
    }
    if (layerDuration().seconds() == 0.0) setLayerDuration(source->sourceDuration());
    setLayerType(bits, true);
}

void RenderAVLayer::setSourceID(const std::string& id, bool attachNow) {
    sourceID_ = id;
    if (attachNow) {
        RenderRoot* root = manager();
        setAVSource(root != nullptr ? root->source(id) : nullptr);
    }
}

void RenderAVLayer::contentLoaded() {
    if (!sourceID_.empty()) {
        RenderRoot* root = manager();
        AVSource* source = root != nullptr ? root->source(sourceID_) : nullptr;
        // A composition that shows itself, directly or through others, would be drawn forever.
        if (source != nullptr && source->sourceComp() != nullptr && parentComp() != nullptr &&
            containsComp(source->sourceComp(), parentComp())) {
            WYLogError("Layer %s: composition \"%s\" contains itself; its source \"%s\" is not shown",
                       layerID().c_str(), parentComp()->name().c_str(), sourceID_.c_str());
            source = nullptr;
        }
        setAVSource(source);
    }
    composite_->contentLoaded();
    if (mask_ != nullptr) mask_->contentLoaded();
    RenderLayer::contentLoaded();
}

void RenderAVLayer::loadFromJson(const rapidjson::Value& value, Config* config) {
    RenderLayer::loadFromJson(value, config);
    if (!value.IsObject()) return;
    auto it = value.FindMember("source");
    if (it != value.MemberEnd() && it->value.IsString()) setSourceID(it->value.GetString(), false);
    it = value.FindMember("blend");
    if (it != value.MemberEnd() && it->value.IsInt()) setBlendMode(static_cast<BlendMode>(it->value.GetInt()));
    it = value.FindMember("matte");
    if (it != value.MemberEnd() && it->value.IsInt()) setMatteType(static_cast<TrackMatteType>(it->value.GetInt()));
    it = value.FindMember("mask");
    if (it != value.MemberEnd() && ((it->value.IsArray() && !it->value.Empty()) || it->value.IsString())) {
        mask_ = std::make_unique<MaskRender>(isAdjustmentLayer() && parentComp() != nullptr ? static_cast<RenderLayer*>(parentComp())
                                                                             : this);
        mask_->loadFromJson(it->value, config);
    }
    it = value.FindMember("layerStyles");
    if (it != value.MemberEnd() && it->value.IsArray()) {
        std::map<uint32_t, RenderLayerStyle*> byIndex;
        for (const auto& element : it->value.GetArray()) {
            std::string name;
            if (element.IsObject()) {
                auto n = element.FindMember("name");
                if (n != element.MemberEnd() && n->value.IsString()) name = n->value.GetString();
            }
            RenderLayerStyle* style = RenderLayerStyleManager::createLayerStyle(name, this);
            if (style == nullptr) {
                WYLogWarn("Can not find layer style named %s", name.c_str());
                continue;
            }
            style->loadFromJson(element, config);
            // Only the first style of an index is used; the later one is not kept anywhere.
            if (!byIndex.emplace(style->getIndex(), style).second) delete style;
        }
        for (const auto& entry : byIndex) styles_.emplace_back(entry.second);
    }
}

std::vector<RenderLayerStyle*> RenderAVLayer::layerStyles() const {
    std::vector<RenderLayerStyle*> styles;
    styles.reserve(styles_.size());
    for (const auto& style : styles_) styles.push_back(style.get());
    return styles;
}

// ---- compositing settings ----

void RenderAVLayer::setBlendMode(BlendMode mode) {
    blendMode_ = mode;
    composite_->setBlendMode(mode);
}

void RenderAVLayer::setMatteType(TrackMatteType type) {
    matteType_ = type;
    composite_->setMatteType(type);
}

RenderLayer* RenderAVLayer::matteLayer() const {
    if (parentComp() == nullptr || matteType_ == TrackMatteNone) return nullptr;
    RenderLayer* next = parentComp()->nextLayer(layerID());
    if (next == nullptr || (next->layerType() & (kTypeCamera | kTypeNeverMatte)) != 0) return nullptr;
    return next;
}

bool RenderAVLayer::usableAt(const TimeUnit& t) {
    if (source_ == nullptr) return true;
    const int32_t type = source_->sourceType();
    const int32_t file = source_->fileType();
    const bool timed = type == AVSource::SourceTypeComp || type == AVSource::SourceTypeCustom ||
                       (type == AVSource::SourceTypeFile &&
                        (file == AVSource::FileTypeVideo || file == AVSource::FileTypeImageSequence ||
                         file == AVSource::FileTypeGif || file == AVSource::FileTypeVideoSequence));
    if (!timed) return true;
    const double start = layerStartTime().seconds();
    const double length = source_->sourceDuration().seconds();
    return onSpan(t.seconds(), start, start + (stretch() < 0.0 ? -length : length));
}

bool RenderAVLayer::maskEnabled() const { return mask_ != nullptr && mask_->isEnable(); }

void RenderAVLayer::setMaskShapeInverse(bool inverse) {
    maskInverse_ = inverse;
    if (mask_ != nullptr) mask_->setShapeInverse(inverse);
}

bool RenderAVLayer::break3DDepthTest() const {
    return !styles_.empty() || isAdjustmentLayer() || maskEnabled() || numEffects() > 0;
}

void RenderAVLayer::useOITLastDepthTexture(uint32_t texture) {
    oitLastDepth_ = texture;
    composite_->setOITLastDepthTexture(texture);
}

GLTexture RenderAVLayer::getPureSourceTexture() {
    return source_ != nullptr ? source_->glTexture() : GLTexture();
}

GLTexture RenderAVLayer::getSourceTexture() {
    if (maskEnabled() && !isAdjustmentLayer()) return mask_->getOutputTexture();
    return getPureSourceTexture();
}

GLTexture RenderAVLayer::lastEffectOr(GLTexture fallback) {
    return numEffects() > 0 ? getEffectByIndex(numEffects() - 1)->getOutputTexture() : fallback;
}

Vec2 RenderAVLayer::getLimitDistanceToCamera(const TimeUnit&, bool) {
    Vec2 result(FLT_MAX, -FLT_MAX);
    RenderComp* comp = parentComp();
    RenderCameraLayer* camera = comp != nullptr && is3D() ? comp->cameraLayer() : nullptr;
    if (camera == nullptr) return result;
    Mat4 view;
    camera->getCurrentWorldTransform(true).getInverse(view);
    // The layer's own canvas; effects that grow it are not taken into account here.
    const Mat4 m = view * getCurrentWorldTransform(true);
    const float w = static_cast<float>(width(true));
    const float h = static_cast<float>(height(true));
    const float cw = static_cast<float>(comp->width(true));
    const float ch = static_cast<float>(comp->height(true));
    for (int i = 0; i < 2; ++i) {
        for (int j = 0; j < 2; ++j) {
            const Vec3 q(i * w - cw / 2.0f, -(j * h - ch / 2.0f), 0.0f);
            const float d = -m.mult(q).z;
            result.x = std::min(result.x, d);
            result.y = std::max(result.y, d);
        }
    }
    return result;
}

void RenderAVLayer::getLayerTightBoundingBox(int64_t frame, Vec2& p0, Vec2& p1, Vec2& p2, Vec2& p3, bool scaled) {
    p0 = p1 = p2 = p3 = Vec2();
    RenderComp* comp = parentComp();
    if (comp == nullptr) return;
    const Mat4 world = getWorldTransformNoCollapse(frame, scaled);
    Mat4 m;
    RenderCameraLayer* camera = is3D() ? comp->cameraLayer() : nullptr;
    if (camera != nullptr) {
        Mat4 view;
        camera->getWorldTransformNoCollapse(frame, scaled).getInverse(view);
        m = *camera->getProjectionMatrix() * view * world;
    } else {
        m = comp->orthoProjection() * world;
    }
    const double w = width(scaled);
    const double h = height(scaled);
    const double cw = comp->width(scaled);
    const double ch = comp->height(scaled);
    Vec2 corner[2][2];
    for (int i = 0; i < 2; ++i) {
        for (int j = 0; j < 2; ++j) {
            const Vec3 q(static_cast<float>(i * w - cw / 2.0), static_cast<float>(-(j * h - ch / 2.0)), 0.0f);
            const Vec3 r = m.multAndProject(q);
            // The composition's projections keep the template's downward y: NDC -1 is its top row.
            corner[i][j] = Vec2(static_cast<float>((r.x + 1.0) * cw * 0.5), static_cast<float>((1.0 + r.y) * ch * 0.5));
        }
    }
    p0 = corner[0][0];
    p1 = corner[1][0];
    p2 = corner[1][1];
    p3 = corner[0][1];
}

void RenderAVLayer::getLayerTightBoundingBox(Vec2& p0, Vec2& p1, Vec2& p2, Vec2& p3, bool scaled) {
    RenderComp* comp = parentComp();
    getLayerTightBoundingBox(comp != nullptr ? comp->currentLocalTime().frame() : 0, p0, p1, p2, p3, scaled);
}

bool RenderAVLayer::isPointInLayerTightBoundingBox(int64_t frame, const Vec2& point, bool scaled) {
    Vec2 p[4];
    getLayerTightBoundingBox(frame, p[0], p[1], p[2], p[3], scaled);
    // Edges (p0, p3), (p1, p0), (p2, p1), (p3, p2).
    bool inside = false;
    for (int k = 0; k < 4; ++k) {
        const Vec2& a = p[k];
        const Vec2& b = p[(k + 3) % 4];
        if ((a.y > point.y) != (b.y > point.y) && point.x < (b.x - a.x) * (point.y - a.y) / (b.y - a.y) + a.x) {
            inside = !inside;
        }
    }
    return inside;
}

bool RenderAVLayer::isPointInLayerTightBoundingBox(const Vec2& point, bool scaled) {
    RenderComp* comp = parentComp();
    return isPointInLayerTightBoundingBox(comp != nullptr ? comp->currentLocalTime().frame() : 0, point, scaled);
}

// ---- frame ----

void RenderAVLayer::prepareForFrame(const TimeUnit& time) {
    RenderComp* comp = parentComp();
    frameMatte_ = matteLayer();
    matteTexture_ = GLTexture();
    if (frameMatte_ != nullptr && comp != nullptr && frameMatte_->visibleAtCurrentTime() &&
        frameMatte_->layerHasContent()) {
        auto* avMatte = (frameMatte_->layerType() & kTypeAV) != 0 ? static_cast<RenderAVLayer*>(frameMatte_) : nullptr;
        const bool ownCanvas = frameMatte_->is3D() || frameMatte_->isCollapse() || frameMatte_->numEffects() > 0 ||
                               (avMatte != nullptr && avMatte->maskEnabled());
        if (ownCanvas) {
            if (frameMatte_->isCollapse() && (frameMatte_->layerType() & kTypeNestedComp) != 0 && avMatte != nullptr &&
                !avMatte->break3DDepthTest()) {
                WYLogError("Not support collapsed composite as a TrkMat layer");
                frameMatte_ = nullptr;
            } else {
                matteTarget_ = comp->generateDestination();
                GLFrameBufferManager* fbm = comp->frameBufferManager();
                fbm->pushDestination(matteTarget_);
                OpenGLSuite* gl = Driver::GL();
                gl->glClearColor(0, 0, 0, 0);
                gl->glClear(GL_COLOR_BUFFER_BIT);
                frameMatte_->draw(GLTexture(), time);
                fbm->popDestination(false);
                matteTexture_ = matteTarget_->grabTextureForRead(false);
            }
        } else {
            frameMatte_->prepareForFrame(time);
            matteTexture_ = frameMatte_->getOutputTexture();
            if (avMatte != nullptr && matteTexture_.id == 0) matteTexture_ = avMatte->getSourceTexture();
        }
    } else {
        frameMatte_ = frameMatte_ != nullptr && frameMatte_->visibleAtCurrentTime() ? frameMatte_ : nullptr;
    }
    RenderLayer::prepareForFrame(time);
    if (source_ != nullptr) {
        if (source_->sourceType() == AVSource::SourceTypeComp && isCollapse() && !break3DDepthTest()) {
            source_->update(this, parentTimeToSourceTime(time), false);
        } else if (source_->sourceType() == AVSource::SourceTypeText) {
            source_->update(this, time, true);
            // The text's picture covers only its drawn rectangle: the anchor moves by the
            // rectangle's origin and the layer takes the picture's size.
            const Vec2 origin = source_->getTextAnchorOffset(false);
            transformManager().setAnchorOffset(Vec3(-origin.x, -origin.y, 0.0f));
            if (width(false) != source_->width(false) || height(false) != source_->height(false)) {
                setWidth(source_->width(false));
                setHeight(source_->height(false));
                layerSizeExtendData().setSourceSize(Vec2i(source_->width(false), source_->height(false)));
            }
        } else {
            source_->update(this, parentTimeToSourceTime(time), true);
        }
    }
    if (maskEnabled() && !isAdjustmentLayer()) {
        if (mask_->getDrawableShape() == nullptr) mask_->prepareForFrame(time);
        mask_->setShapeInverse(maskInverse_);
        mask_->draw(getPureSourceTexture(), time);
    }
}

void RenderAVLayer::placePass(CompositeRenderPass* pass, const Mat4& world) {
    RenderComp* comp = parentComp();
    if (comp == nullptr) return;
    if (is3D()) {
        RenderCameraLayer* camera = comp->cameraLayer();
        if (camera == nullptr) return;
        Mat4 view;
        camera->getCurrentWorldTransform(true).getInverse(view);
        pass->setCamera(view);
        pass->setTransform(world);
        pass->setProjection(*camera->getProjectionMatrix());
    } else {
        pass->setTransform(world);
        pass->setProjection(comp->compOrthoProjectionMatrix());
    }
}

void RenderAVLayer::applyMatte(CompositeRenderPass* pass) {
    if (matteType_ == TrackMatteNone) return;
    RenderComp* comp = parentComp();
    if (frameMatte_ == nullptr || comp == nullptr) {
        pass->setMatteType(TrackMatteNone);
        return;
    }
    pass->setMatteType(matteType_);
    pass->setMatteTexture(matteTexture_);
    pass->setMatteAlpha(frameMatte_->getCurrentAlpha());
    if (matteTarget_ != nullptr) {
        pass->setMatteTransform(Mat4());
        pass->setMatteSize(Vec2(static_cast<float>(comp->width(true)), static_cast<float>(comp->height(true))));
    } else {
        pass->setMatteTransform(frameMatte_->getCurrentWorldAETransform(true));
        pass->setMatteSize(Vec2(static_cast<float>(frameMatte_->width(true)), static_cast<float>(frameMatte_->height(true))));
    }
}

void RenderAVLayer::drawSelf(GLTexture background, const TimeUnit& time) {
    RenderComp* comp = parentComp();
    if (comp == nullptr) return;
    if (!shouldCollapse() && !isAdjustmentLayer()) RenderLayer::drawSelf(getSourceTexture(), time);
    const Mat4 identity;
    if (shouldCollapse()) {
        GLRenderDestination* canvas = comp->generateDestination();
        GLFrameBufferManager* fbm = comp->frameBufferManager();
        fbm->pushDestination(canvas);
        OpenGLSuite* gl = Driver::GL();
        gl->glClearColor(0, 0, 0, 0);
        gl->glClear(GL_COLOR_BUFFER_BIT);
        if (collapsePass_ == nullptr) {
            collapsePass_ = std::make_unique<CompositeRenderPass>(this, BlendModeNormal, TrackMatteNone, 0, 0, false);
        }
        if ((layerType() & kTypeNestedComp) != 0) {
            collapsePass_->setAlpha(1.0f);
            placePass(collapsePass_.get(), identity);
            collapsePass_->setSourceSize(comp->width(true), comp->height(true));
        } else {
            collapsePass_->setAlpha(getCurrentAlpha());
            placePass(collapsePass_.get(), getCurrentWorldTransform(true));
            collapsePass_->setSourceSize(width(true), height(true));
        }
        collapsePass_->setSourceTexture(getSourceTexture());
        collapsePass_->setMatteType(TrackMatteNone);
        collapsePass_->setResampleMode(LayerResampleNone);
        collapsePass_->setDrawEdge(true);
        collapsePass_->draw(GLTexture(), time);
        fbm->popDestination(false);
        const GLTexture flat = canvas->grabTextureForRead(false);
        RenderLayer::drawSelf(flat, time);
        GLRenderDestination* styled = styles_.empty() ? nullptr : startToDrawStyle(time);
        if (styled == nullptr) composite_->setDrawAsFinal(true);
        composite_->setAlpha(1.0f);
        composite_->setCamera(identity);
        composite_->setTransform(identity);
        composite_->setProjection(comp->compOrthoProjectionMatrix());
        composite_->setSourceTexture(lastEffectOr(flat));
        composite_->setSourceSize(comp->width(true), comp->height(true));
        applyMatte(composite_.get());
        composite_->setResampleMode(static_cast<LayerResampleMode>(resampleMode()));
        composite_->setDrawEdge(false);
        composite_->draw(background, time);
        comp->restoreDestination(canvas);
        if (styled != nullptr) endOfDrawStyle(styled, background, time);
    } else if (isAdjustmentLayer()) {
        GLFrameBufferManager* fbm = comp->frameBufferManager();
        GLRenderDestination* current = fbm != nullptr ? fbm->currentDestination() : nullptr;
        RenderLayer::drawSelf(background, time);
        const bool masked = maskEnabled() && current != nullptr;
        if (masked) {
            // The mask leaves its outline's coverage (or, inverted, the rest) as non-zero stencil
            // values; the composite pass then writes only there.
            if (mask_->getDrawableShape() == nullptr) mask_->prepareForFrame(time);
            mask_->setShapeInverse(maskInverse_);
            if (DrawableShape* shape = mask_->getDrawableShape()) {
                RenderCameraLayer* camera = is3D() ? comp->cameraLayer() : nullptr;
                if (camera != nullptr) {
                    Mat4 view;
                    camera->getCurrentWorldTransform(true).getInverse(view);
                    shape->setProjection(*camera->getProjectionMatrix());
                    shape->setThirdTransform(view * getCurrentWorldTransform(true));
                } else {
                    shape->setProjection(comp->compOrthoProjectionMatrix());
                    shape->setThirdTransform(getCurrentWorldTransform(true));
                }
            }
            // The stencil holds the outline's inside either way; an inverted mask adjusts outside.
            composite_->setStencilInverted(mask_->isShapeInverse());
            int stencil = -1;
            if (comp->getDestination() == current && comp->depthBuffer() >= 0) {
                mask_->setThirdStencil(comp->depthBuffer());
                mask_->draw(lastEffectOr(background), time);
                mask_->removeThirdStencil();
                stencil = comp->depthBuffer();
            } else {
                mask_->draw(lastEffectOr(background), time);
                stencil = mask_->getStencilBuffer() != nullptr ? mask_->getStencilBuffer()->renderbuffer() : -1;
            }
            current->setAttachment(GLRenderDestination::StencilAttachment, stencil, false);
            composite_->setEnableStencil(true);
        }
        GLRenderDestination* styled = styles_.empty() ? nullptr : startToDrawStyle(time);
        if (styled == nullptr) composite_->setDrawAsFinal(true);
        composite_->setAlpha(getCurrentAlpha());
        composite_->setSourceSize(comp->width(true), comp->height(true));
        placePass(composite_.get(), Mat4());
        composite_->setSourceTexture(lastEffectOr(background));
        applyMatte(composite_.get());
        composite_->setDrawEdge(false);
        composite_->setResampleMode(static_cast<LayerResampleMode>(resampleMode()));
        composite_->draw(background, time);
        if (masked) {
            current->removeAttachment(GLRenderDestination::StencilAttachment);
        }
        if (styled != nullptr) endOfDrawStyle(styled, background, time);
    } else {
        GLRenderDestination* styled = styles_.empty() ? nullptr : startToDrawStyle(time);
        if (styled == nullptr) composite_->setDrawAsFinal(true);
        composite_->setAlpha(getCurrentAlpha());
        placePass(composite_.get(), getCurrentWorldTransform(true));
        composite_->setSourceTexture(lastEffectOr(getSourceTexture()));
        applyMatte(composite_.get());
        composite_->setResampleMode(static_cast<LayerResampleMode>(resampleMode()));
        composite_->draw(background, time);
        if (styled != nullptr) endOfDrawStyle(styled, background, time);
    }
    if (matteTarget_ != nullptr) {
        comp->restoreDestination(matteTarget_);
        matteTarget_ = nullptr;
    }
}

GLRenderDestination* RenderAVLayer::startToDrawStyle(const TimeUnit&) {
    RenderComp* comp = parentComp();
    composite_->setDrawAsFinal(false);
    GLRenderDestination* s = comp->generateDestination();
    comp->frameBufferManager()->pushDestination(s);
    OpenGLSuite* gl = Driver::GL();
    gl->glClearColor(0, 0, 0, 0);
    gl->glClear(GL_COLOR_BUFFER_BIT);
    return s;
}

void RenderAVLayer::endOfDrawStyle(GLRenderDestination* s, GLTexture background, const TimeUnit& time) {
    RenderComp* comp = parentComp();
    GLFrameBufferManager* fbm = comp->frameBufferManager();
    fbm->popDestination(false);
    const int w = comp->width(true);
    const int h = comp->height(true);
    if (styleCopyPass_ == nullptr) styleCopyPass_ = std::make_unique<AEBlendPass2>(this);
    if (styleBlendPass_ == nullptr) styleBlendPass_ = std::make_unique<AEBlendPass>(this);
    GLRenderDestination* stage[2] = {comp->generateDestination(), comp->generateDestination()};
    int k = 0;
    OpenGLSuite* gl = Driver::GL();
    gl->glDisable(GL_DEPTH_TEST);
    const GLTexture layerPicture = s->grabTextureForRead(false);
    for (size_t i = 0; i < styles_.size(); ++i) {
        fbm->pushDestination(stage[k]);
        gl->glClear(GL_COLOR_BUFFER_BIT);
        styles_[i]->setLayerTexture(layerPicture, background);
        if (i == 0) {
            styleCopyPass_->setBlendMode(BlendModeNormal);
            styleCopyPass_->setSourceTextureSize(Vec2(static_cast<float>(w), static_cast<float>(h)));
            styleCopyPass_->setProjection(comp->compOrthoProjectionMatrix());
            // The layer picture is a composition target (top row first); through the composition's
            // projection the pass places textures that are bottom row first, so it goes marked
            // flipped and every stage keeps the orientation of the layer and background textures.
            styleCopyPass_->draw(GLTexture(layerPicture.id, !layerPicture.flip), time);
            fbm->popDestination(false);
            k = 1 - k;
            fbm->pushDestination(stage[k]);
            gl->glClear(GL_COLOR_BUFFER_BIT);
        }
        styles_[i]->draw(stage[1 - k]->grabTextureForRead(false), time);
        fbm->popDestination(false);
        k = 1 - k;
    }
    styleBlendPass_->setViewSize(w, h);
    styleBlendPass_->setSourceTextureSize(w, h);
    styleBlendPass_->setAlpha(getCurrentAlpha());
    styleBlendPass_->setBlendMode(BlendModeNormal);
    styleBlendPass_->setPreviousTexture(background);
    styleBlendPass_->draw(stage[1 - k]->grabTextureForRead(false), time);
    comp->restoreDestination(stage[0]);
    comp->restoreDestination(stage[1]);
    comp->restoreDestination(s);
}

void RenderAVLayer::unprepare() {
    if (source_ != nullptr) source_->unload(this);
    composite_->unprepare();
    if (mask_ != nullptr) mask_->unprepare();
    for (const auto& style : styles_) style->unprepare();
    styleBlendPass_.reset();
    styleCopyPass_.reset();
    collapsePass_.reset();
    matteTexture_ = GLTexture();
    if (matteTarget_ != nullptr && parentComp() != nullptr) parentComp()->restoreDestination(matteTarget_);
    matteTarget_ = nullptr;
    RenderLayer::unprepare();
}

}  // namespace Orrin::Core
