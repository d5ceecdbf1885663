#pragma once
// The frame provider of a media source: whatever turns a time into a decoded frame (video file,
// GIF, camera, text, a sequence of clips). Every provider fills its metadata in its constructor.
//
// Video files are decoded by a platform provider that the engine cannot name: the platform layer
// registers a maker at load time (setVideoFileProviderMaker) and the engine asks for providers
// through createVideoFileProvider. Without a registered maker there is no video decoding.
//
// Threading: a provider is used by one thread at a time; its owner serialises the calls. The
// maker is registered once at load time, before any thread asks for a provider.

#include <string>

#include "foundation/TimeUnit.h"
#include "foundation/math/Vec2i.h"
#include "gl/GLTexture.h"
#include "template/ColorFormat.h"
#include "template/VideoSourceMetadata.h"

namespace Orrin::Core {

class RenderRoot;

class BaseVideoSourceProvider {
public:
    // Makes the platform's provider for a video file; context is the drawing thread's GL context or
    // null (probing and pixel copies only).
    using VideoFileProviderMaker = BaseVideoSourceProvider* (*)(const std::string& path, void* context);

    // A rectangle of a frame in the stream's pixels, top-left origin; empty: the whole frame.
    struct Crop {
        int x = 0;
        int y = 0;
        int width = 0;
        int height = 0;

        bool whole() const { return width <= 0 || height <= 0; }
        bool operator==(const Crop& o) const {
            return whole() ? o.whole() : x == o.x && y == o.y && width == o.width && height == o.height;
        }
        bool operator!=(const Crop& o) const { return !(*this == o); }
        // Inside a frameWidth x frameHeight frame, its corners on even pixels (whole chroma samples
        // of any subsampling); the whole frame when that leaves nothing or the whole of it.
        Crop inside(int frameWidth, int frameHeight) const;
    };

    BaseVideoSourceProvider() = default;
    BaseVideoSourceProvider(const BaseVideoSourceProvider&) = delete;
    BaseVideoSourceProvider& operator=(const BaseVideoSourceProvider&) = delete;
    virtual ~BaseVideoSourceProvider() = default;

    // The media opened and can be read.
    virtual bool isValid() = 0;
    // The path read.
    virtual const std::string& getFilePath() = 0;
    // Decodes the frame after the current one.
    virtual bool readNextFrame(RenderRoot* manager) = 0;
    // Decodes the frame for a time; false when no new frame was produced.
    virtual bool readFrame(RenderRoot* manager, const TimeUnit& time);
    // Puts the current frame into texture (creating it when its id is 0, or handing out the
    // provider's own texture, see ownTexture).
    virtual bool updateTextureWithCurrentFrameData(RenderRoot* manager, GLTexture* texture) = 0;
    // The texture handed out belongs to the provider: the caller never deletes it.
    virtual bool ownTexture();
    // A new malloc'ed copy of the current frame's pixels (the caller frees it), or null.
    virtual unsigned char* getCurrentFrameData() = 0;
    virtual TimeUnit getCurrentTimeStamp();
    virtual ColorFormat outputColorFormat() = 0;
    // Asks a provider that can to decode up to that many frames ahead of a forward read on a
    // thread of its own (0: none); the frames it gives stay the same. Others ignore it.
    virtual void setDecodeAhead(int frames) { (void)frames; }
    // Asks for frames of width x height: the size the consumer draws the whole frame at, so that
    // a provider that can scales while it converts, in the same pass, instead of handing out the
    // stream's size for a pass of its own to shrink. The frames come in the size frameSizeFor
    // gives; 0 x 0 asks for the stream's own size. Others ignore it.
    virtual void setDrawnSize(int width, int height) {
        (void)width;
        (void)height;
    }

    // Asks for frames showing only that rectangle, at exactly the drawn size (no quarter rule:
    // the consumer lays the picture as it comes); true when the provider does so, false when it
    // gives whole frames. A whole crop goes back to whole frames.
    virtual bool setCrop(const Crop& crop) { return crop.whole(); }
    // Puts the rectangle crop of the current frame, at exactly width x height, into a second
    // texture of the provider's own, leaving the first as it is: for a second reader of the same
    // video that shows only a part of it while the first shows the whole frame. False when the
    // provider cannot cut (the default) or has no current frame.
    virtual bool updateCutTexture(const Crop& crop, int width, int height, GLTexture* texture) {
        (void)crop;
        (void)width;
        (void)height;
        (void)texture;
        return false;
    }

    // The size frames of a streamWidth x streamHeight stream come in when drawn at width x height:
    // each side the drawn one (an odd width one more), never above the stream's nor below 1; the
    // stream's own size when either drawn side is 0 or less, or when that would leave more than a
    // quarter of the stream's pixels (scaling costs more than it saves then).
    static Vec2i frameSizeFor(int streamWidth, int streamHeight, int width, int height);

    // Owned by the provider, valid while it lives; an empty record when the file failed to open.
    VideoSourceMetadata& getMetadata() { return mMetadata; }

    static void setVideoFileProviderMaker(VideoFileProviderMaker maker);
    // The platform's provider for path, or null when no platform provider is registered.
    static BaseVideoSourceProvider* createVideoFileProvider(const std::string& path, void* context);
    // The file's metadata as the platform provider probes it; an empty record without a provider.
    static VideoSourceMetadata probeVideoFile(const std::string& path);

protected:
    VideoSourceMetadata mMetadata;
};

}  // namespace Orrin::Core
