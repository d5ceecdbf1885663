#pragma once
// The text animator group of an edit text-animation template, whose config.json keeps the text
// properties and animators under "text_anim" (the engine's presets keep them at the top level).
//
// Threading: as TextAnimatorGroup (one thread at a time).

#include <rapidjson/document.h>

#include "text/TextAnimatorGroup.h"

namespace KyEdit {

class KyEditTextAnimatorGroup : public Orrin::Core::TextAnimatorGroup {
public:
    // Valid when the template holds a non-empty "/text_anim/animator" array.
    explicit KyEditTextAnimatorGroup(const rapidjson::Value& root);
    bool loadFromJson(const rapidjson::Value& root) override;

    // The engine preset of a template: "description", "fps" and "duration" from the top level,
    // "text_property" and "animator" from "text_anim". Null for a value that is not an object.
    static rapidjson::Document enginePreset(const rapidjson::Value& root);
};

}  // namespace KyEdit
