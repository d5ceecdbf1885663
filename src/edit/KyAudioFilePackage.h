#pragma once
// An audio (or video) file whose sound is used, probed with the audio engine's reader.
// Threading: as KyPackage.

#include "edit/KyPackage.h"

namespace KyEdit {

class KyAudioFilePackage : public KyPackage {
public:
    explicit KyAudioFilePackage(const std::string& path);
    bool isValid() const override { return mData.fileType == KyWYFileTypeAudio && mData.channels != 0; }
    const std::string& audioFile() const { return mData.resourcePath; }
    unsigned sampleRate() const { return static_cast<unsigned>(mData.sampleRate); }
    int32_t channels() const { return mData.channels; }
};

}  // namespace KyEdit
