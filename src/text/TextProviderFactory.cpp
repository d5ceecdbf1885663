/*
 * Chooses between two text source classes by GL version, so callers handle one base pointer
 * whichever was made. The three public overloads differ only in where the text comes from and
 * share one template for the choice.
 */
#include "text/TextProviderFactory.h"

#include "gl/GLBase.h"
#include "text/TextSourceProvider.h"
#include "text/TextSourceProvider2.h"

namespace Orrin::Core {

namespace {

template <typename Arg>
TextSourceProvider* make(const Arg& arg, RenderRoot* manager, bool parseAnimation) {
    // The version is looked up again for each provider, not remembered.
    if (TextProviderFactory::usesInstancing(TextProviderFactory::versionFor(manager))) {
        return new TextSourceProvider(arg, manager, parseAnimation);
    }
    return new TextSourceProvider2(arg, manager, parseAnimation);
}

}  // namespace

int TextProviderFactory::versionFor(RenderRoot* manager) {
    // Answers before GL is asked, so this case needs no current context.
    if (manager == nullptr) return 2;
    const int code = GLBase::getOpenGLVersion();
    // Code 0 becomes 2, which is below the instancing threshold of 3.
    return code == 0 ? 2 : code;
}

TextSourceProvider* TextProviderFactory::createTextProvider(const rapidjson::Value& description, RenderRoot* manager,
                                                            bool parseAnimation) {
    return make(description, manager, parseAnimation);
}

TextSourceProvider* TextProviderFactory::createTextProvider(const std::string& descriptionPath, RenderRoot* manager,
                                                            bool parseAnimation) {
    return make(descriptionPath, manager, parseAnimation);
}

TextSourceProvider* TextProviderFactory::createTextProvider(TextBuilder* builder, RenderRoot* manager,
                                                            bool parseAnimation) {
    return make(builder, manager, parseAnimation);
}

}  // namespace Orrin::Core
