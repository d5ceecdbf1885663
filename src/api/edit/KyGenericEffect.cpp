/*
 * Turns the host's calls on a generic effect into calls on the edit layer's KyWYGenericEffect.
 * Each query or change goes through askAs, which takes the answer for an unreachable effect and a
 * function to run on a reachable one. Values go down wrapped in a KyWYVariant and come back
 * through valueOf, which lets three kinds pass. The class adds no state to the link and ids it
 * hands to its base.
 */
#include "api/edit/KyGenericEffect.h"

#include "edit/public/KyWYGenericEffect.h"

using KyEdit::KyWYGenericEffect;
using KyEdit::KyWYVariant;

namespace {

// Nullopt stands for a kind the host's variant cannot hold; getAttributeValue passes it on, while
// getAttributes leaves that entry out.
std::optional<KyGenericEffect::Value> valueOf(const KyWYVariant& v) {
    if (v.isInt()) return v.getInt();
    if (v.isFloat()) return v.getFloat();
    if (v.isString()) return v.getString();
    return std::nullopt;
}

}  // namespace

KyGenericEffect::KyGenericEffect(std::shared_ptr<EditSessionLink> link, std::string effectId, std::string trackId,
                                 std::string compositeId)
    : KyEffect(std::move(link), std::move(effectId), std::move(trackId), std::move(compositeId), Generic) {}

KyGenericEffect::~KyGenericEffect() = default;

uint32_t KyGenericEffect::genericEffectType() {
    // The fallback is 4, which is also a real type, so this number alone does not prove that the
    // effect still exists.
    return askAs<KyWYGenericEffect>(uint32_t{MultipleColorKey},
                                    [](KyWYGenericEffect& e) { return static_cast<uint32_t>(e.genericEffectType()); });
}

void KyGenericEffect::resetAttributes() {
    // The comma expression gives the lambda a bool to match the false fallback; the result is then
    // dropped.
    askAs<KyWYGenericEffect>(false, [](KyWYGenericEffect& e) { return e.resetAttributes(), true; });
}

bool KyGenericEffect::setAttributeInt(const std::string& name, int32_t value) {
    // The static type of value picks the variant's constructor, so the three setters differ in the
    // kind they store.
    return askAs<KyWYGenericEffect>(false,
                                    [&](KyWYGenericEffect& e) { return e.setAttribute(name, KyWYVariant(value)); });
}

bool KyGenericEffect::setAttributeFloat(const std::string& name, float value) {
    return askAs<KyWYGenericEffect>(false,
                                    [&](KyWYGenericEffect& e) { return e.setAttribute(name, KyWYVariant(value)); });
}

bool KyGenericEffect::setAttributeString(const std::string& name, const std::string& value) {
    return askAs<KyWYGenericEffect>(false,
                                    [&](KyWYGenericEffect& e) { return e.setAttribute(name, KyWYVariant(value)); });
}

std::optional<KyGenericEffect::Value> KyGenericEffect::getAttributeValue(const std::string& name) {
    return askAs<KyWYGenericEffect>(std::optional<Value>(), [&](KyWYGenericEffect& e) {
        KyWYVariant value;
        return e.attribute(name, value) ? valueOf(value) : std::nullopt;
    });
}

std::optional<std::map<std::string, KyGenericEffect::Value>> KyGenericEffect::getAttributes() {
    using Map = std::map<std::string, Value>;
    return askAs<KyWYGenericEffect>(std::optional<Map>(), [](KyWYGenericEffect& e) {
        Map result;
        for (const auto& [name, value] : e.getAttributes()) {
            // An effect whose attributes are all of other kinds gives an empty map, not nullopt.
            if (std::optional<Value> v = valueOf(value)) result.emplace(name, std::move(*v));
        }
        return std::optional<Map>(std::move(result));
    });
}
