/*
 * Two maps keyed by match name hold plain function pointers, one for creating an effect and one
 * for cloning it. A static object here fills both from the match-name table with pass-through
 * defaults, while effect classes overwrite their own entries from other static objects. Later
 * lookups by name call the stored function and give null when there is none.
 */
#include "comp/RenderEffectManager.h"

#include <mutex>
#include <set>
#include <utility>

#include "comp/EffectMatchNames.h"
#include "comp/PassThroughEffect.h"
#include "foundation/CoreLog.h"

namespace Orrin::Core {

namespace {

// Says once per name that the name's effect class is missing.
void noteMissingClass(const std::string& name) {
    static std::mutex mutex;
    static std::set<std::string> told;
    // Templates may load on several threads, and each pass-through created comes here, so the set
    // needs the lock.
    std::lock_guard<std::mutex> lock(mutex);
    if (told.insert(name).second) {
        WYLogWarn("RenderEffectManager: effect \"%s\" is not built yet; it passes the picture through", name.c_str());
    }
}

// One create function per table row, so that the default knows its name without state.
#define KY_PASS_THROUGH_CREATE(matchName, EffectClass)  \
    [](RenderLayer* layer) -> RenderEffect* {           \
        noteMissingClass(matchName);                    \
        return new PassThroughEffect(layer, matchName); \
    },

struct DefaultRegistrations {
    DefaultRegistrations() {
        const std::vector<std::string>& names = RenderEffectManager::knownMatchNames();
        static const RenderEffectManager::CreateFunc creators[] = {KY_EFFECT_MATCH_NAMES(KY_PASS_THROUGH_CREATE)};
        for (size_t i = 0; i < names.size(); ++i) {
            // Both lists expand the same table, so index i pairs a name with its creator. Only the
            // clone comes from EffectRegistration: its create passes no match name.
            RenderEffectManager::registerDefault(names[i], creators[i], &EffectRegistration<PassThroughEffect>::clone);
        }
    }
};

#undef KY_PASS_THROUGH_CREATE

const DefaultRegistrations kDefaultRegistrations;

}  // namespace

std::map<std::string, RenderEffectManager::CreateFunc>& RenderEffectManager::constructors() {
    // A local static is built on first call, so registrations from any source file find the map
    // ready whatever the initialisation order.
    static std::map<std::string, CreateFunc> map;
    return map;
}

std::map<std::string, RenderEffectManager::CloneFunc>& RenderEffectManager::copyConstructors() {
    static std::map<std::string, CloneFunc> map;
    return map;
}

void RenderEffectManager::registerEffect(std::string name, CreateFunc create, CloneFunc clone) {
    constructors()[name] = create;
    // The name is moved only here, after the first map has copied it.
    copyConstructors()[std::move(name)] = clone;
}

void RenderEffectManager::registerDefault(const std::string& name, CreateFunc create, CloneFunc clone) {
    // emplace keeps an existing entry, so a real class registered earlier survives the default.
    constructors().emplace(name, create);
    copyConstructors().emplace(name, clone);
}

RenderEffect* RenderEffectManager::createEffect(const std::string& name, RenderLayer* layer) {
    const auto& map = constructors();
    auto it = map.find(name);
    if (it == map.end() || it->second == nullptr) {
        return nullptr;
    }
    return it->second(layer);
}

RenderEffect* RenderEffectManager::cloneEffect(RenderEffect* effect, RenderLayer* layer) {
    if (effect == nullptr) {
        return nullptr;
    }
    const auto& map = copyConstructors();
    auto it = map.find(effect->matchName());
    if (it == map.end() || it->second == nullptr) {
        return nullptr;
    }
    return it->second(effect, layer);
}

const std::vector<std::string>& RenderEffectManager::knownMatchNames() {
#define KY_MATCH_NAME(matchName, EffectClass) matchName,
    static const std::vector<std::string> names{KY_EFFECT_MATCH_NAMES(KY_MATCH_NAME)};
#undef KY_MATCH_NAME
    return names;
}

}  // namespace Orrin::Core
