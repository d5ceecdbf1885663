#pragma once
// The template type flag set, read from "type" of config.json.

namespace Orrin::Core {

enum TemplateType : int {
    TemplateNormal = 1,
    TemplateDynamic = 2,
    TemplateFilter = 4,
    TemplateGenerated = 8,
    TemplateSticker = 0x80,
    TemplateCamera = 0x100,
    TemplateLegacyText = 0x200,  // set on templates older than 2.0 that hold a text asset
};

}  // namespace Orrin::Core
