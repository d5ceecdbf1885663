#pragma once
// Walks the "comps" array of a template's config.json text: every element that is an object with
// a string "name" is handed to the visitor, in array order. A text that does not parse, is not an
// object or has no "comps" array visits nothing.
//
// Threading: forEachTemplateComp on any thread; createOwnCompSource as the manager's creators.

#include <rapidjson/fwd.h>

#include <functional>
#include <string>

namespace Orrin::Core {

class RenderComp;
class RenderManager;

using TemplateCompVisitor = std::function<void(const std::string& name, const rapidjson::Value& element)>;

void forEachTemplateComp(const std::string& configText, const TemplateCompVisitor& visit);

// A composition source of comp registered under the composition's name, with an empty
// configuration text; its key, or empty when nothing was made (an invalid manager, or the key
// already names another source, which stays its owner's).
std::string createOwnCompSource(RenderManager* manager, RenderComp* comp);

}  // namespace Orrin::Core
