#include "api/edit/KyResource.h"

#include "edit/public/KyWYResource.h"

KyResource::KyResource(int32_t type, const std::string& path)
    : KyEditHandle(nullptr), mResource(std::make_unique<KyEdit::KyWYResource>(type, path)) {}

KyResource::KyResource(std::unique_ptr<KyEdit::KyWYResource> value)
    : KyEditHandle(nullptr), mResource(std::move(value)) {}

std::shared_ptr<KyResource> KyResource::resourceWith(const KyEdit::KyWYResource* value) {
    auto copy =
        value != nullptr ? std::make_unique<KyEdit::KyWYResource>(*value) : std::make_unique<KyEdit::KyWYResource>();
    return std::shared_ptr<KyResource>(new KyResource(std::move(copy)));
}

KyResource::~KyResource() = default;

bool KyResource::isValid() const { return mResource->isValid(); }

double KyResource::duration() const { return mResource->duration(); }

std::map<std::string, std::string>* KyResource::fieldMap(const EditCall&) { return &mResource->fields(); }
