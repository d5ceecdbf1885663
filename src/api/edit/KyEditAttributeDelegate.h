#pragma once
// The host's string fields on every public edit object: labels of the host's own model that the
// edit layer keeps (and, for composites, groups, tracks and resources, saves with the project)
// but never reads.
//
// Threading: the host's thread; the edit layer does not lock fields.

#include <map>
#include <optional>
#include <string>

#include <kysdk/api/KyExport.h>

class KY_API KyEditAttributeDelegate {
public:
    virtual ~KyEditAttributeDelegate() = default;
    // Sets or replaces the field.
    virtual void setField(const std::string& key, const std::string& value) = 0;
    // The value; "" for an absent key; nullopt when the object is gone.
    virtual std::optional<std::string> getField(const std::string& key) = 0;
    virtual void removeField(const std::string& key) = 0;
    virtual void clearFields() = 0;
    // Every field; empty when the object is gone.
    virtual std::map<std::string, std::string> fields() = 0;
};
