/*
 * Parses the configuration text for a single walk over its compositions, and registers a
 * composition as a source keyed by its own name.
 */
#include "render/TemplateComps.h"

#include <rapidjson/document.h>

#include "comp/RenderComp.h"
#include "foundation/CoreLog.h"
#include "render/RenderManager.h"
#include "source/AVSource.h"
#include "template/JsonUtil.h"

namespace Orrin::Core {

// The element handed to visit lives in the local document, so a visitor that needs it later must
// copy it before this returns.
void forEachTemplateComp(const std::string& configText, const TemplateCompVisitor& visit) {
    rapidjson::Document doc;
    if (!JsonUtil::parse(doc, configText.data(), configText.size()) || !doc.IsObject()) {
        return;
    }
    const rapidjson::Value* comps = JsonUtil::member(doc, "comps");
    if (comps == nullptr || !comps->IsArray()) {
        return;
    }
    for (const auto& element : comps->GetArray()) {
        std::string name;
        if (element.IsObject() && JsonUtil::getString(element, "name", name)) {
            visit(name, element);
        }
    }
}

std::string createOwnCompSource(RenderManager* manager, RenderComp* comp) {
    const std::string& name = comp->name();
    // Asked first, so that a source already registered under this name is never replaced.
    if (manager->source(name) != nullptr) {
        WYLogWarn("Source \"%s\" is already registered; composition \"%s\" gets no source of its own", name.c_str(),
                  name.c_str());
        return {};
    }
    return manager->createCompSource(comp, name, std::string());
}

}  // namespace Orrin::Core
