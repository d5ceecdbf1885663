/*
 * Fills a resource's record by building a short-lived package for a path, composite, video
 * description or texture and copying out what it probed. Each probing constructor first delegates
 * to the default one, so a record already exists when takeFrom writes into it. A path whose type
 * yields no package keeps that default record and stays invalid.
 */
#include "edit/public/KyWYResource.h"

#include <utility>

#include "edit/KyCompositeImpl.h"
#include "edit/KyCompositePackage.h"
#include "edit/KyMediaFilePackage.h"
#include "edit/KyTexturePackage.h"

namespace KyEdit {

namespace {
// The probed record and validity of a temporary package, which is then dropped.
void takeFrom(KyPackage& package, bool& valid, std::unique_ptr<KyResourceData>& data) {
    valid = package.isValid();
    *data = package.resourceData();
}
}  // namespace

KyWYResource::KyWYResource() : mData(std::make_unique<KyResourceData>()) {}

KyWYResource::KyWYResource(int32_t type, const std::string& path) : KyWYResource() {
    std::unique_ptr<KyPackage> package = KyPackage::createPackageForPath(type, path);
    if (package) takeFrom(*package, mValid, mData);
    // Kinds that name no file or template folder are never valid from a path.
    if (type < KyWYResourceTypeAudioFile || type > KyWYResourceTypeFontFile) mValid = false;
}

KyWYResource::KyWYResource(KyWYComposite* composite) : KyWYResource() {
    // The cast gives null for a null composite or one that is not a KyCompositeImpl, and the
    // package then receives that null.
    KyCompositePackage package(dynamic_cast<KyCompositeImpl*>(composite));
    takeFrom(package, mValid, mData);
}

KyWYResource::KyWYResource(const std::string& path, KyWYVideoSequenceDelegate* delegate) : KyWYResource() {
    KyMediaFilePackage package(path, delegate);
    takeFrom(package, mValid, mData);
}

KyWYResource::KyWYResource(const std::string& path, std::shared_ptr<KyWYVideoSequenceDelegate> delegate)
    : KyWYResource(path, delegate.get()) {
    // Must follow the delegated constructor: takeFrom replaces the whole record, so a keeper
    // stored earlier would be overwritten.
    mData->videoSequenceDelegateKeeper = std::move(delegate);
}

KyWYResource::KyWYResource(uint32_t textureId, int32_t width, int32_t height, bool flip) : KyWYResource() {
    KyTexturePackage package(textureId, width, height, flip);
    takeFrom(package, mValid, mData);
}

KyWYResource::KyWYResource(const KyResourceData& data, bool valid)
    : mValid(valid), mData(std::make_unique<KyResourceData>(data)) {}

// Moving a resource also lands here, as no move constructor is declared, so mData is never left
// null.
KyWYResource::KyWYResource(const KyWYResource& other)
    : mValid(other.mValid), mData(std::make_unique<KyResourceData>(*other.mData)) {}

KyWYResource& KyWYResource::operator=(const KyWYResource& other) {
    if (this == &other) return *this;
    // Copied before either member changes, so a failed allocation leaves this resource as it was.
    auto copy = std::make_unique<KyResourceData>(*other.mData);
    mData = std::move(copy);
    mValid = other.mValid;
    return *this;
}

KyWYResource::~KyWYResource() = default;

}  // namespace KyEdit
