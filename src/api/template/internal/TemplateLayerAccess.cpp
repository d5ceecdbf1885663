/*
 * Translates between opaque handles and live engine objects, and swaps what layers show. A handle
 * carries a kind, the binding generation and an address; comp, layer and segment resolve it by
 * searching the context again, so callers can hold handles without holding pointers. Changes
 * follow one path: register a new source with the context under a generated ID, point the layer at
 * its key, then call contentChanged. Dynamic slots add a naming step, in which setDynamicText
 * passes each group to fillSlotGroup, which finds layers by UI key and fills them through
 * replaceTextLayer.
 */
#include "api/template/internal/TemplateLayerAccess.h"

#include <rapidjson/document.h>

#include <algorithm>
#include <cstdlib>

#include "api/KyCommon.h"
#include "comp/CompTreeQuery.h"
#include "comp/RenderAVLayer.h"
#include "comp/RenderComp.h"
#include "comp/RenderLayer.h"
#include "foundation/TempFolder.h"
#include "foundation/Unique.h"
#include "platform/CameraFeed.h"
#include "platform/CameraSourceProvider.h"
#include "platform/KyTextCanvasInside.h"
#include "render/DynamicSegmentComp.h"
#include "render/DynamicSourceComp.h"
#include "render/RenderContext.h"
#include "source/AVSource.h"
#include "template/JsonUtil.h"
#include "template/WyReplaceableAssetInfo.h"

using Orrin::Core::CompTreeQuery;
using Orrin::Core::DynamicSegmentComp;
using Orrin::Core::RenderAVLayer;
using Orrin::Core::RenderComp;
using Orrin::Core::RenderLayer;

namespace {

const std::string kPictureKeyPrefix = "dimg";

RenderAVLayer* asAVLayer(RenderLayer* layer) {
    // The type bit is tested first, so a layer without it is refused even if the cast would
    // succeed. Null passes through as null.
    if (!layer || (layer->layerType() & RenderLayer::kTypeAV) == 0) return nullptr;
    return dynamic_cast<RenderAVLayer*>(layer);
}

}  // namespace

KyTemplateHandle TemplateLayerAccess::handle(RenderComp* comp) const {
    // The address is taken from the same static type that comp compares with. A pointer to another
    // base of the same object could hold a different address and would never match.
    return {KyTemplateHandle::Kind::Comp, mGeneration, static_cast<const void*>(comp)};
}

KyTemplateHandle TemplateLayerAccess::handle(RenderLayer* layer) const {
    return {KyTemplateHandle::Kind::Layer, mGeneration, static_cast<const void*>(layer)};
}

KyTemplateHandle TemplateLayerAccess::handle(DynamicSegmentComp* segment) const {
    return {KyTemplateHandle::Kind::Segment, mGeneration, static_cast<const void*>(segment)};
}

std::vector<RenderComp*> TemplateLayerAccess::allComps() const {
    // The context comes first, so its own layers are searched before those of the registered
    // compositions.
    std::vector<RenderComp*> comps{&mContext};
    for (const auto& [name, comp] : mContext.allComps()) {
        if (comp) comps.push_back(comp);
    }
    return comps;
}

// The handle's pointer is only compared with the addresses of live objects, never followed.
RenderComp* TemplateLayerAccess::comp(const KyTemplateHandle& h) const {
    // A segment handle is accepted as a composition too; segment does its own kind and generation
    // checks.
    if (h.mKind == KyTemplateHandle::Kind::Segment) return segment(h);
    // The generation is needed because a later context can place a new object at an old address,
    // which the pointer comparison alone would accept.
    if (h.mKind != KyTemplateHandle::Kind::Comp || h.mGeneration != mGeneration) return nullptr;
    for (RenderComp* comp : allComps()) {
        if (static_cast<const void*>(comp) == h.mObject) return comp;
    }
    return nullptr;
}

// Each call walks the layers of all compositions, so resolve a handle once per operation rather
// than inside a loop.
RenderLayer* TemplateLayerAccess::layer(const KyTemplateHandle& h) const {
    if (h.mKind != KyTemplateHandle::Kind::Layer || h.mGeneration != mGeneration) return nullptr;
    for (RenderComp* comp : allComps()) {
        for (RenderLayer* layer : comp->layers()) {
            if (static_cast<const void*>(layer) == h.mObject) return layer;
        }
    }
    return nullptr;
}

DynamicSegmentComp* TemplateLayerAccess::segment(const KyTemplateHandle& h) const {
    if (h.mKind != KyTemplateHandle::Kind::Segment || h.mGeneration != mGeneration) return nullptr;
    for (DynamicSegmentComp* segment : mContext.placedSegments()) {
        if (static_cast<const void*>(segment) == h.mObject) return segment;
    }
    return nullptr;
}

void TemplateLayerAccess::contentChanged() const {
    // Every registered source is told, not just the changed one, since callers don't work out
    // which compositions contain the layer.
    for (const auto& [key, source] : mContext.allSources()) {
        if (source) source->compositionChanged();
    }
}

RenderAVLayer* TemplateLayerAccess::avLayer(const KyTemplateHandle& h) const { return asAVLayer(layer(h)); }

std::vector<KyTemplateHandle> TemplateLayerAccess::compsForUIKey(const std::string& uiKey) const {
    std::vector<RenderComp*> comps;
    mContext.getCompForUIKey(uiKey, comps);
    std::vector<KyTemplateHandle> handles;
    for (RenderComp* comp : comps) handles.push_back(handle(comp));
    return handles;
}

KyTemplateHandle TemplateLayerAccess::layerForUIKey(const std::string& uiKey,
                                                    const KyTemplateHandle& compHandle) const {
    RenderComp* from = comp(compHandle);
    // A null search result is wrapped as well: the handle then has the Layer kind and a null
    // address, which layer resolves to null.
    return from ? handle(CompTreeQuery::getLayerByUIKey(from, uiKey)) : KyTemplateHandle();
}

std::optional<std::string> TemplateLayerAccess::layerAssetJson(const KyTemplateHandle& h) const {
    RenderAVLayer* av = avLayer(h);
    if (!av || !av->avSource()) return std::nullopt;
    return av->avSource()->getConfigJson();
}

KyTemplateHandle TemplateLayerAccess::segmentThatUsesFile(const std::string& path) const {
    return handle(mContext.segmentThatUsesFile(path));
}

bool TemplateLayerAccess::setLayerFile(RenderAVLayer& layer, const std::string& path) const {
    // A layer without a source is refused before anything is registered, so there is nothing to
    // undo.
    if (!layer.avSource()) return false;
    // The generated ID gives the file a source of its own, so the old source stays usable until
    // the new one has proved valid.
    const std::string key = mContext.createAVFileSource(path, Orrin::Core::Unique::GenerateID(), 0.0, "");
    Orrin::Core::AVSource* made = key.empty() ? nullptr : mContext.source(key);
    if (!made || !made->isValid()) {
        // The layer keeps the picture it had rather than going blank.
        KyCommon::printLog("set layer source: can't read " + path, 5);
        // The rejected source is unregistered, or it would stay in the context with no layer using
        // it. An empty key leaves made null and nothing to remove.
        if (made) mContext.removeSource(key, true);
        return false;
    }
    layer.setSourceID(key, true);
    contentChanged();
    // Success is judged by what the layer now shows, not by the call having been made.
    return layer.avSource() == made;
}

std::unique_ptr<Orrin::Core::CameraSourceProvider> TemplateLayerAccess::setLayerCamera(const std::string& uiKey) const {
    RenderAVLayer* layer = asAVLayer(CompTreeQuery::getLayerByUIKey(&mContext, uiKey));
    if (!layer || !layer->avSource()) return nullptr;
    constexpr int kFrameRate = 30;
    constexpr int kSizeChoice = 0;
    int width = 0;
    int height = 0;
    Orrin::Core::CameraSourceProvider::sizeForChoice(kSizeChoice, width, height);
    // The provider and its feed are opened with the same size choice and frame rate; change them
    // together.
    auto camera = std::make_unique<Orrin::Core::CameraSourceProvider>(
        mContext.glContext(), kFrameRate, kSizeChoice, true,
        Orrin::Core::CameraFeed::open("", width, height, kFrameRate));
    const std::string key =
        mContext.createCustomVideoProviderSource(camera.get(), Orrin::Core::Unique::GenerateID(), kFrameRate);
    // The camera has not been started at this point, and the unique_ptr destroys it on return.
    if (key.empty()) return nullptr;
    layer->setSourceID(key, true);
    // Started after the layer has its source. The context was given the raw pointer, so the
    // returned camera must stay alive as long as that source can be drawn.
    camera->start();
    contentChanged();
    return camera;
}

bool TemplateLayerAccess::replaceSegmentFile(const std::string& oldPath, const std::string& newPath,
                                             const KyTemplateHandle& segmentHandle) const {
    DynamicSegmentComp* seg = segment(segmentHandle);
    // An unresolved segment and a file the segment doesn't use both end as a null source, and
    // nothing is touched.
    Orrin::Core::DynamicSourceComp* source = seg ? seg->getSourceForFile(oldPath) : nullptr;
    if (!source) return false;
    Orrin::Core::WyReplaceableAssetInfo info;
    info.filePath = newPath;
    const bool shown = source->setNewSourceFile(info, Orrin::Core::DynamicSourceComp::defaultStartTime()) != nullptr;
    if (!shown) {
        // The composition would go on naming a file it can not show: it shows the old one again.
        info.filePath = oldPath;
        // Going back doesn't change the answer: the caller still gets false, because newPath is
        // not shown.
        source->setNewSourceFile(info, Orrin::Core::DynamicSourceComp::defaultStartTime());
    }
    // Needed on both outcomes, since the source composition was set again either way.
    contentChanged();
    return shown;
}

void TemplateLayerAccess::setDynamicText(const std::vector<KyDynamicSlot>& slots, bool isImage) const {
    for (const KyDynamicSlot& slot : slots) {
        const std::vector<std::string>& list = isImage ? slot.imgPaths : slot.texts;
        // An empty list ends the whole call, while a missing prefix below skips just that group.
        // Groups filled earlier keep their new content.
        if (list.empty()) return;
        if (slot.keyPrefix.empty()) {
            KyCommon::printLog("dynamic slots: a group without \"d_key_prefix\" is skipped", 4);
            continue;
        }
        fillSlotGroup(slot, list, isImage);
    }
}

// Needs a list with at least one entry, which setDynamicText ensures, because front is undefined
// on an empty vector.
void TemplateLayerAccess::fillSlotGroup(const KyDynamicSlot& slot, const std::vector<std::string>& list,
                                        bool isImage) const {
    // Without a picture path, keyPrefix is used as a complete UI key over the whole context. Each
    // audio-visual layer found gets the first entry, and further entries are unused.
    if (slot.imgPath.empty()) {
        std::vector<RenderLayer*> layers;
        CompTreeQuery::digLayersByUIKey(&mContext, slot.keyPrefix, layers);
        for (RenderLayer* layer : layers) {
            if (RenderAVLayer* av = asAVLayer(layer)) replaceTextLayer(*av, list.front(), isImage);
        }
        return;
    }
    std::vector<DynamicSegmentComp*> segments;
    mContext.segmentsThatUsesFile(slot.imgPath, segments);
    if (slot.index < 0 || static_cast<size_t>(slot.index) >= segments.size()) return;
    const size_t index = static_cast<size_t>(slot.index);
    DynamicSegmentComp* seg = segments[index];
    // A segment that uses the file several times is listed once per use, in a row.
    size_t occurrence = 0;
    // For segments A, B, B, B and index 3, the loop steps back over two equal neighbours and stops
    // at A, giving occurrence 2, the third use within B.
    for (size_t k = index; k > 0 && segments[k - 1] == seg; --k) ++occurrence;
    const std::optional<std::string> suffix = slotSuffix(*seg, slot.imgPath, occurrence);
    if (!suffix) return;

    std::vector<RenderLayer*> candidates;
    CompTreeQuery::digLayersWithUIKeyStartWith(seg, slot.keyPrefix, candidates);
    for (size_t n = 0; n < list.size(); ++n) {
        // With the prefix "dtext", the suffix "3" and two entries, the keys are "dtext3.1" and
        // "dtext3.2". The whole key is compared because a prefix match would also take "dtext3.10"
        // for "dtext3.1".
        const std::string key = slot.keyPrefix + *suffix + "." + std::to_string(n + 1);
        for (RenderLayer* candidate : candidates) {
            RenderAVLayer* av = candidate->uiKey() == key ? asAVLayer(candidate) : nullptr;
            // A layer of another type with the same key doesn't end the search. An entry that
            // finds no layer is dropped without affecting the rest.
            if (!av) continue;
            replaceTextLayer(*av, list[n], isImage);
            break;
        }
    }
}

std::optional<std::string> TemplateLayerAccess::slotSuffix(DynamicSegmentComp& seg, const std::string& path,
                                                           size_t occurrence) const {
    std::vector<RenderAVLayer*> layers;
    seg.getLayerForFile(path, layers);
    if (occurrence >= layers.size()) return std::nullopt;
    std::vector<std::string> suffixes;
    for (RenderAVLayer* layer : layers) {
        const std::string& key = layer->uiKey();
        // A key shorter than the prefix simply compares unequal. Layers that show the file under
        // other names are left out of the numbering.
        if (key.compare(0, kPictureKeyPrefix.size(), kPictureKeyPrefix) == 0) {
            suffixes.push_back(key.substr(kPictureKeyPrefix.size()));
        }
    }
    // Checked again because filtering may have shortened the list. Keys "dimg10", "bg" and "dimg9"
    // leave two suffixes: occurrence 0 gives "9", 1 gives "10" and 2 gives nothing.
    if (occurrence >= suffixes.size()) return std::nullopt;
    // By number: "dimg10" comes after "dimg9".
    std::stable_sort(suffixes.begin(), suffixes.end(), [](const std::string& a, const std::string& b) {
        // strtol reads the leading digits and gives 0 when there are none. Equal numbers keep the
        // order in which the segment listed their layers.
        return std::strtol(a.c_str(), nullptr, 10) < std::strtol(b.c_str(), nullptr, 10);
    });
    return suffixes[occurrence];
}

bool TemplateLayerAccess::replaceTextLayer(RenderAVLayer& layer, const std::string& content, bool isImage) const {
    std::string path = content;
    if (!isImage) {
        // The slot's picture was configured with the text's description: draw the new text with it.
        rapidjson::Document description;
        // The description has to be read before setSourceID below, while the layer still has the
        // source that carries it.
        if (layer.avSource()) {
            const std::string& json = layer.avSource()->getConfigJson();
            if (!Orrin::Core::JsonUtil::parse(description, json.c_str(), json.size())) description.SetNull();
        }
        // A description that does not parse stays a null value: the canvas keeps its defaults.
        Orrin::Core::KyTextCanvasInside canvas(description);
        canvas.setContent(content);
        canvas.adjustSize();
        // The PNG is not deleted here, since the source created below is given its path.
        path = Orrin::Core::TempFolder::createFile(".png");
        if (path.empty() || !canvas.saveToPath(path)) {
            KyCommon::printLog("dynamic slots: can't draw the text picture", 5);
            return false;
        }
    }
    const std::string key = mContext.createAVFileSource(path, Orrin::Core::Unique::GenerateID(), 0.0, "");
    if (key.empty()) return false;
    layer.setSourceID(key, true);
    contentChanged();
    // True only if the layer really took the new key, so a refused change is reported as a
    // failure.
    return layer.avSource() != nullptr && layer.sourceID() == key;
}
