#pragma once
// The host's string fields of an edit object: labels and ids of the host's own model that the edit
// layer keeps, saves with the object's JSON (as its "extra_data") and restores, but never reads.
// Keys are ordered byte-wise, so the saved JSON lists them in a stable order.
//
// Threading: no lock; the owner serialises access (the host's thread, or the thread that saves or
// loads the project while the host leaves the object alone).

#include <map>
#include <string>

namespace KyEdit {

using KyWYFields = std::map<std::string, std::string>;

class KyFieldStore {
public:
    // Inserts the key or overwrites its value.
    void setField(const std::string& key, const std::string& value);
    // An empty string for an absent key (which is not inserted).
    std::string getField(const std::string& key) const;
    // An absent key is not an error.
    void removeField(const std::string& key);
    void clearFields();
    KyWYFields& fields() { return mFields; }
    const KyWYFields& fields() const { return mFields; }

private:
    KyWYFields mFields;
};

}  // namespace KyEdit
