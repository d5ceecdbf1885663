/*
 * Finds or builds a shader by a key made of its two sources and its attribute bindings. The map
 * holds weak pointers only, so the users alone keep a program alive and an expired entry is simply
 * refilled at the next request. With sharing off, requests bypass the map.
 */
#include "gl/GLProgramCache.h"

#include <algorithm>
#include <atomic>

#include "gl/GLShader.h"

namespace Orrin::Core {

namespace {
std::atomic<bool> gSharingByDefault{true};
}  // namespace

GLProgramCache::GLProgramCache() : mShared(gSharingByDefault.load()) {}

void GLProgramCache::setSharingByDefault(bool shared) { gSharingByDefault = shared; }

std::shared_ptr<GLShader> GLProgramCache::shader(const std::string& vertexSource, const std::string& fragmentSource,
                                                 const Bindings& bindings) {
    // The null cache makes shaderFrom build a shader instead of calling back into this method.
    if (!mShared) return shaderFrom(nullptr, vertexSource, fragmentSource, bindings);
    // NUL never stands in GLSL text, so the key cannot be met by other texts.
    std::string key = vertexSource;
    key += '\0';
    key += fragmentSource;
    // Bindings are added in the given order, such as NUL then "position=0", so the same bindings
    // listed in another order make a separate entry.
    for (const auto& [name, location] : bindings) {
        key += '\0';
        key += name;
        key += '=';
        key += std::to_string(location);
    }
    std::weak_ptr<GLShader>& entry = mShaders[key];
    // A key just inserted and one whose program has died both lock to null, and both are filled
    // below.
    if (std::shared_ptr<GLShader> held = entry.lock()) return held;
    std::shared_ptr<GLShader> made = shaderFrom(nullptr, vertexSource, fragmentSource, bindings);
    entry = made;
    // Entries of programs no user holds any more are dropped now and then, not on every call.
    if (mShaders.size() >= mPruneAt) {
        for (auto it = mShaders.begin(); it != mShaders.end();) {
            it = it->second.expired() ? mShaders.erase(it) : std::next(it);
        }
        // The limit is at least 64 and otherwise twice what survived: 20 left gives 64, 40 left
        // gives 80. The entry just stored survives the sweep because made still holds it.
        mPruneAt = std::max<size_t>(64, mShaders.size() * 2);
    }
    return made;
}

std::shared_ptr<GLShader> GLProgramCache::shaderFrom(GLProgramCache* cache, const std::string& vertexSource,
                                                     const std::string& fragmentSource, const Bindings& bindings) {
    if (cache != nullptr) return cache->shader(vertexSource, fragmentSource, bindings);
    auto made = std::make_shared<GLShader>(vertexSource, fragmentSource);
    for (const auto& [name, location] : bindings) made->addAttributeBinding(name, location);
    return made;
}

}  // namespace Orrin::Core
