/*
 * Makes generic effects by kind number, keeps their named attributes and hands these to an engine
 * effect that is made on first need. A value set lands in mAttributes and then goes straight to
 * the engine effect, or waits in mPending until internalEffectLocked makes one and replays the
 * queue. Drawing, reach and region calls may make the engine effect, so they belong on the GL
 * thread; unprepareEffect and generateSourceTime leave a missing one missing. mMutex is not
 * recursive: code that holds it must call the Locked forms, not the public methods.
 */
#include "edit/effect/KyGenericEffectImpl.h"

#include <rapidjson/pointer.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include "comp/EffectParamTable.h"
#include "comp/RenderEffect.h"
#include "edit/KyRenderTrackImpl.h"
#include "edit/effect/KyChromaKeyEffect.h"
#include "edit/effect/KyColorAdjustmentEffect.h"
#include "edit/effect/KyFaceBeautyEffect.h"
#include "edit/effect/KyFastBlurEffect.h"
#include "edit/effect/KyGaussianBlurEffect.h"
#include "edit/effect/KyMultipleColorKeyEffect.h"
#include "edit/effect/KyTrackMatteEffect.h"
#include "foundation/math/Color.h"
#include "template/JsonUtil.h"

namespace KyEdit {

using Orrin::Core::GLTexture;
using Orrin::Core::TimeUnit;

KyGenericEffectImpl::KyGenericEffectImpl(KyRenderTrackImpl* track, KyWYGenericEffectType kind)
    : KyBaseEffectImpl(track, KyWYEffectTypeGeneric), mGenericType(kind) {}

// Takes over the kind and what the base copies, but not the attributes: copy() sets those
// afterwards. The queue and the engine effect start empty, so the two effects share no engine
// effect.
KyGenericEffectImpl::KyGenericEffectImpl(KyRenderTrackImpl* track, const KyGenericEffectImpl& source)
    : KyBaseEffectImpl(track, source), mGenericType(source.genericEffectType()) {}

// Defined here, where RenderEffect is a complete type, as the unique_ptr member needs to delete
// it; the header only declares the class.
KyGenericEffectImpl::~KyGenericEffectImpl() = default;

namespace {
// With a source the kind's copying constructor runs, without one the plain one. No attribute is
// set here, so each caller fills mAttributes before handing the effect out.
std::unique_ptr<KyGenericEffectImpl> makeKind(KyRenderTrackImpl* track, int kind, const KyGenericEffectImpl* source) {
    auto make = [&](auto tag) -> std::unique_ptr<KyGenericEffectImpl> {
        using Kind = typename decltype(tag)::type;
        if (source != nullptr) return std::make_unique<Kind>(track, *source);
        return std::make_unique<Kind>(track);
    };
    switch (kind) {
        case KyWYGenericEffectColorAdjustment:
            return make(std::type_identity<KyColorAdjustmentEffect>());
        case KyWYGenericEffectChromaKey:
            return make(std::type_identity<KyChromaKeyEffect>());
        case KyWYGenericEffectGaussianBlur:
            return make(std::type_identity<KyGaussianBlurEffect>());
        case KyWYGenericEffectFaceBeauty:
            return make(std::type_identity<KyFaceBeautyEffect>());
        case KyWYGenericEffectMultipleColorKey:
            return make(std::type_identity<KyMultipleColorKeyEffect>());
        case KyWYGenericEffectTrackMatte:
            return make(std::type_identity<KyTrackMatteEffect>());
        case KyWYGenericEffectFastBlur:
            return make(std::type_identity<KyFastBlurEffect>());
        // The number may come from the host or a document, so an unknown one gives null and the
        // callers check for it.
        default:
            return nullptr;
    }
}
}  // namespace

std::unique_ptr<KyGenericEffectImpl> KyGenericEffectImpl::create(KyRenderTrackImpl* track, int kind) {
    std::unique_ptr<KyGenericEffectImpl> effect = makeKind(track, kind, nullptr);
    // Runs after construction because defaultAttributes is virtual and the base constructor cannot
    // reach the kind's version. It also queues every default, so the engine effect receives them
    // all once it is made.
    if (effect) effect->resetAttributes();
    return effect;
}

std::unique_ptr<KyGenericEffectImpl> KyGenericEffectImpl::copy(KyRenderTrackImpl* track,
                                                               const KyGenericEffectImpl& source) {
    std::unique_ptr<KyGenericEffectImpl> effect = makeKind(track, source.genericEffectType(), &source);
    if (!effect) return nullptr;
    // The names must be in the map first, as setAttributeLocked refuses names it does not find
    // there. The loop then queues the source's values in name order, from a snapshot taken under
    // the source's lock.
    effect->mAttributes = effect->defaultAttributes();
    for (const auto& [name, value] : source.getAttributes()) effect->setAttribute(name, value);
    return effect;
}

std::unique_ptr<KyGenericEffectImpl> KyGenericEffectImpl::fromJson(KyRenderTrackImpl* track,
                                                                   const rapidjson::Value& json) {
    const rapidjson::Value* kind = json.IsObject() ? rapidjson::Pointer("/gen/g_type").Get(json) : nullptr;
    int type = 0;
    if (kind == nullptr || !Orrin::Core::JsonUtil::toInt(*kind, type, "g_type")) return nullptr;
    std::unique_ptr<KyGenericEffectImpl> effect = makeKind(track, type, nullptr);
    if (!effect) return nullptr;
    // These defaults go into the map without being queued. A blur whose document has no "attr"
    // keeps radius 0 in the map, and setBlurScale is not called when its engine effect is made.
    effect->mAttributes = effect->defaultAttributes();
    effect->loadFromJson(json);
    return effect;
}

Orrin::Core::RenderEffect* KyGenericEffectImpl::internalEffectLocked() {
    if (!mEngineEffect) {
        // Stored before the replay: applyAttribute reaches the engine effect through engine(),
        // which comes back here and would make another one if the pointer were still null.
        mEngineEffect = createEffect();
        std::vector<std::pair<std::string, KyWYVariant>> pending;
        pending.swap(mPending);
        // Repeated sets are replayed too and the last one wins: a blur from create() that was set
        // to 5 and then 8 gets setBlurScale 0, 5 and 8.
        for (const auto& [name, value] : pending) applyAttribute(name, value);
    }
    return mEngineEffect.get();
}

Orrin::Core::RenderEffect* KyGenericEffectImpl::internalEffect() {
    std::lock_guard<std::mutex> lock(mMutex);
    return internalEffectLocked();
}

void KyGenericEffectImpl::resetAttributes() {
    std::lock_guard<std::mutex> lock(mMutex);
    mAttributes = defaultAttributes();
    const Attributes defaults = mAttributes;
    for (const auto& [name, value] : defaults) setAttributeLocked(name, value);
}

// Only names from the kind's defaults are accepted; for another name nothing is stored or queued.
// The value's type is not checked against the default's.
bool KyGenericEffectImpl::setAttributeLocked(const std::string& name, const KyWYVariant& value) {
    auto it = mAttributes.find(name);
    if (it == mAttributes.end()) return false;
    it->second = value;
    if (mEngineEffect) {
        applyAttribute(name, KyWYVariant(it->second));
    } else {
        mPending.emplace_back(name, it->second);
    }
    return true;
}

bool KyGenericEffectImpl::setAttribute(const std::string& name, const KyWYVariant& value) {
    std::lock_guard<std::mutex> lock(mMutex);
    return setAttributeLocked(name, value);
}

bool KyGenericEffectImpl::setAttributeFloat(const std::string& name, float value) {
    return setAttribute(name, KyWYVariant(value));
}

bool KyGenericEffectImpl::setAttributeColor(const std::string& name, const std::string& color) {
    const Orrin::Core::Color c(color);
    return setAttribute(name, KyWYVariant(KyWYColor{c.r, c.g, c.b, c.a}));
}

// out is left untouched when the name is unknown.
bool KyGenericEffectImpl::attribute(const std::string& name, KyWYVariant& out) const {
    std::lock_guard<std::mutex> lock(mMutex);
    auto it = mAttributes.find(name);
    if (it == mAttributes.end()) return false;
    out = it->second;
    return true;
}

KyGenericEffectImpl::Attributes KyGenericEffectImpl::getAttributes() const {
    std::lock_guard<std::mutex> lock(mMutex);
    return mAttributes;
}

void KyGenericEffectImpl::toJson(KyJsonWriter& writer) {
    writer.StartObject();
    // The base writes its own keys into the object opened here, so the call must come while that
    // object is open.
    KyBaseEffectImpl::toJson(writer);
    writer.Key("gen");
    writer.StartObject();
    writer.Key("g_type");
    writer.Int(mGenericType);
    writer.Key("attr");
    writer.StartObject();
    for (const auto& [name, value] : getAttributes()) {
        writer.Key(name.c_str(), static_cast<rapidjson::SizeType>(name.size()));
        const std::string text = value.toJsonString();
        // RawValue copies the text unescaped and unchecked, so toJsonString has to give complete
        // JSON.
        writer.RawValue(text.c_str(), text.size(), rapidjson::kObjectType);
    }
    writer.EndObject();
    writer.EndObject();
    writer.EndObject();
}

// The attributes the document lists are applied in its order; the others keep their defaults in
// the map without being handed to the engine effect. A value past the float range (a number, or
// one of a vector's or colour's) is refused as a template effect's parameter is: one warning naming
// the effect and the attribute, and the attribute keeps its default.
void KyGenericEffectImpl::loadFromJson(const rapidjson::Value& value) {
    KyBaseEffectImpl::loadFromJson(value);
    const rapidjson::Value* attributes = value.IsObject() ? rapidjson::Pointer("/gen/attr").Get(value) : nullptr;
    if (attributes == nullptr || !attributes->IsObject()) return;
    for (const auto& m : attributes->GetObject()) {
        const rapidjson::Value* held = m.value.IsObject() ? Orrin::Core::JsonUtil::member(m.value, "value") : nullptr;
        if (held != nullptr && Orrin::Core::EffectParamTable::holdsBeyondFloat(*held)) {
            const std::string name(m.name.GetString(), m.name.GetStringLength());
            Orrin::Core::EffectParamTable::warnNotFinite(
                "generic effect " + uuid() + " (kind " + std::to_string(static_cast<int>(mGenericType)) + ")",
                "\"" + name + "\"", 0);
            // Handed to the engine effect as written, so that it draws what the default draws.
            const Attributes defaults = defaultAttributes();
            if (const auto it = defaults.find(name); it != defaults.end()) setAttribute(name, it->second);
            continue;
        }
        rapidjson::StringBuffer buffer(nullptr, 256);
        rapidjson::Writer<rapidjson::StringBuffer, rapidjson::UTF8<>, rapidjson::UTF8<>, rapidjson::CrtAllocator, 0>
            text(buffer, nullptr, 32);
        m.value.Accept(text);
        KyWYVariant variant;
        variant.setFromJsonString(buffer.GetString());
        // Names the kind does not know are refused by setAttribute and so skipped.
        setAttribute(m.name.GetString(), variant);
    }
}

GLTexture KyGenericEffectImpl::drawEffect(GLTexture input, const TimeUnit& u) {
    // Held for the whole draw: a value set meanwhile on the host's thread waits and takes effect
    // in a later draw.
    std::lock_guard<std::mutex> lock(mMutex);
    Orrin::Core::RenderEffect* effect = internalEffectLocked();
    effect->draw(input, u);
    const GLTexture output = effect->chainOutput();
    return output.id != 0 ? output : input;
}

std::shared_ptr<Orrin::Core::SourceColorStep> KyGenericEffectImpl::pointwiseStep(std::function<GLTexture()> draw) {
    std::lock_guard<std::mutex> lock(mMutex);
    // draw is handed on, not run: the manager's function calls drawEffect, which locks mMutex
    // again, so a kind must not call it from pointwiseStepLocked.
    return pointwiseStepLocked(std::move(draw));
}

int KyGenericEffectImpl::inputReach() {
    std::lock_guard<std::mutex> lock(mMutex);
    // A negative reach makes the manager draw every visible effect whole.
    return internalEffectLocked()->inputReach();
}

void KyGenericEffectImpl::setDrawnRegion(const Orrin::Core::Rect& region, int margin) {
    std::lock_guard<std::mutex> lock(mMutex);
    internalEffectLocked()->setDrawnRegion(region, margin);
}

void KyGenericEffectImpl::unprepareEffect() {
    std::lock_guard<std::mutex> lock(mMutex);
    // An effect that never drew holds nothing to release: making one here would only be thrown away.
    if (mEngineEffect) mEngineEffect->unprepare();
}

// The look-ahead may ask from a loader thread: an effect that has not drawn yet names nothing,
// rather than make its engine effect (and open its sources) away from the GL thread.
void KyGenericEffectImpl::generateSourceTime(const TimeUnit& time, std::map<std::string, std::vector<double>>& times) {
    std::lock_guard<std::mutex> lock(mMutex);
    if (mEngineEffect) mEngineEffect->generateSourceTime(time, times);
}

}  // namespace KyEdit
