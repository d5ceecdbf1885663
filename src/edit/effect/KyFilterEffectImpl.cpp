/*
 * Holds a filter's alpha and hands its template work to the template render. Setting a resource
 * builds the package and its render data on the caller's side and stores them; the GL thread picks
 * them up later in prepare(), which also applies the current alpha. Copying and loading both end
 * in setResource, after the base values and alpha are in place.
 */
#include "edit/effect/KyFilterEffectImpl.h"

#include <rapidjson/pointer.h>
#include <algorithm>

#include "comp/RenderAVLayer.h"
#include "edit/KyFilterPackage.h"
#include "edit/KyPackage.h"
#include "edit/KyRenderTrackImpl.h"
#include "template/JsonUtil.h"

namespace KyEdit {

namespace {
constexpr const char* kTemplateKind = "filter";
}  // namespace

KyFilterEffectImpl::KyFilterEffectImpl(KyRenderTrackImpl* track)
    : KyBaseEffectImpl(track, KyWYEffectTypeFilter),
      mRender(std::make_unique<KyTemplateEffectRender>(this, kTemplateKind)) {}

KyFilterEffectImpl::KyFilterEffectImpl(KyRenderTrackImpl* track, const KyFilterEffectImpl& source)
    : KyBaseEffectImpl(track, source), mRender(std::make_unique<KyTemplateEffectRender>(this, kTemplateKind)) {
    // The render data is not shared with the source: the copy builds its own from the same
    // resource.
    setAlpha(source.getAlpha());
    setResource(source.mRender->resourceCopy(), nullptr);
}

KyFilterEffectImpl::KyFilterEffectImpl(KyRenderTrackImpl* track, const rapidjson::Value& json)
    : KyFilterEffectImpl(track) {
    // The delegated constructor has already run, so mRender exists when loading sets the resource.
    loadFromJson(json);
}

KyFilterEffectImpl::~KyFilterEffectImpl() = default;

// Values outside the range are pulled to its ends: 1.7 is stored as 1.
void KyFilterEffectImpl::setAlpha(float alpha) { mAlpha.store(std::clamp(alpha, 0.0f, 1.0f)); }

bool KyFilterEffectImpl::setResource(const KyWYResource& resource, KyWY_ERROR_CODE* error) {
    // A resource of the wrong type leaves the present template in place.
    if (!checkResource(resource, KyWYResourceTypeFilter, error)) return false;
    std::shared_ptr<KyConfigBasedPackage> package(
        dynamic_cast<KyFilterPackage*>(KyPackage::createPackageFromResource(resource, nullptr).release()));
    std::unique_ptr<KyTemplateEffectRender::RenderData> render;
    if (package != nullptr) {
        render = mRender->beginRender(package);
        // The render data is finished before it is stored, so the GL thread cannot adopt a
        // half-built template.
        if (render) mRender->finishRender(*render, mRender->stretchScale(*package));
    }
    // Also reached without a package or render data. Success therefore means that the resource was
    // accepted, not that there is a template to draw.
    mRender->store(package, std::move(render));
    updateTimeLine();
    KySetError(error, KyWY_ERROR_SUCCESS);
    return true;
}

bool KyFilterEffectImpl::visibleAtTime(const double& t) const {
    return KyBaseEffectImpl::visibleAtTime(t) && mAlpha.load() > 0.0f;
}

Orrin::Core::RenderAVLayer* KyFilterEffectImpl::prepare() {
    KyTemplateEffectRender::RenderData* current = mRender->adopt();
    if (current == nullptr) return nullptr;
    // Set on each call, so a changed alpha shows at the next prepare() without rebuilding the
    // template.
    current->layer->setAlphaAtTime(mAlpha.load(), 0);
    return current->layer.get();
}

void KyFilterEffectImpl::toJson(KyJsonWriter& writer) {
    mRender->toJson(writer, "filter", [this](KyJsonWriter& w) {
        w.Key("alpha");
        KyUtilTools::writeNumber(w, mAlpha.load());
    });
}

KyPackage* KyFilterEffectImpl::package() const { return mRender->package(); }

void KyFilterEffectImpl::loadFromJson(const rapidjson::Value& value) {
    KyBaseEffectImpl::loadFromJson(value);
    const rapidjson::Value* alpha = value.IsObject() ? rapidjson::Pointer("/filter/alpha").Get(value) : nullptr;
    // A missing or non-numeric alpha keeps the current value, which is 1 for a filter just
    // constructed.
    if (alpha != nullptr && Orrin::Core::JsonUtil::isNumber(*alpha, "alpha"))
        setAlpha(static_cast<float>(alpha->GetDouble()));
    if (const std::optional<KyWYResource> found = linkedResource(value, "/filter/pack")) setResource(*found, nullptr);
}

}  // namespace KyEdit
