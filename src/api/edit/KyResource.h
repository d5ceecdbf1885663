#pragma once
// A resource the host hands to track creation: a media file, an audio file, a sticker and the
// like, probed when it is made. The handle owns its own copy of the resource value.
//
// Threading: the host's thread.

#include <cstdint>
#include <memory>
#include <string>

#include "api/KyExport.h"
#include "api/edit/KyEditHandle.h"

namespace KyEdit {
class KyWYResource;
}

class KY_API KyResource : public KyEditHandle {
public:
    // Resource types of the edit layer.
    enum Type : int32_t { Texture = 1, Composite = 2, AudioFile = 3, MediaFile = 4, Sticker = 5 };

    KyResource(int32_t type, const std::string& path);
    ~KyResource() override;
    KyResource(const KyResource&) = delete;
    KyResource& operator=(const KyResource&) = delete;

    // False when the file could not be probed as that type.
    bool isValid() const;
    // Seconds of the media; 0 for pictures and unknown files.
    double duration() const;
    // A resource holding a copy of value; without a value (null), one that is not valid.
    static std::shared_ptr<KyResource> resourceWith(const KyEdit::KyWYResource* value);
    // The resource value (for the edit handles).
    const KyEdit::KyWYResource* getResource() const { return mResource.get(); }

protected:
    std::map<std::string, std::string>* fieldMap(const EditCall& call) override;

private:
    explicit KyResource(std::unique_ptr<KyEdit::KyWYResource> value);

    std::unique_ptr<KyEdit::KyWYResource> mResource;
};
