/*
 * Builds a video-effect template from a resource, puts a texture source where its input asset was,
 * and hands out the layer to draw. A new resource, a copy and a JSON load all go through
 * setResource to createRender, which reads the template's settings, binds the input, lays out the
 * layer and leaves the result in mRender until prepare adopts it. The size adaptation must be set
 * before a build, because both the input binding and the layer scale read it. createRender also
 * records the track's size, which prepare compares on later frames to decide whether to build
 * again.
 */
#include "edit/effect/KyVideoEffectImpl.h"

#include <rapidjson/pointer.h>

#include <algorithm>
#include <cmath>

#include "comp/RenderAVLayer.h"
#include "comp/RenderComp.h"
#include "edit/KyPackage.h"
#include "edit/KyRenderTrackImpl.h"
#include "edit/KyVideoEffectPackage.h"
#include "edit/WyEditRender.h"
#include "foundation/Unique.h"
#include "source/AVSource.h"
#include "template/Config.h"
#include "template/JsonUtil.h"

namespace KyEdit {

using Orrin::Core::RenderAVLayer;
using Orrin::Core::RenderComp;
using Orrin::Core::Vec3;

namespace {
constexpr const char* kTemplateKind = "video effect";
constexpr int64_t kCollapsedCompLayer = 0x21001;

// The integer at pointer of doc, when there is one.
bool readInt(const rapidjson::Value& doc, const char* pointer, int& out) {
    // A missing path gives false before out is touched, so the callers act only on settings that
    // are present.
    const rapidjson::Value* v = rapidjson::Pointer(pointer).Get(doc);
    return v != nullptr && Orrin::Core::JsonUtil::toInt(*v, out, pointer);
}

// A package of its own for each template built: a template registers its compositions under the
// names its package's Config gives them, once.
std::shared_ptr<KyConfigBasedPackage> loadPackage(const KyWYResource& resource) {
    return std::shared_ptr<KyConfigBasedPackage>(
        dynamic_cast<KyVideoEffectPackage*>(KyPackage::createPackageFromResource(resource, nullptr).release()));
}
}  // namespace

KyVideoEffectImpl::KyVideoEffectImpl(KyRenderTrackImpl* track)
    : KyBaseEffectImpl(track, KyWYEffectTypeVideoEffect),
      mRender(std::make_unique<KyTemplateEffectRender>(this, kTemplateKind)) {}

KyVideoEffectImpl::KyVideoEffectImpl(KyRenderTrackImpl* track, const KyVideoEffectImpl& source)
    : KyBaseEffectImpl(track, source), mRender(std::make_unique<KyTemplateEffectRender>(this, kTemplateKind)) {
    // Stored before setResource, whose build reads it to choose between fitting and stretching.
    mSizeAdapt.store(source.sizeAdapt());
    setResource(source.mRender->resourceCopy(), nullptr);
}

KyVideoEffectImpl::KyVideoEffectImpl(KyRenderTrackImpl* track, const rapidjson::Value& json)
    : KyVideoEffectImpl(track) {
    // The delegated constructor has already made mRender, which setResource needs when the JSON
    // links a resource.
    loadFromJson(json);
}

KyVideoEffectImpl::~KyVideoEffectImpl() = default;

// A refused resource returns before anything is stored, so the former template stays. Past that
// check the result is true even when no template could be built; the record then holds a null
// render.
bool KyVideoEffectImpl::setResource(const KyWYResource& resource, KyWY_ERROR_CODE* error) {
    if (!checkResource(resource, KyWYResourceTypeVideoEffect, error)) return false;
    std::shared_ptr<KyConfigBasedPackage> package = loadPackage(resource);
    std::unique_ptr<KyTemplateEffectRender::RenderData> render;
    if (package != nullptr) render = createRender(package, true);
    mRender->store(package, std::move(render));
    // Comes after createRender, which may have changed the follow and extend types.
    updateTimeLine();
    KySetError(error, KyWY_ERROR_SUCCESS);
    return true;
}

std::unique_ptr<KyTemplateEffectRender::RenderData> KyVideoEffectImpl::createRender(
    const std::shared_ptr<KyConfigBasedPackage>& package, bool takeSettings) {
    // Recorded before anything can fail, so a failed build also counts as tried for this size and
    // fitToTrackSize does not repeat it on each frame.
    mBuiltWidth.store(track()->trackWidth());
    mBuiltHeight.store(track()->trackHeight());
    std::unique_ptr<KyTemplateEffectRender::RenderData> data = mRender->beginRender(package);
    if (!data) return nullptr;
    Orrin::Core::Config* config = package->configObject();
    std::string inputKey;
    rapidjson::Document doc;
    const std::string& text = config->configContent();
    if (Orrin::Core::JsonUtil::parse(doc, text.c_str(), text.size()) && doc.IsObject()) {
        const rapidjson::Value* asset = rapidjson::Pointer("/videoeff/asset").Get(doc);
        // The template's source keys carry the config's prefix, so the bare asset name would not
        // be found among them below.
        if (asset != nullptr && asset->IsString()) inputKey = config->prefix() + asset->GetString();
        if (takeSettings && package->resourceData().applyResourceSettings) {
            int value = 0;
            if (readInt(doc, "/videoeff/follow_type", value)) setEffectFollowType(value);
            if (readInt(doc, "/videoeff/time_extend", value)) setEffectExtendType(value);
            // Must precede bindInput and layerScale, which both branch on this value.
            if (readInt(doc, "/videoeff/size_adapt", value)) mSizeAdapt.store(value);
        }
    }
    // An asset that is not among the template's sources leaves inputSource null; prepare then
    // returns the layer without feeding it a picture.
    if (!inputKey.empty() &&
        std::find(data->sourceKeys.begin(), data->sourceKeys.end(), inputKey) != data->sourceKeys.end()) {
        bindInput(*data, inputKey);
    }
    mRender->finishRender(*data, layerScale(*package));
    return data;
}

void KyVideoEffectImpl::bindInput(KyTemplateEffectRender::RenderData& data, const std::string& inputKey) {
    WyEditRender* render = mRender->renderManager();
    Orrin::Core::AVSource* asset = render->source(inputKey);
    if (asset == nullptr) return;
    const int AW = asset->width(false);
    const int AH = asset->height(false);
    const int TW = track()->trackWidth();
    const int TH = track()->trackHeight();
    const KyResourceData& r = data.package->resourceData();
    // For a 1920x1080 track, a 1280x720 template has the same ratio (1.778) and needs no adapter,
    // while a 1080x1080 one (1.0) does. The height tests also keep the divisions from a zero
    // divisor.
    const bool aspectDiffers = TH > 0 && r.height > 0 &&
                               std::fabs(static_cast<float>(TW) / static_cast<float>(TH) -
                                         static_cast<float>(r.width) / static_cast<float>(r.height)) > 1e-6f;
    if (mSizeAdapt.load() != 1 || !aspectDiffers || AW <= 0 || AH <= 0 || TW <= 0) {
        // Takes the asset's own size, so the template's layout still holds and the picture is
        // stretched to it. The texture is empty until prepare sets one.
        const std::string key = render->createTextureSource(Orrin::Core::GLTexture(), Orrin::Core::ColorFormatRGBA, AW,
                                                            AH, Orrin::Core::Unique::GenerateID());
        data.inputSource = render->source(key);
        // The texture source takes the asset's key, which sourceKeys already holds.
        render->replaceAVSource(asset, data.inputSource);
        return;
    }
    // The whole track picture is fitted, centred, inside the asset's frame.
    const std::string textureKey = render->createTextureSource(Orrin::Core::GLTexture(), Orrin::Core::ColorFormatRGBA,
                                                               TW, TH, Orrin::Core::Unique::GenerateID());
    data.inputSource = render->source(textureKey);
    // The adapter holds one still picture: its rate is 1 and its single layer starts at 0 with a
    // duration of 1 at that rate.
    auto* adapter = new RenderComp(render, AW, AH, 1, Orrin::Core::Unique::GenerateID());
    adapter->setFrameRate(1.0);
    const std::string adapterKey = render->createCompSource(adapter, Orrin::Core::Unique::GenerateID(), "");
    auto* layer = new RenderAVLayer(adapter);
    layer->setLayerStartTime(Orrin::Core::TimeUnit(int64_t{0}, 1.0));
    layer->setLayerInPoint(Orrin::Core::TimeUnit(int64_t{0}, 1.0));
    layer->setLayerDuration(Orrin::Core::TimeUnit(int64_t{1}, 1.0));
    // The smaller ratio keeps the whole picture visible. A 1920x1080 track in a 960x960 asset
    // gives min(0.5, 0.889) = 0.5, so the picture is 960x540 with 210 free rows above and below.
    const float m =
        std::min(static_cast<float>(AW) / static_cast<float>(TW), static_cast<float>(AH) / static_cast<float>(TH));
    // Anchoring the picture's centre on the frame's centre keeps it centred whatever the scale.
    layer->setAnchorAtTime(Vec3(static_cast<float>(TW) * 0.5f, static_cast<float>(TH) * 0.5f, 0.0f), 0);
    layer->setPositionAtTime(Vec3(static_cast<float>(AW) * 0.5f, static_cast<float>(AH) * 0.5f, 0.0f), 0);
    layer->setScaleAtTime(Vec3(m, m, 1.0f), 0);
    layer->setSourceID(textureKey, true);
    adapter->addLayer(layer, false, Orrin::Core::LayerGroupTypeTemplate);
    // The adapter's source takes the asset's key: every layer that showed the asset shows it.
    render->replaceAVSource(asset, render->source(adapterKey));
    data.sourceKeys.push_back(textureKey);
    // Listed so that prepare marks the adapter dirty too; otherwise it could keep showing an
    // earlier picture.
    data.compNames.push_back(adapter->name());
    // The template's input layers draw the adapter composition in place.
    for (const std::string& name : data.compNames) {
        RenderComp* comp = render->comp(name);
        // The adapter was just added to compNames, and its layer shows the texture, not the input
        // key.
        if (comp == nullptr || comp == adapter) continue;
        for (Orrin::Core::RenderLayer* l : comp->layers()) {
            auto* av = dynamic_cast<RenderAVLayer*>(l);
            if (av == nullptr || av->sourceID() != inputKey) continue;
            av->setLayerType(kCollapsedCompLayer, true);
            av->setSourceID(inputKey, true);
        }
    }
}

Vec3 KyVideoEffectImpl::layerScale(const KyConfigBasedPackage& package) const {
    const KyResourceData& r = package.resourceData();
    if (mSizeAdapt.load() != 1 || r.width <= 0 || r.height <= 0) return mRender->stretchScale(package);
    // The template covers the whole track and may be cropped.
    const float s = std::max(static_cast<float>(track()->trackWidth()) / static_cast<float>(r.width),
                             static_cast<float>(track()->trackHeight()) / static_cast<float>(r.height));
    return {s, s, 1.0f};
}

// Only rescales the layer of the existing template; the fit of the input is renewed by the next
// prepare.
void KyVideoEffectImpl::markTrackContentChanged() {
    mRender->relayout([this](const KyConfigBasedPackage& package) { return layerScale(package); });
}

// The input is fitted at the track's size when the template is built: a track whose size changed
// since (a crop set after the effect was added, other media) has its picture fitted anew, at its
// own aspect. The settings the host has given the effect since stay; a template that cannot be
// built again leaves the one drawn so far, and is tried again at the track's next size.
void KyVideoEffectImpl::fitToTrackSize() {
    // Without size adaptation the input source has the asset's size, not the track's, so a new
    // track size calls for no new build.
    if (mSizeAdapt.load() != 1 ||
        (mBuiltWidth.load() == track()->trackWidth() && mBuiltHeight.load() == track()->trackHeight())) {
        return;
    }
    // Stored here as well as in createRender, so that an invalid resource or a package that fails
    // to load is not tried again on every frame.
    mBuiltWidth.store(track()->trackWidth());
    mBuiltHeight.store(track()->trackHeight());
    const KyWYResource resource = mRender->resourceCopy();
    std::shared_ptr<KyConfigBasedPackage> package = resource.isValid() ? loadPackage(resource) : nullptr;
    std::unique_ptr<KyTemplateEffectRender::RenderData> render;
    if (package != nullptr) render = createRender(package, false);
    // Unlike setResource, a failed build stores nothing here.
    if (render != nullptr) mRender->store(package, std::move(render));
}

// Expects setSourceTexture to have been called for this frame. The fit runs before adopt so that a
// template built anew can be adopted by the same call. The returned layer stays owned by the
// template record.
RenderAVLayer* KyVideoEffectImpl::prepare() {
    fitToTrackSize();
    KyTemplateEffectRender::RenderData* current = mRender->adopt();
    if (current == nullptr) return nullptr;
    if (current->inputSource != nullptr) {
        current->inputSource->setMainTexture(mSourceTexture);
        // The compositions that show the input draw it again.
        if (WyEditRender* render = mRender->renderManager()) {
            for (const std::string& name : current->compNames) {
                if (RenderComp* comp = render->comp(name)) comp->markContentDirty(true);
            }
        }
    }
    return current->layer.get();
}

void KyVideoEffectImpl::toJson(KyJsonWriter& writer) {
    // mRender writes the object and the callback adds the size adaptation to it, where
    // loadFromJson looks it up.
    mRender->toJson(writer, "v_eff", [this](KyJsonWriter& w) {
        w.Key("s_adapt");
        w.Int(mSizeAdapt.load());
    });
}

KyPackage* KyVideoEffectImpl::package() const { return mRender->package(); }

void KyVideoEffectImpl::loadFromJson(const rapidjson::Value& value) {
    KyBaseEffectImpl::loadFromJson(value);
    int adapt = 0;
    // Restored ahead of the resource because setResource builds at once; a missing value keeps the
    // present one.
    if (value.IsObject() && readInt(value, "/v_eff/s_adapt", adapt)) mSizeAdapt.store(adapt);
    if (const std::optional<KyWYResource> found = linkedResource(value, "/v_eff/pack")) setResource(*found, nullptr);
}

}  // namespace KyEdit
