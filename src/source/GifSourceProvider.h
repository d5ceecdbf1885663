#pragma once
// The frame provider of an animated GIF over a GifDecoder: frame start times of one pass, the
// number of passes and the metadata of the whole animation.
//
// Threading: one thread at a time (the render thread, or a frame-cache worker with its own provider).

#include <cstdint>
#include <map>
#include <string>

#include "source/BaseVideoSourceProvider.h"
#include "source/GifDecoder.h"

namespace Orrin::Core {

class GifSourceProvider : public BaseVideoSourceProvider {
public:
    // With decodeAll false only the header is read (size and validity, no timing).
    GifSourceProvider(const std::string& path, bool decodeAll);
    ~GifSourceProvider() override;

    bool isValid() override { return mMetadata.hasMedia(); }
    const std::string& getFilePath() override { return filePath; }

    // Start of each frame within one pass, in milliseconds.
    std::map<uint64_t, int32_t> getTimeMap() const { return timeMap; }
    bool initParams() { return true; }

    int64_t getTotalMs() const { return totalMs; }
    uint32_t getLoops() const { return loops; }

    // A frame delay of 0 plays for this long.
    static constexpr int32_t kDefaultFrameDelayMs = 100;

private:
    int32_t currentFrame = -1;
    int64_t totalMs = 0;
    uint32_t loops = 1;
    std::string filePath;
    std::map<uint64_t, int32_t> timeMap;
    GifDecoder* decoder = nullptr;
    uint32_t* canvas = nullptr;
};

}  // namespace Orrin::Core
