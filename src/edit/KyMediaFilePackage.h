#pragma once
// A video, still image or GIF file, or a JSON video-sequence description given in place of a path.
// Videos are probed through the platform's registered video provider.
// Threading: as KyPackage.

#include <memory>

#include "edit/KyPackage.h"
#include "source/VideoSequenceData.h"

namespace KyEdit {

class KyMediaFilePackage : public KyPackage {
public:
    explicit KyMediaFilePackage(const std::string& path);
    // description is always taken as a video-sequence description.
    KyMediaFilePackage(const std::string& description, KyWYVideoSequenceDelegate* delegate);
    // What a resource already probed: the file is not opened again (a project of many tracks over
    // one file would open it once per track).
    explicit KyMediaFilePackage(const KyResourceData& probed);
    ~KyMediaFilePackage() override;
    bool isValid() const override {
        return mData.fileType != KyWYFileTypeNone && mData.width != 0 && mData.height != 0;
    }
    const std::string& mediaFile() const { return mData.resourcePath; }
    // Parsed once from the description; null when it is not a JSON object.
    Orrin::Core::VideoSequenceData* videoSequenceData();

    // A description begins with "{", or ends with "}" and parses as a JSON object (a file name
    // ending in "}" stays a file).
    static bool looksLikeDescription(const std::string& text);
    // A rotation in degrees turns width and height when it is nearest a quarter or three quarters.
    static bool rotationSwapsSides(double degrees);

private:
    void probeDescription();
    void probeFile(const std::string& path);

    std::unique_ptr<Orrin::Core::VideoSequenceData> mSequence;
    bool mSequenceParsed = false;
};

}  // namespace KyEdit
