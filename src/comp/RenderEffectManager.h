#pragma once
// The process-wide registry that turns an effect match name from template JSON into a new effect
// and copies an effect for another layer. Every name of the match-name table starts with a
// default that creates a PassThroughEffect; an effect folder installs its real class by
// registering under the same name at static-initialisation time, which replaces the default
// whatever order the registrations run in:
//
//     static const EffectRegistration<GaussianBlurEffect> kRegistration("WY_Gaussian_Blur");
//
// Threading: registration runs during static initialisation (and in tests); afterwards the maps
// are only read, from any thread that loads templates, without a lock.

#include <map>
#include <string>
#include <vector>

#include "comp/RenderLayer.h"

namespace Orrin::Core {

class RenderEffect;

class RenderEffectManager {
public:
    using CreateFunc = RenderEffect* (*)(RenderLayer* layer);
    using CloneFunc = RenderEffect* (*)(RenderEffect* effect, RenderLayer* layer);

    static std::map<std::string, CreateFunc>& constructors();
    static std::map<std::string, CloneFunc>& copyConstructors();

    // Both maps take the functions under name; a second registration replaces the first.
    static void registerEffect(std::string name, CreateFunc create, CloneFunc clone);
    // Like registerEffect, but leaves a name that already has functions alone.
    static void registerDefault(const std::string& name, CreateFunc create, CloneFunc clone);

    // A new effect for layer; null for a name without a create function.
    static RenderEffect* createEffect(const std::string& name, RenderLayer* layer);
    // A copy of effect whose parent pass is layer, made by the clone function registered under
    // the effect's own match name; null when there is none or it refuses.
    static RenderEffect* cloneEffect(RenderEffect* effect, RenderLayer* layer);

    // The match names a template may use, in table order.
    static const std::vector<std::string>& knownMatchNames();
};

// One static instance per match name registers Effect under it. The clone function copies only
// an effect of that very class; any other comes back null instead of being sliced.
template <class Effect>
class EffectRegistration {
public:
    explicit EffectRegistration(const char* name) { RenderEffectManager::registerEffect(name, &create, &clone); }

    static RenderEffect* create(RenderLayer* layer) { return new Effect(layer); }
    static RenderEffect* clone(RenderEffect* effect, RenderLayer* layer) {
        auto* source = dynamic_cast<Effect*>(effect);
        if (source == nullptr) {
            return nullptr;
        }
        auto* copy = new Effect(*source);
        copy->setParent(layer);
        return copy;
    }
};

}  // namespace Orrin::Core
