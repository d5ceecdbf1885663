#pragma once
// A resource the host hands to track and effect creation: a media, audio or font file, a package
// folder (sticker, text style, filter and the like) or a composite of a session, probed once when
// it is made. The handle owns its own copy of the resource value; tracks and effects take copies
// of it, so later changes here do not reach them. Without a value (wrapped from none) it answers
// type 0, invalid, no texts, zeros and no fields.
//
// Threading: the host's thread.

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include <kysdk/api/KyExport.h>
#include <kysdk/api/edit/KyEditHandle.h>

namespace KyEdit {
class KyWYResource;
}

class KyComposite;
class KyVideoSequenceDelegate;

class KY_API KyResource : public KyEditHandle {
public:
    // Resource types of the edit layer.
    enum Type : int32_t {
        Texture = 1,
        Composite = 2,
        AudioFile = 3,
        MediaFile = 4,
        Sticker = 5,
        TextStyle = 6,
        TextBubble = 7,
        TextAnimation = 8,
        Filter = 9,
        Transition = 10,
        Animation = 11,
        VideoEffect = 12,
        TrackAnimation = 13,
        FontFile = 14,
    };
    // Media file kinds.
    enum FileType : int32_t { FileUnknown = 0, FileVideo = 3, FileImage = 4, FileGif = 5, FileVideoSequence = 6 };

    // Probes the file or folder as that type; check isValid(). Composites (type 2) are never valid
    // from a path: use the composite form.
    KyResource(int32_t type, const std::string& path);
    // A video sequence (a media file resource of file type FileVideoSequence): description is the
    // JSON text that lists the clips, {"width", "height", "fps", "list": [{"path", "duration"}]}
    // (a width, height and fps above 0 spare opening the first clip to learn them). The delegate,
    // which may be null, is told which clip file is about to be read and which no more; this
    // resource, its copies and the tracks made from them share it.
    KyResource(const std::string& description, std::shared_ptr<KyVideoSequenceDelegate> delegate);
    // The composite the handle finds: type 2 with its size, duration and id at this moment;
    // invalid when it cannot be found.
    explicit KyResource(KyComposite& composite);
    // A copy of an edit-layer value; without a value for null.
    explicit KyResource(const KyEdit::KyWYResource* value);
    // As the constructor above, shared.
    static std::shared_ptr<KyResource> resourceWith(const KyEdit::KyWYResource* value);
    ~KyResource() override;
    KyResource(const KyResource&) = delete;
    KyResource& operator=(const KyResource&) = delete;

    uint32_t resourceType() const;
    // False when the content could not be probed as its type.
    bool isValid() const;
    std::optional<std::string> resourcePath() const;
    int32_t width() const;
    int32_t height() const;
    // Seconds (media, audio, composite; a still image reports 3).
    double duration() const;
    // A FileType for media files.
    uint32_t fileType() const;
    std::optional<std::string> packageUUid() const;
    std::optional<std::string> description() const;
    double sampleRate() const;
    uint32_t channels() const;
    std::optional<std::string> compositeId() const;
    // Whether an effect given this resource takes the timing settings of its package.
    bool applyResourceSettings() const;
    void setApplyResourceSettings(bool apply);
    // Replaces every field.
    void setResourceCustomAttributes(const std::map<std::string, std::string>& attributes);

    // The resource value (for the edit handles); null without one.
    const KyEdit::KyWYResource* getResource() const { return mResource.get(); }
    // The value an edit call may be given: null without one or when it could not be probed, so
    // that such a resource is refused before the edit layer is asked.
    const KyEdit::KyWYResource* usableResource() const { return isValid() ? mResource.get() : nullptr; }

protected:
    std::map<std::string, std::string>* fieldMap(const EditCall& call) override;

private:
    std::unique_ptr<KyEdit::KyWYResource> mResource;
};
