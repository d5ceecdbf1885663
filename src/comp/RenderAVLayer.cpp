/*
 * Draws a layer that shows a source, and applies its mask, effects, styles, track matte and blend
 * mode. A source is named by id while loading and attached in contentLoaded(), which also sets the
 * layer's size and type bits. For each frame prepareForFrame() must run first: it readies the
 * matte, updates the source and draws the mask, and drawSelf() then composites the result over the
 * background. Targets are borrowed from the parent composition and handed back once their textures
 * have been read, with unprepare() and the destructor returning a matte target that is still held.
 */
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

// A collapsed composition draws its layers straight into the target of the composition that
// shows it, so it takes that composition's size (its projection must span that target). A
// composition collapsed into it draws into the same target, at any depth, and takes the same
// size: whichever level is attached last, the size reaches every level below it.
void sizeCollapsed(RenderComp* nested, int width, int height, int depth) {
    // The composition itself is sized before its layers are looked at, so it gets the size even
    // when nothing below it is collapsed.
    nested->setCompSize(width, height);
    // The depth limit ends the recursion for compositions that are collapsed into one another in a
    // ring, which the test for deeper != nested alone would not catch.
    if (depth >= RenderLayer::kMaxParentDepth) return;
    for (RenderLayer* layer : nested->layers()) {
        // Only collapsed layers pass the size on. A composition shown without collapse keeps its
        // own size, and so does everything below it.
        if (!layer->isCollapse() || (layer->layerType() & RenderLayer::kTypeAV) == 0) continue;
        const AVSource* source = static_cast<RenderAVLayer*>(layer)->avSource();
        RenderComp* deeper =
            source != nullptr && source->sourceType() == AVSource::SourceTypeComp ? source->sourceComp() : nullptr;
        if (deeper != nullptr && deeper != nested) sizeCollapsed(deeper, width, height, depth + 1);
    }
}

// True when comp is reached from start through the nested compositions its layers show.
bool containsComp(RenderComp* start, const RenderComp* comp) {
    // A depth-first walk with its own stack. A start equal to comp already counts as contained,
    // which is the case of a composition showing itself.
    std::vector<RenderComp*> pending{start};
    std::vector<RenderComp*> seen;
    while (!pending.empty()) {
        RenderComp* c = pending.back();
        pending.pop_back();
        if (c == comp) return true;
        // Compositions already visited are skipped, so the walk ends even when the nesting has a
        // ring that does not include comp.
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
    // Each constructor makes this pass at once because the blend and matte setters,
    // contentLoaded() and drawSelf() use it without a null check. The other passes are made on
    // demand.
    mComposite = std::make_unique<CompositeRenderPass>(this, BlendModeNormal, TrackMatteNone, 0, 0, false);
}

// This copy gets a source of its own: the root duplicates the other layer's source and the copy
// attaches the one under the new key. Without a source or a root it starts with none.
RenderAVLayer::RenderAVLayer(const RenderAVLayer& other)
    : RenderLayer(other), mBlendMode(other.mBlendMode), mMatteType(other.mMatteType), mMaskInverse(other.mMaskInverse) {
    mComposite = std::make_unique<CompositeRenderPass>(this, mBlendMode, mMatteType, 0, 0, false);
    RenderRoot* root = manager();
    if (other.mSource != nullptr && root != nullptr) {
        const std::string key = root->duplicateSource(other.mSourceID);
        setAVSource(root->source(key));
    }
    copyPassesFrom(other);
}

// Taking a pointer instead of a reference selects the sharing copy: it attaches the source with
// the same id, so both layers use one source.
RenderAVLayer::RenderAVLayer(RenderAVLayer* other)
    : RenderLayer(*other),
      mBlendMode(other->mBlendMode),
      mMatteType(other->mMatteType),
      mMaskInverse(other->mMaskInverse) {
    mComposite = std::make_unique<CompositeRenderPass>(this, mBlendMode, mMatteType, 0, 0, false);
    setSourceID(other->mSourceID, true);
    copyPassesFrom(*other);
}

void RenderAVLayer::copyPassesFrom(const RenderAVLayer& other) {
    if (other.mMask != nullptr) {
        // The mask is copied with its settings but must be told its new layer, or it would go on
        // referring to the one it was copied from.
        mMask = std::make_unique<MaskRender>(*other.mMask);
        mMask->setParent(this);
    }
    for (const auto& style : other.mStyles) {
        if (RenderLayerStyle* copy = RenderLayerStyleManager::cloneLayerStyle(style.get(), this))
            mStyles.emplace_back(copy);
    }
}

RenderAVLayer::~RenderAVLayer() {
    // The layer only signs off as a user here; it does not delete the source.
    if (mSource != nullptr) mSource->unuseThisSource(this);
    // The passes go before the borrowed matte target is given back, in this order.
    mComposite.reset();
    mCollapsePass.reset();
    mMask.reset();
    mStyles.clear();
    mStyleBlendPass.reset();
    mStyleCopyPass.reset();
    // Set only if the layer goes away between preparing a matte and the end of drawSelf(), which
    // otherwise returns the target and clears the pointer.
    if (mMatteTarget != nullptr && parentComp() != nullptr) parentComp()->restoreDestination(mMatteTarget);
}

// ---- source ----

void RenderAVLayer::setAVSource(AVSource* source) {
    if (parentComp() != nullptr) parentComp()->markContentDirty(true);
    // The old source is released only when it really changes; attaching the same one again
    // refreshes size and type without signing off first.
    if (mSource != nullptr && mSource != source) mSource->unuseThisSource(this);
    mSource = source;
    int64_t bits = kTypeAV;
    if (source == nullptr) {
        mSourceID.clear();
        // Without a source the layer is a bare audio-visual layer again: the id is cleared, and
        // the bits added for the former source are dropped.
        setLayerType(bits, true);
        return;
    }
    mSourceID = source->key();
    setWidth(source->width(false));
    setHeight(source->height(false));
    // Only the source size changes here. The extended size follows when the canvas is next reset
    // to the source size.
    layerSizeExtendData().setSourceSize(Vec2i(source->width(false), source->height(false)));
    source->useThisSource(this);
    switch (source->sourceType()) {
        case AVSource::SourceTypeFile:
            // File type 2 gives kTypeAV | 0x80, and a file type outside 1 to 3 adds no bit. Bit
            // 0x8000 is shared by file type 1 and custom sources, so the bit alone does not tell
            // them apart.
            if (source->fileType() == 2)
                bits |= 0x80;
            else if (source->fileType() == 1)
                bits |= 0x8000;
            else if (source->fileType() == 3)
                bits |= 0x4000;
            break;
        case AVSource::SourceTypeText:
            bits |= 0x8;
            break;
        case AVSource::SourceTypeCustom:
            bits |= 0x8000;
            break;
        case AVSource::SourceTypeSolid:
            bits |= 0x40;
            break;
        case AVSource::SourceTypeComp:
            bits |= kTypeNestedComp;
            // Whether the layer is collapsed is read at this moment, when the source is attached.
            // The nested layers are then told the composition and the layer they are collapsed
            // through.
            if (isCollapse() && source->sourceComp() != nullptr && parentComp() != nullptr) {
                RenderComp* nested = source->sourceComp();
                sizeCollapsed(nested, parentComp()->width(false), parentComp()->height(false), 0);
                for (RenderLayer* layer : nested->layers()) layer->setCollapseID(parentComp()->name(), layerID());
            }
            break;
        default:
            break;
    }
    // A duration that was already set wins; only a zero one is filled in from the source.
    if (layerDuration().seconds() == 0.0) setLayerDuration(source->sourceDuration());
    // The bits are gathered first and written once, so the type is never seen half built.
    setLayerType(bits, true);
}

// With attachNow false the id is only remembered until contentLoaded() looks it up. With true it
// is looked up at once, and if that yields no source, setAVSource() clears the id again.
void RenderAVLayer::setSourceID(const std::string& id, bool attachNow) {
    mSourceID = id;
    if (attachNow) {
        RenderRoot* root = manager();
        setAVSource(root != nullptr ? root->source(id) : nullptr);
    }
}

void RenderAVLayer::contentLoaded() {
    if (!mSourceID.empty()) {
        RenderRoot* root = manager();
        AVSource* source = root != nullptr ? root->source(mSourceID) : nullptr;
        // A composition that shows itself, directly or through others, would be drawn forever.
        if (source != nullptr && source->sourceComp() != nullptr && parentComp() != nullptr &&
            containsComp(source->sourceComp(), parentComp())) {
            WYLogError("Layer %s: composition \"%s\" contains itself; its source \"%s\" is not shown",
                       layerID().c_str(), parentComp()->name().c_str(), mSourceID.c_str());
            // Attaching null also clears the source id, so the layer keeps no link to the ring.
            source = nullptr;
        }
        setAVSource(source);
    }
    mComposite->contentLoaded();
    if (mMask != nullptr) mMask->contentLoaded();
    RenderLayer::contentLoaded();
}

void RenderAVLayer::loadFromJson(const rapidjson::Value& value, Config* config) {
    RenderLayer::loadFromJson(value, config);
    if (!value.IsObject()) return;
    auto it = value.FindMember("source");
    // The source is not attached yet, only named; contentLoaded() does the lookup.
    if (it != value.MemberEnd() && it->value.IsString()) setSourceID(it->value.GetString(), false);
    it = value.FindMember("blend");
    if (it != value.MemberEnd() && it->value.IsInt()) setBlendMode(static_cast<BlendMode>(it->value.GetInt()));
    it = value.FindMember("matte");
    if (it != value.MemberEnd() && it->value.IsInt()) setMatteType(static_cast<TrackMatteType>(it->value.GetInt()));
    it = value.FindMember("mask");
    // An empty array makes no mask at all, so maskEnabled() stays false without asking a mask
    // object.
    if (it != value.MemberEnd() && ((it->value.IsArray() && !it->value.Empty()) || it->value.IsString())) {
        // An adjustment layer works on the whole picture of its composition, so its mask takes its
        // canvas from the composition and not from the layer.
        mMask = std::make_unique<MaskRender>(
            isAdjustmentLayer() && parentComp() != nullptr ? static_cast<RenderLayer*>(parentComp()) : this);
        mMask->loadFromJson(it->value, config);
    }
    it = value.FindMember("layerStyles");
    if (it != value.MemberEnd() && it->value.IsArray()) {
        // The map sorts the styles by index, which becomes their drawing order. Styles listed with
        // indices 5, 2, 5 end up as 2, 5, where the 5 is the first one listed.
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
        // Ownership passes to mStyles here; until then the map holds plain pointers.
        for (const auto& entry : byIndex) mStyles.emplace_back(entry.second);
    }
}

std::vector<RenderLayerStyle*> RenderAVLayer::layerStyles() const {
    std::vector<RenderLayerStyle*> styles;
    styles.reserve(mStyles.size());
    for (const auto& style : mStyles) styles.push_back(style.get());
    return styles;
}

// ---- compositing settings ----

void RenderAVLayer::setBlendMode(BlendMode mode) {
    // The mode is kept in the layer as well as in the pass, because the copy constructors build a
    // new pass from the layer's value.
    mBlendMode = mode;
    mComposite->setBlendMode(mode);
}

void RenderAVLayer::setMatteType(TrackMatteType type) {
    // This field is the lasting setting. The pass's own value may be switched off for a frame
    // without a matte, and applyMatte() restores it from here.
    mMatteType = type;
    mComposite->setMatteType(type);
}

RenderLayer* RenderAVLayer::matteLayer() const {
    if (parentComp() == nullptr || mMatteType == TrackMatteNone) return nullptr;
    // The matte is the layer directly above in the list, even if that one belongs to the next
    // group. A camera or a layer marked as never a matte gives none, and the search does not go on
    // past it.
    RenderLayer* next = parentComp()->nextLayer(layerID());
    if (next == nullptr || (next->layerType() & (kTypeCamera | kTypeNeverMatte)) != 0) return nullptr;
    return next;
}

// Sources without a time span of their own, such as text, solids and still pictures, are usable at
// any time, and so is a layer without a source.
bool RenderAVLayer::usableAt(const TimeUnit& t) {
    if (mSource == nullptr) return true;
    const int32_t type = mSource->sourceType();
    const int32_t file = mSource->fileType();
    const bool timed = type == AVSource::SourceTypeComp || type == AVSource::SourceTypeCustom ||
                       (type == AVSource::SourceTypeFile &&
                        (file == AVSource::FileTypeVideo || file == AVSource::FileTypeImageSequence ||
                         file == AVSource::FileTypeGif || file == AVSource::FileTypeVideoSequence));
    if (!timed) return true;
    const double start = layerStartTime().seconds();
    const double length = mSource->sourceDuration().seconds();
    // Negative stretch runs the span backwards from the start: with start 2 s and length 5 s it
    // goes from 2 to 7, or from 2 to -3 when stretch is negative.
    return onSpan(t.seconds(), start, start + (stretch() < 0.0 ? -length : length));
}

bool RenderAVLayer::maskEnabled() const { return mMask != nullptr && mMask->isEnable(); }

void RenderAVLayer::setMaskShapeInverse(bool inverse) {
    // Remembered even without a mask, so one made later by setMaskShapeData() starts with it;
    // drawing hands it to the mask again.
    mMaskInverse = inverse;
    if (mMask != nullptr) mMask->setShapeInverse(inverse);
}

void RenderAVLayer::setMaskShapeData(const std::vector<Shape*>& shapes, bool adopt) {
    if (mMask == nullptr) {
        // Clearing the shapes of a layer without a mask creates nothing. With a mask, an empty
        // list keeps the object but disables it, and a later non-empty list enables it again.
        if (shapes.empty()) return;
        mMask = std::make_unique<MaskRender>(
            isAdjustmentLayer() && parentComp() != nullptr ? static_cast<RenderLayer*>(parentComp()) : this);
        mMask->setShapeInverse(mMaskInverse);
    }
    mMask->setShapeData(shapes, adopt);
    mMask->setEnable(!shapes.empty());
}

// The inverse setting stays in the layer and goes to the next mask that is made.
void RenderAVLayer::removeMaskRender() { mMask.reset(); }

void RenderAVLayer::setMaskShapeTransform(const Affine& transform) {
    // The transform is not remembered by the layer, so it has an effect only once a mask exists.
    if (mMask != nullptr) mMask->setShapeTransform(transform);
}

void RenderAVLayer::generateSourceTime(const TimeUnit& time, std::map<std::string, std::vector<double>>& needed) {
    // Text is left out because it is updated with the parent's time, not with a source time. Other
    // sources get the converted time, whereas the effects below receive the parent's time
    // unchanged.
    if (mSource != nullptr && mSource->sourceType() != AVSource::SourceTypeText) {
        mSource->generateSourceTime(this, parentTimeToSourceTime(time), needed);
    }
    for (size_t e = 0; e < numEffects(); ++e) {
        if (RenderEffect* effect = getEffectByIndex(e)) effect->generateSourceTime(time, needed);
    }
}

// True when the layer needs a flat picture of its own, for a style, mask, effect or adjustment. A
// collapsed composition can then no longer draw its layers straight into the surrounding target,
// which prepareForFrame() takes into account.
bool RenderAVLayer::break3DDepthTest() const {
    return !mStyles.empty() || isAdjustmentLayer() || maskEnabled() || numEffects() > 0;
}

void RenderAVLayer::useOITLastDepthTexture(uint32_t texture) {
    mOitLastDepth = texture;
    mComposite->setOITLastDepthTexture(texture);
}

GLTexture RenderAVLayer::getPureSourceTexture() { return mSource != nullptr ? mSource->glTexture() : GLTexture(); }

GLTexture RenderAVLayer::getSourceTexture() {
    // An adjustment layer's mask is left out here: drawSelf() applies it as a stencil over the
    // composition instead of cutting a source picture.
    if (maskEnabled() && !isAdjustmentLayer()) return mMask->getOutputTexture();
    return getPureSourceTexture();
}

uint64_t RenderAVLayer::sourcePictureVersion() {
    // The cases must match those of getSourceTexture(), since the version has to belong to the
    // texture that is drawn with it.
    if (maskEnabled() && !isAdjustmentLayer()) return mMask->pictureVersion();
    return mSource != nullptr ? mSource->pictureVersion() : 0;
}

GLTexture RenderAVLayer::lastEffectOr(GLTexture fallback) {
    return numEffects() > 0 ? getEffectByIndex(numEffects() - 1)->chainOutput() : fallback;
}

Vec2 RenderAVLayer::getLimitDistanceToCamera(const TimeUnit&, bool) {
    // The range starts inside out, so the first corner replaces both ends. It is returned like
    // that, minimum above maximum, for a layer that is not 3D or has no camera.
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
            // Layer pixels count from the top left with y down, while the transforms expect the
            // origin at the composition's centre with y up. In a 1000 x 500 composition the corner
            // (200, 100) becomes (-300, 150, 0).
            const Vec3 q(i * w - cw / 2.0f, -(j * h - ch / 2.0f), 0.0f);
            // The camera looks along negative z, so the negated z is the distance in front of it;
            // a corner behind the camera gives a negative value.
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
    // The transform without collapse places the layer in its direct parent composition, so the
    // corners are in that composition's pixels.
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
    // Starting at the layer's own top left, the corners run top right, bottom right, bottom left.
    // The point test relies on this order around the outline, since it joins neighbours to form
    // the edges.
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
        // Counts how often a ray toward larger x crosses the outline; an odd count means inside.
        // The strict comparison on both ends counts a shared corner once and skips horizontal
        // edges, which also keeps the division away from zero. In a square from (0, 0) to (10,
        // 10), the point (5, 5) crosses only the edge at x = 10, so it is inside.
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
    // The matte is looked up once per frame and kept, so that drawSelf() applies the same layer
    // that was prepared here.
    mFrameMatte = matteLayer();
    mMatteTexture = GLTexture();
    if (mFrameMatte != nullptr && comp != nullptr && mFrameMatte->visibleAtCurrentTime() &&
        mFrameMatte->layerHasContent()) {
        auto* avMatte = (mFrameMatte->layerType() & kTypeAV) != 0 ? static_cast<RenderAVLayer*>(mFrameMatte) : nullptr;
        // A plain matte can be sampled through its own transform. One that is 3D, collapsed,
        // masked or has effects is first drawn into a target of the composition's size, where all
        // of that is already worked in.
        const bool ownCanvas = mFrameMatte->is3D() || mFrameMatte->isCollapse() || mFrameMatte->numEffects() > 0 ||
                               (avMatte != nullptr && avMatte->maskEnabled());
        if (ownCanvas) {
            // Such a composition has no flat picture that could serve as a matte, so the layer is
            // drawn without one.
            if (mFrameMatte->isCollapse() && (mFrameMatte->layerType() & kTypeNestedComp) != 0 && avMatte != nullptr &&
                !avMatte->break3DDepthTest()) {
                WYLogError("Not support collapsed composite as a TrkMat layer");
                mFrameMatte = nullptr;
            } else {
                mMatteTarget = comp->generateDestination();
                GLFrameBufferManager* fbm = comp->frameBufferManager();
                fbm->pushDestination(mMatteTarget);
                OpenGLSuite* gl = Driver::GL();
                // The target is borrowed and may hold an older picture; where the matte draws
                // nothing it must read as transparent.
                gl->glClearColor(0, 0, 0, 0);
                gl->glClear(GL_COLOR_BUFFER_BIT);
                mFrameMatte->draw(GLTexture(), time);
                fbm->popDestination(false);
                mMatteTexture = mMatteTarget->grabTextureForRead(false);
            }
        } else {
            // The matte must be prepared before its output is read, or the texture could be that
            // of an earlier frame.
            mFrameMatte->prepareForFrame(time);
            mMatteTexture = mFrameMatte->getOutputTexture();
            // An output without a texture falls back on the matte's source picture.
            if (avMatte != nullptr && mMatteTexture.id == 0) mMatteTexture = avMatte->getSourceTexture();
        }
    } else {
        // A visible matte without content stays in force with an empty texture. One that is not
        // visible is dropped, and applyMatte() then switches matting off.
        mFrameMatte = mFrameMatte != nullptr && mFrameMatte->visibleAtCurrentTime() ? mFrameMatte : nullptr;
    }
    RenderLayer::prepareForFrame(time);
    if (mSource != nullptr) {
        if (mSource->sourceType() == AVSource::SourceTypeComp && isCollapse() && !break3DDepthTest()) {
            mSource->update(this, parentTimeToSourceTime(time), false);
        } else if (mSource->sourceType() == AVSource::SourceTypeText) {
            mSource->update(this, time, true);
            // The text's picture covers only its drawn rectangle: the anchor moves by the
            // rectangle's origin and the layer takes the picture's size.
            const Vec2 origin = mSource->getTextAnchorOffset(false);
            // The sign is reversed: a picture whose drawn rectangle starts at (10, -4) moves the
            // anchor by (-10, 4).
            transformManager().setAnchorOffset(Vec3(-origin.x, -origin.y, 0.0f));
            if (width(false) != mSource->width(false) || height(false) != mSource->height(false)) {
                setWidth(mSource->width(false));
                setHeight(mSource->height(false));
                layerSizeExtendData().setSourceSize(Vec2i(mSource->width(false), mSource->height(false)));
            }
            if (RenderComp* comp = parentComp()) {
                // Runs after the anchor and the size were updated, because the world transform and
                // the size passed here must describe this frame's text.
                mSource->checkTextInFrame(getCurrentWorldAETransform(false), width(false), height(false),
                                          comp->width(false), comp->height(false));
            }
        } else {
            mSource->update(this, parentTimeToSourceTime(time), true);
        }
    }
    // The mask reads the source's texture, so it is drawn after the source was updated. The
    // picture version goes along with the texture it describes.
    if (maskEnabled() && !isAdjustmentLayer()) {
        if (mMask->getDrawableShape() == nullptr) mMask->prepareForFrame(time);
        mMask->setShapeInverse(mMaskInverse);
        mMask->drawVersioned(getPureSourceTexture(), mSource != nullptr ? mSource->pictureVersion() : 0, time);
    }
}

void RenderAVLayer::placePass(CompositeRenderPass* pass, const Mat4& world) {
    RenderComp* comp = parentComp();
    if (comp == nullptr) return;
    if (is3D()) {
        RenderCameraLayer* camera = comp->cameraLayer();
        if (camera == nullptr) return;
        Mat4 view;
        // The view matrix is the inverse of the camera's placement in the world.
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
    if (mMatteType == TrackMatteNone) return;
    RenderComp* comp = parentComp();
    // Matting is switched off in the pass only. mMatteType keeps the setting, and the next frame
    // with a usable matte puts it back below.
    if (mFrameMatte == nullptr || comp == nullptr) {
        pass->setMatteType(TrackMatteNone);
        return;
    }
    pass->setMatteType(mMatteType);
    pass->setMatteTexture(mMatteTexture);
    pass->setMatteAlpha(mFrameMatte->getCurrentAlpha());
    // A matte drawn into its own target already lies where it belongs in the composition, so it
    // takes the identity and the composition's size. Otherwise its texture is placed by the matte
    // layer's own transform and size.
    if (mMatteTarget != nullptr) {
        pass->setMatteTransform(Mat4());
        pass->setMatteSize(Vec2(static_cast<float>(comp->width(true)), static_cast<float>(comp->height(true))));
    } else {
        pass->setMatteTransform(mFrameMatte->getCurrentWorldAETransform(true));
        pass->setMatteSize(
            Vec2(static_cast<float>(mFrameMatte->width(true)), static_cast<float>(mFrameMatte->height(true))));
    }
}

bool RenderAVLayer::drawsOntoPictureInPlace() const {
    return !is3D() && !shouldCollapse() && !isAdjustmentLayer() && mStyles.empty();
}

// Here the source's texture reaches the composite pass untouched. drawSelf() needs this before it
// may draw a nested composition's video frame in place of that composition's picture.
bool RenderAVLayer::drawsSourceStraight() const {
    return drawsOntoPictureInPlace() && numEffects() == 0 && !maskEnabled() && mMatteType == TrackMatteNone;
}

// There are three ways to draw: a collapsed layer is first flattened onto a canvas of the
// composition's size, an adjustment layer runs its effects on the background, and other layers
// composite their own picture. With styles, each way draws into a separate target first, and
// endOfDrawStyle() brings the result back.
void RenderAVLayer::drawSelf(GLTexture background, const TimeUnit& time) {
    RenderComp* comp = parentComp();
    if (comp == nullptr) return;
    // The layer's own effects read its picture; without them the composite pass is its only
    // reader here and may apply a change of colour the picture awaits itself.
    if (!shouldCollapse() && !isAdjustmentLayer() && numEffects() > 0) RenderLayer::drawSelf(getSourceTexture(), time);
    // Clears what an earlier frame may have left, since only the ordinary way below sets a colour
    // step.
    mComposite->setSourceColorStep(nullptr);
    const Mat4 identity;
    if (shouldCollapse()) {
        GLRenderDestination* canvas = comp->generateDestination();
        GLFrameBufferManager* fbm = comp->frameBufferManager();
        fbm->pushDestination(canvas);
        OpenGLSuite* gl = Driver::GL();
        gl->glClearColor(0, 0, 0, 0);
        gl->glClear(GL_COLOR_BUFFER_BIT);
        if (mCollapsePass == nullptr) {
            mCollapsePass = std::make_unique<CompositeRenderPass>(this, BlendModeNormal, TrackMatteNone, 0, 0, false);
        }
        // A collapsed composition's picture has the size of the surrounding composition, with its
        // layers already in place, so it is laid down unmoved. Any other layer gets its transform
        // and opacity in this flattening pass.
        if ((layerType() & kTypeNestedComp) != 0) {
            mCollapsePass->setAlpha(1.0f);
            placePass(mCollapsePass.get(), identity);
            mCollapsePass->setSourceSize(comp->width(true), comp->height(true));
        } else {
            mCollapsePass->setAlpha(getCurrentAlpha());
            placePass(mCollapsePass.get(), getCurrentWorldTransform(true));
            mCollapsePass->setSourceSize(width(true), height(true));
        }
        mCollapsePass->setSourceTexture(getSourceTexture());
        // The matte is left to the final composite below; used in both passes it would cut the
        // picture twice.
        mCollapsePass->setMatteType(TrackMatteNone);
        mCollapsePass->setResampleMode(LayerResampleNone);
        mCollapsePass->setDrawEdge(true);
        mCollapsePass->draw(GLTexture(), time);
        fbm->popDestination(false);
        // The canvas holds the composition's rows top first, as the composition's own pictures do:
        // marked so, the effects read the picture upright and the composite turns it back.
        GLTexture flat = canvas->grabTextureForRead(false);
        flat.flip = true;
        RenderLayer::drawSelf(flat, time);
        GLRenderDestination* styled = mStyles.empty() ? nullptr : startToDrawStyle(time);
        if (styled == nullptr) mComposite->setDrawAsFinal(true);
        // Opacity and transform were dealt with while flattening, so the final pass is neutral.
        // Applying an opacity of 0.5 again here would leave 0.25.
        mComposite->setAlpha(1.0f);
        mComposite->setCamera(identity);
        mComposite->setTransform(identity);
        mComposite->setProjection(comp->compOrthoProjectionMatrix());
        mComposite->setSourceTexture(lastEffectOr(flat));
        mComposite->setSourceSize(comp->width(true), comp->height(true));
        applyMatte(mComposite.get());
        mComposite->setResampleMode(static_cast<LayerResampleMode>(resampleMode()));
        mComposite->setDrawEdge(false);
        mComposite->draw(background, time);
        // The canvas goes back only after the composite has read it, as without effects it is the
        // source texture itself.
        comp->restoreDestination(canvas);
        if (styled != nullptr) endOfDrawStyle(styled, background, time);
    } else if (isAdjustmentLayer()) {
        GLFrameBufferManager* fbm = comp->frameBufferManager();
        // Noted before the effects run, because this is the target that gets the mask's stencil
        // attached and removed again.
        GLRenderDestination* current = fbm != nullptr ? fbm->currentDestination() : nullptr;
        // The background is the input of the effect chain, so an adjustment layer changes what
        // lies below it instead of showing a picture of its own.
        RenderLayer::drawSelf(background, time);
        const bool masked = maskEnabled() && current != nullptr;
        if (masked) {
            // The mask leaves its outline's coverage (or, inverted, the rest) as non-zero stencil
            // values; the composite pass then writes only there.
            if (mMask->getDrawableShape() == nullptr) mMask->prepareForFrame(time);
            mMask->setShapeInverse(mMaskInverse);
            if (DrawableShape* shape = mMask->getDrawableShape()) {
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
            mComposite->setStencilInverted(mMask->isShapeInverse());
            int stencil = -1;
            // When the layer draws straight into the composition's target and that has a depth
            // buffer, the mask writes its stencil into that same buffer. Otherwise the mask's own
            // stencil buffer is attached to the current target, or -1 if it has none.
            if (comp->getDestination() == current && comp->depthBuffer() >= 0) {
                mMask->setThirdStencil(comp->depthBuffer());
                mMask->draw(lastEffectOr(background), time);
                mMask->removeThirdStencil();
                stencil = comp->depthBuffer();
            } else {
                mMask->draw(lastEffectOr(background), time);
                stencil = mMask->getStencilBuffer() != nullptr ? mMask->getStencilBuffer()->renderbuffer() : -1;
            }
            current->setAttachment(GLRenderDestination::StencilAttachment, stencil, false);
            mComposite->setEnableStencil(true);
        }
        GLRenderDestination* styled = mStyles.empty() ? nullptr : startToDrawStyle(time);
        if (styled == nullptr) mComposite->setDrawAsFinal(true);
        mComposite->setAlpha(getCurrentAlpha());
        mComposite->setSourceSize(comp->width(true), comp->height(true));
        // The chain's output covers the whole composition, so it is placed with the identity and
        // not with the layer's transform.
        placePass(mComposite.get(), Mat4());
        mComposite->setSourceTexture(lastEffectOr(background));
        mComposite->setSourceFinerThanPixels(chainFinerThanPixels());
        applyMatte(mComposite.get());
        mComposite->setDrawEdge(false);
        mComposite->setResampleMode(static_cast<LayerResampleMode>(resampleMode()));
        mComposite->draw(background, time);
        if (masked) {
            // Detached right after the composite, so later layers drawn into this target are not
            // limited by this mask.
            current->removeAttachment(GLRenderDestination::StencilAttachment);
        }
        if (styled != nullptr) endOfDrawStyle(styled, background, time);
    } else if (numEffects() > 0 && getEffectByIndex(numEffects() - 1)->skipped() && lastEffectOr(GLTexture()).id == 0) {
        // The chain's warps left the layer no area this frame (corners that meet): nothing to
        // composite, not even the edge fringe.
    } else {
        GLRenderDestination* styled = mStyles.empty() ? nullptr : startToDrawStyle(time);
        if (styled == nullptr) mComposite->setDrawAsFinal(true);
        mComposite->setAlpha(getCurrentAlpha());
        // A colour step can be left to the composite pass only when no effect or mask has to read
        // the corrected picture before it.
        SourceColorStep* step =
            numEffects() == 0 && !maskEnabled() && mSource != nullptr ? mSource->colorStepAwaited() : nullptr;
        // A composition that only lays a video's frame inside itself is not drawn: its frame is
        // drawn here where the composition has it.
        GLTexture frame;
        Mat4 placement;
        Vec2i frameQuad;
        // The straight-drawing test comes first, so a placed frame is asked for only when nothing
        // on this layer needs the nested composition's own picture.
        const bool placed =
            drawsSourceStraight() && mSource != nullptr && mSource->placedFrame(&frame, &placement, &frameQuad);
        // The product applies the frame's placement inside the nested composition first, and then
        // the layer's own transform.
        placePass(mComposite.get(),
                  placed ? getCurrentWorldTransform(true) * placement : getCurrentWorldTransform(true));
        if (placed) mComposite->setSourceSize(frameQuad.x, frameQuad.y);
        mComposite->setSourceColorStep(step);
        // A placed frame comes first, then the picture still awaiting its colour step, then the
        // last effect's output, or the masked or plain source when there are no effects.
        mComposite->setSourceTexture(placed            ? frame
                                     : step != nullptr ? mSource->textureBeforeColorStep()
                                                       : lastEffectOr(getSourceTexture()));
        // A still source drawn far smaller is averaged once, not at every frame.
        if (!placed && step == nullptr && numEffects() == 0) mComposite->setSourceVersion(sourcePictureVersion());
        mComposite->setSourceFinerThanPixels(!placed && step == nullptr && chainFinerThanPixels());
        applyMatte(mComposite.get());
        mComposite->setResampleMode(static_cast<LayerResampleMode>(resampleMode()));
        // The composition's picture is offered only when the pass draws into the composition
        // itself; with styles the current target is a different one. It is withdrawn after the
        // draw so that it does not outlast it.
        mComposite->setPictureInTarget(styled == nullptr ? comp->pictureInTarget() : nullptr);
        mComposite->draw(background, time);
        mComposite->setPictureInTarget(nullptr);
        // Takes back the size of the placed frame, which must not be applied to an ordinary
        // picture in a later frame.
        if (placed) mComposite->setSourceSize(0, 0);
        if (styled != nullptr) endOfDrawStyle(styled, background, time);
    }
    // Returned last, because the composite pass reads the matte's texture from this target.
    if (mMatteTarget != nullptr) {
        comp->restoreDestination(mMatteTarget);
        mMatteTarget = nullptr;
    }
}

// Redirects the composite pass into a cleared target, so the styles see the layer alone. Each call
// must be followed by endOfDrawStyle(), which pops this target and gives it back.
GLRenderDestination* RenderAVLayer::startToDrawStyle(const TimeUnit&) {
    RenderComp* comp = parentComp();
    mComposite->setDrawAsFinal(false);
    GLRenderDestination* s = comp->generateDestination();
    comp->frameBufferManager()->pushDestination(s);
    OpenGLSuite* gl = Driver::GL();
    gl->glClearColor(0, 0, 0, 0);
    gl->glClear(GL_COLOR_BUFFER_BIT);
    return s;
}

// The styles run in turn over two targets: each reads the result so far from one and draws into
// the other. With one style, the layer is copied to stage 0 and the style draws into stage 1; a
// second style then reads stage 1 and draws into stage 0. After the loop, stage[1 - k] holds the
// last result, which is blended over the background.
void RenderAVLayer::endOfDrawStyle(GLRenderDestination* s, GLTexture background, const TimeUnit& time) {
    RenderComp* comp = parentComp();
    GLFrameBufferManager* fbm = comp->frameBufferManager();
    fbm->popDestination(false);
    const int w = comp->width(true);
    const int h = comp->height(true);
    if (mStyleCopyPass == nullptr) mStyleCopyPass = std::make_unique<AEBlendPass2>(this);
    if (mStyleBlendPass == nullptr) mStyleBlendPass = std::make_unique<AEBlendPass>(this);
    GLRenderDestination* stage[2] = {comp->generateDestination(), comp->generateDestination()};
    int k = 0;
    OpenGLSuite* gl = Driver::GL();
    // These passes cover the whole canvas one after another, and depth left from 3D layers must
    // not reject their pixels.
    gl->glDisable(GL_DEPTH_TEST);
    const GLTexture layerPicture = s->grabTextureForRead(false);
    for (size_t i = 0; i < mStyles.size(); ++i) {
        fbm->pushDestination(stage[k]);
        gl->glClear(GL_COLOR_BUFFER_BIT);
        // Besides the running result, each style gets the untouched layer picture, so its shape
        // does not depend on what earlier styles added.
        mStyles[i]->setLayerTexture(layerPicture, background);
        // Only the first round needs the copy: it fills the stage the first style reads from.
        // Later rounds read what the style before them drew.
        if (i == 0) {
            mStyleCopyPass->setBlendMode(BlendModeNormal);
            mStyleCopyPass->setSourceTextureSize(Vec2(static_cast<float>(w), static_cast<float>(h)));
            mStyleCopyPass->setProjection(comp->compOrthoProjectionMatrix());
            // The layer picture is a composition target (top row first); through the composition's
            // projection the pass places textures that are bottom row first, so it goes marked
            // flipped and every stage keeps the orientation of the layer and background textures.
            mStyleCopyPass->draw(GLTexture(layerPicture.id, !layerPicture.flip), time);
            fbm->popDestination(false);
            k = 1 - k;
            fbm->pushDestination(stage[k]);
            gl->glClear(GL_COLOR_BUFFER_BIT);
        }
        mStyles[i]->draw(stage[1 - k]->grabTextureForRead(false), time);
        fbm->popDestination(false);
        k = 1 - k;
    }
    mStyleBlendPass->setViewSize(w, h);
    mStyleBlendPass->setSourceTextureSize(w, h);
    mStyleBlendPass->setAlpha(getCurrentAlpha());
    mStyleBlendPass->setBlendMode(BlendModeNormal);
    mStyleBlendPass->setPreviousTexture(background);
    mStyleBlendPass->draw(stage[1 - k]->grabTextureForRead(false), time);
    // All three targets are returned only now, since the blend above still reads one of the
    // stages.
    comp->restoreDestination(stage[0]);
    comp->restoreDestination(stage[1]);
    comp->restoreDestination(s);
}

void RenderAVLayer::unprepare() {
    // The source is unloaded but stays attached, so the layer can be prepared again without
    // looking it up.
    if (mSource != nullptr) mSource->unload(this);
    mComposite->unprepare();
    if (mMask != nullptr) mMask->unprepare();
    for (const auto& style : mStyles) style->unprepare();
    // These passes are made again by the next draw that needs them. The main composite pass is
    // only unprepared, because the setters use it at any time.
    mStyleBlendPass.reset();
    mStyleCopyPass.reset();
    mCollapsePass.reset();
    mMatteTexture = GLTexture();
    // Covers a frame that was prepared but not drawn, where drawSelf() had no chance to return the
    // matte target.
    if (mMatteTarget != nullptr && parentComp() != nullptr) parentComp()->restoreDestination(mMatteTarget);
    mMatteTarget = nullptr;
    RenderLayer::unprepare();
}

}  // namespace Orrin::Core
