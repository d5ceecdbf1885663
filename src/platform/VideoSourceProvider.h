#pragma once
// The frame provider of video files, over FFmpeg (libavformat and libavcodec decode, libswscale
// converts to packed B, G, R, A). Construction opens the file and probes it into the provider's
// metadata; a provider made without a GL context can probe and copy pixels.
//
// Reading keeps two decoded frames: the current one and the one after it, whose time ends the
// current frame. A read inside the current frame costs nothing, a read less than one second ahead
// decodes forward, and only a backward or far jump restarts the reader (a seek to the key frame
// before the target). The file's last frame becomes current for any time at or past its start.
//
// The platform registers this provider as the engine's maker of video-file providers when the
// library is loaded (see BaseVideoSourceProvider::createVideoFileProvider).
//
// Threading: one thread at a time; its owner serialises the calls. Texture updates and the
// destructor of a provider that made a texture run on the thread whose GL context is current.

#include <string>

#include "source/BaseVideoSourceProvider.h"

namespace Orrin::Core {

class VideoSourceProviderPrivate;

class VideoSourceProvider : public BaseVideoSourceProvider {
public:
    // platformContext: the drawing thread's GL context, or null for probing and pixel copies.
    // Textures are made in the context current on the calling thread.
    VideoSourceProvider(const std::string& path, void* platformContext);
    ~VideoSourceProvider() override;

    bool isValid() override { return mMetadata.hasVideo; }
    const std::string& getFilePath() override;
    bool readNextFrame(RenderRoot* manager) override;
    // Makes the frame covering the time (clamped to the duration) current; true when the current
    // frame changed, or when it stepped forward and met the end of the file. Time 0 is the file's
    // start (see mediaStartTime): before the picture's first frame, that frame stands.
    bool readFrame(RenderRoot* manager, const TimeUnit& time) override;
    // Hands out the provider's own texture (flip flag set); false without a current frame.
    bool updateTextureWithCurrentFrameData(RenderRoot* manager, GLTexture* texture) override;
    bool ownTexture() override { return true; }
    bool updateCutTexture(const Crop& crop, int width, int height, GLTexture* texture) override;
    // A new malloc'ed buffer of the stream's width x height x 4 bytes, B, G, R, A, rows packed
    // top first, whatever size the texture is drawn at.
    unsigned char* getCurrentFrameData() override;
    // The current frame's presentation time from the file's start (frame = stamp, rate = the
    // stream's time scale).
    TimeUnit getCurrentTimeStamp() override;
    // 2 (RGBA) while the file has a video track, else 0.
    ColorFormat outputColorFormat() override { return isValid() ? ColorFormatRGBA : ColorFormatUnknown; }

    // frames above 0: once the reader steps forward frame after frame, a worker thread decodes up
    // to that many frames ahead of it (see VideoDecodeAhead), so that this thread only converts
    // and uploads; a seek stops the worker until the reader steps forward again. 0 (the default)
    // decodes on the calling thread. Changing it while the worker runs restarts the reader at the
    // current frame. The frames and their order are the same either way.
    void setDecodeAhead(int frames) override;
    // The texture takes frames of this size (capped at the stream's), which swscale scales to as
    // it converts, with no pass of the GPU's. A new size converts the current frame again at its
    // next upload.
    void setDrawnSize(int width, int height) override;
    // The texture shows only that rectangle of each frame (evened, see Crop::inside), at the
    // drawn size exactly; the pixel copy stays whole.
    bool setCrop(const Crop& crop) override;
    // The size of the textures handed out.
    Vec2i frameSize() const;

    // A worker decodes ahead now (for tests and tuning).
    bool decodingAhead() const;
    // How many times the reader started (the first read and every seek); for tests and tuning.
    int readerStarts() const;
    // Frames whose picture the worker converted as it decoded them ahead, and how many such
    // pictures the reader took as they came (for tests and tuning).
    int picturesConvertedAhead() const;
    int aheadPicturesTaken() const;

private:
    void readMetadata();
    bool seek(int64_t target);

    VideoSourceProviderPrivate* d = nullptr;
    // Kept for the caller's intent only: textures are made in the calling thread's context.
    [[maybe_unused]] void* mContext = nullptr;
};

}  // namespace Orrin::Core
