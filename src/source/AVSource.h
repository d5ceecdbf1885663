#pragma once
// One piece of media inside a render manager (a file, a picture sequence, a GIF, a video
// sequence, a nested composition, a solid colour, an external texture, a caller's frame provider
// or a text), shared by every layer that shows it and registered with its manager under its key.
//
// Each frame a layer brings the source to its time (update) and draws glTexture(). Without the
// manager's frame cache a file source decodes itself: video through the platform's video-file
// provider (BaseVideoSourceProvider::createVideoFileProvider), GIFs through a GifSourceProvider,
// pictures through ImageLoader. A source that cannot open its medium logs one error line and is
// invalid; an invalid source shows the manager's transparent texture.
//
// With the manager's frame cache (RenderManager::sourceManager) a file source registers with the
// cache when it loads, takes its kind and size from the cache's record of its files, and draws
// the frames the cache hands out; the record owns the rotation pass then.
//
// Threading: created, updated and deleted on the thread that owns the manager's GL context; the
// source has no lock.

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "foundation/TimeUnit.h"
#include "foundation/math/Color.h"
#include "foundation/math/Mat4.h"
#include "foundation/math/Rect.h"
#include "foundation/math/Vec2.h"
#include "foundation/math/Vec2i.h"
#include "gl/GLBase.h"
#include "gl/GLTexture.h"
#include "source/BaseVideoSourceProvider.h"
#include "source/VideoSequenceData.h"
#include "template/ColorFormat.h"
#include "template/VideoSourceMetadata.h"

namespace Orrin::Core {

class BaseVideoSourceProvider;
class KyPixelData;
class RenderAVLayer;
class RenderComp;
class RenderRoot;
class RotateRenderPass;
class SourceColorStep;
class SourceManager;
class TextSourceProvider;
class UserTextData;
class VideoSequenceDelegate;
class WyReplaceableAssetInfo;
class AVSource;

// Appends position under the source's key (a composition source hands the question to its
// composition instead).
void InputData(AVSource* source, std::map<std::string, std::vector<double>>& needed, double position,
               const TimeUnit& compTime);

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

    // A text description file and whether its animation is loaded.
    struct TextDescription {
        std::string path;
        bool animation = false;
    };

    // Every constructor registers the source with manager (RenderManager::addSource) and then
    // loads it, as its kind asks.
    // An encoded picture held in memory (copied); stays valid even when the bytes are no picture.
    AVSource(const std::string& key, RenderRoot* manager, const unsigned char* bytes, uint64_t size);
    // A media file; its kind (video, picture, GIF) is found from the file.
    AVSource(const std::string& key, RenderRoot* manager, const std::string& path, double frameRate);
    AVSource(const std::string& key, RenderRoot* manager, const TextDescription& text);
    // A text drawn by the given provider (not owned).
    AVSource(const std::string& key, RenderRoot* manager, TextSourceProvider* provider);
    // A caller's frame provider (not owned; must not be null).
    AVSource(const std::string& key, RenderRoot* manager, BaseVideoSourceProvider* provider, double frameRate);
    // Picture files played in order; the list must not be empty.
    AVSource(const std::string& key, RenderRoot* manager, const std::vector<std::string>& files, double frameRate);
    // An external texture, never deleted by the source.
    AVSource(const std::string& key, RenderRoot* manager, GLTexture texture, ColorFormat format, int width, int height);
    AVSource(const std::string& key, RenderRoot* manager, RenderComp* comp);
    AVSource(const std::string& key, RenderRoot* manager, const Color& color, int width, int height);
    AVSource(const std::string& key, RenderRoot* manager, VideoSequenceData data, VideoSequenceDelegate* delegate);
    // A copy under a new key (registered with the same manager), sharing a provider the original
    // does not own; image bytes, texture, composition and face graph start empty.
    AVSource(const AVSource& other);
    AVSource& operator=(const AVSource&) = delete;
    ~AVSource() override;

    const std::string& key() const { return mKey; }
    // Renames the source; the render manager's registry is not told (RenderManager::replaceAVSource
    // takes the source out of it around the change).
    void setKey(const std::string& key) { mKey = key; }
    RenderRoot* manager() const { return mManager; }
    int32_t sourceType() const { return mSourceType; }
    int32_t fileType() const { return mFileType; }
    bool isValid() const { return mValid; }
    const std::string& mainFile() const { return mMainFile; }
    const unsigned char* imageData() const { return mImageData; }
    uint64_t imageSize() const { return mImageSize; }
    std::vector<std::string> imageSequenceFiles() const { return mImageSequenceFiles; }
    VideoSequenceData* videoSequenceData() const { return mVideoSequenceData; }
    VideoSequenceDelegate* videoSequenceDelegate() const { return mVideoSequenceDelegate; }
    RenderComp* sourceComp() const { return mSourceComp; }
    Color sourceColor() const { return mSourceColor; }
    double frameRate() const { return mFrameRate; }
    float pixelAspectRatio() const { return mPixelAspectRatio; }
    ColorFormat colorFormat() const { return mColorFormat; }
    const std::string& getConfigJson() const { return mConfigJson; }
    // The user's text overrides, or null before the first setUserTextData.
    const UserTextData* getUserTextData() const { return mUserTextData.get(); }
    // The clip range, loop flag and volume of the replace binding.
    WyReplaceableAssetInfo& sourceExtraAttribute() { return *mAttribute; }
    int64_t faceLandmarkGraph() const { return mFaceLandmarkGraph; }
    std::set<RenderAVLayer*> passesUseThisSource() const { return mUsers; }
    bool noneUseThisSource() const { return mUsers.empty(); }
    bool usedBy(RenderAVLayer* layer) const { return mUsers.count(layer) != 0; }
    // scaled: converted by the render settings' resolution ratio.
    int width(bool scaled) const;
    int height(bool scaled) const;
    // The frame provider the source reads through (null before the first update of a file source).
    BaseVideoSourceProvider* provider() const { return mProvider; }

    // Seconds added to every time the source is asked for.
    double offsetTime() const { return mOffsetTime; }
    void setOffsetTime(double seconds) { mOffsetTime = seconds; }
    void setFrameRate(double fps) { mFrameRate = fps; }
    // The size a source without a media size of its own reports (a missing or unreadable file, a
    // text not drawn yet): the asset loader gives it the template's size for the asset.
    void setSourceSize(int width, int height) {
        mWidth = width;
        mHeight = height;
    }
    void setConfigJson(const std::string& json) { mConfigJson = json; }
    // A change forgets the last time, so that the next update reloads.
    void setPlayback(bool playback);
    // Texture sources only; forgets a change of colour the former texture awaited.
    void setMainTexture(GLTexture texture);
    // Texture sources only: texture with a change of colour still to apply (null: none). A layer
    // whose composite pass reads the picture straight applies it there (colorStepAwaited,
    // textureBeforeColorStep); glTexture() draws it first for every other reader, once.
    void setMainTexture(GLTexture texture, std::shared_ptr<SourceColorStep> awaited);
    SourceColorStep* colorStepAwaited() const { return mColorStepAwaited.get(); }
    GLTexture textureBeforeColorStep() const { return mTexture; }
    // Composition sources and a non-null composition only.
    void setSourceComp(RenderComp* comp);
    // File sources only: a new file, a fresh attribute record, reloaded.
    void setMainMediaFile(const std::string& path);
    // Picture-sequence sources and a non-empty list only.
    void setImageSequenceFiles(const std::vector<std::string>& files);
    // Copies the record; a clip of a valid video or GIF is normalised against its duration.
    void setSourceExtraAttribute(const WyReplaceableAssetInfo& attribute);
    // Text sources only: copies the overrides, which the text provider takes at the next update.
    void setUserTextData(const UserTextData& data);
    // Caches a nested composition's drawing per frame while order-independent transparency draws;
    // switching it off frees the cached textures.
    void setCacheCompTextureForOIT(bool on);

    void useThisSource(RenderAVLayer* layer);
    // Also forgets the size the layer said it draws the source at.
    void unuseThisSource(RenderAVLayer* layer);
    // The user draws the whole picture at no more than width x height template pixels, whatever
    // its time (a fitting composition's layer: the size the fit draws the whole frame at). Once
    // every user said so, a video file decodes to the largest of these sizes (never above its
    // own) in the pass that converts its frames for upload, instead of at its own size for a
    // pass of the user's to shrink; sides are rounded up to whole pixels. 0 x 0 takes the
    // statement back. The source's width and height stay the media's, so the users' arithmetic is
    // unchanged.
    void setDrawnSize(RenderAVLayer* user, float width, float height);
    // ---- a video's frame cut for the one reader that lays it ----
    // The rectangle of this video's frame (a file decoded by its own provider, unturned) that shows
    // shown, a rectangle in the source's own pixels (width(false) x height(false)): in the stream's
    // pixels, evened as the provider cuts. False when it cannot be cut so: not such a video, shown
    // not inside the frame, or a cut that rounds to the whole frame or has fewer pixels than size
    // (render pixels: the cut would be enlarged in the conversion).
    bool cutFor(const Rect& shown, const Vec2i& size, BaseVideoSourceProvider::Crop* crop) const;
    // The video's sole user asks for its frames cut to crop and converted at size (render pixels),
    // as its reader lays them; a whole crop takes the request back. Whatever reads the texture
    // through glTexture() gets the whole frame again. With other users, the cut comes as a
    // second picture of the same frame beside the whole one they draw (one user's at a time);
    // the whole frame is then sized by the others alone.
    void askCrop(RenderAVLayer* user, const BaseVideoSourceProvider::Crop& crop, const Vec2i& size);
    // The frame as uploaded (or its second picture) when it shows crop at size, else an empty
    // texture (id 0).
    GLTexture cutFrame(const BaseVideoSourceProvider::Crop& crop, const Vec2i& size) const;
    // The largest size the users draw the picture at, upright, in template pixels; 0 x 0 when a
    // user did not say (the picture is then uploaded at its own size).
    Vec2i drawnSize() const { return mDrawnSize; }
    // The size of the video frames uploaded last (0 x 0 before the first).
    Vec2i uploadedFrameSize() const { return mFrameSize; }
    // The size a still picture is held at (drawn smaller than a quarter of its pixels, it is held
    // at the size drawn); 0 x 0 before it is loaded.
    Vec2i heldPictureSize() const { return mPictureSize; }
    // The layer no longer needs the frame for now; the frame is freed once every user released it
    // since its last update.
    void unload(RenderAVLayer* layer);
    // Frees the frame (texture, owned provider, rotation pass) at once; the next update reloads.
    // A provider handed in stays: its giver owns it and lets go of its GL objects.
    void forceUnload(bool unprepareComp);

    // Brings the source to the layer's time; drawNow false moves a composition without drawing it.
    void update(RenderAVLayer* layer, const TimeUnit& time, bool drawNow);
    // Appends under the key the position the layer needs at time (seconds for video, video
    // sequence and GIF, 0 for a picture, the file index for a picture sequence).
    void generateSourceTime(RenderAVLayer* layer, const TimeUnit& time,
                            std::map<std::string, std::vector<double>>& needed);
    // The texture to draw: the composition's output, the rotated frame, the frame, or the
    // manager's transparent texture.
    GLTexture glTexture();
    // A version (PictureVersion) of glTexture()'s content for a still picture file, the same
    // until the picture is unloaded or replaced, and for a composition of still content (a
    // fitted still) the composition's own (RenderComp::pictureVersion); 0 for every source that
    // may change between frames.
    uint64_t pictureVersion();
    // The composition's picture for a composition source, flagged for its top-first rows.
    GLTexture compOutputTexture() const;
    // ---- a composition that lays its video's frame inside itself ----
    // A composition source whose composition only lays a video's frame inside itself, with
    // transparent room around it (a letterboxed fit), is not drawn while one plain layer shows
    // it (no effect, mask, matte, style, collapse or 3D): that layer draws the frame where the
    // composition would. frame: the frame as the composition's layer reads it; placement: from
    // the frame's quad (size, render pixels) to the composition's pixels. False when the frame is
    // not placed so this time; any other reader (glTexture()) has the composition drawn first.
    bool placedFrame(GLTexture* frame, Mat4* placement, Vec2i* size);
    // A picture sequence's file at index (the last one beyond the end); the main file otherwise.
    std::string getFullFilePath(unsigned index) const;

    TimeUnit sourceDuration();
    double originalFrameRate();
    bool hasAnimatedSource();

    // Text sources: their provider, or null (no text provider is available to media sources yet).
    TextSourceProvider* getTextProvider();
    Vec2 getTextAnchorOffset(bool scaled);
    // Text sources that fill a template slot: says (once per text) when the text's picture of
    // width x height, placed by toFrame, reaches past a frame of frameWidth x frameHeight.
    void checkTextInFrame(const Mat4& toFrame, int width, int height, int frameWidth, int frameHeight);

    // Attaches a face-landmark graph (when the face-landmark library is loaded); a live custom
    // provider's frames are then fed to it.
    void addFaceLandmarkDetection(bool flag, int count);
    void removeFaceLandmarkDetection();

    // The time of the last update and the position of the last cached frame or file index shown.
    const TimeUnit& lastTime() const { return mLastTime; }
    double lastDataTime() const { return mLastDataTime; }
    // A composition source draws its composition again only when the time moves: after a
    // change inside the composition this makes the next update draw it (GL thread).
    void compositionChanged();

private:
    AVSource(const std::string& key, RenderRoot* manager, int32_t sourceType, int32_t fileType);
    void registerWithManager();
    void loadSourceInfo();
    void loadFileSource();
    // Clamps the clip into 0..duration (a negative end becomes the duration).
    void normaliseClip(double duration);
    // Makes the rotation pass for a turned video; true when the frame's sides trade places.
    bool prepareRotatePass(VideoSourceMetadata& metadata);
    bool rotationSwapsSides() const;
    void deleteRotatePass();
    void deleteOwnedProvider();
    void resetTimes();

    double speedFactor(double mediaFrameRate) const;
    // The media position for a layer's offset time: speed, clip range, loop or clamp, playback.
    TimeUnit mapMediaTime(const TimeUnit& offset, VideoSourceMetadata& metadata, bool inverse) const;
    int64_t imageSequenceIndex(RenderAVLayer* layer, const TimeUnit& offset) const;
    TimeUnit compTime(const TimeUnit& offset) const;
    double compFrameRate() const;
    // The frame cache of the manager, or null when caching is off.
    SourceManager* sourceCache() const;
    // Takes kind, size, format and validity from the frame cache's record of the source.
    void loadFromCache(SourceManager* cache);
    // Shows a cached frame whose time differs from the last one shown; an empty frame empties
    // the texture when emptyClears is set.
    void showCachedFrame(RenderAVLayer* layer, const std::shared_ptr<KyPixelData>& frame, bool emptyClears);
    // Turns the texture upright through the rotation pass, keeping the bound destination.
    void drawRotatePass(RenderAVLayer* layer);

    void updateFile(RenderAVLayer* layer, const TimeUnit& offset);
    void updateVideo(RenderAVLayer* layer, const TimeUnit& offset);
    void updateImage();
    void updateImageSequence(RenderAVLayer* layer, const TimeUnit& offset);
    void updateGif(const TimeUnit& offset);
    void updateComp(RenderAVLayer* layer, const TimeUnit& offset, bool drawNow);
    // The video a composition source's composition only shows: its one plain layer lays the
    // frame, unturned and opaque, over the whole composition, either exactly (crop whole) or
    // covering it with the rest cut off (crop: the rectangle shown, in the stream's pixels, as
    // the provider evens it, never smaller than the composition); or a nested composition source
    // laid exactly. Null otherwise.
    // With placed, also a file video laid inside the composition (its edges on or inside the
    // composition's), which sets *placed.
    AVSource* fittedVideoOf(BaseVideoSourceProvider::Crop* crop, bool* placed = nullptr) const;
    // layer is this source's only user and draws its picture straight at the composition's size:
    // it may take the frame placed instead (placedFrame).
    bool laidPlainlyBy(const RenderAVLayer* layer) const;
    // The composition is drawn after all, for a reader other than the layer that places its frame.
    void drawPlacedComp();
    // The frame this composition would hand out as its picture: its video's frame as uploaded at
    // the composition's size, or what a nested composition of its size hands out; an empty
    // texture (id 0) when there is none.
    GLTexture frameHandedOut() const;
    // frameHandedOut() while the composition passes through (it was not drawn), else empty.
    GLTexture passedThroughFrame() const;

    void updateSolid();
    void updateCustom(const TimeUnit& offset);
    void updateText(const TimeUnit& offset);
    // Uploads the provider's frame and turns it upright through the rotation pass, and the
    // second reader's cut of it.
    void showProviderFrame(RenderAVLayer* layer);
    // The second reader's cut of the current frame (mSideCut) into its texture; when the provider
    // cannot, that reader is sized with the others again and the whole frame uploaded at once.
    void showSideCut(RenderAVLayer* layer);
    void askSideCut(RenderAVLayer* user, const BaseVideoSourceProvider::Crop& crop, const Vec2i& size);
    // Asks the video provider for frames of the users' drawn size (the rotation pass follows);
    // true when the frame size changed.
    bool applyDrawnSize(const VideoSourceMetadata& metadata);
    // Takes the users' drawn size again after a user or its statement changed.
    void drawnSizeChanged();
    // The users' drawn size at the render's resolution (0 x 0 when one did not say).
    Vec2i drawnPixels() const;
    // The size a still picture is to be held at for the users' drawn size, and whether that is
    // another than the one the picture held was decoded for (uploaded without the frame cache).
    Vec2i pictureFit() const;
    bool pictureFitChanges() const;

    std::set<RenderAVLayer*> mReleased;
    std::set<RenderAVLayer*> mUsers;
    std::map<RenderAVLayer*, Vec2i> mDrawnSizes;
    Vec2i mDrawnSize;    // the users' largest, 0 x 0 when one did not say
    Vec2i mFrameSize;    // asked of the provider last, in the stream's orientation
    Vec2i mPictureSize;  // a still picture's texture as uploaded (upright), 0 x 0 when none
    Vec2i mPictureFit;   // the fit it was decoded for (pictureFit), 0 x 0 when none
    // A video's crop (askCrop): asked, the size asked with it, and what the provider was given
    // last (the texture shows it). Whatever reads the texture through glTexture() gets the whole
    // frame again; only the reader that asked takes the cut frame (cutFrame).
    BaseVideoSourceProvider::Crop mCropAsked;
    Vec2i mCropSize;
    BaseVideoSourceProvider::Crop mCropShown;
    // A cut asked by a reader while the video has other users: the provider converts the same
    // frame a second time, cut, into a texture of its own (updateCutTexture), so the whole frame
    // stays at the size the others draw it and the reader's composition is not drawn.
    struct SideCut {
        RenderAVLayer* user = nullptr;  // null: none asked
        BaseVideoSourceProvider::Crop crop;
        Vec2i size;            // render pixels
        GLTexture texture;     // the provider's
        bool shown = false;    // texture holds the current frame's cut
        bool refused = false;  // the provider could not: the user reads the whole frame
    };
    SideCut mSideCut;
    // The composition only shows a video's frame (fittedVideoOf) and was not drawn: the
    // picture is the frame's texture.
    bool mPassThrough = false;
    // ... and it is handed out placed inside the composition (placedFrame), not as its picture.
    bool mPlaced = false;
    bool mCompTextureCacheOn = false;
    // By the composition's time key.
    std::map<int64_t, GLTexture> mCompTextureCache;
    double mOffsetTime = 0;
    bool mPlayback = false;
    bool mValid = true;
    std::unique_ptr<WyReplaceableAssetInfo> mAttribute;
    int32_t mWidth = 0;
    int32_t mHeight = 0;
    double mFrameRate = 0;
    std::string mKey;
    std::string mMainFile;
    unsigned char* mImageData = nullptr;
    uint64_t mImageSize = 0;
    bool mUserTextChanged = true;
    std::unique_ptr<UserTextData> mUserTextData;
    std::string mConfigJson;
    std::vector<std::string> mImageSequenceFiles;
    VideoSequenceData* mVideoSequenceData = nullptr;
    GLTexture mTexture;
    std::shared_ptr<SourceColorStep> mColorStepAwaited;
    TimeUnit mLastTime;
    double mLastDataTime = -1000.0;
    bool mOwnsProvider = true;
    bool mTextAnimation = false;
    BaseVideoSourceProvider* mProvider = nullptr;
    RotateRenderPass* mRotatePass = nullptr;
    ColorFormat mColorFormat = ColorFormatRGBA;
    int32_t mFileType = FileTypeNone;
    int32_t mSourceType = SourceTypeFile;
    Color mSourceColor{1.0f, 1.0f, 1.0f, 1.0f};
    RenderComp* mSourceComp = nullptr;
    float mPixelAspectRatio = 1.0f;
    RenderRoot* mManager = nullptr;
    VideoSequenceDelegate* mVideoSequenceDelegate = nullptr;
    int64_t mFaceLandmarkGraph = 0;
    // The composition time (a time key of the frame cache) last drawn by the composition update.
    static constexpr int64_t kNoCompTime = INT64_MIN;
    int64_t mLastCompTime = kNoCompTime;
    // The composition's contentVersion() its pictures were drawn for.
    uint64_t mCompContentVersion = 0;
    uint64_t mPictureVersion = 0;  // 0 until asked for a loaded picture
};

}  // namespace Orrin::Core
