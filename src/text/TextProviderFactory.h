#pragma once
// Makes the text source that fits the GL version of the drawing context: the instanced provider
// on OpenGL ES 3.0 and later, the indexed OpenGL ES 2 provider otherwise (and when no version is
// known). The result is a new provider owned by the caller.
//
// Threading: on the GL thread of the render manager (the version is that of its current context).

#include <rapidjson/document.h>

#include <string>

namespace Orrin::Core {

class RenderRoot;
class TextBuilder;
class TextSourceProvider;

class TextProviderFactory {
public:
    static TextSourceProvider* createTextProvider(const rapidjson::Value& description, RenderRoot* manager,
                                                  bool parseAnimation);
    static TextSourceProvider* createTextProvider(const std::string& descriptionPath, RenderRoot* manager,
                                                  bool parseAnimation);
    static TextSourceProvider* createTextProvider(TextBuilder* builder, RenderRoot* manager, bool parseAnimation);

    // The GL version code the factory decides by (GLBase codes: 2 ES 2, 3 ES 3.0, 4 ES 3.1, 5 ES
    // 3.2): that of the current context when there is a manager, else 2.
    static int versionFor(RenderRoot* manager);
    // Whether a version code gets the instanced provider.
    static bool usesInstancing(int versionCode) { return versionCode >= 3; }
};

}  // namespace Orrin::Core
