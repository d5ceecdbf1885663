#pragma once
// What a track or an effect is made from: a media, audio or font file, a template folder, another
// composite of the session, or a GL texture the host renders. Made from a path, the resource probes
// it once through a temporary package and keeps what it found; it never watches the file later.
// Constructors never fail: callers check isValid() and turn it into their error codes. A deep-copied
// value: two resources never share a record.
//
// Threading: a plain value; probing runs on the caller's thread.

#include <memory>
#include <string>

#include "edit/public/KyFieldStore.h"
#include "edit/public/KyWYEditTypes.h"

namespace KyEdit {

class KyWYComposite;
class KyWYVideoSequenceDelegate;

// A resource a loaded project names that cannot be used: its kind, its path as the project gives
// it and why (no such file, a folder, cannot be read, not media of its kind).
struct KyWYUnusableResource {
    int32_t type = KyWYResourceTypeNone;
    std::string path;
    std::string reason;
};

struct KyResourceData {
    bool applyResourceSettings = true;
    int32_t width = 0;
    int32_t height = 0;
    double duration = 0;
    int32_t fileType = KyWYFileTypeNone;
    // The file or folder, or the description text of a video sequence.
    std::string resourcePath;
    std::string packageUUid;
    // The template's description, or the file name with its extension.
    std::string description;
    int32_t resourceType = KyWYResourceTypeNone;
    uint32_t textureId = 0;
    bool flip = true;
    double sampleRate = 0;
    int32_t channels = 0;
    std::string compositeId;
    KyWYVideoSequenceDelegate* videoSequenceDelegate = nullptr;  // not owned
    // A share of the delegate when its maker handed its ownership over: every copy of the record,
    // and every source made from one, then keeps it alive. Empty when the maker keeps it alive.
    std::shared_ptr<KyWYVideoSequenceDelegate> videoSequenceDelegateKeeper;
    KyFieldStore fields;
};

class KyWYResource {
public:
    KyWYResource();
    KyWYResource(int32_t type, const std::string& path);
    explicit KyWYResource(KyWYComposite* composite);
    // path is always taken as a video-sequence description; the caller keeps delegate alive as
    // long as the resource, its copies and the media made from them are in use.
    KyWYResource(const std::string& path, KyWYVideoSequenceDelegate* delegate);
    // As above, the resource and what is made from it sharing the delegate's ownership.
    KyWYResource(const std::string& path, std::shared_ptr<KyWYVideoSequenceDelegate> delegate);
    KyWYResource(uint32_t textureId, int32_t width, int32_t height, bool flip);
    // Used by the packages, which probe into a record and hand it over.
    KyWYResource(const KyResourceData& data, bool valid);
    KyWYResource(const KyWYResource& other);
    KyWYResource& operator=(const KyWYResource& other);
    ~KyWYResource();

    bool isValid() const { return mValid; }
    void setValid(bool valid) { mValid = valid; }
    int32_t resourceType() const { return mData->resourceType; }
    const std::string& resourcePath() const { return mData->resourcePath; }
    int32_t width() const { return mData->width; }
    int32_t height() const { return mData->height; }
    double duration() const { return mData->duration; }
    int32_t fileType() const { return mData->fileType; }
    const std::string& packageUUid() const { return mData->packageUUid; }
    const std::string& description() const { return mData->description; }
    double sampleRate() const { return mData->sampleRate; }
    int32_t channels() const { return mData->channels; }
    uint32_t textureId() const { return mData->textureId; }
    bool flip() const { return mData->flip; }
    const std::string& compositeId() const { return mData->compositeId; }
    KyWYVideoSequenceDelegate* videoSequenceDelegate() const { return mData->videoSequenceDelegate; }
    const std::shared_ptr<KyWYVideoSequenceDelegate>& videoSequenceDelegateKeeper() const {
        return mData->videoSequenceDelegateKeeper;
    }
    bool applyResourceSettings() const { return mData->applyResourceSettings; }
    void setApplyResourceSettings(bool apply) { mData->applyResourceSettings = apply; }

    void setField(const std::string& key, const std::string& value) { mData->fields.setField(key, value); }
    std::string getField(const std::string& key) const { return mData->fields.getField(key); }
    void removeField(const std::string& key) { mData->fields.removeField(key); }
    void clearFields() { mData->fields.clearFields(); }
    KyWYFields& fields() { return mData->fields.fields(); }
    const KyWYFields& fields() const { return mData->fields.fields(); }

    const KyResourceData& data() const { return *mData; }

private:
    bool mValid = false;
    std::unique_ptr<KyResourceData> mData;
};

}  // namespace KyEdit
