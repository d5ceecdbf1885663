/*
 * Reshapes a template's JSON into the layout the engine's animator group reads, then leaves the
 * rest to that base class. Both the constructor and loadFromJson pass through enginePreset.
 */
#include "edit/KyEditTextAnimatorGroup.h"

namespace KyEdit {

// The preset is a temporary that dies once the base constructor returns.
KyEditTextAnimatorGroup::KyEditTextAnimatorGroup(const rapidjson::Value& root)
    : TextAnimatorGroup(enginePreset(root)) {}

bool KyEditTextAnimatorGroup::loadFromJson(const rapidjson::Value& root) {
    return TextAnimatorGroup::loadFromJson(enginePreset(root));
}

// Expects a raw template: an already converted preset has no "text_anim" and would lose its
// animators.
rapidjson::Document KyEditTextAnimatorGroup::enginePreset(const rapidjson::Value& root) {
    rapidjson::Document preset;
    if (!root.IsObject()) return preset;
    preset.SetObject();
    auto& allocator = preset.GetAllocator();
    // Deep copies into the preset's allocator, so the result outlives root; an absent key is left
    // out, not added as null.
    auto copy = [&](const rapidjson::Value& from, const char* key) {
        auto it = from.FindMember(key);
        if (it == from.MemberEnd()) return;
        preset.AddMember(rapidjson::Value(key, allocator), rapidjson::Value(it->value, allocator), allocator);
    };
    for (const char* key : {"description", "fps", "duration"}) copy(root, key);
    auto textAnim = root.FindMember("text_anim");
    if (textAnim != root.MemberEnd() && textAnim->value.IsObject()) {
        for (const char* key : {"text_property", "animator"}) copy(textAnim->value, key);
    }
    return preset;
}

}  // namespace KyEdit
