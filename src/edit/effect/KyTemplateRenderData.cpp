/*
 * Registers an effect template's compositions and asset sources in a render manager and takes them
 * out again. load comes first: it sets manager and mainComp and fills compNames and sourceKeys,
 * the lists the later steps work from. attachLayer then shows mainComp through a composition
 * source in a parent composition, and finishLoading completes the compositions by name. release
 * works from the same lists, so whatever a record registers has to be entered there.
 */
#include "edit/effect/KyTemplateRenderData.h"

#include <algorithm>

#include "comp/RenderComp.h"
#include "foundation/CoreLog.h"
#include "foundation/Unique.h"
#include "foundation/math/Vec3.h"
#include "render/RenderManager.h"
#include "render/TemplateComps.h"
#include "source/AVSource.h"
#include "template/Config.h"

namespace KyEdit {

using Orrin::Core::AVSource;
using Orrin::Core::RenderComp;
using Orrin::Core::Vec3;

namespace {
// AV layer, composition-source layer, collapsed: the template's layers draw in place in the
// composition that holds the effect layer.
constexpr int64_t kTemplateLayerType = 0x21001;
}  // namespace

KyTemplateRenderData::~KyTemplateRenderData() { release(); }

std::unique_ptr<KyTemplateRenderData> KyTemplateRenderData::build(Orrin::Core::RenderManager* manager,
                                                                  Orrin::Core::Config* config,
                                                                  const MainCompMaker& makeMain, const char* kind) {
    auto data = std::make_unique<KyTemplateRenderData>();
    // A record that fails to load is destroyed on return; its destructor runs release, which then
    // finds manager null and returns early.
    return data->load(manager, config, makeMain, kind) ? std::move(data) : nullptr;
}

bool KyTemplateRenderData::load(Orrin::Core::RenderManager* renderManager, Orrin::Core::Config* config,
                                const MainCompMaker& makeMain, const char* kind) {
    // Checked before manager is set, so a refused record has nothing for release to undo.
    if (config == nullptr || !config->isValid() || config->folder().empty() || renderManager == nullptr) {
        WYLogError("%s template error", kind);
        return false;
    }
    manager = renderManager;
    Orrin::Core::forEachTemplateComp(config->configContent(),
                                     [&](const std::string& name, const rapidjson::Value& element) {
                                         // A taken name would leave the composition unregistered, and so never released.
                                         if (manager->comp(name) != nullptr) return;
                                         RenderComp* made = nullptr;
                                         // Only the first composition with the main name goes to
                                         // makeMain. If the manager already holds that name from
                                         // elsewhere, the lookup above skips the element, mainComp
                                         // stays null and the whole load fails below.
                                         if (name == config->mainCompName() && mainComp == nullptr) {
                                             made = makeMain(name);
                                             mainComp = made;
                                         } else {
                                             made = new RenderComp(manager, name);
                                         }
                                         made->loadFromJson(element, config);
                                         compNames.push_back(name);
                                     });
    if (mainComp == nullptr) {
        WYLogError("%s template error: no composition named \"%s\"", kind, config->mainCompName().c_str());
        release();
        return false;
    }
    // Assets are loaded only once a main composition exists, so the failure path above has no
    // sources to remove.
    sourceKeys = Orrin::Core::RenderManager::loadTemplateAsset(manager, config);
    return true;
}

AVSource* KyTemplateRenderData::bindInput(const std::string& key) {
    // Limited to keys this record loaded; a key known only to the manager is refused.
    if (key.empty() || std::find(sourceKeys.begin(), sourceKeys.end(), key) == sourceKeys.end()) return nullptr;
    AVSource* asset = manager->source(key);
    if (asset == nullptr) return nullptr;
    const std::string made =
        manager->createTextureSource(Orrin::Core::GLTexture(), Orrin::Core::ColorFormatRGBA, asset->width(false),
                                     asset->height(false), Orrin::Core::Unique::GenerateID());
    AVSource* input = made.empty() ? nullptr : manager->source(made);
    if (input == nullptr) return nullptr;
    // The texture source takes the asset's key, which sourceKeys already holds.
    manager->replaceAVSource(asset, input);
    return input;
}

void KyTemplateRenderData::attachLayer(RenderComp* parent, float w, float h, float cw, float ch) {
    layer = std::make_unique<Orrin::Core::RenderAVLayer>(parent);
    sourceKey = manager->createCompSource(mainComp, Orrin::Core::Unique::GenerateID(), "");
    layer->setLayerType(kTemplateLayerType, true);
    // Listed with the asset sources; release removes this one first and skips it in its loop.
    sourceKeys.push_back(sourceKey);
    placeLayer(parent, w, h, cw, ch);
}

void KyTemplateRenderData::placeLayer(RenderComp* parent, float w, float h, float cw, float ch) {
    if (!layer) return;
    layer->setParentComp(parent);
    // A 1080 x 1920 template over a 540 x 960 frame gets anchor (540, 960), position (270, 480)
    // and scale (0.5, 0.5), so the centres coincide. A zero width or height keeps the factor 1
    // instead of dividing by zero.
    layer->setAnchorAtTime(Vec3(w * 0.5f, h * 0.5f, 0.0f), 0);
    layer->setPositionAtTime(Vec3(cw * 0.5f, ch * 0.5f, 0.0f), 0);
    layer->setScaleAtTime(Vec3(w > 0.0f ? cw / w : 1.0f, h > 0.0f ? ch / h : 1.0f, 1.0f), 0);
    layer->setSourceID(sourceKey, true);
}

void KyTemplateRenderData::finishLoading(Orrin::Core::Config* config) {
    // Only the lowest bit counts: 3 turns the blending on, 2 leaves it off.
    const bool oit = (config->attrSettings() & 1) != 0;
    for (const std::string& name : compNames) {
        if (RenderComp* comp = manager->comp(name)) {
            comp->setOITBlend(oit);
            comp->contentLoaded();
        }
    }
}

void KyTemplateRenderData::feed(AVSource* input, Orrin::Core::GLTexture texture) {
    if (input == nullptr) return;
    input->setMainTexture(texture);
    // A new texture changes what these layers show, so the compositions that hold them are marked
    // dirty.
    for (Orrin::Core::RenderAVLayer* user : input->passesUseThisSource()) {
        if (RenderComp* comp = user->parentComp()) comp->markContentDirty(true);
    }
}

void KyTemplateRenderData::unprepare() {
    if (layer) layer->unprepare();
    if (manager == nullptr) return;
    for (const std::string& name : compNames) {
        if (RenderComp* comp = manager->comp(name)) comp->unprepare();
    }
}

// The layer lets go of the composition source first, the compositions of the asset sources next.
void KyTemplateRenderData::release() {
    if (layer) {
        // The parent has to drop the layer before the layer is destroyed, or it would keep a
        // pointer to a dead object.
        if (RenderComp* parent = layer->parentComp()) parent->removeLayer(layer.get());
        layer.reset();
    }
    // A null manager marks a record that never loaded or is already released, so a second call,
    // such as the destructor's after an explicit release, does nothing.
    if (manager == nullptr) return;
    if (!sourceKey.empty()) manager->removeSource(sourceKey, true);
    for (const std::string& name : compNames) manager->removeComp(name, true);
    for (const std::string& key : sourceKeys) {
        if (key != sourceKey) manager->removeSource(key, true);
    }
    compNames.clear();
    sourceKeys.clear();
    sourceKey.clear();
    mainComp = nullptr;
    inputs[0] = inputs[1] = nullptr;
    manager = nullptr;
}

}  // namespace KyEdit
