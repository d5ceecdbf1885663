#pragma once
// The programs of one render manager, shared by every pass that asks for the same source texts and
// attribute bindings. A pass per layer would otherwise build a program of its own: on a software
// rasterizer each build costs a few MiB of generated code and milliseconds of compiling, so a
// thousand layers shown at once cost gigabytes for a handful of distinct shaders. A shared program
// keeps uniform values between users, so a user sets every uniform it reads before each draw. A
// program lives while a user holds it.
//
// Threading: only on the thread whose GL context is current, inside the render manager's draw lock.

#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace Orrin::Core {

class GLShader;

class GLProgramCache {
public:
    using Bindings = std::vector<std::pair<std::string, int>>;

    GLProgramCache();
    // False: caches made from now on give every caller a program of its own (the plain path, which
    // tests hold the shared programs against). True by default.
    static void setSharingByDefault(bool shared);

    // The shader for these texts and bindings: one a user still holds, or a new one (built on its
    // first use).
    std::shared_ptr<GLShader> shader(const std::string& vertexSource, const std::string& fragmentSource,
                                     const Bindings& bindings);
    // As above from cache, or a shader of the caller's own without one (a pass drawn outside a
    // render).
    static std::shared_ptr<GLShader> shaderFrom(GLProgramCache* cache, const std::string& vertexSource,
                                                const std::string& fragmentSource, const Bindings& bindings);

private:
    std::map<std::string, std::weak_ptr<GLShader>> mShaders;
    size_t mPruneAt = 64;
    bool mShared = true;
};

}  // namespace Orrin::Core
