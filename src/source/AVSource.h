#pragma once
// One piece of media inside a render manager (a file, a picture sequence, a GIF, a nested
// composition, a solid colour, an external texture, a caller's frame provider or a text), shared
// by every layer that shows it and registered with its manager under its key.
//
// Threading: created, updated and deleted on the thread that owns the manager's GL context.

#include <cstdint>
#include <string>

#include "gl/GLBase.h"

namespace Orrin::Core {

class RenderManager;

class AVSource : public GLBase {
public:
    enum SourceType : int32_t {
        SourceTypeFile = 1,
        SourceTypeTexture = 2,
        SourceTypeComp = 3,
        SourceTypeSolid = 4,
        SourceTypeCustom = 5,
        SourceTypeText = 6,
    };
    enum FileType : int32_t {
        FileTypeNone = 0,
        FileTypeVideo = 1,
        FileTypeImage = 2,
        FileTypeImageSequence = 3,
        FileTypeGif = 4,
        FileTypeVideoSequence = 5,
    };

    ~AVSource() override;

    AVSource(const AVSource&) = delete;
    AVSource& operator=(const AVSource&) = delete;

    const std::string& key() const { return key_; }
    RenderManager* manager() const { return manager_; }
    int32_t sourceType() const { return sourceType_; }
    int32_t fileType() const { return fileType_; }
    bool isValid() const { return valid_; }

protected:
    AVSource(const std::string& key, RenderManager* manager, int32_t sourceType, int32_t fileType);

    bool valid_ = true;
    std::string key_;
    RenderManager* manager_ = nullptr;
    int32_t sourceType_ = SourceTypeFile;
    int32_t fileType_ = FileTypeNone;
};

}  // namespace Orrin::Core
