/*
 * Plays a GIF by turning a time or an index into a frame number, having the decoder bring one
 * canvas from the frame it shows to that one, and uploading or copying the result. The timing is
 * worked out once at construction, and seeking, stepping and timestamps all rely on it. The canvas
 * and currentFrame must change together, because the decoder is told which frame the canvas
 * already holds. Until a first frame has been composed there is no canvas, so upload and copy both
 * fail.
 */
#include "source/GifSourceProvider.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "foundation/CoreLog.h"
#include "gl/CommonGl.h"
#include "gl/Driver.h"

namespace Orrin::Core {

GifSourceProvider::GifSourceProvider(const std::string& path, bool decodeAll) {
    init(path, decodeAll ? GifDecoder::ReadFrames : GifDecoder::ReadHeader);
}

GifSourceProvider::GifSourceProvider(const std::string& path, GifDecoder::ReadMode mode) { init(path, mode); }

void GifSourceProvider::init(const std::string& path, GifDecoder::ReadMode mode) {
    decoder = new GifDecoder(path.c_str(), mode);
    // The failed decoder is kept, so later calls can still query it; filePath stays empty.
    if (!decoder->getGif()) {
        mMetadata.hasVideo = false;
        mMetadata.hasAudio = false;
        return;
    }
    filePath = path;
    mMetadata.width = decoder->getWidth();
    mMetadata.height = decoder->getHeight();
    mMetadata.colorFormat = ColorFormatRGBA;
    mMetadata.hasVideo = true;
    if (mode == GifDecoder::ReadHeader) return;

    const int frames = decoder->getFrameCount();
    if (frames <= 0) {
        // Nothing to show and no length to divide by.
        WYLogError("Gif(%s) holds no image", path.c_str());
        mMetadata.hasVideo = false;
        return;
    }
    // A loop count of 0 (endless for GIF players) and a missing count both give one pass.
    loops = static_cast<uint32_t>(decoder->getDefaultLoopCount()) + 1;
    int64_t pass = 0;
    // A lone frame's own delay is ignored.
    if (frames == 1) {
        timeMap[0] = 0;
        pass = kDefaultFrameDelayMs;
    } else {
        const int32_t* delays = decoder->getFrameDelayMs();
        for (int i = 0; i < frames; ++i) {
            timeMap[static_cast<uint64_t>(pass)] = i;
            // Replacing a delay of 0 also keeps the start times strictly increasing, so no frame
            // overwrites another's key and the map's order is the frame order. Delays 50, 0, 30
            // give starts 0, 50, 150 and a pass of 180 ms.
            pass += delays[i] > 0 ? delays[i] : kDefaultFrameDelayMs;
        }
    }
    totalMs = pass * loops;
    mMetadata.frameCount = static_cast<int64_t>(frames) * loops;
    mMetadata.duration = static_cast<double>(pass) / 1000.0 * loops;
    // An average, as delays may differ: 3 frames in 180 ms, played twice, are 6 frames in 0.36 s,
    // about 16.7 a second.
    mMetadata.frameRate = static_cast<double>(mMetadata.frameCount) / mMetadata.duration;
}

GifSourceProvider::~GifSourceProvider() {
    std::free(canvas);
    delete decoder;
}

bool GifSourceProvider::readNextFrame(RenderRoot*) { return readNextFrame(static_cast<int64_t>(currentFrame) + 1); }

bool GifSourceProvider::readNextFrame(int64_t index) {
    if (!decoder->hasFrames() || mMetadata.frameCount <= 0) return false;
    const int64_t framesPerPass = mMetadata.frameCount / loops;
    // With 3 frames and 2 passes, stepping on from frame 2 asks for 3, which wraps to 0; with a
    // single pass it is limited to 2, already shown, and the result is false.
    index = std::clamp<int64_t>(index, 0, mMetadata.frameCount - 1) % framesPerPass;
    if (canvas && index == currentFrame) return false;
    if (!canvas) {
        const size_t pixels = static_cast<size_t>(mMetadata.width) * static_cast<size_t>(mMetadata.height);
        // Zeroed, so the canvas starts out transparent, matching a currentFrame of -1.
        canvas = static_cast<uint32_t*>(std::calloc(pixels, sizeof(uint32_t)));
        if (!canvas) return false;
    }
    // Composition only runs forward, so going back starts again from nothing.
    if (index < currentFrame) currentFrame = -1;
    decoder->drawFrame(static_cast<int>(index), canvas, currentFrame);
    currentFrame = static_cast<int32_t>(index);
    return true;
}

// For a frame starting at 100 ms, 0.09999999 s rounds to 100000 microseconds and finds it;
// truncation would give 99 ms and the frame before.
bool GifSourceProvider::readFrame(RenderRoot*, const TimeUnit& time) {
    // Rounded: an output frame's time (n / rate) in floating point may lie a hair before the frame
    // it starts on.
    return seekToMicroseconds(std::llround(time.seconds() * 1000000.0));
}

bool GifSourceProvider::seekToMicroseconds(int64_t microseconds) {
    if (timeMap.empty()) return false;
    // At the very end ms equals the length of a pass, past the last start, which selects the last
    // frame.
    const int64_t ms = std::clamp<int64_t>(microseconds / 1000, 0, totalMs) / static_cast<int64_t>(loops);
    // The frame whose span holds ms: the last one starting at or before it.
    auto it = timeMap.upper_bound(static_cast<uint64_t>(ms));
    if (it != timeMap.begin()) --it;
    return readNextFrame(static_cast<int64_t>(it->second));
}

bool GifSourceProvider::updateTextureWithCurrentFrameData(RenderRoot*, GLTexture* texture) {
    if (!texture || !canvas) return false;
    auto* pixels = reinterpret_cast<unsigned char*>(canvas);
    if (texture->id != 0) {
        OpenGLSuite* gl = Driver::GL();
        gl->glActiveTexture(GL_TEXTURE0);
        gl->glBindTexture(GL_TEXTURE_2D, texture->id);
        gl->glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        // This allocates no storage: a texture passed in with an id must already be at least as
        // large as the GIF.
        gl->glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, mMetadata.width, mMetadata.height, GL_RGBA, GL_UNSIGNED_BYTE,
                            pixels);
        gl->glBindTexture(GL_TEXTURE_2D, 0);
    } else {
        texture->id = CreateTexture(mMetadata.width, mMetadata.height, true, pixels);
    }
    // The canvas's first row is the picture's top.
    texture->flip = true;
    return true;
}

unsigned char* GifSourceProvider::getCurrentFrameData() {
    if (!canvas) return nullptr;
    const size_t bytesPerPixel = mMetadata.colorFormat == ColorFormatRGB ? 3 : 4;
    const size_t pixels = static_cast<size_t>(mMetadata.width) * static_cast<size_t>(mMetadata.height);
    // The caller owns the copy and releases it with free.
    auto* copy = static_cast<unsigned char*>(std::malloc(pixels * bytesPerPixel));
    if (!copy) return nullptr;
    if (bytesPerPixel == 4) {
        std::memcpy(copy, canvas, pixels * 4);
    } else {
        const auto* src = reinterpret_cast<const unsigned char*>(canvas);
        for (size_t i = 0; i < pixels; ++i) std::memcpy(copy + i * 3, src + i * 4, 3);
    }
    return copy;
}

TimeUnit GifSourceProvider::getCurrentTimeStamp() {
    const double fps = mMetadata.frameRate;
    if (timeMap.empty()) return TimeUnit(static_cast<int64_t>(0), fps);
    auto it = timeMap.begin();
    if (currentFrame >= static_cast<int32_t>(timeMap.size())) {
        it = std::prev(timeMap.end());
    } else if (currentFrame > 0) {
        // Stepping by frame number works because the map holds one entry per frame, in order. The
        // time is within one pass, whichever pass is playing.
        std::advance(it, currentFrame);
    }
    return TimeUnit(static_cast<double>(it->first) / 1000.0, fps);
}

}  // namespace Orrin::Core
