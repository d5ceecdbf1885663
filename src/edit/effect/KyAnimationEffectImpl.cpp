/*
 * Builds a template's render record on the calling thread and puts it with its package into the
 * slots under mMutex; prepare() later adopts the record and feeds it the track's texture. Loading
 * from a resource, a copy or JSON ends in loadResource, but only setResource can let the
 * template's follow and extend types replace those already set. Timing and layout calls work on
 * the newest record, so they reach a template before its first frame, while drawing uses the
 * adopted one.
 */
#include "edit/effect/KyAnimationEffectImpl.h"

#include <rapidjson/pointer.h>

#include "comp/RenderAVLayer.h"
#include "comp/RenderComp.h"
#include "edit/KyAnimationPackage.h"
#include "edit/KyCompositeImpl.h"
#include "edit/KyEditManagerInternal.h"
#include "edit/KyRenderTrackImpl.h"
#include "edit/WyEditRender.h"
#include "edit/effect/KyAnimationEffectComp.h"
#include "edit/effect/KyTemplateRenderData.h"
#include "template/Config.h"
#include "template/JsonUtil.h"

namespace KyEdit {

using Orrin::Core::TimeUnit;

KyAnimationEffectImpl::KyAnimationEffectImpl(KyRenderTrackImpl* track)
    : KyBaseEffectImpl(track, KyWYEffectTypeAnimation) {}

KyAnimationEffectImpl::KyAnimationEffectImpl(KyRenderTrackImpl* track, const KyAnimationEffectImpl& source)
    : KyBaseEffectImpl(track, source) {
    KyWYResource copy;
    {
        // The source's lock is held only while its resource is copied out. The load below makes a
        // package and a render record of its own, so the two effects share neither.
        std::lock_guard<std::mutex> lock(source.mMutex);
        if (source.mSlots.package() == nullptr) return;
        if (KyWYResource* r = source.mSlots.package()->resource()) copy = *r;
    }
    // The copied follow and extend types stand, as the source's may have been changed since.
    loadResource(copy, false, nullptr);
}

KyAnimationEffectImpl::KyAnimationEffectImpl(KyRenderTrackImpl* track, const rapidjson::Value& json)
    : KyBaseEffectImpl(track, KyWYEffectTypeAnimation) {
    loadFromJson(json);
}

KyAnimationEffectImpl::~KyAnimationEffectImpl() = default;

KyPackage* KyAnimationEffectImpl::package() const {
    // Takes mMutex itself, so base methods that call package(), such as contentDuration(), must
    // not run while this class holds the lock.
    std::lock_guard<std::mutex> lock(mMutex);
    return mSlots.package();
}

KyWYResource* KyAnimationEffectImpl::resource() {
    std::lock_guard<std::mutex> lock(mMutex);
    return mSlots.package() != nullptr ? mSlots.package()->resource() : nullptr;
}

void KyAnimationEffectImpl::compositeSize(float& w, float& h) const {
    KyCompositeImpl* composite = track()->compositeImpl();
    w = static_cast<float>(composite->width());
    h = static_cast<float>(composite->height());
}

// The resource's size, or the template's when the resource tells none.
void KyAnimationEffectImpl::templateSize(KyAnimationPackage* package, float& w, float& h) {
    const KyResourceData& size = package->resourceData();
    Orrin::Core::Config* config = package->configObject();
    const int cw = config != nullptr ? config->mainCompWidth() : 0;
    const int ch = config != nullptr ? config->mainCompHeight() : 0;
    // Each side falls back on its own: a resource of 720 x 0 with a main composition of 1080 x
    // 1920 gives 720 x 1920.
    w = static_cast<float>(size.width > 0 ? size.width : cw);
    h = static_cast<float>(size.height > 0 ? size.height : ch);
}

std::unique_ptr<KyTemplateRenderData> KyAnimationEffectImpl::createRender(KyAnimationPackage* package,
                                                                          bool applySettings) {
    WyEditRender* render = track()->editManager()->render();
    Orrin::Core::Config* config = package->configObject();
    // The factory makes the main composition one that holds this effect, so its clock can ask for
    // the extend type, speed and window at each time set.
    std::unique_ptr<KyTemplateRenderData> data = KyTemplateRenderData::build(
        render, config,
        [this, render](const std::string& name) { return new KyAnimationEffectComp(this, render, name); }, "animation");
    // Not a failed load: loadResource still stores the package beside the null record and reports
    // success.
    if (!data) return nullptr;
    std::string inputKey;
    rapidjson::Document doc;
    const std::string& text = config->configContent();
    if (Orrin::Core::JsonUtil::parse(doc, text.c_str(), text.size()) && doc.IsObject()) {
        const rapidjson::Value* asset = rapidjson::Pointer("/videoanim/asset").Get(doc);
        if (asset != nullptr && asset->IsString()) inputKey = config->prefix() + asset->GetString();
        if (applySettings) {
            const rapidjson::Value* follow = rapidjson::Pointer("/videoanim/follow_type").Get(doc);
            const rapidjson::Value* extend = rapidjson::Pointer("/videoanim/time_extend").Get(doc);
            int value = 0;
            // An entry that is absent or does not convert leaves the type as it was.
            if (follow != nullptr && Orrin::Core::JsonUtil::toInt(*follow, value, "follow_type"))
                setEffectFollowType(value);
            if (extend != nullptr && Orrin::Core::JsonUtil::toInt(*extend, value, "time_extend"))
                setEffectExtendType(value);
        }
    }
    // The track's picture goes in through input 0, the one prepare() feeds.
    data->inputs[0] = data->bindInput(inputKey);
    float w = 0.0f;
    float h = 0.0f;
    templateSize(package, w, h);
    float cw = 0.0f;
    float ch = 0.0f;
    compositeSize(cw, ch);
    data->attachLayer(track()->compositeImpl()->renderComp(), w, h, cw, ch);
    data->finishLoading(config);
    return data;
}

bool KyAnimationEffectImpl::setResource(const KyWYResource& resource, KyWY_ERROR_CODE* error) {
    return loadResource(resource, resource.applyResourceSettings(), error);
}

bool KyAnimationEffectImpl::loadResource(const KyWYResource& resource, bool applySettings, KyWY_ERROR_CODE* error) {
    // All checks come before anything is stored, so a refused resource leaves the package, the
    // records and the two types untouched.
    if (!checkResource(resource, KyWYResourceTypeAnimation, error)) return false;
    auto package = std::make_unique<KyAnimationPackage>(resource.resourcePath());
    if (!package->isValid()) {
        KySetError(error, KyWY_ERROR_INVALID_RESOURCE);
        return false;
    }
    // Built before mMutex is taken, so the GL thread does not wait in prepare() for the whole
    // build.
    std::unique_ptr<KyTemplateRenderData> made = createRender(package.get(), applySettings);
    // Declared outside the block so that the displaced record is destroyed after mMutex is
    // released.
    std::unique_ptr<KyTemplateRenderData> replaced;
    {
        std::lock_guard<std::mutex> lock(mMutex);
        replaced = mSlots.store(std::move(package), std::move(made));
    }
    replaced.reset();  // a record never adopted: nothing draws with it
    // Called without the lock: mMutex is not recursive, so a call back to package() from here
    // would deadlock under it.
    updateTimeLine();
    KySetError(error, KyWY_ERROR_SUCCESS);
    return true;
}

void KyAnimationEffectImpl::prepare() {
    std::lock_guard<std::mutex> lock(mMutex);
    // Adoption comes first, so the texture reaches the template about to be drawn and not the one
    // it replaces.
    mSlots.adopt();
    if (KyTemplateRenderData* current = mSlots.current())
        KyTemplateRenderData::feed(current->inputs[0], mSourceTexture);
}

void KyAnimationEffectImpl::unprepare() {
    std::lock_guard<std::mutex> lock(mMutex);
    if (mSlots.current() != nullptr) mSlots.current()->unprepare();
}

void KyAnimationEffectImpl::setSourceTexture(Orrin::Core::GLTexture texture) {
    std::lock_guard<std::mutex> lock(mMutex);
    // Only kept here; prepare() passes it on, so a frame's texture must be set before that frame's
    // prepare().
    mSourceTexture = texture;
}

Orrin::Core::RenderAVLayer* KyAnimationEffectImpl::getRenderLayer() const {
    std::lock_guard<std::mutex> lock(mMutex);
    return mSlots.newest() != nullptr ? mSlots.newest()->layer.get() : nullptr;
}

Orrin::Core::RenderComp* KyAnimationEffectImpl::getCurrentRender() const {
    std::lock_guard<std::mutex> lock(mMutex);
    return mSlots.newest() != nullptr ? mSlots.newest()->mainComp : nullptr;
}

Orrin::Core::RenderAVLayer* KyAnimationEffectImpl::drawableLayer() const {
    std::lock_guard<std::mutex> lock(mMutex);
    // The pointer is used after the lock is released. It stays good until the next prepare(),
    // since the current record gives way there, on the same GL thread that draws.
    return mSlots.package() != nullptr && mSlots.current() != nullptr ? mSlots.current()->layer.get() : nullptr;
}

void KyAnimationEffectImpl::generateSourceTime(double l, std::map<std::string, std::vector<double>>& needed) {
    Orrin::Core::RenderComp* parent = track()->compositeImpl()->renderComp();
    if (parent == nullptr) return;
    const double rate = parent->frameRate();
    std::lock_guard<std::mutex> lock(mMutex);
    KyTemplateRenderData* data = mSlots.newest();
    if (data == nullptr || !data->layer) return;
    // Here the layer stands in the track's local seconds, the scale of l: with a start of 2 and l
    // = 5 the template is asked for its second 3. The manager's draw() places the layer anew on
    // the composition's clock, so these values do not last into drawing.
    data->layer->setLayerStartTime(TimeUnit(rawStartTime(), rate));
    data->layer->setLayerInPoint(TimeUnit(rawStartTime(), rate));
    data->layer->setLayerDuration(TimeUnit(rawDuration(), rate));
    data->layer->generateSourceTime(TimeUnit(l, rate), needed);
}

void KyAnimationEffectImpl::markTrackContentChanged() {
    std::lock_guard<std::mutex> lock(mMutex);
    if (mSlots.package() == nullptr) return;
    // Only the newest record is laid out again, as an older one gives way to it at the next
    // prepare().
    KyTemplateRenderData* data = mSlots.newest();
    if (data == nullptr || !data->layer) return;
    float w = 0.0f;
    float h = 0.0f;
    templateSize(mSlots.package(), w, h);
    float cw = 0.0f;
    float ch = 0.0f;
    compositeSize(cw, ch);
    data->placeLayer(track()->compositeImpl()->renderComp(), w, h, cw, ch);
}

void KyAnimationEffectImpl::toJson(KyJsonWriter& writer) {
    std::lock_guard<std::mutex> lock(mMutex);
    writeWithPackageLink(writer, "anim", mSlots.package());
}

void KyAnimationEffectImpl::loadFromJson(const rapidjson::Value& value) {
    // The base values go in first, so the updateTimeLine() at the end of loadResource already
    // works with the loaded window.
    KyBaseEffectImpl::loadFromJson(value);
    // The saved follow and extend types stand: the template's own are not applied again.
    if (const std::optional<KyWYResource> found = linkedResource(value, "/anim/pack"))
        loadResource(*found, false, nullptr);
}

}  // namespace KyEdit
