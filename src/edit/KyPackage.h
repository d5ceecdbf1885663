#pragma once
// The object that opens one resource and keeps what its user needs from it; one subclass per
// resource kind. Constructors never fail: a missing or wrong file leaves an invalid package.
//
// Threading: built and used on one thread at a time (the caches fill without a lock).

#include <rapidjson/document.h>

#include <memory>
#include <string>

#include "edit/KyUtilTools.h"
#include "edit/public/KyWYResource.h"

namespace KyEdit {

class KyEditManagerInternal;

class KyPackage {
public:
    explicit KyPackage(int32_t type);
    virtual ~KyPackage();
    KyPackage(const KyPackage&) = delete;
    KyPackage& operator=(const KyPackage&) = delete;

    virtual bool isValid() const { return false; }
    // The probed values as a resource whose valid flag is isValid().
    KyWYResource* resource();
    const KyResourceData& resourceData() const { return mData; }
    // The project's resource entry without its link id.
    void toJson(KyJsonWriter& writer) const;

    // The package of a resource kind probing path (type 2, composite, has no path: null).
    static std::unique_ptr<KyPackage> createPackageForPath(int32_t type, const std::string& path);
    // A long-lived package for a track or an effect; null for an invalid resource.
    static std::unique_ptr<KyPackage> createPackageFromResource(const KyWYResource& resource,
                                                                KyEditManagerInternal* session);
    // A resource from a project entry. Paths are probed as files again; a texture entry is refused
    // (a document must not choose raw GL names of the host).
    // A path-bearing entry that gives no valid resource is listed with the session while it loads
    // (KyEditManagerInternal::noteUnusableResource); a missing media file is shown as a placeholder.
    static KyWYResource createResourceFromJson(const rapidjson::Value& entry, KyEditManagerInternal* session);
    // Why a path of a resource kind gives no valid resource: no such file or folder, a folder, not
    // a regular file, cannot be read, or not media (a template) of its kind.
    static std::string unusableReason(int32_t type, const std::string& path);

protected:
    KyResourceData mData;

private:
    KyWYResource mResource;
};

}  // namespace KyEdit
