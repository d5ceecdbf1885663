#pragma once
// The frame provider of an animated GIF over a GifDecoder: frame start times of one pass, the
// number of passes, the metadata of the whole animation, and one composed canvas (R, G, B, A
// bytes, rows top first) uploaded into the caller's texture.
//
// A GIF that holds no image is refused (invalid): it has no frame to show and no length.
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
    // ReadTiming gives the whole metadata without decoding a pixel (probes); only ReadFrames can
    // show frames.
    GifSourceProvider(const std::string& path, GifDecoder::ReadMode mode);
    ~GifSourceProvider() override;

    bool isValid() override { return mMetadata.hasMedia(); }
    const std::string& getFilePath() override { return filePath; }
    // Shows currentFrame + 1.
    bool readNextFrame(RenderRoot* manager) override;
    bool readFrame(RenderRoot* manager, const TimeUnit& time) override;
    // Uploads the canvas into texture (made when its id is 0); the flip flag is set.
    bool updateTextureWithCurrentFrameData(RenderRoot* manager, GLTexture* texture) override;
    // A new malloc'ed copy of the canvas (R, G, B, A rows top first), or null.
    unsigned char* getCurrentFrameData() override;
    TimeUnit getCurrentTimeStamp() override;
    ColorFormat outputColorFormat() override { return mMetadata.colorFormat; }

    // Shows the frame index (limited to the frames of all passes, then taken within one pass);
    // false when it is shown already or cannot be composed.
    bool readNextFrame(int64_t index);
    // Shows the frame for a position spread over all passes.
    bool seekToMicroseconds(int64_t microseconds);

    // Start of each frame within one pass, in milliseconds.
    std::map<uint64_t, int32_t> getTimeMap() const { return timeMap; }
    bool initParams() { return true; }

    int64_t getTotalMs() const { return totalMs; }
    uint32_t getLoops() const { return loops; }
    int32_t getCurrentFrame() const { return currentFrame; }

    // A frame delay of 0 plays for this long.
    static constexpr int32_t kDefaultFrameDelayMs = 100;

private:
    void init(const std::string& path, GifDecoder::ReadMode mode);

    int32_t currentFrame = -1;
    int64_t totalMs = 0;
    uint32_t loops = 1;
    std::string filePath;
    std::map<uint64_t, int32_t> timeMap;
    GifDecoder* decoder = nullptr;
    uint32_t* canvas = nullptr;
};

}  // namespace Orrin::Core
