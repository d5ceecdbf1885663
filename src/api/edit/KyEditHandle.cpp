/*
 * Each field method opens an EditCall on the link, asks the derived class's fieldMap for the map
 * and works on it directly, keeping no pointer afterwards.
 */
#include "api/edit/KyEditHandle.h"

#include "api/edit/internal/EditSessionLink.h"

KyEditHandle::KyEditHandle(std::shared_ptr<EditSessionLink> link) : mLink(std::move(link)) {}

KyEditHandle::~KyEditHandle() = default;

void KyEditHandle::setField(const std::string& key, const std::string& value) {
    EditCall call(mLink.get());
    if (auto* map = fieldMap(call)) (*map)[key] = value;
}

std::optional<std::string> KyEditHandle::getField(const std::string& key) {
    EditCall call(mLink.get());
    auto* map = fieldMap(call);
    if (map == nullptr) return std::nullopt;
    // A find, not operator[], so that asking for an absent key does not add an empty field.
    auto it = map->find(key);
    return it != map->end() ? it->second : std::string();
}

void KyEditHandle::removeField(const std::string& key) {
    EditCall call(mLink.get());
    if (auto* map = fieldMap(call)) map->erase(key);
}

void KyEditHandle::clearFields() {
    EditCall call(mLink.get());
    if (auto* map = fieldMap(call)) map->clear();
}

std::map<std::string, std::string> KyEditHandle::fields() {
    EditCall call(mLink.get());
    auto* map = fieldMap(call);
    // Copied while the call is still open; later changes don't reach the host's copy.
    return map != nullptr ? *map : std::map<std::string, std::string>();
}
