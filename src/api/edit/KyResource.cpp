/*
 * Wraps one edit-layer resource value in a handle for the host. Each constructor settles what the
 * handle owns: a fresh probe of a path, clip description or composite, or a copy of an existing
 * value. The value object is not replaced afterwards, so the accessors just forward to it and fall
 * back to zero, false or nullopt when there is none. Custom attributes are written into the same
 * value, and fieldMap lends its fields to the base class.
 */
#include "api/edit/KyResource.h"

#include <utility>

#include "api/edit/KyComposite.h"
#include "api/edit/KyVideoSequenceDelegate.h"
#include "api/edit/internal/EditSessionLink.h"
#include "edit/public/KyWYResource.h"
#include "edit/public/KyWYVideoSequenceDelegate.h"

namespace {
// Keeps two cases apart: nullopt means the handle has no value, while an empty string is whatever
// the value itself answered. The text is copied, so the result does not depend on the handle's
// lifetime.
std::optional<std::string> text(const KyEdit::KyWYResource* value,
                                const std::string& (KyEdit::KyWYResource::*get)() const) {
    return value != nullptr ? std::optional<std::string>((value->*get)()) : std::nullopt;
}

// The host's delegate as the edit layer's.
class HostSequenceDelegate final : public KyEdit::KyWYVideoSequenceDelegate {
public:
    // Shares ownership of the host's delegate, which therefore lives at least as long as this
    // adapter. The calls below use it unchecked, so host must not be null.
    explicit HostSequenceDelegate(std::shared_ptr<KyVideoSequenceDelegate> host) : mHost(std::move(host)) {}
    bool fileUsed(const std::string& path, double seconds) override { return mHost->fileUsed(path, seconds); }
    void fileUnused(const std::string& path) override { mHost->fileUnused(path); }
    void unusedAll() override { mHost->unusedAll(); }

private:
    std::shared_ptr<KyVideoSequenceDelegate> mHost;
};

std::unique_ptr<KyEdit::KyWYResource> probe(int32_t type, const std::string& path) {
    // No path names a composite: the answer is a composite resource that is invalid.
    if (type == KyResource::Composite) {
        // The cast gives the null pointer a type, so that the composite constructor is the one
        // chosen.
        return std::make_unique<KyEdit::KyWYResource>(static_cast<KyEdit::KyWYComposite*>(nullptr));
    }
    return std::make_unique<KyEdit::KyWYResource>(type, path);
}
}  // namespace

KyResource::KyResource(int32_t type, const std::string& path) : KyEditHandle(nullptr), mResource(probe(type, path)) {}

// The adapter is made only for a delegate that is not null; otherwise the edit layer gets a null
// pointer instead of an adapter with nothing behind it.
KyResource::KyResource(const std::string& description, std::shared_ptr<KyVideoSequenceDelegate> delegate)
    : KyEditHandle(nullptr),
      mResource(std::make_unique<KyEdit::KyWYResource>(
          description, delegate != nullptr ? std::make_shared<HostSequenceDelegate>(std::move(delegate))
                                           : std::shared_ptr<KyEdit::KyWYVideoSequenceDelegate>())) {}

KyResource::KyResource(KyComposite& composite) : KyEditHandle(nullptr) {
    // Probed under the session's lock, so the composite cannot go while its facts are copied.
    EditCall call(linkOf(composite).get());
    const std::string id = composite.compositeId();
    mResource = std::make_unique<KyEdit::KyWYResource>(call.composite(id));
}

// The only constructor that can leave mResource null, which is why the accessors test it.
KyResource::KyResource(const KyEdit::KyWYResource* value)
    : KyEditHandle(nullptr), mResource(value != nullptr ? std::make_unique<KyEdit::KyWYResource>(*value) : nullptr) {}

std::shared_ptr<KyResource> KyResource::resourceWith(const KyEdit::KyWYResource* value) {
    return std::make_shared<KyResource>(value);
}

// Defined here because the header only forward-declares KyWYResource, and unique_ptr needs the
// complete type to delete it.
KyResource::~KyResource() = default;

uint32_t KyResource::resourceType() const { return mResource ? static_cast<uint32_t>(mResource->resourceType()) : 0u; }

bool KyResource::isValid() const { return mResource && mResource->isValid(); }

std::optional<std::string> KyResource::resourcePath() const {
    return text(mResource.get(), &KyEdit::KyWYResource::resourcePath);
}

int32_t KyResource::width() const { return mResource ? mResource->width() : 0; }

int32_t KyResource::height() const { return mResource ? mResource->height() : 0; }

double KyResource::duration() const { return mResource ? mResource->duration() : 0.0; }

uint32_t KyResource::fileType() const { return mResource ? static_cast<uint32_t>(mResource->fileType()) : 0u; }

std::optional<std::string> KyResource::packageUUid() const {
    return text(mResource.get(), &KyEdit::KyWYResource::packageUUid);
}

std::optional<std::string> KyResource::description() const {
    return text(mResource.get(), &KyEdit::KyWYResource::description);
}

double KyResource::sampleRate() const { return mResource ? mResource->sampleRate() : 0.0; }

uint32_t KyResource::channels() const { return mResource ? static_cast<uint32_t>(mResource->channels()) : 0u; }

std::optional<std::string> KyResource::compositeId() const {
    return text(mResource.get(), &KyEdit::KyWYResource::compositeId);
}

bool KyResource::applyResourceSettings() const { return mResource && mResource->applyResourceSettings(); }

void KyResource::setApplyResourceSettings(bool apply) {
    if (mResource) mResource->setApplyResourceSettings(apply);
}

void KyResource::setResourceCustomAttributes(const std::map<std::string, std::string>& attributes) {
    if (!mResource) return;
    // Clearing first drops the keys missing from the new map: with fields a and b, passing only b
    // removes a, and an empty map removes both.
    mResource->clearFields();
    for (const auto& [key, value] : attributes) mResource->setField(key, value);
}

// The pointer leads into this handle's own value, so it must not outlive the handle.
std::map<std::string, std::string>* KyResource::fieldMap(const EditCall&) {
    return mResource ? &mResource->fields() : nullptr;
}
