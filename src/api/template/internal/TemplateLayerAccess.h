#pragma once
// The engine side of KyTemplate's layer methods over one bound render context: hands out handles
// to its compositions, layers and dynamic segments, takes them back only when they still name an
// object of this context (same binding generation, and found again in its composition tree), and
// changes sources, segment files and dynamic slots.
//
// Threading: the render context's own thread, between frames (the template's owner runs the
// layer methods there); source creation makes GL objects.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "api/template/KyDynamicSlot.h"
#include "api/template/KyTemplateHandle.h"

namespace Orrin::Core {
class CameraSourceProvider;
class DynamicSegmentComp;
class RenderAVLayer;
class RenderComp;
class RenderContext;
class RenderLayer;
}  // namespace Orrin::Core

class TemplateLayerAccess {
public:
    TemplateLayerAccess(Orrin::Core::RenderContext& context, uint64_t generation)
        : mContext(context), mGeneration(generation) {}

    // ---- handles ----
    KyTemplateHandle handle(Orrin::Core::RenderComp* comp) const;
    KyTemplateHandle handle(Orrin::Core::RenderLayer* layer) const;
    KyTemplateHandle handle(Orrin::Core::DynamicSegmentComp* segment) const;
    // The object a handle names, or null for a null, foreign, stale or gone handle. The render
    // context itself counts as a composition, and so does a segment.
    Orrin::Core::RenderComp* comp(const KyTemplateHandle& handle) const;
    Orrin::Core::RenderLayer* layer(const KyTemplateHandle& handle) const;
    Orrin::Core::DynamicSegmentComp* segment(const KyTemplateHandle& handle) const;
    // An audio-visual layer (layer-type bit) of the handle, or null.
    Orrin::Core::RenderAVLayer* avLayer(const KyTemplateHandle& handle) const;

    // ---- queries ----
    std::vector<KyTemplateHandle> compsForUIKey(const std::string& uiKey) const;
    KyTemplateHandle layerForUIKey(const std::string& uiKey, const KyTemplateHandle& comp) const;
    // The JSON that configured the source of an audio-visual layer with a source.
    std::optional<std::string> layerAssetJson(const KyTemplateHandle& layer) const;
    KyTemplateHandle segmentThatUsesFile(const std::string& path) const;

    // ---- changes ----
    // A new file source for path on an audio-visual layer that already shows a source; false
    // when the layer can not take one or no source could be registered.
    bool setLayerFile(Orrin::Core::RenderAVLayer& layer, const std::string& path) const;
    // The segment's first source composition showing oldPath shows newPath instead (loop 0,
    // volume 1, no clip, from the composition's start); false when the segment does not use
    // oldPath or the new file can not be shown (it then shows oldPath again).
    bool replaceSegmentFile(const std::string& oldPath, const std::string& newPath,
                            const KyTemplateHandle& segment) const;
    // Fills the dynamic slots group by group; the first group with an empty list ends the call.
    void setDynamicText(const std::vector<KyDynamicSlot>& slots, bool isImage) const;
    // The layer shows the picture at content (isImage), or a picture of the text content drawn
    // from the description its current source was configured with; false when nothing could be
    // drawn or shown.
    bool replaceTextLayer(Orrin::Core::RenderAVLayer& layer, const std::string& content, bool isImage) const;

    // A live camera (back, size choice 0, 30 fps) as the source of the root's first layer with
    // the UI key when it is an audio-visual layer with a source; the running camera, which the
    // caller keeps until the context is deleted, or null.
    std::unique_ptr<Orrin::Core::CameraSourceProvider> setLayerCamera(const std::string& uiKey) const;

private:
    // The registered compositions and the context itself.
    std::vector<Orrin::Core::RenderComp*> allComps() const;
    // The "dimg" suffix the occurrence-th use of path in segment gives its slots; nothing when the
    // segment has no such use.
    std::optional<std::string> slotSuffix(Orrin::Core::DynamicSegmentComp& segment, const std::string& path,
                                          size_t occurrence) const;
    // Makes the next frame show a change, also at the time last drawn.
    void contentChanged() const;
    void fillSlotGroup(const KyDynamicSlot& slot, const std::vector<std::string>& list, bool isImage) const;

    Orrin::Core::RenderContext& mContext;
    uint64_t mGeneration;
};
