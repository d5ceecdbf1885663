#pragma once
// The process-wide registry of layer styles: a create and a clone function per style name
// ("solidFill/enabled", "dropShadow/enabled", "frameFX/enabled"), filled by static registration
// objects of the style classes.
//
// Threading: registration during static initialisation (or under the caller's own exclusion);
// afterwards the maps are only read, from any thread.

#include <string>

namespace Orrin::Core {

class RenderAVLayer;
class RenderLayerStyle;

class RenderLayerStyleManager {
public:
    using CreateFunc = void* (*)(RenderAVLayer* layer);
    using CloneFunc = void* (*)(RenderLayerStyle* style, RenderAVLayer* layer);

    // A second registration of a name replaces the first.
    static void registerLayerStyle(std::string name, CreateFunc create, CloneFunc clone);
    // Null for a name nobody registered (nothing is logged here).
    static RenderLayerStyle* createLayerStyle(const std::string& name, RenderAVLayer* layer);
    // The clone registered under the style's matchName; null when there is none.
    static RenderLayerStyle* cloneLayerStyle(RenderLayerStyle* style, RenderAVLayer* layer);
    // style->setParent(layer), for clone functions that only see the layer declared.
    static void reparent(RenderLayerStyle* style, RenderAVLayer* layer);
};

// One static instance per style class registers it under its name:
//
//     static const LayerStyleRegistration<DropShadowLayerStyle> kRegistration("dropShadow/enabled");
//
// The clone copies only a style of that very class; any other comes back null instead of sliced.
template <class Style>
class LayerStyleRegistration {
public:
    explicit LayerStyleRegistration(const char* name) {
        RenderLayerStyleManager::registerLayerStyle(name, &create, &clone);
    }

    static void* create(RenderAVLayer* layer) { return static_cast<RenderLayerStyle*>(new Style(layer)); }
    static void* clone(RenderLayerStyle* style, RenderAVLayer* layer) {
        auto* source = dynamic_cast<Style*>(style);
        if (source == nullptr) return nullptr;
        auto* copy = new Style(*source);
        RenderLayerStyleManager::reparent(copy, layer);
        return static_cast<RenderLayerStyle*>(copy);
    }
};

}  // namespace Orrin::Core
