/*
 * Keeps string pairs in an ordered map; reading an absent key inserts nothing and looks the same
 * as an empty value.
 */
#include "edit/public/KyFieldStore.h"

namespace KyEdit {

void KyFieldStore::setField(const std::string& key, const std::string& value) { mFields[key] = value; }

std::string KyFieldStore::getField(const std::string& key) const {
    const auto found = mFields.find(key);
    return found != mFields.end() ? found->second : std::string();
}

void KyFieldStore::removeField(const std::string& key) { mFields.erase(key); }

// The temporary takes the old entries and destroys them when the statement ends.
void KyFieldStore::clearFields() { KyWYFields().swap(mFields); }

}  // namespace KyEdit
