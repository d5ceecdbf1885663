#include "api/edit/KyResource.h"

#include "edit/public/KyWYResource.h"

KyResource::KyResource(int32_t type, const std::string& path)
    : KyEditHandle(nullptr), mResource(std::make_unique<KyEdit::KyWYResource>(type, path)) {}

KyResource::~KyResource() = default;

bool KyResource::isValid() const { return mResource->isValid(); }

double KyResource::duration() const { return mResource->duration(); }

std::map<std::string, std::string>* KyResource::fieldMap(const EditCall&) { return &mResource->fields(); }
