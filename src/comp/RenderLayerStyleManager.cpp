/*
 * Keeps one map from style name to create and clone functions, and hands their untyped results
 * back as RenderLayerStyle pointers. Registration fills the map, creation looks up the name it is
 * given, and cloning looks up the name the style itself reports.
 */
#include "comp/RenderLayerStyleManager.h"

#include <map>

#include "comp/RenderAVLayer.h"
#include "comp/RenderLayerStyle.h"

namespace Orrin::Core {

namespace {
struct Entry {
    RenderLayerStyleManager::CreateFunc create = nullptr;
    RenderLayerStyleManager::CloneFunc clone = nullptr;
};
// Made on first use, so that registrations from static objects of any order find it.
std::map<std::string, Entry>& registry() {
    static std::map<std::string, Entry> entries;
    return entries;
}
}  // namespace

void RenderLayerStyleManager::registerLayerStyle(std::string name, CreateFunc create, CloneFunc clone) {
    registry()[std::move(name)] = Entry{create, clone};
}

RenderLayerStyle* RenderLayerStyleManager::createLayerStyle(const std::string& name, RenderAVLayer* layer) {
    auto it = registry().find(name);
    if (it == registry().end() || it->second.create == nullptr) return nullptr;
    // The function must have converted its object to RenderLayerStyle* before returning it as
    // void*, since a cast from void* adjusts no address.
    return static_cast<RenderLayerStyle*>(it->second.create(layer));
}

RenderLayerStyle* RenderLayerStyleManager::cloneLayerStyle(RenderLayerStyle* style, RenderAVLayer* layer) {
    if (style == nullptr) return nullptr;
    auto it = registry().find(style->matchName());
    if (it == registry().end() || it->second.clone == nullptr) return nullptr;
    return static_cast<RenderLayerStyle*>(it->second.clone(style, layer));
}

void RenderLayerStyleManager::reparent(RenderLayerStyle* style, RenderAVLayer* layer) {
    if (style != nullptr) style->setParent(layer);
}

}  // namespace Orrin::Core
