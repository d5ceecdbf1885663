/*
 * Fills an asset's settings from one JSON object in a single pass over its members. A member with
 * an unlisted name or an unsuitable type is passed over without an error, leaving its field as it
 * was, so callers get no sign of a malformed entry. An entry that is not an object changes
 * nothing, json included.
 */
#include "template/AssetConfig.h"

#include "template/JsonUtil.h"
#include "template/TemplatePath.h"

namespace Orrin::Core {

AssetConfig::AssetConfig(const rapidjson::Value& entry) {
    if (!entry.IsObject()) return;
    for (const auto& m : entry.GetObject()) {
        const std::string k(m.name.GetString(), m.name.GetStringLength());
        const rapidjson::Value& v = m.value;
        if (k == "key" && v.IsString()) {
            key.assign(v.GetString(), v.GetStringLength());
        } else if (k == "ui_key" && v.IsString()) {
            uiKey.assign(v.GetString(), v.GetStringLength());
        } else if (k == "ui_extra" && v.IsString()) {
            uiExtra.assign(v.GetString(), v.GetStringLength());
        } else if (k == "name" && v.IsString()) {
            name.assign(v.GetString(), v.GetStringLength());
        } else if (k == "text_anim" && v.IsString()) {
            textAnim.assign(v.GetString(), v.GetStringLength());
        } else if (k == "fps" && JsonUtil::isIntOrFraction(v)) {
            fps = v.GetDouble();
        } else if (k == "type" && JsonUtil::isInt(v)) {
            JsonUtil::toInt(v, type);
        } else if (k == "num" && JsonUtil::isInt(v)) {
            JsonUtil::toInt(v, num);
        } else if (k == "size") {
            JsonUtil::getIntPair(v, width, height);
        } else if (k == "ui" && v.IsObject()) {
            replaceable = true;
        } else if (k == "preset" && v.IsArray()) {
            // Entries that are not strings or that TemplatePath::allow refuses are dropped, so
            // positions in preset can differ from those in the array.
            for (const auto& p : v.GetArray()) {
                if (!p.IsString()) continue;
                std::string file(p.GetString(), p.GetStringLength());
                if (TemplatePath::allow(file)) preset.push_back(std::move(file));
            }
        }
    }
    // Written from the whole entry, so members the loop passed over are handed on too.
    json = JsonUtil::write(entry);
}

}  // namespace Orrin::Core
