/*
 * Turns files, text, colours, textures, providers and nested compositions into a GL texture for
 * the layers that show them. A constructor registers the source and settles what it can of type,
 * size and validity; update then maps a layer's time to media time and refreshes the texture,
 * which glTexture hands out. A layer must call useThisSource first, since update does nothing
 * without users. Frames come from a provider or, when the manager has a SourceManager, from its
 * shared records. For files, text and compositions mLastTime holds back repeated updates, and
 * setting it to kNoTime forces the next one.
 */
#include "source/AVSource.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <utility>

#include "comp/CompTreeQuery.h"
#include "comp/RenderAVLayer.h"
#include "comp/RenderComp.h"
#include "comp/RenderRoot.h"
#include "foundation/CoreLog.h"
#include "foundation/FileManager.h"
#include "foundation/Unique.h"
#include "foundation/WyTime.h"
#include "gl/CommonGl.h"
#include "gl/Driver.h"
#include "gl/GLFrameBufferManager.h"
#include "gl/GLRenderDestination.h"
#include "gl/KyPixelData.h"
#include "gl/PictureVersion.h"
#include "gl/RotateRenderPass.h"
#include "gl/SourceColorStep.h"
#include "gl/blend/BlendMode.h"
#include "source/BaseVideoSourceProvider.h"
#include "source/FaceLandmarkFunctions.h"
#include "source/GifSourceProvider.h"
#include "source/ImageLoader.h"
#include "source/ImageTexture.h"
#include "source/SourceManager.h"
#include "source/VideoSequenceProvider.h"
#include "template/Config.h"
#include "template/RenderSettings.h"
#include "template/WyReplaceableAssetInfo.h"
#include "text/TextProviderFactory.h"
#include "text/TextSourceProvider.h"
#include "text/UserTextData.h"

namespace Orrin::Core {

namespace {

// Minus one second lies further than kSameTime from zero and from later times, so a source reset
// to it updates at whichever of them comes next.
const TimeUnit kNoTime(static_cast<int64_t>(-1), 1.0);
// Means that no frame is shown. mLastDataTime holds seconds for cached frames and an index for
// image sequences, and neither gets this far below zero.
constexpr double kNoDataTime = -1000.0;
// In seconds. One millisecond is well below a frame at 60 fps (about 16.7 ms), so neighbouring
// frames stay distinct while rounding noise does not count.
constexpr double kSameTime = 0.001;

// Compares seconds, so times given at different frame rates match when they name the same instant.
bool sameTime(const TimeUnit& a, const TimeUnit& b) { return std::fabs(a.seconds() - b.seconds()) < kSameTime; }

// A layer of negative stretch runs its source backwards: a time on a frame boundary then belongs
// to the frame before it.
bool playsBackwards(const RenderAVLayer* layer) { return layer != nullptr && layer->isTimeInverseLayer(); }

// The handle is cleared after the deletion, so a second call on the same variable deletes nothing.
// Id 0 stands for no texture.
void deleteTexture(GLTexture& texture) {
    if (texture.id != 0) Driver::GL()->glDeleteTextures(1, &texture.id);
    texture = GLTexture();
}

}  // namespace

// A composition source gets no entry of its own: the map is passed down to its layers at compTime,
// and position is ignored. Any other source appends position under its key, so two layers showing
// it leave two entries.
void InputData(AVSource* source, std::map<std::string, std::vector<double>>& needed, double position,
               const TimeUnit& compTime) {
    if (source == nullptr) return;
    if (source->sourceType() == AVSource::SourceTypeComp && source->sourceComp() != nullptr) {
        // A nested composition's layers list their own sources' needs.
        CompTreeQuery::generateSourceTime(source->sourceComp(), compTime, needed);
        return;
    }
    needed[source->key()].push_back(position);
}

// ---- construction ----

AVSource::AVSource(const std::string& key, RenderRoot* manager, int32_t sourceType, int32_t fileType)
    : mAttribute(std::make_unique<WyReplaceableAssetInfo>(0.0f)),
      mKey(key),
      mLastTime(kNoTime),
      mFileType(fileType),
      mSourceType(sourceType),
      mManager(manager) {
    // The template's loop setting applies to everything but compositions, which keep the
    // attribute's default. Without a manager there is no setting to ask and the default stays as
    // well.
    if (sourceType != SourceTypeComp && manager != nullptr) {
        mAttribute->loop = manager->getRenderSettings()->isLoopAsset() ? 1 : 0;
    }
}

// The common constructor does not register, which lets the delegating ones store their path, bytes
// or texture before the manager receives the pointer.
void AVSource::registerWithManager() {
    if (mManager != nullptr) mManager->addSource(this);
}

AVSource::AVSource(const std::string& key, RenderRoot* manager, const unsigned char* bytes, uint64_t size)
    : AVSource(key, manager, SourceTypeFile, FileTypeImage) {
    // The bytes are copied, so the caller may release its buffer afterwards. The copy comes from
    // malloc and must be released with free, as the destructor does.
    if (bytes != nullptr && size > 0) {
        mImageData = static_cast<unsigned char*>(std::malloc(size));
        if (mImageData != nullptr) {
            std::memcpy(mImageData, bytes, size);
            mImageSize = size;
        }
    }
    registerWithManager();
    // With a cache the size comes from its record, and the probe below is left to managers without
    // one.
    if (SourceManager* cache = sourceCache()) {
        if (SourceData* data = cache->addSource(this)) {
            mWidth = data->width;
            mHeight = data->height;
        }
        return;
    }
    int w = 0, h = 0;
    // getImageInfo takes an unsigned int, so a larger size would be cut short by the cast; such
    // data is not probed and the size stays as it was.
    if (mImageData != nullptr && size <= UINT32_MAX &&
        ImageLoader::instance()->getImageInfo(mImageData, static_cast<unsigned int>(size), w, h)) {
        mWidth = w;
        mHeight = h;
    }
}

AVSource::AVSource(const std::string& key, RenderRoot* manager, const std::string& path, double frameRate)
    : AVSource(key, manager, SourceTypeFile, FileTypeImage) {
    mFrameRate = frameRate;
    mMainFile = path;
    registerWithManager();
    loadSourceInfo();
}

AVSource::AVSource(const std::string& key, RenderRoot* manager, const TextDescription& text)
    : AVSource(key, manager, SourceTypeText, FileTypeNone) {
    mMainFile = text.path;
    mTextAnimation = text.animation;
    registerWithManager();
    loadSourceInfo();
}

AVSource::AVSource(const std::string& key, RenderRoot* manager, TextSourceProvider* provider)
    : AVSource(key, manager, SourceTypeText, FileTypeNone) {
    mProvider = provider;
    // A null provider makes the source the owner of whatever it creates later. One handed in stays
    // the caller's and is never deleted here, so it must live as long as the source draws through
    // it.
    mOwnsProvider = provider == nullptr;
    registerWithManager();
}

AVSource::AVSource(const std::string& key, RenderRoot* manager, BaseVideoSourceProvider* provider, double frameRate)
    : AVSource(key, manager, SourceTypeCustom, FileTypeNone) {
    mProvider = provider;
    mOwnsProvider = provider == nullptr;
    mFrameRate = frameRate;
    registerWithManager();
    loadSourceInfo();
}

AVSource::AVSource(const std::string& key, RenderRoot* manager, const std::vector<std::string>& files, double frameRate)
    : AVSource(key, manager, SourceTypeFile, FileTypeImageSequence) {
    mFrameRate = frameRate;
    mImageSequenceFiles = files;
    // The first image doubles as the main file, because the existence check and the type probe in
    // loadFileSource look at mMainFile.
    if (!files.empty()) mMainFile = files.front();
    registerWithManager();
    loadSourceInfo();
}

AVSource::AVSource(const std::string& key, RenderRoot* manager, GLTexture texture, ColorFormat format, int width,
                   int height)
    : AVSource(key, manager, SourceTypeTexture, FileTypeNone) {
    mTexture = texture;
    mColorFormat = format;
    mWidth = width;
    mHeight = height;
    registerWithManager();
}

AVSource::AVSource(const std::string& key, RenderRoot* manager, RenderComp* comp)
    : AVSource(key, manager, SourceTypeComp, FileTypeNone) {
    registerWithManager();
    setSourceComp(comp);
}

AVSource::AVSource(const std::string& key, RenderRoot* manager, const Color& color, int width, int height)
    : AVSource(key, manager, SourceTypeSolid, FileTypeNone) {
    mSourceColor = color;
    mWidth = width;
    mHeight = height;
    registerWithManager();
}

AVSource::AVSource(const std::string& key, RenderRoot* manager, VideoSequenceData data, VideoSequenceDelegate* delegate)
    : AVSource(key, manager, SourceTypeFile, FileTypeVideoSequence) {
    // The source owns this copy of the data and deletes it in the destructor, while the delegate
    // is only pointed at and later passed to VideoSequenceProvider.
    mVideoSequenceData = new VideoSequenceData(std::move(data));
    mVideoSequenceDelegate = delegate;
    mValid = mVideoSequenceData->isVideoValid();
    registerWithManager();
    loadSourceInfo();
}

// A fresh key makes the copy a registration of its own. Timing, sizes, paths and text overrides
// are carried over, but the sets of users and released layers start empty, so a layer has to take
// the copy into use itself.
AVSource::AVSource(const AVSource& other)
    : AVSource(Unique::GenerateID(), other.mManager, other.mSourceType, other.mFileType) {
    mOffsetTime = other.mOffsetTime;
    mPlayback = other.mPlayback;
    mValid = other.mValid;
    *mAttribute = *other.mAttribute;
    mWidth = other.mWidth;
    mHeight = other.mHeight;
    mFrameRate = other.mFrameRate;
    mMainFile = other.mMainFile;
    mUserTextChanged = other.mUserTextChanged;
    if (other.mUserTextData != nullptr) mUserTextData = std::make_unique<UserTextData>(*other.mUserTextData);
    mConfigJson = other.mConfigJson;
    mImageSequenceFiles = other.mImageSequenceFiles;
    mOwnsProvider = other.mOwnsProvider;
    mTextAnimation = other.mTextAnimation;
    mColorFormat = other.mColorFormat;
    mSourceColor = other.mSourceColor;
    if (other.mVideoSequenceData != nullptr) mVideoSequenceData = new VideoSequenceData(*other.mVideoSequenceData);
    registerWithManager();
    if (mSourceType == SourceTypeComp) {
        // Copying the composition with its sources reused is the render manager's work.
        return;
    }
    // A borrowed provider is shared by both sources. An owned one is not, since both destructors
    // would delete it; the copy's stays null until one is made on demand.
    if (!other.mOwnsProvider) mProvider = other.mProvider;
    loadSourceInfo();
}

AVSource::~AVSource() {
    // With false the composition is not unprepared, so the destructor makes no call on
    // mSourceComp, which this class does not own.
    forceUnload(false);
    // File sources are the ones that ask the cache for a record, so they give it back here.
    // forceUnload has left their rotation pass alone in this case.
    if (SourceManager* cache = sourceCache(); cache != nullptr && mSourceType == SourceTypeFile) {
        cache->deleteSource(mKey);
        mRotatePass = nullptr;  // the cache's record owns it
    }
    // Frees the copies in the OIT cache, which forceUnload leaves in place for a composition.
    setCacheCompTextureForOIT(false);
    deleteOwnedProvider();
    std::free(mImageData);
    mImageData = nullptr;
    delete mVideoSequenceData;
    mVideoSequenceData = nullptr;
    removeFaceLandmarkDetection();
}

// ---- loading ----

void AVSource::loadSourceInfo() {
    // Solid and texture sources fall through to the default, since their constructors were given
    // the size and there is nothing to probe.
    switch (mSourceType) {
        case SourceTypeFile:
            loadFileSource();
            break;
        case SourceTypeComp:
            if (mSourceComp != nullptr) {
                // Stored without the resolution ratio, because width(true) and height(true) apply
                // it on the way out; a scaled size here would be scaled twice.
                mWidth = mSourceComp->width(false);
                mHeight = mSourceComp->height(false);
                mColorFormat = ColorFormatRGBA;
            }
            break;
        case SourceTypeCustom: {
            // The old pass has to go first: prepareRotatePass keeps an existing one, and the new
            // metadata may need another turn.
            deleteRotatePass();
            if (mProvider == nullptr || !mProvider->getMetadata().hasVideo) {
                mValid = false;
                break;
            }
            VideoSourceMetadata metadata = mProvider->getMetadata();
            mValid = true;
            prepareRotatePass(metadata);
            // The source reports the size after turning: a 1920x1080 stream with a quarter turn
            // becomes a source of 1080x1920.
            const bool swap = rotationSwapsSides();
            mWidth = swap ? metadata.height : metadata.width;
            mHeight = swap ? metadata.width : metadata.height;
            mColorFormat = ColorFormatRGBA;
            mPixelAspectRatio = metadata.pixelAspectRatio;
            break;
        }
        case SourceTypeText:
            // Only a source that builds its own provider needs a path. With a provider handed in,
            // mValid keeps its value.
            if (mOwnsProvider) {
                mValid = !mMainFile.empty();
                if (!mValid) WYLogError("File not found: %s", mMainFile.c_str());
            }
            break;
        default:
            break;
    }
}

// Null without a manager as well as for a manager that keeps no cache. Callers choose by it
// between shared frames and a provider of their own.
SourceManager* AVSource::sourceCache() const { return mManager != nullptr ? mManager->sourceManager() : nullptr; }

void AVSource::loadFromCache(SourceManager* cache) {
    SourceData* data = cache->addSource(this);
    if (data == nullptr) {
        mValid = false;
        return;
    }
    mFileType = data->fileType;
    // The record may report either image type; whether this source holds a list of files decides
    // which one applies to it.
    if (mFileType == FileTypeImage || mFileType == FileTypeImageSequence) {
        mFileType = mImageSequenceFiles.empty() ? FileTypeImage : FileTypeImageSequence;
    }
    mColorFormat = data->colorFormat;
    mPixelAspectRatio = data->pixelAspectRatio;
    mRotatePass = data->rotatePass;
    // The pass reports its size after turning, so the sides need no swapping here.
    mWidth = mRotatePass != nullptr ? mRotatePass->width(false) : data->width;
    mHeight = mRotatePass != nullptr ? mRotatePass->height(false) : data->height;
    mValid = data->valid;
    normaliseClip(data->duration);
}

// With a cache its record decides everything. Otherwise the tests run from video sequences through
// a missing file, GIFs and other images to video, which is assumed for whatever is not a known
// image.
void AVSource::loadFileSource() {
    if (SourceManager* cache = sourceCache()) {
        loadFromCache(cache);
        return;
    }
    // Handled before the existence check, because the sequence constructor keeps its paths in
    // mVideoSequenceData and leaves mMainFile empty.
    if (mFileType == FileTypeVideoSequence) {
        deleteRotatePass();
        mValid = mVideoSequenceData != nullptr && mVideoSequenceData->isVideoValid();
        if (!mValid) {
            const bool any = mVideoSequenceData != nullptr && !mVideoSequenceData->list.empty();
            WYLogError("Video sequence invalid :%s", any ? mVideoSequenceData->list.front().path.c_str() : "");
            return;
        }
        // The sequence's values are put into ordinary metadata, so that it shares the rotation and
        // clip handling of a single video.
        VideoSourceMetadata metadata;
        metadata.width = mVideoSequenceData->width;
        metadata.height = mVideoSequenceData->height;
        metadata.frameRate = mVideoSequenceData->fps;
        metadata.rotation = mVideoSequenceData->rotate;
        metadata.mirrored = mVideoSequenceData->mirrored;
        metadata.duration = mVideoSequenceData->duration();
        metadata.hasVideo = true;
        prepareRotatePass(metadata);
        const bool swap = rotationSwapsSides();
        mWidth = swap ? metadata.height : metadata.width;
        mHeight = swap ? metadata.width : metadata.height;
        mColorFormat = ColorFormatRGBA;
        mPixelAspectRatio = 1.0f;
        normaliseClip(metadata.duration);
        return;
    }
    if (!FileManager::exist(mMainFile)) {
        mValid = false;
        WYLogError("File not found: %s", mMainFile.c_str());
        return;
    }
    RenderSettings* settings = mManager != nullptr ? mManager->getRenderSettings() : nullptr;
    const int imageType = ImageLoader::instance()->getImageType(mMainFile);
    if (imageType == ImageLoader::ImageTypeGIF) {
        mFileType = FileTypeGif;
        // The timing read decodes no pixel; a GIF without images is refused here already.
        GifSourceProvider probe(mMainFile, GifDecoder::ReadTiming);
        if (probe.getMetadata().hasMedia()) {
            mValid = true;
            mWidth = probe.getMetadata().width;
            mHeight = probe.getMetadata().height;
            mColorFormat = probe.outputColorFormat();
            if (mAttribute->clipEnabled() && settings != nullptr) {
                VideoSourceMetadata* gif = settings->findGifMetaData(mMainFile);
                normaliseClip(gif != nullptr ? gif->getDurationInSeconds() : 0.0);
            }
        } else {
            mValid = false;
            WYLogError("Gif(%s) not valid", mMainFile.c_str());
        }
        return;
    }
    if (imageType != ImageLoader::ImageTypeUnknown) {
        mFileType = mImageSequenceFiles.empty() ? FileTypeImage : FileTypeImageSequence;
        int w = 0, h = 0;
        if (ImageLoader::instance()->getImageInfo(mMainFile, w, h)) {
            mValid = true;
            mWidth = w;
            mHeight = h;
            mColorFormat = ColorFormatRGBA;
        } else {
            mValid = false;
            WYLogError("Could not open file: %s", mMainFile.c_str());
        }
        return;
    }
    // The extension of the rule is that a file of unknown image type is refused only here, when
    // the settings find no video in it or there are no settings to ask.
    mFileType = FileTypeVideo;
    deleteRotatePass();
    VideoSourceMetadata* metadata = settings != nullptr ? settings->findVideoMetaData(mMainFile) : nullptr;
    if (metadata == nullptr || !metadata->hasVideo) {
        mValid = false;
        WYLogError("Unsupported file:%s", mMainFile.c_str());
        return;
    }
    mValid = true;
    prepareRotatePass(*metadata);
    const bool swap = rotationSwapsSides();
    mWidth = swap ? metadata->height : metadata->width;
    mHeight = swap ? metadata->width : metadata->height;
    mColorFormat = ColorFormatRGBA;
    mPixelAspectRatio = metadata->pixelAspectRatio;
    normaliseClip(metadata->getDurationInSeconds());
}

// Fits the clip into the media and fills in an open end, marked by a negative clipEnd. For media
// of 10 s a clip from 2 to 15 becomes 2 to 10, and one from 2 with clipEnd -1 becomes 2 to 10 too.
// An infinite, NaN or negative duration counts as 0, which leaves an empty clip at 0.
void AVSource::normaliseClip(double duration) {
    if (!mAttribute->clipEnabled()) return;
    const double d = std::isfinite(duration) && duration > 0 ? duration : 0.0;
    mAttribute->clipStart = WySecondsClamp(mAttribute->clipStart, 0.0, d);
    mAttribute->clipEnd = mAttribute->clipEnd >= 0 ? WySecondsClamp(mAttribute->clipEnd, 0.0, d) : d;
}

// Keeps an existing pass, so the updates may call it each frame; a different turn needs
// deleteRotatePass first. The result is false for an existing pass even when that one swaps the
// sides, which is why callers ask rotationSwapsSides instead.
bool AVSource::prepareRotatePass(VideoSourceMetadata& metadata) {
    if (mRotatePass != nullptr) return false;
    mRotatePass = RotateRenderPass::createFor(metadata);
    return rotationSwapsSides();
}

// Quarter and three-quarter turns exchange width and height; a half turn or plain mirroring does
// not. No pass means that frames need no turning.
bool AVSource::rotationSwapsSides() const {
    return mRotatePass != nullptr &&
           (mRotatePass->rotationType() == RotationQuarter || mRotatePass->rotationType() == RotationThreeQuarter);
}

// Not to be called for a file source while a frame cache is in use, since the pass then belongs to
// the cache's record.
void AVSource::deleteRotatePass() {
    delete mRotatePass;
    mRotatePass = nullptr;
}

void AVSource::deleteOwnedProvider() {
    // A provider handed in (a text track's, a bubble slot's) is its giver's: the source cannot
    // make it again, so it keeps drawing through it after an unload.
    if (mOwnsProvider) {
        delete mProvider;
        mProvider = nullptr;
    }
    // Cleared for a borrowed provider too. applyDrawnSize compares against these values, and stale
    // ones would make it find nothing to do, so that a new provider would not hear of its size or
    // crop.
    mFrameSize = Vec2i();
    mCropShown = BaseVideoSourceProvider::Crop();
    // The cut's texture went with the provider; the next frame cuts again.
    mSideCut.texture = GLTexture();
    mSideCut.shown = false;
}

// Both gates go together: the first lets update run at an unchanged time, the second makes
// showCachedFrame and updateImageSequence upload a frame they have already shown.
void AVSource::resetTimes() {
    mLastTime = kNoTime;
    mLastDataTime = kNoDataTime;
}

// ---- queries and setters ----

int AVSource::width(bool scaled) const {
    // The ratio is applied to the answer only; mWidth stays in unscaled pixels.
    if (scaled && mManager != nullptr) return mManager->getRenderSettings()->convertByResolutionRatio(mWidth);
    return mWidth;
}

int AVSource::height(bool scaled) const {
    if (scaled && mManager != nullptr) return mManager->getRenderSettings()->convertByResolutionRatio(mHeight);
    return mHeight;
}

void AVSource::setPlayback(bool playback) {
    // Reversed playback maps the same layer time to another frame, so the remembered times are
    // dropped. An unchanged value returns first and costs no new upload.
    if (playback == mPlayback) return;
    mPlayback = playback;
    resetTimes();
}

// Passing no step also drops one still awaited from an earlier texture.
void AVSource::setMainTexture(GLTexture texture) { setMainTexture(texture, nullptr); }

void AVSource::setMainTexture(GLTexture texture, std::shared_ptr<SourceColorStep> awaited) {
    if (mSourceType != SourceTypeTexture) return;
    // The step is not run here but by glTexture at the first read. The texture stays its giver's:
    // forceUnload deletes none for this source type.
    mTexture = texture;
    mColorStepAwaited = std::move(awaited);
}

void AVSource::setSourceComp(RenderComp* comp) {
    // Null is ignored, so a composition can be exchanged for another but not taken away.
    if (mSourceType != SourceTypeComp || comp == nullptr) return;
    mSourceComp = comp;
    loadSourceInfo();
}

void AVSource::setMainMediaFile(const std::string& path) {
    if (mSourceType != SourceTypeFile) return;
    mMainFile = path;
    *mAttribute = WyReplaceableAssetInfo(0.0f);
    // Clip and loop settings of the old media do not carry over. A caller that wants them calls
    // setSourceExtraAttribute afterwards, which fits the clip to the new file.
    mAttribute->loop = 0;
    // Must precede the probe: without a cache this removes a video's rotation pass, which probing
    // a still image would leave in place.
    forceUnload(true);
    loadSourceInfo();
}

void AVSource::setImageSequenceFiles(const std::vector<std::string>& files) {
    if (files.empty() || mFileType != FileTypeImageSequence) return;
    // Stored before setMainMediaFile, whose probe tells a sequence from a single image by whether
    // this list is empty. The check above also keeps front() off an empty list.
    mImageSequenceFiles = files;
    setMainMediaFile(files.front());
}

void AVSource::setUserTextData(const UserTextData& data) {
    if (mSourceType != SourceTypeText) return;
    if (mUserTextData == nullptr) mUserTextData = std::make_unique<UserTextData>();
    *mUserTextData = data;
    // The overrides are only marked here. updateText passes them to the provider, and update lets
    // a pending override through even when the time stands still.
    mUserTextChanged = true;
}

void AVSource::setSourceExtraAttribute(const WyReplaceableAssetInfo& attribute) {
    *mAttribute = attribute;
    // The clip can be fitted only where the settings know a length, that is for single videos and
    // GIFs; other sources keep it as given.
    if (!mValid || !mAttribute->clipEnabled() || mManager == nullptr) return;
    VideoSourceMetadata* metadata = nullptr;
    if (mFileType == FileTypeVideo) {
        metadata = mManager->getRenderSettings()->findVideoMetaData(mMainFile);
    } else if (mFileType == FileTypeGif) {
        metadata = mManager->getRenderSettings()->findGifMetaData(mMainFile);
    } else {
        return;
    }
    normaliseClip(metadata != nullptr ? metadata->getDurationInSeconds() : 0.0);
}

void AVSource::setCacheCompTextureForOIT(bool on) {
    // Switching the cache on makes no copies yet: updateComp adds one for each time it draws.
    // Switching it off frees them and clears mTexture, which may name one of them.
    mCompTextureCacheOn = on;
    if (on) return;
    for (auto& entry : mCompTextureCache) deleteTexture(entry.second);
    // Read before clear() empties the map, because the last test needs to know whether mTexture
    // could have pointed at a freed copy.
    const bool cached = !mCompTextureCache.empty();
    mCompTextureCache.clear();
    if (cached || mSourceType == SourceTypeComp) mTexture = GLTexture();
}

void AVSource::compositionChanged() {
    if (mSourceType != SourceTypeComp) return;
    // Drops whatever ties a time to the old picture: the update gate, the key of the time last
    // drawn, the picture held by the composition and the copies made for OIT.
    mLastTime = kNoTime;
    mLastCompTime = kNoCompTime;
    if (mSourceComp != nullptr) mSourceComp->forgetHeldPicture();
    if (mCompTextureCache.empty()) return;
    for (auto& entry : mCompTextureCache) deleteTexture(entry.second);
    mCompTextureCache.clear();
    mTexture = GLTexture();
}

std::string AVSource::getFullFilePath(unsigned index) const {
    if (mFileType == FileTypeImageSequence && !mImageSequenceFiles.empty()) {
        // An index past the end gives the last image: with three files, index 5 gives the third.
        return index < mImageSequenceFiles.size() ? mImageSequenceFiles[index] : mImageSequenceFiles.back();
    }
    return mMainFile;
}

// ---- users and unloading ----

void AVSource::useThisSource(RenderAVLayer* layer) {
    if (layer == nullptr) return;
    // Unless setDrawnSize was already called for it, a new user makes the common size unknown, and
    // drawnSizeChanged falls back to 0x0 until it has said one.
    mUsers.insert(layer);
    drawnSizeChanged();
}

void AVSource::unuseThisSource(RenderAVLayer* layer) {
    mUsers.erase(layer);
    // A mark left behind would still be counted against mUsers in unload, and could free the
    // texture while another layer shows it. Leaving does not unload by itself, even for the last
    // user.
    mReleased.erase(layer);
    mDrawnSizes.erase(layer);
    if (mSideCut.user == layer) mSideCut = SideCut{};
    drawnSizeChanged();
}

void AVSource::setDrawnSize(RenderAVLayer* user, float width, float height) {
    if (user == nullptr) return;
    // Float noise of a scale that meets a side exactly (719.9999 or 720.0001) stays on 720.
    auto side = [](float value) { return static_cast<int>(std::ceil(static_cast<double>(value) - 1e-3)); };
    // The upper bound keeps the conversion to int in range. Sides are rounded up, so 360.4 becomes
    // 361 while 720.0001 stays 720.
    const bool valid = std::isfinite(width) && std::isfinite(height) && width < 1e6f && height < 1e6f;
    if (!valid || side(width) <= 0 || side(height) <= 0) {
        // An unusable size is forgotten rather than stored as zero, so the user counts as one that
        // has not said its size.
        mDrawnSizes.erase(user);
    } else {
        mDrawnSizes[user] = Vec2i(side(width), side(height));
    }
    drawnSizeChanged();
}

// Takes the largest width and the largest height separately: users drawing 640x200 and 300x400
// give 640x400, enough for both. A single user without a known size turns the result into 0x0,
// meaning unknown.
void AVSource::drawnSizeChanged() {
    Vec2i size;
    for (RenderAVLayer* user : mUsers) {
        // The cut's reader has its own picture.
        if (user == mSideCut.user && !mSideCut.refused) continue;
        const auto said = mDrawnSizes.find(user);
        if (said == mDrawnSizes.end()) {
            size = Vec2i();
            break;
        }
        size.x = std::max(size.x, said->second.x);
        size.y = std::max(size.y, said->second.y);
    }
    // An unchanged size leaves mLastTime alone, so layers may report theirs each frame without
    // causing uploads.
    if (size == mDrawnSize) return;
    mDrawnSize = size;
    // The frame shown is uploaded again at the new size by the next update, whatever its time; a
    // still picture when the size it is held at changes.
    if (mFileType == FileTypeVideo || (mFileType == FileTypeImage && pictureFitChanges())) mLastTime = kNoTime;
}

Vec2i AVSource::pictureFit() const {
    const Vec2i drawn = drawnPixels();
    return BaseVideoSourceProvider::frameSizeFor(mWidth, mHeight, drawn.x, drawn.y);
}

bool AVSource::pictureFitChanges() const {
    // Without a texture the picture still has to be loaded anyway, and a cached frame is shared at
    // its own size, so neither counts as a change.
    if (mTexture.id == 0 || sourceCache() != nullptr) return false;
    return pictureFit() != mPictureFit;
}

Vec2i AVSource::drawnPixels() const {
    Vec2i drawn = mDrawnSize;
    // An unknown size of 0x0 is passed on unconverted, which keeps its meaning.
    if (drawn.x > 0 && drawn.y > 0 && mManager != nullptr) {
        // Users speak in template pixels; the frame is drawn at the render's resolution.
        const RenderSettings* settings = mManager->getRenderSettings();
        drawn = Vec2i(settings->convertByResolutionRatio(drawn.x), settings->convertByResolutionRatio(drawn.y));
    }
    return drawn;
}

// Settles the crop, the upload size and the size of the rotation pass together, and returns true
// when the frame shown must be uploaded again. A crop brings its own size, mCropSize; a whole
// frame follows the size its users draw. Needs a provider.
bool AVSource::applyDrawnSize(const VideoSourceMetadata& metadata) {
    // A turned frame is turned whole by the rotation pass: never cut.
    const BaseVideoSourceProvider::Crop crop = mRotatePass == nullptr ? mCropAsked : BaseVideoSourceProvider::Crop();
    Vec2i frame = mCropSize;
    if (crop.whole()) {
        Vec2i drawn = drawnPixels();
        // Users speak of the turned picture. One drawn at 1080x1920 after a quarter turn needs
        // frames of 1920x1080 from the provider.
        if (rotationSwapsSides()) std::swap(drawn.x, drawn.y);
        frame = BaseVideoSourceProvider::frameSizeFor(metadata.width, metadata.height, drawn.x, drawn.y);
    }
    // The pass's size is its output's: the input's sides swapped for a quarter turn.
    const Vec2i turned = rotationSwapsSides() ? Vec2i(frame.y, frame.x) : frame;
    const bool passFits =
        mRotatePass == nullptr || (mRotatePass->width(false) == turned.x && mRotatePass->height(false) == turned.y);
    if (frame == mFrameSize && crop == mCropShown && passFits) return false;
    if (!mProvider->setCrop(crop)) {
        // The provider hands out whole frames only.
        mCropAsked = BaseVideoSourceProvider::Crop();
        mCropSize = Vec2i();
        // Runs again with the request withdrawn. This relies on the provider accepting a whole
        // crop when something still has to change.
        return applyDrawnSize(metadata);
    }
    mCropShown = crop;
    mFrameSize = frame;
    mProvider->setDrawnSize(frame.x, frame.y);
    if (!passFits) {
        // The pass turns a picture of the uploaded size.
        const RotationType type = mRotatePass->rotationType();
        const bool mirrored = mRotatePass->mirrored();
        // Type and mirroring were read out before this frees the pass that holds them.
        deleteRotatePass();
        // The constructor takes the size before turning, unlike width(false) and height(false),
        // which report the one after it.
        mRotatePass = new RotateRenderPass(frame.x, frame.y, type, mirrored);
    }
    return true;
}

// Frees the resources once each user has released the source: of two users the first call only
// marks its layer and the second frees. An update for a marked layer takes the mark back. Without
// users a single call frees at once.
void AVSource::unload(RenderAVLayer* layer) {
    if (mUsers.empty()) {
        forceUnload(true);
        return;
    }
    if (mReleased.size() >= mUsers.size()) return;
    // Strangers and repeated releases are not counted, so the two sets reach the same size only
    // when each user has let go.
    if (mUsers.count(layer) == 0 || mReleased.count(layer) != 0) return;
    mReleased.insert(layer);
    if (mReleased.size() == mUsers.size()) forceUnload(true);
}

// Releases textures and what can be made again, but keeps path, attribute, size and validity, so
// that a later update can load everything anew. A texture source skips the block because it could
// not restore a texture it was given.
void AVSource::forceUnload(bool unprepareComp) {
    if (mSourceType != SourceTypeTexture) {
        // Asked while the provider still exists. A texture it owns is its own to free, and
        // deleting it here as well would free it twice.
        const bool providerTexture = mProvider != nullptr && mProvider->ownTexture();
        // A composition's texture is its output or an entry of the OIT cache, which frees its own.
        if (!providerTexture && mSourceType != SourceTypeComp) {
            deleteTexture(mTexture);
        }
        mTexture = GLTexture();
        // A custom source keeps its provider, since it has no way to make another.
        if (mSourceType == SourceTypeFile || mSourceType == SourceTypeText) deleteOwnedProvider();
        if (mSourceType == SourceTypeComp && unprepareComp && mSourceComp != nullptr) mSourceComp->unprepare();
        // With a frame cache, a file source's rotation pass belongs to the cache.
        if (sourceCache() == nullptr || mSourceType != SourceTypeFile) deleteRotatePass();
    }
    resetTimes();
    // A provider made after this has not seen the text overrides, so they are marked to be handed
    // over again.
    mUserTextChanged = true;
    // Zero makes pictureVersion take a new number, so a reloaded picture is not mistaken for the
    // earlier one.
    mPictureVersion = 0;
    mPictureSize = Vec2i();
    mPictureFit = Vec2i();
    mPassThrough = false;
    mPlaced = false;
}

// ---- texture and durations ----

GLTexture AVSource::compOutputTexture() const {
    // A composition's targets hold its picture top row first, as decoded pictures do: the layer
    // showing it must sample it flipped like them, or the nested picture comes out upside down.
    GLTexture texture = mSourceComp->getOutputTexture();
    texture.flip = true;
    return texture;
}

// More than a getter, since it may draw or upload. A placed composition is drawn first, because a
// reader here needs a finished picture and not a frame with a placement. Then come a
// passed-through frame, the return from a cut to the whole frame, the composition's output, the
// turned frame, the colour-changed or plain texture, and at last a transparent one, so that with a
// manager there is a texture to sample.
GLTexture AVSource::glTexture() {
    if (mSourceType == SourceTypeComp && mPlaced) drawPlacedComp();
    if (mSourceType == SourceTypeComp && mPassThrough) {
        const GLTexture frame = passedThroughFrame();
        // The video may have lost its texture since the update; then the composition's own output
        // is read instead.
        if (frame.id != 0) return frame;
    }
    if (!mCropShown.whole() && mProvider != nullptr) {
        // A reader other than the one that asked for the cut: the frame is uploaded again whole.
        mCropAsked = BaseVideoSourceProvider::Crop();
        mCropSize = Vec2i();
        if (applyDrawnSize(mProvider->getMetadata())) showProviderFrame(nullptr);
    }
    // With the OIT cache on, mTexture holds the copy for the time last drawn. Only an empty cache
    // falls back to the live output.
    if (mSourceType == SourceTypeComp && mSourceComp != nullptr &&
        (!mCompTextureCacheOn || mCompTextureCache.empty())) {
        return compOutputTexture();
    }
    if (mSourceType != SourceTypeComp && mRotatePass != nullptr) {
        const GLTexture rotated = mRotatePass->getRotatedTexture();
        if (rotated.id != 0) return rotated;
    }
    if (mColorStepAwaited != nullptr) {
        // Taken out first: drawing the change may read this source again.
        const std::shared_ptr<SourceColorStep> step = std::move(mColorStepAwaited);
        mColorStepAwaited = nullptr;
        const GLTexture changed = step->applied();
        // A step that yields no texture leaves the original in use and is not tried again, as it
        // was taken out above.
        if (changed.id != 0) mTexture = changed;
    }
    if (mTexture.id != 0) return mTexture;
    return mManager != nullptr ? mManager->transparentTexture() : GLTexture();
}

// Zero promises nothing about the picture. Another number holds until the picture is loaded again
// or unloaded, and is taken when first asked for. Apart from compositions without the OIT cache,
// only a loaded still image gets one.
uint64_t AVSource::pictureVersion() {
    // A composition of still content (a fitted still) keeps its picture while its version stays.
    if (mSourceType == SourceTypeComp) {
        return mSourceComp != nullptr && !mCompTextureCacheOn ? mSourceComp->pictureVersion() : 0;
    }
    if (mSourceType != SourceTypeFile || mFileType != FileTypeImage || mTexture.id == 0) return 0;
    if (mPictureVersion == 0) mPictureVersion = NewPictureVersion();
    return mPictureVersion;
}

// Gives the length together with the rate it is counted in. mFrameRate, when set, replaces the
// media's rate for counting and leaves the seconds of videos and GIFs alone. For an invalid source
// the result is an empty TimeUnit.
TimeUnit AVSource::sourceDuration() {
    if (!mValid) return TimeUnit();
    const double managerRate =
        mManager != nullptr && mManager->config() != nullptr ? mManager->config()->frameRate() : 30.0;
    auto rateOr = [this](double rate) { return std::fabs(mFrameRate) > 1e-6 ? mFrameRate : rate; };
    const WyReplaceableAssetInfo& attr = *mAttribute;
    switch (mSourceType) {
        case SourceTypeFile: {
            RenderSettings* settings = mManager != nullptr ? mManager->getRenderSettings() : nullptr;
            if (mFileType == FileTypeVideoSequence) {
                if (mVideoSequenceData == nullptr) return TimeUnit(0.0, rateOr(managerRate));
                // An enabled clip replaces the length of the media: one from 2 to 5 counts as 3 s.
                const double seconds =
                    attr.clipEnabled() ? attr.clipEnd - attr.clipStart : mVideoSequenceData->duration();
                return TimeUnit(seconds, rateOr(mVideoSequenceData->fps));
            }
            if (mFileType == FileTypeImageSequence) {
                // The integer makes this a count of frames, not seconds, so the rate decides the
                // length: 60 images last 2 s at 30 fps and 4 s at 15 fps.
                return TimeUnit(static_cast<int64_t>(mImageSequenceFiles.size()), rateOr(managerRate));
            }
            if (mFileType == FileTypeGif || mFileType == FileTypeVideo) {
                VideoSourceMetadata* metadata = nullptr;
                // The provider's own metadata comes first; the settings answer while no provider
                // exists, as before the first update.
                if (mProvider != nullptr) {
                    metadata = &mProvider->getMetadata();
                } else if (settings != nullptr) {
                    metadata = mFileType == FileTypeGif ? settings->findGifMetaData(mMainFile)
                                                        : settings->findVideoMetaData(mMainFile);
                }
                if (metadata == nullptr) return TimeUnit();
                const double seconds =
                    attr.clipEnabled() ? attr.clipEnd - attr.clipStart : metadata->getDurationInSeconds();
                const double rate = mFileType == FileTypeVideo
                                        ? (mFrameRate != 0 ? mFrameRate : metadata->getFrameRate())
                                        : rateOr(metadata->getFrameRate());
                return TimeUnit(seconds, rate);
            }
            // A still image lasts one frame at the template's rate, whatever mFrameRate says.
            return TimeUnit(static_cast<int64_t>(1), managerRate);
        }
        case SourceTypeComp:
            if (mSourceComp != nullptr) {
                return TimeUnit(static_cast<double>(mSourceComp->durationFrame()) / compFrameRate(),
                                rateOr(compFrameRate()));
            }
            break;
        case SourceTypeCustom:
            if (mProvider != nullptr) {
                VideoSourceMetadata& m = mProvider->getMetadata();
                return TimeUnit(m.getDurationInSeconds(), rateOr(m.getFrameRate()));
            }
            break;
        default:
            break;
    }
    return TimeUnit(static_cast<int64_t>(1), rateOr(managerRate));
}

// Leaves mFrameRate out, which is the difference from sourceDuration. Zero means an invalid source
// or unknown metadata, so check before dividing by it; sources without a rate of their own answer
// with the template's.
double AVSource::originalFrameRate() {
    if (!mValid) return 0;
    const double managerRate =
        mManager != nullptr && mManager->config() != nullptr ? mManager->config()->frameRate() : 30.0;
    switch (mSourceType) {
        case SourceTypeFile:
            if (mFileType == FileTypeVideoSequence) return mVideoSequenceData != nullptr ? mVideoSequenceData->fps : 0;
            if (mFileType == FileTypeGif || mFileType == FileTypeVideo) {
                if (mProvider != nullptr) return mProvider->getMetadata().getFrameRate();
                RenderSettings* settings = mManager != nullptr ? mManager->getRenderSettings() : nullptr;
                VideoSourceMetadata* m = settings == nullptr        ? nullptr
                                         : mFileType == FileTypeGif ? settings->findGifMetaData(mMainFile)
                                                                    : settings->findVideoMetaData(mMainFile);
                return m != nullptr ? m->getFrameRate() : 0;
            }
            return managerRate;
        case SourceTypeComp:
            return mSourceComp != nullptr ? compFrameRate() : managerRate;
        case SourceTypeCustom:
            return mProvider != nullptr ? mProvider->getMetadata().getFrameRate() : 0;
        default:
            return managerRate;
    }
}

// Judged by type rather than by content: a GIF counts even with a single frame, and text and
// custom sources count because their providers may change the picture. A sequence of one image
// does not.
bool AVSource::hasAnimatedSource() {
    switch (mSourceType) {
        case SourceTypeFile:
            if (mFileType == FileTypeImageSequence) return mImageSequenceFiles.size() > 1;
            return mFileType == FileTypeVideo || mFileType == FileTypeGif || mFileType == FileTypeVideoSequence;
        case SourceTypeComp:
            return mSourceComp != nullptr && mSourceComp->hasAnimation();
        case SourceTypeCustom:
        case SourceTypeText:
            return true;
        default:
            return false;
    }
}

TextSourceProvider* AVSource::getTextProvider() {
    if (mSourceType != SourceTypeText) return nullptr;
    // Made at the first request, which may be a question about the anchor before any update. With
    // no path nothing is made and the result is null.
    if (mProvider == nullptr && mOwnsProvider && !mMainFile.empty()) {
        mProvider = TextProviderFactory::createTextProvider(mMainFile, mManager, mTextAnimation);
    }
    return dynamic_cast<TextSourceProvider*>(mProvider);
}

Vec2 AVSource::getTextAnchorOffset(bool scaled) {
    TextSourceProvider* text = getTextProvider();
    if (text == nullptr) return Vec2(0.0f, 0.0f);
    // The text's rectangle need not start at zero; its corner is returned, by the resolution ratio
    // if scaled. Without a text provider the offset is zero.
    const Rect rect = text->getTextRect();
    Vec2 origin(rect.x, rect.y);
    if (scaled && mManager != nullptr) {
        origin.x = mManager->getRenderSettings()->convertByResolutionRatio(origin.x);
        origin.y = mManager->getRenderSettings()->convertByResolutionRatio(origin.y);
    }
    return origin;
}

void AVSource::checkTextInFrame(const Mat4& toFrame, int width, int height, int frameWidth, int frameHeight) {
    TextSourceProvider* text = getTextProvider();
    TextBuilder* builder = text != nullptr ? text->getTextBuilder() : nullptr;
    if (builder == nullptr || builder->name().empty() || width <= 0 || height <= 0) return;
    double x0 = std::numeric_limits<double>::max(), y0 = x0;
    // lowest() is the most negative double, whereas min() would be the smallest positive one.
    // Starting from opposite extremes lets the first corner set both bounds.
    double x1 = std::numeric_limits<double>::lowest(), y1 = x1;
    // All four corners are mapped, since after a rotation any of them may be outermost: a 100x20
    // picture turned by 90 degrees spans 20x100.
    for (const auto& [x, y] : {std::pair<int, int>{0, 0}, {width, 0}, {0, height}, {width, height}}) {
        const Vec3 p = toFrame.mult(Vec3(static_cast<float>(x), static_cast<float>(y), 0.0f));
        x0 = std::min(x0, static_cast<double>(p.x));
        x1 = std::max(x1, static_cast<double>(p.x));
        y0 = std::min(y0, static_cast<double>(p.y));
        y1 = std::max(y1, static_cast<double>(p.y));
    }
    // Half a pixel of the picture's edge may lie past the frame: its rounding, not its ink.
    if (x0 < -0.5 || y0 < -0.5 || x1 > frameWidth + 0.5 || y1 > frameHeight + 0.5) {
        builder->sayPastFrame(x0, y0, x1, y1, frameWidth, frameHeight);
    }
}

// ---- face landmarks ----

void AVSource::addFaceLandmarkDetection(bool flag, int count) {
    // A source keeps one graph. Another flag or count takes effect only after
    // removeFaceLandmarkDetection.
    if (mFaceLandmarkGraph != 0) return;
    const FaceLandmarkFunctions* face = FaceLandmarkFunctions::installed();
    if (face == nullptr) return;  // no face-landmark library: sources work on without a graph
    const int64_t graph = face->createGraph(flag, count);
    if (graph == 0) return;
    // The handle is not stored until the graph runs, so one that does not start must be destroyed
    // here; removal would not find it.
    if (!face->startGraph(graph, nullptr)) {
        WYLogError("Start face detection failed!");
        face->destroyGraph(graph);
        return;
    }
    mFaceLandmarkGraph = graph;
}

void AVSource::removeFaceLandmarkDetection() {
    if (mFaceLandmarkGraph == 0) return;
    // A graph is stopped before it is destroyed. The handle is forgotten even when no library is
    // installed to do either.
    if (const FaceLandmarkFunctions* face = FaceLandmarkFunctions::installed()) {
        face->stopGraph(mFaceLandmarkGraph);
        face->destroyGraph(mFaceLandmarkGraph);
    }
    mFaceLandmarkGraph = 0;
}

// ---- time mapping ----

double AVSource::compFrameRate() const {
    // Compositions share the template's frame rate.
    return mManager != nullptr && mManager->config() != nullptr && mManager->config()->frameRate() > 0
               ? mManager->config()->frameRate()
               : 30.0;
}

// How fast the media runs against the layer: an mFrameRate of 60 over 30 fps media gives 2, so one
// second of the layer covers two of the media. An unset rate gives 1, and so does a media rate
// that is zero, negative or NaN, which the negated comparison catches.
double AVSource::speedFactor(double mediaFrameRate) const {
    if (std::fabs(static_cast<float>(mFrameRate)) <= 1e-6f || !(mediaFrameRate > 0)) return 1.0;
    return mFrameRate / mediaFrameRate;
}

// Maps layer time to a position in the media: speed, then loop or clamp inside the clip, then
// reversal. With looping, speed 1 and a clip from 2 to 5, an offset of 10 s leaves a remainder of
// 1 in the length of 3 and gives 3 s.
TimeUnit AVSource::mapMediaTime(const TimeUnit& offset, VideoSourceMetadata& metadata, bool inverse) const {
    const double fps = metadata.getFrameRate();
    const double speed = speedFactor(fps);
    TimeUnit t(offset.seconds() * speed, fps);
    double start = 0;
    double length = metadata.getDurationInSeconds();
    if (mAttribute->clipEnabled()) {
        start = mAttribute->clipStart;
        length = mAttribute->clipEnd - mAttribute->clipStart;
    }
    // An unusable duration or a clip that ends before it starts becomes an empty range, and both
    // branches below then stay at its start.
    if (!std::isfinite(length) || length < 0) length = 0;
    // Moves a time lying on a boundary into the frame before: at 30 fps, 2 s begins frame 60,
    // while 1.99999 s still belongs to frame 59.
    const double inv = inverse ? 1e-5 : 0.0;
    if (mAttribute->loop == 1) {
        // A range of no length has nowhere to wrap to: it stays at its start.
        const double wrapped = length > 0 ? WySecondsMod(t.seconds() - inv, length, true) : 0.0;
        t = TimeUnit(start + wrapped, fps);
    } else {
        // Clamped from the offset itself: the speed factor applies to looping sources only.
        t = TimeUnit(start + WySecondsClamp(offset.seconds() - inv, 0.0, length), fps);
    }
    // Mirrors inside the range as start plus end minus t, the end being start plus length. In a
    // clip from 2 to 5, 3 s becomes 4 s.
    if (mPlayback) t.setTime(length - t.seconds() + 2 * start);
    return t;
}

// Finds the image for a time from the number of files and the rate, mFrameRate if set or else the
// template's. Eight images at 4 fps last 2 s; looping, 2.75 s wraps to 0.75 s, which is index 3.
int64_t AVSource::imageSequenceIndex(RenderAVLayer* layer, const TimeUnit& offset) const {
    const int64_t n = static_cast<int64_t>(mImageSequenceFiles.size());
    const double fps = std::fabs(static_cast<float>(mFrameRate)) > 1e-6f ? mFrameRate : compFrameRate();
    const double duration = static_cast<double>(n) / fps;
    const bool inverse = playsBackwards(layer);
    double s = offset.seconds() - (inverse ? 1e-5 : 0.0);
    if (mAttribute->loop == 1) {
        s = duration > 0 ? WySecondsMod(s, duration, true) : 0.0;
    } else {
        // Ends a millisecond early because the full duration would give index n, which the modulo
        // below turns back into the first image.
        s = WySecondsClamp(s, 0.0, duration - 0.001);
    }
    int64_t index = inverse ? static_cast<int64_t>(std::floor(s * fps + 1e-5)) : WySeconds2Frames(s, fps, false);
    // The test keeps an empty list from dividing by zero.
    if (n > 0) index %= n;
    if (mPlayback) index = std::min(n - index, n - 1);
    return index;
}

// The counterpart of mapMediaTime for compositions, without a clip. mFrameRate against the
// template's rate sets the speed: 15 in a template of 30 runs at half speed, so 4 s gives 2 s.
// Without looping the result may lie past the end, and a looping composition of no length stays at
// 0.
TimeUnit AVSource::compTime(const TimeUnit& offset) const {
    const double rate = compFrameRate();
    const double speed = std::fabs(static_cast<float>(mFrameRate)) <= 1e-6f ? 1.0 : mFrameRate / rate;
    TimeUnit t(offset.seconds() * speed, rate);
    const double duration = mSourceComp != nullptr ? static_cast<double>(mSourceComp->durationFrame()) / rate : 0.0;
    if (mAttribute->loop == 1) t = TimeUnit(duration > 0 ? WySecondsMod(t.seconds(), duration, true) : 0.0, rate);
    if (mPlayback) t.setTime(duration - t.seconds());
    return t;
}

// Lists what an update at this time would need, without reading frames or touching the texture.
// Videos and image sequences go through the same mapping as in their updates, so the positions
// match those later asked of the cache; both have to change together. Text, solid, texture and
// custom sources list nothing.
void AVSource::generateSourceTime(RenderAVLayer* layer, const TimeUnit& time,
                                  std::map<std::string, std::vector<double>>& needed) {
    if (!mValid) return;
    const TimeUnit offset(time.seconds() + mOffsetTime, time.fps());
    RenderSettings* settings = mManager != nullptr ? mManager->getRenderSettings() : nullptr;
    if (mSourceType == SourceTypeComp) {
        if (mSourceComp != nullptr) InputData(this, needed, 0.0, compTime(offset));
        return;
    }
    if (mSourceType != SourceTypeFile) return;
    // Fills the composition time, which InputData ignores for a file source.
    const TimeUnit zero;
    switch (mFileType) {
        case FileTypeVideo:
        case FileTypeGif: {
            VideoSourceMetadata* m = settings == nullptr        ? nullptr
                                     : mFileType == FileTypeGif ? settings->findGifMetaData(mMainFile)
                                                                : settings->findVideoMetaData(mMainFile);
            if (m != nullptr) InputData(this, needed, mapMediaTime(offset, *m, playsBackwards(layer)).seconds(), zero);
            break;
        }
        case FileTypeVideoSequence:
            if (mVideoSequenceData != nullptr) {
                // Rate and duration are enough here, as mapMediaTime reads nothing else from the
                // metadata.
                VideoSourceMetadata m;
                m.frameRate = mVideoSequenceData->fps;
                m.duration = mVideoSequenceData->duration();
                InputData(this, needed, mapMediaTime(offset, m, playsBackwards(layer)).seconds(), zero);
            }
            break;
        case FileTypeImage:
            InputData(this, needed, 0.0, zero);
            break;
        case FileTypeImageSequence:
            InputData(this, needed, static_cast<double>(imageSequenceIndex(layer, offset)), zero);
            break;
        default:
            break;
    }
}

// ---- per-frame update ----

void AVSource::update(RenderAVLayer* layer, const TimeUnit& time, bool drawNow) {
    // Each showing layer may call this, but files, text and compositions do their work once per
    // time, so layers sharing a source share its picture.
    if (mUsers.empty() || !mValid) return;
    // A layer that draws again takes back its release, and unload waits for it once more.
    mReleased.erase(layer);
    const TimeUnit offset(time.seconds() + mOffsetTime, time.fps());
    switch (mSourceType) {
        case SourceTypeFile:
            if (sameTime(mLastTime, time)) return;
            updateFile(layer, offset);
            // Noted even when no frame could be read, so a failing file is not tried again until
            // the time changes or is reset.
            mLastTime = time;
            break;
        case SourceTypeText:
            // At an unchanged time text is still redrawn for pending overrides or when its
            // provider reports a change.
            if (sameTime(mLastTime, offset)) {
                TextSourceProvider* text = dynamic_cast<TextSourceProvider*>(mProvider);
                const bool overridesPending = mUserTextData != nullptr && mUserTextChanged;
                if (!overridesPending && (text == nullptr || !text->changed())) return;
            }
            updateText(offset);
            mLastTime = offset;
            break;
        case SourceTypeComp:
            if (mSourceComp == nullptr) return;
            // The content version lets a change inside the composition through while the time
            // stands still.
            if (sameTime(mLastTime, offset) && mSourceComp->contentVersion() == mCompContentVersion) return;
            updateComp(layer, offset, drawNow);
            mLastTime = offset;
            break;
        case SourceTypeSolid:
            updateSolid();
            break;
        case SourceTypeCustom:
            // Not held back by the time, because a live provider may have a new frame although the
            // offset is the same.
            updateCustom(offset);
            break;
        default:
            break;
    }
}

void AVSource::updateFile(RenderAVLayer* layer, const TimeUnit& offset) {
    switch (mFileType) {
        case FileTypeVideo:
        case FileTypeVideoSequence:
            updateVideo(layer, offset);
            break;
        case FileTypeImage:
            updateImage();
            break;
        case FileTypeImageSequence:
            updateImageSequence(layer, offset);
            break;
        case FileTypeGif:
            updateGif(offset);
            break;
        default:
            break;
    }
}

// Uploads the provider's current frame, turns it if needed, then renews the second reader's cut.
// When the upload fails, the later steps are skipped and the old picture stays. Needs a provider.
void AVSource::showProviderFrame(RenderAVLayer* layer) {
    if (!mProvider->updateTextureWithCurrentFrameData(mManager, &mTexture)) return;
    drawRotatePass(layer);
    showSideCut(layer);
}

void AVSource::showSideCut(RenderAVLayer* layer) {
    if (mSideCut.user == nullptr || mSideCut.refused) return;
    mSideCut.shown = mRotatePass == nullptr &&
                     mProvider->updateCutTexture(mSideCut.crop, mSideCut.size.x, mSideCut.size.y, &mSideCut.texture);
    if (mSideCut.shown) return;
    WYLogWarn("AVSource(%s): the video's frames could not be cut for a second reader", mKey.c_str());
    // From here on the reader counts as an ordinary user, which may call for a larger or whole
    // main frame; that one is uploaded at once. The nested call ends early because a refused cut
    // is not tried again.
    mSideCut.refused = true;
    drawnSizeChanged();
    if (applyDrawnSize(mProvider->getMetadata())) showProviderFrame(layer);
}

void AVSource::showCachedFrame(RenderAVLayer* layer, const std::shared_ptr<KyPixelData>& frame, bool emptyClears) {
    if (!frame) {
        // With emptyClears a missing frame takes the picture away, as for videos; without it the
        // last one stays, as for GIFs.
        if (emptyClears) deleteTexture(mTexture);
        return;
    }
    // Several layer times can fall into one media frame, so the frame's own time is compared: 30
    // fps media in a 60 fps render is uploaded once for every two frames.
    if (std::fabs(frame->time.seconds() - mLastDataTime) < 1e-6) return;
    mLastDataTime = frame->time.seconds();
    if (UpdatePixelDataTexture(&mTexture, frame, static_cast<AVFileType>(mFileType))) drawRotatePass(layer);
}

void AVSource::drawRotatePass(RenderAVLayer* layer) {
    if (mRotatePass == nullptr) return;
    GLFrameBufferManager* frameBuffers = layer != nullptr ? layer->frameBufferManager() : nullptr;
    // Drawing the pass changes the bound destination, so the layer's current one is remembered and
    // bound again. Without a layer nothing is restored, and the caller must not count on the
    // binding.
    GLRenderDestination* remembered = frameBuffers != nullptr ? frameBuffers->currentDestination() : nullptr;
    mRotatePass->draw(mTexture, TimeUnit());
    if (remembered != nullptr) remembered->bindDestination();
}

void AVSource::updateVideo(RenderAVLayer* layer, const TimeUnit& offset) {
    if (SourceManager* cache = sourceCache()) {
        // The cache's record made the rotation pass when it probed the files.
        VideoSourceMetadata m;
        if (mFileType == FileTypeVideoSequence) {
            if (mVideoSequenceData == nullptr) return;
            m.frameRate = mVideoSequenceData->fps;
            m.duration = mVideoSequenceData->duration();
        } else {
            VideoSourceMetadata* probed =
                mManager != nullptr ? mManager->getRenderSettings()->findVideoMetaData(mMainFile) : nullptr;
            if (probed == nullptr) return;
            m = *probed;
        }
        // Asks for the same media time that generateSourceTime lists for this layer time.
        const TimeUnit t = mapMediaTime(offset, m, playsBackwards(layer));
        showCachedFrame(layer, cache->getDataFromManager(mKey, t.seconds()), true);
        return;
    }
    // Reached at the first update and again after an unload, which deletes the provider.
    if (mProvider == nullptr) {
        void* context = mManager != nullptr ? mManager->glContext() : nullptr;
        if (mFileType == FileTypeVideoSequence) {
            if (mVideoSequenceData != nullptr) {
                mProvider = new VideoSequenceProvider(*mVideoSequenceData, context, mVideoSequenceDelegate);
            }
        } else {
            mProvider = BaseVideoSourceProvider::createVideoFileProvider(getFullFilePath(0), context);
        }
        mOwnsProvider = true;
    }
    // An invalid provider is kept, so the file is not opened anew at each update.
    if (mProvider == nullptr || !mProvider->isValid()) {
        WYLogError("Video not find or unsupport video format : %s",
                   mFileType == FileTypeVideoSequence ? "" : mMainFile.c_str());
        return;
    }
    // Set on each update, so a changed setting also reaches a provider that already exists.
    if (mManager != nullptr) mProvider->setDecodeAhead(mManager->getRenderSettings()->decodeAheadFrames());
    VideoSourceMetadata& metadata = mProvider->getMetadata();
    prepareRotatePass(metadata);
    // A new size shows the current frame again at it, even when the time brings no new frame.
    const bool resized = mFileType == FileTypeVideo && applyDrawnSize(metadata);
    // A cut asked for after the frame was uploaded still needs that frame, even when the time
    // brings no new one.
    const bool cutMissing = mSideCut.user != nullptr && !mSideCut.shown && !mSideCut.refused;
    const TimeUnit t = mapMediaTime(offset, metadata, playsBackwards(layer));
    // readFrame has to stay first in this condition. Behind the other two it would be skipped
    // after a resize, and the old frame would be uploaded for the new time.
    if (!mProvider->readFrame(mManager, t) && !resized && !cutMissing) return;
    showProviderFrame(layer);
}

void AVSource::updateImage() {
    if (SourceManager* cache = sourceCache()) {
        // The cache's frames are shared by every source of the file, at its own size.
        if (mTexture.id != 0) return;
        std::shared_ptr<KyPixelData> frame = cache->getDataFromManager(mKey, 0.0);
        if (frame) UpdatePixelDataTexture(&mTexture, frame, AVFileTypeImage);
        return;
    }
    // Held at the size it is drawn (the rule of a video's frames: scaled only where that leaves
    // at most a quarter of the pixels, the rest looks as the whole picture drawn does), and so
    // decoded again whenever that size changes, smaller as well as larger: the picture of a frame
    // depends on the size it is drawn at then, never on the sizes drawn before.
    const Vec2i fit = pictureFit();
    if (mTexture.id != 0 && fit == mPictureFit) return;
    // Zero for both sides asks for the picture unscaled. A picture of 4000x3000 with a fit of
    // 1000x750 is scaled, one whose fit is its own size is not.
    const bool scaled = fit.x > 0 && fit.y > 0 && (fit.x < mWidth || fit.y < mHeight);
    const int fitWidth = scaled ? fit.x : 0;
    const int fitHeight = scaled ? fit.y : 0;
    int width = 0;
    int height = 0;
    bool uploaded = false;
    // The encoded bytes serve only while there is no path, so a source made from bytes shows the
    // file once setMainMediaFile has named one.
    if (mMainFile.empty() && mImageData != nullptr) {
        uploaded = UpdateImageTexture(mImageData, static_cast<unsigned long>(mImageSize), &mTexture, &width, &height,
                                      fitWidth, fitHeight);
    } else {
        uploaded = UpdateImageTexture(getFullFilePath(0), &mTexture, &width, &height, fitWidth, fitHeight);
    }
    // A failed load leaves the old picture and its fit in place, so an update at another time
    // tries again.
    if (!uploaded) return;
    mPictureSize = Vec2i(width, height);
    // The fit asked for is kept beside the size the decoder returned, because later checks compare
    // one request with the next.
    mPictureFit = fit;
    // Layers that keep what they drew of the picture draw the new one.
    mPictureVersion = 0;
}

void AVSource::updateImageSequence(RenderAVLayer* layer, const TimeUnit& offset) {
    const int64_t index = imageSequenceIndex(layer, offset);
    // For sequences this field holds an index. After a reset it rounds to -1000, which no index
    // equals, so the image is loaded again.
    if (index == std::llround(mLastDataTime)) return;
    if (SourceManager* cache = sourceCache()) {
        std::shared_ptr<KyPixelData> frame = cache->getDataFromManager(mKey, static_cast<double>(index));
        if (frame) UpdatePixelDataTexture(&mTexture, frame, AVFileTypeImageSequence);
    } else {
        UpdateImageTexture(getFullFilePath(static_cast<unsigned>(index)), &mTexture, nullptr, nullptr);
    }
    // Noted even when no image came, so a missing one is not asked for again until the index
    // changes or the times are reset.
    mLastDataTime = static_cast<double>(index);
}

void AVSource::updateGif(const TimeUnit& offset) {
    if (SourceManager* cache = sourceCache()) {
        VideoSourceMetadata* m = mManager->getRenderSettings()->findGifMetaData(mMainFile);
        if (m == nullptr) return;
        const TimeUnit t = mapMediaTime(offset, *m, false);
        showCachedFrame(nullptr, cache->getDataFromManager(mKey, t.seconds()), false);
        return;
    }
    if (mProvider == nullptr) {
        mProvider = new GifSourceProvider(getFullFilePath(0), true);
        mOwnsProvider = true;
    }
    if (!mProvider->isValid()) {
        WYLogError("Gif(%s) not valid", mMainFile.c_str());
        return;
    }
    // The GIF applies its own timing and loop count to the layer's offset time.
    if (mProvider->readFrame(mManager, offset)) mProvider->updateTextureWithCurrentFrameData(mManager, &mTexture);
}

// Tells whether the composition amounts to one video frame that can be handed on without a drawing
// pass. Its single layer must leave the pixels alone: no effect, mask, style, matte, blending,
// rotation or transparency. The edges then decide: an exact fit gives a whole crop, a frame inside
// the composition sets placed, a frame that covers it gives the crop to cut out. Null means that
// the composition has to be drawn.
AVSource* AVSource::fittedVideoOf(BaseVideoSourceProvider::Crop* crop, bool* placed) const {
    if (mSourceComp == nullptr || mCompTextureCacheOn) return nullptr;
    const std::vector<RenderLayer*>& layers = mSourceComp->layers();
    if (layers.size() != 1) return nullptr;
    RenderLayer* only = layers.front();
    if ((only->layerType() & RenderLayer::kTypeAV) == 0 || !only->enabled() || only->is3D() ||
        only->isAdjustmentLayer() || only->isCollapse() || only->numEffects() != 0 || only->linkedLayer() != nullptr ||
        only->transformManager().transforms().size() != 1) {
        return nullptr;
    }
    auto* av = static_cast<RenderAVLayer*>(only);
    if (av->maskEnabled() || !av->layerStyles().empty() || av->matteType() != TrackMatteNone ||
        av->blendMode() != BlendModeNormal) {
        return nullptr;
    }
    AVSource* video = av->layerSource();
    // A turned video is handed out by its rotation pass, of another row order than a frame. A
    // nested composition is taken when laid exactly: it may hand out its own video's frame.
    const bool nested = video != nullptr && video->mSourceType == SourceTypeComp && video->mSourceComp != nullptr &&
                        video->mSourceComp != mSourceComp;
    if (video == nullptr || video == this ||
        (!nested && (video->mSourceType != SourceTypeFile || video->mFileType != FileTypeVideo ||
                     video->mRotatePass != nullptr))) {
        return nullptr;
    }
    const float w = static_cast<float>(video->width(false));
    const float h = static_cast<float>(video->height(false));
    const Vec3 scale = av->getScale(0);
    const Vec3 anchor = av->getAnchor(0);
    const Vec3 position = av->getPosition(0);
    const Vec3 turn = av->getRotation(0);
    // The negated comparisons refuse zero, mirrored and NaN scales, and the divisions below rely
    // on that.
    if (w <= 0.0f || h <= 0.0f || !(scale.x > 0.0f) || !(scale.y > 0.0f) || turn.x != 0.0f || turn.y != 0.0f ||
        turn.z != 0.0f || av->transformManager().alpha(0) < 1.0f) {
        return nullptr;
    }
    // The composition's edges in the frame's pixels, and how far (in composition pixels) each lies
    // inside the frame's own edge.
    const float compW = static_cast<float>(mSourceComp->width(false));
    const float compH = static_cast<float>(mSourceComp->height(false));
    // A composition 1000 wide shows a frame 1920 wide at scale 0.5, anchor 960 and position 500:
    // left is 960 - 1000 = -40 and right 960 + 1000 = 1960. Both values of inside are then -20, so
    // the frame ends 20 pixels short on either side and is placed. At scale 1 the edges are 460
    // and 1460, and the frame is cut.
    const float left = anchor.x - position.x / scale.x;
    const float top = anchor.y - position.y / scale.y;
    const float right = anchor.x + (compW - position.x) / scale.x;
    const float bottom = anchor.y + (compH - position.y) / scale.y;
    const float inside[4] = {left * scale.x, top * scale.y, (w - right) * scale.x, (h - bottom) * scale.y};
    constexpr float kPixel = 1e-3f;
    if (std::all_of(std::begin(inside), std::end(inside), [](float d) { return std::fabs(d) < kPixel; })) {
        *crop = BaseVideoSourceProvider::Crop();
        return video;
    }
    // A nested composition can neither be cut nor placed here; it passes only when it fits
    // exactly.
    if (nested) return nullptr;
    // The frame within the composition, which leaves the rest transparent.
    if (placed != nullptr && std::all_of(std::begin(inside), std::end(inside), [](float d) { return d < kPixel; })) {
        *crop = BaseVideoSourceProvider::Crop();
        *placed = true;
        return video;
    }
    // Otherwise the frame covers the composition and the rest is cut off.
    if (std::any_of(std::begin(inside), std::end(inside), [](float d) { return d < -kPixel; })) return nullptr;
    // Limited to the frame, because the tolerance above admits an edge lying a thousandth of a
    // pixel outside.
    const Rect shown(std::max(left, 0.0f), std::max(top, 0.0f), std::min(right, w) - std::max(left, 0.0f),
                     std::min(bottom, h) - std::max(top, 0.0f));
    return video->cutFor(shown, Vec2i(mSourceComp->width(true), mSourceComp->height(true)), crop) ? video : nullptr;
}

// Converts the part shown from layer pixels to stream pixels and refuses where a cut would not
// serve. In a layer 1920 wide over a stream 3840 wide, x 480 and width 960 become x 960 and width
// 1920. Without a provider the stream's size is unknown and nothing is cut.
bool AVSource::cutFor(const Rect& shown, const Vec2i& size, BaseVideoSourceProvider::Crop* crop) const {
    // The stream's pixels are the provider's (the layer may speak of another size).
    const VideoSourceMetadata* stream = mProvider != nullptr ? &mProvider->getMetadata() : nullptr;
    if (mSourceType != SourceTypeFile || mFileType != FileTypeVideo || mRotatePass != nullptr || stream == nullptr ||
        stream->width <= 0 || stream->height <= 0 || mWidth <= 0 || mHeight <= 0 || !(shown.width > 0.0f) ||
        !(shown.height > 0.0f)) {
        return false;
    }
    const double sx = stream->width / static_cast<double>(mWidth);
    const double sy = stream->height / static_cast<double>(mHeight);
    BaseVideoSourceProvider::Crop cut;
    cut.x = static_cast<int>(std::lround(shown.x * sx));
    cut.y = static_cast<int>(std::lround(shown.y * sy));
    // The right edge is rounded first and x subtracted after, so the cut ends on the pixel nearest
    // the true edge; a width rounded by itself could miss it by one.
    cut.width = static_cast<int>(std::lround((shown.x + shown.width) * sx)) - cut.x;
    cut.height = static_cast<int>(std::lround((shown.y + shown.height) * sy)) - cut.y;
    if (cut.x < 0 || cut.y < 0 || cut.x + cut.width > stream->width || cut.y + cut.height > stream->height)
        return false;
    cut = cut.inside(stream->width, stream->height);
    // A whole frame needs no cut, and a cut with fewer pixels than the composition's picture would
    // have to be enlarged; both are refused.
    if (cut.whole() || cut.width < size.x || cut.height < size.y) return false;
    *crop = cut;
    return true;
}

// A placed frame lacks the transparent surroundings and so is not the composition's picture;
// placedFrame hands it out together with its placement.
GLTexture AVSource::passedThroughFrame() const { return mPassThrough && !mPlaced ? frameHandedOut() : GLTexture(); }

// Whether this layer can lay the frame itself in place of the composition's picture. It must be
// the sole user, draw the source unaltered and have the composition's size, since any other reader
// would need the finished picture. The const_cast serves only the lookup among non-const pointers.
bool AVSource::laidPlainlyBy(const RenderAVLayer* layer) const {
    return layer != nullptr && mSourceComp != nullptr && mUsers.size() == 1 &&
           mUsers.count(const_cast<RenderAVLayer*>(layer)) == 1 && layer->drawsSourceStraight() &&
           layer->width(true) == mSourceComp->width(true) && layer->height(true) == mSourceComp->height(true);
}

// Gives the showing layer the frame with its transform and size. It answers between an updateComp
// that placed the frame and the first glTexture, which draws the composition and ends the
// placement. When the result is false the outputs must not be used, as they may already be
// written.
bool AVSource::placedFrame(GLTexture* frame, Mat4* placement, Vec2i* size) {
    if (!mPlaced) return false;
    // Asked again rather than kept: the video may have been unloaded since.
    BaseVideoSourceProvider::Crop crop;
    bool placed = false;
    AVSource* video = fittedVideoOf(&crop, &placed);
    if (video == nullptr || !placed || video->mTexture.id == 0) return false;
    auto* laid = static_cast<RenderAVLayer*>(mSourceComp->layers().front());
    *frame = laid->getPureSourceTexture();
    *placement = laid->getCurrentWorldTransform(true);
    *size = Vec2i(laid->width(true), laid->height(true));
    return frame->id != 0;
}

// Runs when the composition is read as a finished picture after updateComp had settled for a
// placement. The flags fall first, so that the frame is no longer handed out. Nothing was drawn
// for this time, hence true; the key noted at the end tells the next updateComp which time the
// output now shows.
void AVSource::drawPlacedComp() {
    mPassThrough = false;
    mPlaced = false;
    mSourceComp->drawUnlessHeld(true);
    mLastCompTime = SourceManager::timeKeyFromSeconds(mSourceComp->currentLocalTime().seconds());
}

GLTexture AVSource::frameHandedOut() const {
    // Asked again rather than kept: the video may have been unloaded since.
    BaseVideoSourceProvider::Crop crop;
    AVSource* video = fittedVideoOf(&crop);
    if (video == nullptr) return GLTexture();
    const Vec2i size(mSourceComp->width(true), mSourceComp->height(true));
    if (video->mSourceType != SourceTypeComp) return video->cutFrame(crop, size);
    // The inner frame was made for the inner composition's size, so it can stand for the outer one
    // only when the two are equal.
    const bool sameSize = Vec2i(video->mSourceComp->width(true), video->mSourceComp->height(true)) == size;
    return sameSize ? video->passedThroughFrame() : GLTexture();
}

// Hands out a texture only when it matches the crop and the size exactly, the main frame before
// the side cut. It must be flipped, because compOutputTexture gives its picture flipped and
// readers sample both alike.
GLTexture AVSource::cutFrame(const BaseVideoSourceProvider::Crop& crop, const Vec2i& size) const {
    if (mTexture.id != 0 && mTexture.flip && mCropShown == crop && mFrameSize == size) return mTexture;
    const GLTexture& side = mSideCut.texture;
    const bool shows = mSideCut.shown && side.id != 0 && side.flip && mSideCut.crop == crop && mSideCut.size == size;
    return shows ? side : GLTexture();
}

void AVSource::askSideCut(RenderAVLayer* user, const BaseVideoSourceProvider::Crop& crop, const Vec2i& size) {
    if (crop.whole()) {
        // A whole crop withdraws the request, but only for the reader that holds it; another's cut
        // is left alone.
        if (mSideCut.user != user) return;
        mSideCut = SideCut{};
        drawnSizeChanged();
        return;
    }
    // One reader's cut at a time: another's composition draws as it would without.
    if (mSideCut.user != nullptr && mSideCut.user != user) return;
    if (mSideCut.user == user && mSideCut.crop == crop && mSideCut.size == size) return;
    // Also clears the marks shown and refused, so a changed cut is tried afresh. The old texture
    // handle is dropped without deleting it, since the texture belongs to the provider.
    mSideCut = SideCut{};
    mSideCut.user = user;
    mSideCut.crop = crop;
    mSideCut.size = size;
    drawnSizeChanged();
    // The next update cuts the frame shown, whatever its time.
    mLastTime = kNoTime;
}

// A sole user has the main frame itself cut. One of several gets a side cut, so that the others
// still read the whole frame. Each call settles both requests, and a reader that changes from
// alone to shared thereby withdraws its earlier crop.
void AVSource::askCrop(RenderAVLayer* user, const BaseVideoSourceProvider::Crop& crop, const Vec2i& size) {
    const bool alone = mUsers.size() == 1 && mUsers.count(user) == 1;
    const bool wanted = !crop.whole() && size.x > 0 && size.y > 0 && mUsers.count(user) == 1;
    // A whole crop passed here withdraws the side cut this user may still hold.
    askSideCut(user, wanted && !alone ? crop : BaseVideoSourceProvider::Crop(), size);
    const bool cut = alone && wanted;
    const BaseVideoSourceProvider::Crop asked = cut ? crop : BaseVideoSourceProvider::Crop();
    const Vec2i askedSize = cut ? size : Vec2i();
    if (asked == mCropAsked && askedSize == mCropSize) return;
    mCropAsked = asked;
    mCropSize = askedSize;
    // The frame shown is uploaded again, cut or whole, by the next update, whatever its time.
    if (mFileType == FileTypeVideo) mLastTime = kNoTime;
}

// Brings the composition to its time and picks the way its picture is made: a video's frame passed
// on, a frame the layer places itself, the composition's own output, or a copy kept for OIT.
// Without drawNow it stops at the time, the owner and the marks.
void AVSource::updateComp(RenderAVLayer* layer, const TimeUnit& offset, bool drawNow) {
    // What the composition shows changed: no picture kept for one of its times shows it any more.
    if (const uint64_t content = mSourceComp->contentVersion(); content != mCompContentVersion) {
        compositionChanged();
        mCompContentVersion = content;
    }
    // The composition draws at its own current time, kept inside it (a time past its end shows
    // its last frame), and answers questions about its camera through the showing layer.
    mSourceComp->setCurrentCompTime(compTime(offset));
    mSourceComp->setCurrentOwner(layer);
    // Read back instead of reusing the computed time, because the composition keeps it inside its
    // own length.
    const TimeUnit t = mSourceComp->currentLocalTime();
    // The composition's picture is that of its time, not of the frame the time falls in: a slowed
    // composition is drawn at times between its frames, and the clips inside show those times.
    const int64_t timeKey = SourceManager::timeKeyFromSeconds(t.seconds());
    mPassThrough = false;
    mPlaced = false;
    BaseVideoSourceProvider::Crop crop;
    bool placed = false;
    // A layer that cannot lay the frame itself passes null for placed, and fittedVideoOf then
    // refuses a frame that leaves part of the composition uncovered.
    AVSource* fitted = drawNow ? fittedVideoOf(&crop, laidPlainlyBy(layer) ? &placed : nullptr) : nullptr;
    if (fitted != nullptr) {
        // A composition that only fits a video would only copy its frame: the frame is asked
        // for as the composition's picture (cut to the part shown, at the composition's size, in
        // the conversion before its upload), the layer is brought to it, and no pass draws.
        auto* user = static_cast<RenderAVLayer*>(mSourceComp->layers().front());
        const Vec2i size(mSourceComp->width(true), mSourceComp->height(true));
        // Must precede the preparations below, in which the video uploads its frame by this
        // request. A whole crop is passed on too, to withdraw an earlier cut.
        if (fitted->mSourceType != SourceTypeComp) fitted->askCrop(user, crop, crop.whole() ? Vec2i() : size);
        mSourceComp->prepareForFrame(t);
        // The layer's own preparation brings its video to the frame (the composition's leaves a
        // layer with content to its draw, which does not come).
        const bool visible = user->visibleAt(t);
        if (visible) user->prepareForFrame(t);
        // Placed, the layer showing the composition lays the frame itself (placedFrame).
        mPassThrough = visible && (placed ? fitted->mTexture.id != 0 : frameHandedOut().id != 0);
        mPlaced = mPassThrough && placed;
        // The request may not have been met, for instance when the provider does not cut or no
        // frame came. The composition is then drawn as usual below.
        if (mPassThrough) {
            // The composition itself drew nothing, so its output must not pass for the picture of
            // this time at the next ordinary draw.
            mLastCompTime = kNoCompTime;
            mSourceComp->markContentDirty(false);
            return;
        }
    }
    if (drawNow) {
        if (!mCompTextureCacheOn) {
            // The argument is false when the output already shows this time, which lets the
            // composition keep the picture it holds.
            mSourceComp->drawUnlessHeld(timeKey != mLastCompTime);
        } else {
            auto cached = mCompTextureCache.find(timeKey);
            if (cached != mCompTextureCache.end()) {
                mTexture = cached->second;
            } else {
                // The composition's drawing is copied into a texture of its own for this frame.
                mSourceComp->draw(GLTexture(), mSourceComp->currentLocalTime());
                const int w = mSourceComp->width(true);
                const int h = mSourceComp->height(true);
                GLTexture copy(CreateTexture(w, h, true, nullptr), compOutputTexture().flip);
                GLRenderDestination* own = mSourceComp->getDestination();
                GLFrameBufferManager* frameBuffers = layer != nullptr ? layer->frameBufferManager() : nullptr;
                // glCopyTexSubImage2D reads from the bound framebuffer, so the composition's
                // destination is bound for the copy. Pushing and popping it returns the manager to
                // the destination used before.
                if (own != nullptr && frameBuffers != nullptr) frameBuffers->pushDestination(own);
                if (own != nullptr) own->bindDestination();
                OpenGLSuite* gl = Driver::GL();
                gl->glActiveTexture(GL_TEXTURE0);
                gl->glBindTexture(GL_TEXTURE_2D, copy.id);
                gl->glCopyTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 0, 0, w, h);
                gl->glBindTexture(GL_TEXTURE_2D, 0);
                if (own != nullptr && frameBuffers != nullptr) frameBuffers->popDestination(false);
                // The map owns the copy and mTexture only repeats its handle, which is why
                // forceUnload deletes no texture of a composition.
                mCompTextureCache[timeKey] = copy;
                mTexture = copy;
            }
        }
        // Without drawNow the key stays that of the picture last drawn.
        mLastCompTime = timeKey;
    }
    mSourceComp->markContentDirty(false);
}

void AVSource::updateSolid() {
    // Drawn once and kept until an unload clears mTexture; the next update then draws it again.
    if (mTexture.id != 0 || mManager == nullptr) return;
    const int w = width(true);
    const int h = height(true);
    if (w <= 0 || h <= 0) return;
    mTexture = GLTexture(CreateTexture(w, h, true, nullptr), false);
    auto* destination = new GLRenderDestination(w, h, static_cast<int>(mTexture.id), false, -1);
    GLFrameBufferManager* frameBuffers = mManager->frameBufferManager();
    frameBuffers->pushDestination(destination);
    OpenGLSuite* gl = Driver::GL();
    gl->glClearColor(mSourceColor.r, mSourceColor.g, mSourceColor.b, mSourceColor.a);
    gl->glClear(GL_COLOR_BUFFER_BIT);
    // Popped before the destination is deleted, so the manager's stack keeps no pointer to it.
    frameBuffers->popDestination(false);
    destination->grabTextureForRead(false);
    delete destination;
}

void AVSource::updateCustom(const TimeUnit& offset) {
    if (mProvider == nullptr) return;
    VideoSourceMetadata& metadata = mProvider->getMetadata();
    // A frame count of 0 marks a live provider, handled below; anything else is timed media.
    if (metadata.getFrameCount() != 0) {
        if (!mProvider->isValid()) {
            WYLogError("Video not find or unsupported video format");
            return;
        }
        prepareRotatePass(metadata);
        const double fps = metadata.getFrameRate();
        // Applies speed and looping only; clip and reversed playback play no part here. Without
        // looping the time may run past the end and is passed to the provider as it is.
        TimeUnit t(offset.seconds() * speedFactor(fps), fps);
        const double duration = metadata.getDurationInSeconds();
        if (mAttribute->loop == 1 && duration > 0) t = TimeUnit(WySecondsMod(t.seconds(), duration, true), fps);
        if (!mProvider->readFrame(mManager, t)) return;
        showProviderFrame(nullptr);
        return;
    }
    // A live provider (a camera): the latest frame, or its first.
    if (!mProvider->readFrame(mManager, offset) &&
        !mProvider->readFrame(mManager, TimeUnit(static_cast<int64_t>(0), metadata.frameRate))) {
        return;
    }
    if (mFaceLandmarkGraph != 0) {
        const FaceLandmarkFunctions* face = FaceLandmarkFunctions::installed();
        unsigned char* data = mProvider->getCurrentFrameData();
        if (face != nullptr && data != nullptr) {
            face->processPixelBuffer(mFaceLandmarkGraph, data, metadata.width, metadata.height);
        }
        // The buffer is the caller's to release, so the provider must allocate it with malloc;
        // free accepts null as well.
        std::free(data);
    }
    mProvider->updateTextureWithCurrentFrameData(mManager, &mTexture);
}

void AVSource::updateText(const TimeUnit& offset) {
    TextSourceProvider* text = getTextProvider();
    if (text != nullptr && mUserTextData != nullptr && mUserTextChanged) {
        // Handed over before readFrame, so the frame drawn next already shows the overrides. The
        // mark falls only once a provider has taken them.
        text->setUserTextData(mUserTextData.get());
        mUserTextChanged = false;
    }
    if (text != nullptr) {
        text->readFrame(mManager, offset);
        text->updateTextureWithCurrentFrameData(mManager, &mTexture);
    }
    // The provider owns its texture; the source takes the size of the text it drew.
    if (mTexture.id == 0 || text == nullptr) {
        // Without a picture there is no rectangle to trust, so a fixed size takes the place of one
        // left from earlier text.
        mWidth = 10;
        mHeight = 10;
        return;
    }
    const Rect rect = text->getTextRect();
    // The conversion drops fractions: a rectangle 120.7 wide gives a width of 120.
    mWidth = static_cast<int>(rect.width);
    mHeight = static_cast<int>(rect.height);
}

}  // namespace Orrin::Core
