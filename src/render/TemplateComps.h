#pragma once
// Walks the "comps" array of a template's config.json text: every element that is an object with
// a string "name" is handed to the visitor, in array order. A text that does not parse, is not an
// object or has no "comps" array visits nothing.
//
// Threading: any thread; no state.

#include <rapidjson/fwd.h>

#include <functional>
#include <string>

namespace Orrin::Core {

using TemplateCompVisitor = std::function<void(const std::string& name, const rapidjson::Value& element)>;

void forEachTemplateComp(const std::string& configText, const TemplateCompVisitor& visit);

}  // namespace Orrin::Core
