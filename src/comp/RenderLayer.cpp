#include "comp/RenderLayer.h"

#include <rapidjson/document.h>

#include <algorithm>
#include <cmath>

#include "comp/DataFileJson.h"
#include "comp/RenderComp.h"
#include "comp/RenderEffect.h"
#include "comp/RenderEffectManager.h"
#include "comp/RenderRoot.h"
#include "comp/TimeRemapper.h"
#include "foundation/CoreLog.h"
#include "foundation/Unique.h"
#include "foundation/WyTime.h"
#include "gl/Driver.h"
#include "template/Config.h"
#include "template/RenderSettings.h"

namespace Orrin::Core {

namespace {

TimeUnit startTimeFor(RenderComp* comp) {
    return comp != nullptr ? TimeUnit(int64_t(0), comp->frameRate()) : TimeUnit();
}

}  // namespace

// The layers already passed on the way up, to cut loops and overlong chains.
struct RenderLayer::Chain {
    const RenderLayer* seen[kMaxParentDepth];
    int count = 0;
    bool contains(const RenderLayer* layer) const {
        return std::find(seen, seen + count, layer) != seen + count;
    }
};

RenderLayer::RenderLayer(RenderComp* comp, int64_t type, bool useNewDestination)
    : RenderPass(comp, useNewDestination, 0, 0),
      layerID_("add_new_layer_" + Unique::getUniqueCounter()),
      startTime_(startTimeFor(comp)),
      inPoint_(startTime_),
      duration_(startTime_),
      parentComp_(comp),
      layerType_(type) {}

RenderLayer::RenderLayer(const RenderLayer& other)
    : RenderPass(other),
      layerID_(other.layerID_),
      uiKey_(other.uiKey_),
      extraData_(other.extraData_),
      startTime_(other.startTime_),
      inPoint_(other.inPoint_),
      duration_(other.duration_),
      enabled_(other.enabled_),
      stretch_(other.stretch_),
      remapper_(other.remapper_ ? std::make_unique<TimeRemapper>(*other.remapper_) : nullptr),
      linkedLayerID_(other.linkedLayerID_),
      collapseCompName_(other.collapseCompName_),
      collapseCompLayerID_(other.collapseCompLayerID_),
      parentComp_(other.parentComp_),
      layerType_(other.layerType_),
      resampleMode_(other.resampleMode_),
      cameraFlag_(other.cameraFlag_),
      localGL_(other.localGL_),
      localAE_(other.localAE_),
      transform_(other.transform_) {
    for (RenderEffect* effect : other.effects_) {
        if (RenderEffect* copy = RenderEffectManager::cloneEffect(effect, this)) {
            effects_.push_back(copy);
        } else {
            WYLogWarn("RenderLayer %s: effect \"%s\" cannot be copied; the copy runs without it", layerID_.c_str(),
                      effect->matchName().c_str());
        }
    }
}

RenderLayer::~RenderLayer() {
    remapper_.reset();
    for (RenderEffect* effect : effects_) {
        delete effect;
    }
}

void RenderLayer::markDirty() {
    if (parentComp_ != nullptr) {
        parentComp_->markContentDirty(true);
    }
}

GLFrameBufferManager* RenderLayer::frameBufferManager() {
    return parentComp_ != nullptr ? parentComp_->frameBufferManager() : nullptr;
}

bool RenderLayer::compositionSize(Vec2& size) const {
    if (parentComp_ == nullptr) return false;
    size = Vec2(static_cast<float>(parentComp_->width(true)), static_cast<float>(parentComp_->height(true)));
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
    parentComp_ = comp;
    setParent(comp);
    markDirty();
}

RenderRoot* RenderLayer::manager() {
    return parentComp_ != nullptr ? parentComp_->manager() : nullptr;
}

void RenderLayer::setLayerType(int64_t type, bool merge) {
    layerType_ = merge ? (layerType_ | type) : type;
}

void RenderLayer::setEnabled(bool enabled) {
    enabled_ = enabled;
    markDirty();
}

void RenderLayer::preparePropertyForFrame(const TimeUnit&) {}

// ---- time ----

double RenderLayer::parentFrameRate() const {
    return parentComp_ != nullptr ? parentComp_->frameRate() : startTime_.fps();
}

void RenderLayer::offsetLayerTime(const TimeUnit& dt) {
    setLayerStartTime(layerStartTime() + dt);
    setLayerInPoint(layerInPoint() + dt);
}

void RenderLayer::setTimeReMapper(const TimeRemapper* remapper) {
    remapper_ = remapper != nullptr ? std::make_unique<TimeRemapper>(*remapper) : nullptr;
}

TimeUnit RenderLayer::parentTimeToLocalTime(const TimeUnit& t) const {
    const double sign = stretch_ < 0.0 ? -1.0 : 1.0;
    return TimeUnit((t.seconds() - startTime_.seconds()) * sign, parentFrameRate());
}

TimeUnit RenderLayer::localTimeToParentTime(const TimeUnit& t) const {
    const double sign = stretch_ < 0.0 ? -1.0 : 1.0;
    return TimeUnit(t.seconds() * sign + startTime_.seconds(), parentFrameRate());
}

TimeUnit RenderLayer::localTimeToSourceTime(const TimeUnit& t) const {
    const double seconds = remapper_ ? remapper_->map2Seconds(t.seconds()) : t.seconds() / std::fabs(stretch_);
    return TimeUnit(seconds, parentFrameRate());
}

TimeUnit RenderLayer::parentTimeToSourceTime(const TimeUnit& t) const {
    return localTimeToSourceTime(parentTimeToLocalTime(t));
}

TimeUnit RenderLayer::currentLocalTime() {
    return parentComp_ != nullptr ? parentTimeToLocalTime(parentComp_->currentLocalTime()) : TimeUnit();
}

bool RenderLayer::visibleAt(const TimeUnit& t) const {
    if (std::fabs(static_cast<float>(stretch_)) <= 1e-6f) {
        return false;
    }
    const double a = inPoint_.seconds();
    return onSpan(t.seconds(), a, a + duration_.seconds());
}

bool RenderLayer::onSpan(double t, double a, double b) {
    return WySecondsGEqualThan(t, std::min(a, b), true) && WySecondsLessThan(t, std::max(a, b), true);
}

bool RenderLayer::usableAt(const TimeUnit&) { return true; }

bool RenderLayer::visibleAtCurrentTime() {
    return parentComp_ != nullptr && visibleAt(parentComp_->currentLocalTime());
}

// ---- effect chain ----

void RenderLayer::addEffect(RenderEffect* e) {
    if (e == nullptr || std::find(effects_.begin(), effects_.end(), e) != effects_.end()) return;
    effects_.push_back(e);
    markDirty();
}

void RenderLayer::insertEffectAt(RenderEffect* e, size_t index) {
    if (e == nullptr || std::find(effects_.begin(), effects_.end(), e) != effects_.end()) return;
    effects_.insert(effects_.begin() + static_cast<long>(std::min(index, effects_.size())), e);
    markDirty();
}

void RenderLayer::removeEffect(RenderEffect* e, bool deleteIt) {
    auto it = std::find(effects_.begin(), effects_.end(), e);
    if (it == effects_.end()) return;
    effects_.erase(it);
    markDirty();
    if (deleteIt) delete e;
}

void RenderLayer::clearEffects() {
    for (RenderEffect* effect : effects_) delete effect;
    effects_.clear();
    markDirty();
}

RenderEffect* RenderLayer::getEffectByName(const std::string& name) const {
    for (RenderEffect* effect : effects_) {
        if (effect->matchName() == name) return effect;
    }
    return nullptr;
}

// ---- per frame ----

void RenderLayer::prepareForFrame(const TimeUnit& time) {
    RenderPass::prepareForFrame(time);
    if (effects_.empty()) {
        if (!sizeExtend_.sourceSize.isZero() && sizeExtend_.extendedSize.isZero()) {
            sizeExtend_.resetToSourceSize();
        }
    } else if (sizeExtend_.sourceSize.x > 0 && sizeExtend_.sourceSize.y > 0) {
        setWidth(sizeExtend_.sourceSize.x);
        setHeight(sizeExtend_.sourceSize.y);
    }
}

void RenderLayer::shiftLocal(float dx, float dy) {
    localAE_.translate(dx, dy, 0.0f);
    localGL_ = Mat4::ConvertCoordinateFrom2DTo3D(localAE_, 0.0f, 0.0f);
}

void RenderLayer::drawSelf(GLTexture texture, const TimeUnit& time) {
    if (effects_.empty()) return;
    Driver::GL()->glDisable(GL_DEPTH_TEST);
    if (isCollapse() || isAdjustmentLayer()) {
        // The chain runs on the composition's canvas.
        const int ownWidth = width(false);
        const int ownHeight = height(false);
        const Vec2i compSize(parentComp_ != nullptr ? parentComp_->width(false) : ownWidth,
                             parentComp_ != nullptr ? parentComp_->height(false) : ownHeight);
        setWidth(compSize.x);
        setHeight(compSize.y);
        sizeExtend_.reset(compSize);
        GLTexture input = texture;
        for (RenderEffect* effect : effects_) {
            effect->draw(input, time);
            input = effect->getOutputTexture();
        }
        setWidth(ownWidth);
        setHeight(ownHeight);
        sizeExtend_.reset(Vec2i(ownWidth, ownHeight));
        return;
    }
    // Undo the shifts of the previous frame before the chain shifts again.
    shiftLocal(sizeExtend_.offset.x, sizeExtend_.offset.y);
    sizeExtend_.resetToSourceSize();
    setWidth(sizeExtend_.sourceSize.x);
    setHeight(sizeExtend_.sourceSize.y);
    GLTexture input = getSourceTexture();
    for (RenderEffect* effect : effects_) {
        sizeExtend_.contentOffset.setZero();
        effect->draw(input, time);
        input = effect->getOutputTexture();
        if (sizeExtend_.sizeBeforeEffect != sizeExtend_.extendedSize ||
            std::fabs(sizeExtend_.contentOffset.x) > 1e-6f || std::fabs(sizeExtend_.contentOffset.y) > 1e-6f) {
            shiftLocal(-sizeExtend_.contentOffset.x, -sizeExtend_.contentOffset.y);
            sizeExtend_.sizeBeforeEffect = sizeExtend_.extendedSize;
        }
    }
    setWidth(sizeExtend_.extendedSize.x);
    setHeight(sizeExtend_.extendedSize.y);
}

GLTexture RenderLayer::getOutputTexture() {
    return effects_.empty() ? RenderPass::getOutputTexture() : effects_.back()->getOutputTexture();
}

LayerSizeExtendData RenderLayer::calculateFinalSize(const TimeUnit& t, Mat4& matrix) {
    matrix = localAE_;
    matrix.translate(sizeExtend_.offset.x, sizeExtend_.offset.y, 0.0f);
    LayerSizeExtendData data = sizeExtend_;
    data.resetToSourceSize();
    const int64_t frame = t.frame(false);
    for (RenderEffect* effect : effects_) {
        effect->willExtendLayerSize(data, frame);
        if (data.sizeBeforeEffect != data.extendedSize) {
            matrix.translate(-data.contentOffset.x, -data.contentOffset.y, 0.0f);
            data.sizeBeforeEffect = data.extendedSize;
        }
    }
    return data;
}

void RenderLayer::unprepare() {
    transform_.unprepare();
    for (RenderEffect* effect : effects_) effect->unprepare();
    RenderPass::unprepare();
}

void RenderLayer::contentLoaded() {
    for (RenderEffect* effect : effects_) effect->contentLoaded();
}

bool RenderLayer::hasAnimation() {
    for (RenderEffect* effect : effects_) {
        if (effect->hasAnimation()) return true;
    }
    return transform_.transforms().size() > 1;
}

// ---- links ----

RenderLayer* RenderLayer::linkedLayer() const {
    return parentComp_ != nullptr ? parentComp_->layer(linkedLayerID_) : nullptr;
}

void RenderLayer::setCollapseID(const std::string& compName, const std::string& layerID) {
    collapseCompName_ = compName;
    collapseCompLayerID_ = layerID;
}

RenderLayer* RenderLayer::collapseCompLayer() const {
    if (collapseCompName_.empty()) return nullptr;
    RenderRoot* root = const_cast<RenderLayer*>(this)->manager();
    if (root == nullptr) return nullptr;
    RenderComp* top = root->rootComp();
    RenderComp* comp = top->name() == collapseCompName_ ? top : root->comp(collapseCompName_);
    return comp != nullptr ? comp->layer(collapseCompLayerID_) : nullptr;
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
        wrongKind(layerID_, "range", "an array of at least two integers");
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
        WYLogWarn("RenderLayer %s: no frame rate for \"range\"; ignored", layerID_.c_str());
        return;
    }
    if (n == 2) {
        startTime_ = TimeUnit(range[0].GetInt64(), fps);
        inPoint_ = startTime_;
        duration_ = TimeUnit(range[1].GetInt64(), fps);
    } else {
        startTime_ = TimeUnit(range[0].GetInt64(), fps);
        inPoint_ = TimeUnit(range[1].GetInt64(), fps);
        duration_ = TimeUnit(range[2].GetInt64(), fps);
    }
}

void RenderLayer::loadRemap(const rapidjson::Value& remap, Config* config) {
    if (remap.IsNumber()) {
        remapper_ = std::make_unique<TimeRemapper>(parentFrameRate());
        remapper_->updateAnimationData(std::vector<double>{remap.GetDouble()}, 0);
        return;
    }
    if (!remap.IsString()) {
        wrongKind(layerID_, "remap", "a data-file name or a number");
        return;
    }
    if (config == nullptr) {
        WYLogWarn("RenderLayer %s: no template to read \"remap\" from; ignored", layerID_.c_str());
        return;
    }
    rapidjson::Document doc;
    if (!DataFileJson::read(config->dataFile(std::string(remap.GetString(), remap.GetStringLength())), doc,
                            "RenderLayer remap")) {
        return;
    }
    if (!doc.IsObject()) {
        WYLogWarn("RenderLayer %s: remap file holds no object; ignored", layerID_.c_str());
        return;
    }
    remapper_ = std::make_unique<TimeRemapper>(parentFrameRate());
    remapper_->updateAnimationData(doc, this);
}

void RenderLayer::loadEffects(const rapidjson::Value& effects, Config* config) {
    for (const auto& item : effects.GetArray()) {
        const auto name = item.IsObject() ? item.FindMember("name") : rapidjson::Value::ConstMemberIterator();
        if (!item.IsObject() || name == item.MemberEnd() || !name->value.IsString()) {
            wrongKind(layerID_, "effects", "a list of objects with a \"name\" string (item skipped)");
            continue;
        }
        const std::string matchName(name->value.GetString(), name->value.GetStringLength());
        RenderEffect* effect = RenderEffectManager::createEffect(matchName, this);
        if (effect == nullptr) {
            WYLogWarn("RenderLayer %s: effect \"%s\" is not registered; skipped", layerID_.c_str(), matchName.c_str());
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
                if (v->IsString()) out.assign(v->GetString(), v->GetStringLength());
                else wrongKind(layerID_, key, "a string");
            }
        };
        if (const rapidjson::Value* v = get("anchor_offset")) {
            bool numbers = v->IsArray();
            for (rapidjson::SizeType i = 0; numbers && i < std::min<rapidjson::SizeType>(v->Size(), 3); ++i) {
                numbers = (*v)[i].IsNumber();
                if (numbers) anchorOffset.set(static_cast<int>(i), static_cast<float>((*v)[i].GetDouble()));
            }
            if (numbers) {
                transform_.setAnchorOffset(anchorOffset);
            } else {
                anchorOffset.setZero();
                wrongKind(layerID_, "anchor_offset", "an array of numbers");
            }
        }
        readString("uuid", layerID_);
        readString("ui_key", uiKey_);
        readString("ui_extra", extraData_);
        if (const rapidjson::Value* v = get("resample")) {
            if (v->IsInt()) resampleMode_ = v->GetInt(); else wrongKind(layerID_, "resample", "an integer");
        }
        readString("parent", linkedLayerID_);
        if (const rapidjson::Value* v = get("enabled")) {
            if (v->IsBool()) enabled_ = v->GetBool(); else wrongKind(layerID_, "enabled", "a boolean");
        }
        if (const rapidjson::Value* v = get("stretch")) {
            if (v->IsNumber()) stretch_ = v->GetDouble(); else wrongKind(layerID_, "stretch", "a number");
        }
        if (const rapidjson::Value* v = get("range")) {
            if (v->IsArray()) loadRange(*v); else wrongKind(layerID_, "range", "an array");
        }
        if (const rapidjson::Value* v = get("transform")) {
            if (v->IsObject()) {
                transform_.load(*v);
            } else if (v->IsString() && config != nullptr) {
                transform_.load(config->dataFile(std::string(v->GetString(), v->GetStringLength())));
            } else if (v->IsString()) {
                WYLogWarn("RenderLayer %s: no template to read \"transform\" from; ignored", layerID_.c_str());
            } else {
                wrongKind(layerID_, "transform", "an object or a data-file name");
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
            if (numbers) setLayerLocalAETransform(Mat4(m, true));
            else wrongKind(layerID_, "local", "an array of 16 numbers");
        }
        if (const rapidjson::Value* v = get("effects")) {
            if (v->IsArray()) loadEffects(*v, config); else wrongKind(layerID_, "effects", "an array");
        }
    }
    transform_.removeAnchorOffsetFrameData(anchorOffset);
}

// ---- matrices ----

int64_t RenderLayer::currentFrame() const {
    return parentComp_ != nullptr ? parentComp_->currentLocalTime().frame(false) : 0;
}

float RenderLayer::compWidth() const {
    return parentComp_ != nullptr ? static_cast<float>(parentComp_->width(false)) : 0.0f;
}

float RenderLayer::compHeight() const {
    return parentComp_ != nullptr ? static_cast<float>(parentComp_->height(false)) : 0.0f;
}

Mat4 RenderLayer::ownMatrix(Space space, int64_t f, bool twoD, bool withAnchorOffset) {
    if (space == Space::AE) {
        const Mat4 records = withAnchorOffset ? transform_.aetransformWithAnchorOffset(f, twoD) : transform_.aetransform(f, twoD);
        return records * localAE_;
    }
    const float w = compWidth();
    const float h = compHeight();
    const Mat4 records = withAnchorOffset ? transform_.transformWithAnchorOffset(f, w, h, twoD)
                                          : transform_.transform(f, w, h, twoD);
    return records * localGL_;
}

RenderLayer* RenderLayer::nextInChain(bool current, Chain& chain) const {
    RenderLayer* next = linkedLayer();
    if (next == nullptr && current) next = collapseCompLayer();
    if (next == nullptr) return nullptr;
    if (chain.count == 0) chain.seen[chain.count++] = this;
    if (chain.contains(next) || chain.count >= kMaxParentDepth) {
        if (!chainCutReported_) {
            chainCutReported_ = true;
            WYLogWarn("RenderLayer %s: parent chain %s at layer %s; cut there", layerID_.c_str(),
                      chain.contains(next) ? "loops back" : "runs too deep", next->layerID().c_str());
        }
        return nullptr;
    }
    chain.seen[chain.count++] = next;
    return next;
}

Mat4 RenderLayer::worldMatrix(Space space, bool twoD, bool current, int64_t f, bool withAnchorOffset, Chain& chain) {
    if (space == Space::GL && cameraFlag_) {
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
Mat4 RenderLayer::getWorldTransformNoCollapseInternal(int64_t f, bool o) { return world(Space::GL, false, false, f, o); }
Mat4 RenderLayer::getWorldTransformNoCollapse2dInternal(int64_t f, bool o) { return world(Space::GL, true, false, f, o); }
Mat4 RenderLayer::getWorldAETransformNoCollapseInternal(int64_t f, bool o) { return world(Space::AE, false, false, f, o); }
Mat4 RenderLayer::getWorldAETransformNoCollapse2dInternal(int64_t f, bool o) { return world(Space::AE, true, false, f, o); }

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
    localAE_ = m;
    const PassOwner* pass = parent();
    localGL_ = Mat4::ConvertCoordinateFrom2DTo3D(
        m, pass != nullptr ? static_cast<float>(pass->width(false)) : 0.0f,
        pass != nullptr ? static_cast<float>(pass->height(false)) : 0.0f);
    markDirty();
}

float RenderLayer::getCurrentAlpha() {
    float alpha = getAlpha(currentFrame());
    Chain chain;
    chain.seen[chain.count++] = this;
    for (RenderLayer* up = collapseCompLayer(); up != nullptr; up = up->collapseCompLayer()) {
        if (chain.contains(up) || chain.count >= kMaxParentDepth) {
            if (!chainCutReported_) {
                chainCutReported_ = true;
                WYLogWarn("RenderLayer %s: collapse chain loops or runs too deep; cut there", layerID_.c_str());
            }
            break;
        }
        chain.seen[chain.count++] = up;
        alpha *= up->getAlpha(up->currentFrame());
    }
    return alpha;
}

void RenderLayer::setAnchorAtTime(const Vec3& v, int64_t f) {
    transform_.setAnchorAtTime(v, f);
    markDirty();
}

void RenderLayer::setPositionAtTime(const Vec3& v, int64_t f) {
    transform_.setPositionAtTime(v, f);
    markDirty();
}

void RenderLayer::setScaleAtTime(const Vec3& v, int64_t f) {
    transform_.setScaleAtTime(v, f);
    markDirty();
}

void RenderLayer::setRotationAtTime(const Vec3& degrees, int64_t f) {
    transform_.setRotationAtTime(degrees, f);
    markDirty();
}

void RenderLayer::setAlphaAtTime(float a, int64_t f) {
    transform_.setAlphaAtTime(a, f);
    markDirty();
}

void RenderLayer::setTransformAtTime(const Vec3& anchor, const Vec3& position, const Vec3& rotation,
                                     const Vec3& scale, int64_t f) {
    TransformManager::TransformData* record = transform_.createDataAtTime(f);
    record->setAnchor(anchor);
    record->setPosition(position);
    record->setRotation(rotation);
    record->setScale(scale);
    markDirty();
}

void RenderLayer::applyNewTransform(const rapidjson::Value& json, bool atCurrentTime) {
    if (atCurrentTime) {
        transform_.loadNewData(json, currentLocalTime().frame(false));
    } else {
        transform_.load(json);
    }
}

}  // namespace Orrin::Core
