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
};

}  // namespace Orrin::Core
