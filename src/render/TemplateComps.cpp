#include "render/TemplateComps.h"

#include <rapidjson/document.h>

#include "template/JsonUtil.h"

namespace Orrin::Core {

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

}  // namespace Orrin::Core
