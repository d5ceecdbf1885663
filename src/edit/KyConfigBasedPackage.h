#pragma once
// A template folder read through its "config.json"; the base of the nine template packages.
// Threading: as KyPackage.

#include <memory>

#include "edit/KyPackage.h"
#include "template/Config.h"

namespace KyEdit {

class KyConfigBasedPackage : public KyPackage {
public:
    KyConfigBasedPackage(int32_t type, const std::string& folder);
    ~KyConfigBasedPackage() override;
    bool isValid() const override { return mData.fileType != KyWYFileTypeNone; }
    // The folder's engine template, made on first call.
    Orrin::Core::Config* configObject();
    int32_t moduleType() const { return mModuleType; }
    // The template's "mod_type" that belongs to a resource kind; 0 for kinds that are not templates.
    static int32_t moduleTypeFor(int32_t resourceType);

protected:
    bool isTemplateOf(int32_t resourceType) const {
        return mData.fileType == KyWYFileTypeTemplate && mModuleType == moduleTypeFor(resourceType);
    }
    // The folder's config.json parsed as JSON; false when it is unreadable or not an object.
    bool readConfigJson(rapidjson::Document& doc) const;

private:
    std::unique_ptr<Orrin::Core::Config> mConfig;
    int32_t mModuleType = 0;
};

}  // namespace KyEdit
