/*
 * Plays a transition template over the end of a track, blending an outgoing and an incoming
 * picture. Loading a resource builds a render record on the calling thread and stores it as
 * pending; the GL thread adopts it in prepareLocked, which also feeds both textures to the
 * template's inputs. Drawing then places the template's layer in the given composition so that its
 * local time matches the progress through the transition window. The caller sets both textures
 * before prepare, ready or draw, and one mutex guards the slots and the textures.
 */
#include "edit/effect/KyTransitionEffectImpl.h"

#include <rapidjson/pointer.h>

#include <algorithm>

#include "comp/CompTreeQuery.h"
#include "comp/RenderAVLayer.h"
#include "comp/RenderComp.h"
#include "edit/KyEditManagerInternal.h"
#include "edit/KyRenderTrackImpl.h"
#include "edit/KyTransitionPackage.h"
#include "edit/WyEditRender.h"
#include "edit/effect/KyTemplateRenderData.h"
#include "template/Config.h"
#include "template/JsonUtil.h"

namespace KyEdit {

using Orrin::Core::RenderComp;
using Orrin::Core::TimeUnit;

// By default the window is tied to the track's end and the template is stretched to fill it.
KyTransitionEffectImpl::KyTransitionEffectImpl(KyRenderTrackImpl* track)
    : KyBaseEffectImpl(track, KyWYEffectTypeTransition) {
    setEffectFollowType(KyWYEffectTimeFollowEnd);
    setEffectExtendType(KyWYEffectTimeExtendStretch);
}

KyTransitionEffectImpl::KyTransitionEffectImpl(KyRenderTrackImpl* track, const rapidjson::Value& json)
    : KyBaseEffectImpl(track, KyWYEffectTypeTransition) {
    // Inside a constructor this call resolves to this class's loadFromJson, not to an override
    // further down.
    loadFromJson(json);
}

KyTransitionEffectImpl::~KyTransitionEffectImpl() = default;

// Builds the record for a package and finds in its JSON which assets take the two pictures. Null
// when the template cannot be built; a JSON without the transition entries still gives a record,
// only with its keys left empty.
std::unique_ptr<KyTemplateRenderData> KyTransitionEffectImpl::createRender(KyTransitionPackage* package) {
    WyEditRender* render = track()->editManager()->render();
    Orrin::Core::Config* config = package->configObject();
    std::unique_ptr<KyTemplateRenderData> data = KyTemplateRenderData::build(
        render, config, [render](const std::string& name) { return new RenderComp(render, name); }, "transition");
    if (!data) return nullptr;
    std::string keys[2];
    rapidjson::Document doc;
    const std::string& text = config->configContent();
    if (Orrin::Core::JsonUtil::parse(doc, text.c_str(), text.size()) && doc.IsObject()) {
        const char* pointers[2] = {"/transition/first", "/transition/second"};
        for (int i = 0; i < 2; ++i) {
            const rapidjson::Value* v = rapidjson::Pointer(pointers[i]).Get(doc);
            // The config's prefix goes before the name from the JSON, so the key matches the
            // prefixed name: prefix "a_" and name "in" give "a_in".
            if (v != nullptr && v->IsString()) keys[i] = config->prefix() + v->GetString();
        }
    }
    // One asset feeds one side: the outgoing picture wins when both name the same asset.
    data->inputs[0] = data->bindInput(keys[0]);
    if (keys[1] != keys[0]) data->inputs[1] = data->bindInput(keys[1]);
    data->finishLoading(config);
    return data;
}

bool KyTransitionEffectImpl::setResource(const KyWYResource& resource, KyWY_ERROR_CODE* error) {
    if (!checkResource(resource, KyWYResourceTypeTransition, error)) return false;
    auto package = std::make_unique<KyTransitionPackage>(resource.resourcePath());
    if (!package->isValid()) {
        KySetError(error, KyWY_ERROR_INVALID_RESOURCE);
        return false;
    }
    // Built before the lock is taken, so a frame being drawn does not wait for the template to
    // load. It also has to precede the move of package below. A null result is stored too; ready()
    // then reports false once the slots are adopted.
    std::unique_ptr<KyTemplateRenderData> made = createRender(package.get());
    // Outlives the locked block, so what store hands back is destroyed after the mutex is
    // released.
    std::unique_ptr<KyTemplateRenderData> replaced;
    {
        std::lock_guard<std::mutex> lock(mMutex);
        replaced = mSlots.store(std::move(package), std::move(made));
    }
    KySetError(error, KyWY_ERROR_SUCCESS);
    return true;
}

void KyTransitionEffectImpl::removeResource() {
    // Shared ownership lets the copyable task below hold the record until the GL side runs it.
    std::shared_ptr<KyTemplateRenderData> current;
    {
        std::lock_guard<std::mutex> lock(mMutex);
        current = mSlots.drop();
    }
    // A track without a transition is never asked to draw one, so the adopted template would
    // stay registered until the track goes: it is released before the next frame instead.
    if (current) track()->editManager()->addContextSafeTask([current]() mutable { current.reset(); });
    KyBaseEffectImpl::setDuration(0.0);
}

KyWYResource* KyTransitionEffectImpl::resource() {
    std::lock_guard<std::mutex> lock(mMutex);
    // The resource belongs to the package, so the pointer is good only until the template is
    // replaced or removed.
    return mSlots.package() != nullptr ? mSlots.package()->resource() : nullptr;
}

KyPackage* KyTransitionEffectImpl::package() const {
    std::lock_guard<std::mutex> lock(mMutex);
    return mSlots.package();
}

KyTransitionPackage* KyTransitionEffectImpl::transitionPackage() const {
    std::lock_guard<std::mutex> lock(mMutex);
    return mSlots.package();
}

void KyTransitionEffectImpl::setFirstTexture(Orrin::Core::GLTexture texture) {
    std::lock_guard<std::mutex> lock(mMutex);
    // Only kept here; the template's input receives it at the next prepareLocked.
    mFirstTexture = texture;
}

void KyTransitionEffectImpl::setSecondTexture(Orrin::Core::GLTexture texture) {
    std::lock_guard<std::mutex> lock(mMutex);
    mSecondTexture = texture;
}

// The caller must hold mMutex. Adopting comes first, so a template that has just become current
// gets both pictures in the same frame. ready and draw call this rather than prepare, since
// locking the mutex twice on one thread would deadlock.
void KyTransitionEffectImpl::prepareLocked() {
    mSlots.adopt();
    if (KyTemplateRenderData* current = mSlots.current()) {
        KyTemplateRenderData::feed(current->inputs[0], mFirstTexture);
        KyTemplateRenderData::feed(current->inputs[1], mSecondTexture);
    }
}

void KyTransitionEffectImpl::prepare() {
    std::lock_guard<std::mutex> lock(mMutex);
    prepareLocked();
}

bool KyTransitionEffectImpl::ready() {
    std::lock_guard<std::mutex> lock(mMutex);
    prepareLocked();
    return mSlots.package() != nullptr && mSlots.current() != nullptr && mSlots.current()->mainComp != nullptr;
}

void KyTransitionEffectImpl::unprepare() {
    std::lock_guard<std::mutex> lock(mMutex);
    if (mSlots.current() != nullptr) mSlots.current()->unprepare();
}

RenderComp* KyTransitionEffectImpl::getCurrentRender() const {
    std::lock_guard<std::mutex> lock(mMutex);
    // Looks at the newest record, so a template just loaded is visible here before the GL thread
    // has adopted it.
    return mSlots.newest() != nullptr ? mSlots.newest()->mainComp : nullptr;
}

double KyTransitionEffectImpl::progress(double t, double outPoint, double length) {
    // Written as a negation so that NaN is caught along with zero and negative lengths; such a
    // window counts as finished.
    if (!(length > 0.0)) return 1.0;
    // With outPoint 10 and length 2, t = 8 gives 0, t = 9 gives 0.5, and t = 11 would give 1.5 but
    // is clamped to 1.
    return std::clamp(1.0 - (outPoint - t) / length, 0.0, 1.0);
}

// The template is stretched over the window: its time at t is its length times the progress.
// The lock is held while drawing, so the host cannot drop the record being drawn.
bool KyTransitionEffectImpl::draw(const TimeUnit& t, RenderComp* comp) {
    std::lock_guard<std::mutex> lock(mMutex);
    prepareLocked();
    KyTemplateRenderData* current = mSlots.current();
    if (mSlots.package() == nullptr || current == nullptr || current->mainComp == nullptr) return false;
    KyTemplateRenderData& data = *current;
    const double rate = comp->frameRate();
    const double length = data.mainComp->duration();
    // The layer is made at the record's first draw and kept with it. The template's size and the
    // composition's size at that moment are what it is laid out with.
    if (!data.layer) {
        Orrin::Core::Config* config = mSlots.package()->configObject();
        data.attachLayer(comp, static_cast<float>(config->mainCompWidth()),
                         static_cast<float>(config->mainCompHeight()), static_cast<float>(comp->width(false)),
                         static_cast<float>(comp->height(false)));
        data.layer->setLayerDuration(TimeUnit(length, rate));
    }
    const double p = progress(t.seconds(), track()->layerOutPoint().seconds(), duration());
    // The start is moved each frame so that t minus start equals length times p. With a 4 second
    // template, p = 0.5 and t = 9, the start is 7 and the layer shows its second 2.
    const TimeUnit start(t.seconds() - length * p, rate);

    data.layer->setLayerStartTime(start);
    // The in point moves with the start; left behind, it would no longer mark the template's
    // beginning.
    data.layer->setLayerInPoint(start);
    // Added on each draw, because the caller hands over comp emptied of layers.
    comp->addLayer(data.layer.get(), false, Orrin::Core::LayerGroupTypeTemplate);
    // The qualified name calls RenderComp's own draw even when comp is of a derived class that
    // overrides it.
    comp->RenderComp::draw(Orrin::Core::GLTexture(), t);
    return true;
}

void KyTransitionEffectImpl::generateSourceTime(const TimeUnit& t, std::map<std::string, std::vector<double>>& needed) {
    std::lock_guard<std::mutex> lock(mMutex);
    // Uses the newest record, so the look-ahead already covers a template still waiting to be
    // adopted.
    KyTemplateRenderData* data = mSlots.newest();
    if (data == nullptr || data->mainComp == nullptr) return;
    const double d = duration();
    if (!(d > 0.0)) return;
    // The same mapping as progress, but not clamped: with d = 2, an out point of 10 and a 4 second
    // template, t = 9 gives 2 and t = 7 gives -2.
    const double x = (d - (track()->layerOutPoint().seconds() - t.seconds())) / d * data->mainComp->duration();
    Orrin::Core::CompTreeQuery::generateSourceTime(data->mainComp, TimeUnit(x, data->mainComp->frameRate()), needed);
}

void KyTransitionEffectImpl::toJson(KyJsonWriter& writer) {
    std::lock_guard<std::mutex> lock(mMutex);
    // Reads the slot directly, as package() would lock mMutex a second time.
    writeWithPackageLink(writer, "tran", mSlots.package());
}

void KyTransitionEffectImpl::loadFromJson(const rapidjson::Value& value) {
    KyBaseEffectImpl::loadFromJson(value);
    // mMutex is not held here, because setResource takes it. A value without a link leaves the
    // present template in place, and a failed load is not reported to the caller.
    if (const std::optional<KyWYResource> found = linkedResource(value, "/tran/pack")) setResource(*found, nullptr);
}

}  // namespace KyEdit
