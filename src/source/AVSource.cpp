#include "source/AVSource.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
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
#include "gl/RotateRenderPass.h"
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

const TimeUnit kNoTime(static_cast<int64_t>(-1), 1.0);
constexpr double kNoDataTime = -1000.0;
constexpr double kSameTime = 0.001;

bool sameTime(const TimeUnit& a, const TimeUnit& b) { return std::fabs(a.seconds() - b.seconds()) < kSameTime; }

// A layer that plays its source backwards; layers do not tell yet, so none does.
bool playsBackwards(RenderAVLayer*) { return false; }

void deleteTexture(GLTexture& texture) {
    if (texture.id != 0) Driver::GL()->glDeleteTextures(1, &texture.id);
    texture = GLTexture();
}

}  // namespace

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
    : attribute_(std::make_unique<WyReplaceableAssetInfo>(0.0f)),
      key_(key),
      lastTime_(kNoTime),
      fileType_(fileType),
      sourceType_(sourceType),
      manager_(manager) {
    if (sourceType != SourceTypeComp && manager != nullptr) {
        attribute_->loop = manager->getRenderSettings()->isLoopAsset() ? 1 : 0;
    }
}

void AVSource::registerWithManager() {
    if (manager_ != nullptr) manager_->addSource(this);
}

AVSource::AVSource(const std::string& key, RenderRoot* manager, const unsigned char* bytes, uint64_t size)
    : AVSource(key, manager, SourceTypeFile, FileTypeImage) {
    if (bytes != nullptr && size > 0) {
        imageData_ = static_cast<unsigned char*>(std::malloc(size));
        if (imageData_ != nullptr) {
            std::memcpy(imageData_, bytes, size);
            imageSize_ = size;
        }
    }
    registerWithManager();
    if (SourceManager* cache = sourceCache()) {
        if (SourceData* data = cache->addSource(this)) {
            width_ = data->width;
            height_ = data->height;
        }
        return;
    }
    int w = 0, h = 0;
    if (imageData_ != nullptr && size <= UINT32_MAX &&
        ImageLoader::instance()->getImageInfo(imageData_, static_cast<unsigned int>(size), w, h)) {
        width_ = w;
        height_ = h;
    }
}

AVSource::AVSource(const std::string& key, RenderRoot* manager, const std::string& path, double frameRate)
    : AVSource(key, manager, SourceTypeFile, FileTypeImage) {
    frameRate_ = frameRate;
    mainFile_ = path;
    registerWithManager();
    loadSourceInfo();
}

AVSource::AVSource(const std::string& key, RenderRoot* manager, const TextDescription& text)
    : AVSource(key, manager, SourceTypeText, FileTypeNone) {
    mainFile_ = text.path;
    textAnimation_ = text.animation;
    registerWithManager();
    loadSourceInfo();
}

AVSource::AVSource(const std::string& key, RenderRoot* manager, TextSourceProvider* provider)
    : AVSource(key, manager, SourceTypeText, FileTypeNone) {
    provider_ = provider;
    ownsProvider_ = provider == nullptr;
    registerWithManager();
}

AVSource::AVSource(const std::string& key, RenderRoot* manager, BaseVideoSourceProvider* provider,
                   double frameRate)
    : AVSource(key, manager, SourceTypeCustom, FileTypeNone) {
    provider_ = provider;
    ownsProvider_ = provider == nullptr;
    frameRate_ = frameRate;
    registerWithManager();
    loadSourceInfo();
}

AVSource::AVSource(const std::string& key, RenderRoot* manager, const std::vector<std::string>& files,
                   double frameRate)
    : AVSource(key, manager, SourceTypeFile, FileTypeImageSequence) {
    frameRate_ = frameRate;
    imageSequenceFiles_ = files;
    if (!files.empty()) mainFile_ = files.front();
    registerWithManager();
    loadSourceInfo();
}

AVSource::AVSource(const std::string& key, RenderRoot* manager, GLTexture texture, ColorFormat format, int width,
                   int height)
    : AVSource(key, manager, SourceTypeTexture, FileTypeNone) {
    texture_ = texture;
    colorFormat_ = format;
    width_ = width;
    height_ = height;
    registerWithManager();
}

AVSource::AVSource(const std::string& key, RenderRoot* manager, RenderComp* comp)
    : AVSource(key, manager, SourceTypeComp, FileTypeNone) {
    registerWithManager();
    setSourceComp(comp);
}

AVSource::AVSource(const std::string& key, RenderRoot* manager, const Color& color, int width, int height)
    : AVSource(key, manager, SourceTypeSolid, FileTypeNone) {
    sourceColor_ = color;
    width_ = width;
    height_ = height;
    registerWithManager();
}

AVSource::AVSource(const std::string& key, RenderRoot* manager, VideoSequenceData data,
                   VideoSequenceDelegate* delegate)
    : AVSource(key, manager, SourceTypeFile, FileTypeVideoSequence) {
    videoSequenceData_ = new VideoSequenceData(std::move(data));
    videoSequenceDelegate_ = delegate;
    valid_ = videoSequenceData_->isVideoValid();
    registerWithManager();
    loadSourceInfo();
}

AVSource::AVSource(const AVSource& other)
    : AVSource(Unique::GenerateID(), other.manager_, other.sourceType_, other.fileType_) {
    offsetTime_ = other.offsetTime_;
    playback_ = other.playback_;
    valid_ = other.valid_;
    *attribute_ = *other.attribute_;
    width_ = other.width_;
    height_ = other.height_;
    frameRate_ = other.frameRate_;
    mainFile_ = other.mainFile_;
    userTextChanged_ = other.userTextChanged_;
    if (other.userTextData_ != nullptr) userTextData_ = std::make_unique<UserTextData>(*other.userTextData_);
    configJson_ = other.configJson_;
    imageSequenceFiles_ = other.imageSequenceFiles_;
    ownsProvider_ = other.ownsProvider_;
    textAnimation_ = other.textAnimation_;
    colorFormat_ = other.colorFormat_;
    sourceColor_ = other.sourceColor_;
    if (other.videoSequenceData_ != nullptr) videoSequenceData_ = new VideoSequenceData(*other.videoSequenceData_);
    registerWithManager();
    if (sourceType_ == SourceTypeComp) {
        // Copying the composition with its sources reused is the render manager's work.
        return;
    }
    if (!other.ownsProvider_) provider_ = other.provider_;
    loadSourceInfo();
}

AVSource::~AVSource() {
    forceUnload(false);
    if (SourceManager* cache = sourceCache(); cache != nullptr && sourceType_ == SourceTypeFile) {
        cache->deleteSource(key_);
        rotatePass_ = nullptr;  // the cache's record owns it
    }
    setCacheCompTextureForOIT(false);
    deleteOwnedProvider();
    std::free(imageData_);
    imageData_ = nullptr;
    delete videoSequenceData_;
    videoSequenceData_ = nullptr;
    removeFaceLandmarkDetection();
}

// ---- loading ----

void AVSource::loadSourceInfo() {
    switch (sourceType_) {
    case SourceTypeFile:
        loadFileSource();
        break;
    case SourceTypeComp:
        if (sourceComp_ != nullptr) {
            width_ = sourceComp_->width(false);
            height_ = sourceComp_->height(false);
            colorFormat_ = ColorFormatRGBA;
        }
        break;
    case SourceTypeCustom: {
        deleteRotatePass();
        if (provider_ == nullptr || !provider_->getMetadata().hasVideo) {
            valid_ = false;
            break;
        }
        VideoSourceMetadata metadata = provider_->getMetadata();
        valid_ = true;
        prepareRotatePass(metadata);
        const bool swap = rotationSwapsSides();
        width_ = swap ? metadata.height : metadata.width;
        height_ = swap ? metadata.width : metadata.height;
        colorFormat_ = ColorFormatRGBA;
        pixelAspectRatio_ = metadata.pixelAspectRatio;
        break;
    }
    case SourceTypeText:
        if (ownsProvider_) {
            valid_ = !mainFile_.empty();
            if (!valid_) WYLogError("File not found: %s", mainFile_.c_str());
        }
        break;
    default:
        break;
    }
}

SourceManager* AVSource::sourceCache() const { return manager_ != nullptr ? manager_->sourceManager() : nullptr; }

void AVSource::loadFromCache(SourceManager* cache) {
    SourceData* data = cache->addSource(this);
    if (data == nullptr) {
        valid_ = false;
        return;
    }
    fileType_ = data->fileType;
    if (fileType_ == FileTypeImage || fileType_ == FileTypeImageSequence) {
        fileType_ = imageSequenceFiles_.empty() ? FileTypeImage : FileTypeImageSequence;
    }
    colorFormat_ = data->colorFormat;
    pixelAspectRatio_ = data->pixelAspectRatio;
    rotatePass_ = data->rotatePass;
    width_ = rotatePass_ != nullptr ? rotatePass_->width(false) : data->width;
    height_ = rotatePass_ != nullptr ? rotatePass_->height(false) : data->height;
    valid_ = data->valid;
    normaliseClip(data->duration);
}

void AVSource::loadFileSource() {
    if (SourceManager* cache = sourceCache()) {
        loadFromCache(cache);
        return;
    }
    if (fileType_ == FileTypeVideoSequence) {
        deleteRotatePass();
        valid_ = videoSequenceData_ != nullptr && videoSequenceData_->isVideoValid();
        if (!valid_) {
            const bool any = videoSequenceData_ != nullptr && !videoSequenceData_->list.empty();
            WYLogError("Video sequence invalid :%s", any ? videoSequenceData_->list.front().path.c_str() : "");
            return;
        }
        VideoSourceMetadata metadata;
        metadata.width = videoSequenceData_->width;
        metadata.height = videoSequenceData_->height;
        metadata.frameRate = videoSequenceData_->fps;
        metadata.rotation = videoSequenceData_->rotate;
        metadata.duration = videoSequenceData_->duration();
        metadata.hasVideo = true;
        prepareRotatePass(metadata);
        const bool swap = rotationSwapsSides();
        width_ = swap ? metadata.height : metadata.width;
        height_ = swap ? metadata.width : metadata.height;
        colorFormat_ = ColorFormatRGBA;
        pixelAspectRatio_ = 1.0f;
        normaliseClip(metadata.duration);
        return;
    }
    if (!FileManager::exist(mainFile_)) {
        valid_ = false;
        WYLogError("File not found: %s", mainFile_.c_str());
        return;
    }
    RenderSettings* settings = manager_ != nullptr ? manager_->getRenderSettings() : nullptr;
    const int imageType = ImageLoader::instance()->getImageType(mainFile_);
    if (imageType == ImageLoader::ImageTypeGIF) {
        fileType_ = FileTypeGif;
        // The timing read decodes no pixel; a GIF without images is refused here already.
        GifSourceProvider probe(mainFile_, GifDecoder::ReadTiming);
        if (probe.getMetadata().hasMedia()) {
            valid_ = true;
            width_ = probe.getMetadata().width;
            height_ = probe.getMetadata().height;
            colorFormat_ = probe.outputColorFormat();
            if (attribute_->clipEnabled() && settings != nullptr) {
                VideoSourceMetadata* gif = settings->findGifMetaData(mainFile_);
                normaliseClip(gif != nullptr ? gif->getDurationInSeconds() : 0.0);
            }
        } else {
            valid_ = false;
            WYLogError("Gif(%s) not valid", mainFile_.c_str());
        }
        return;
    }
    if (imageType != ImageLoader::ImageTypeUnknown) {
        fileType_ = imageSequenceFiles_.empty() ? FileTypeImage : FileTypeImageSequence;
        int w = 0, h = 0;
        if (ImageLoader::instance()->getImageInfo(mainFile_, w, h)) {
            valid_ = true;
            width_ = w;
            height_ = h;
            colorFormat_ = ColorFormatRGBA;
        } else {
            valid_ = false;
            WYLogError("Could not open file: %s", mainFile_.c_str());
        }
        return;
    }
    fileType_ = FileTypeVideo;
    deleteRotatePass();
    VideoSourceMetadata* metadata = settings != nullptr ? settings->findVideoMetaData(mainFile_) : nullptr;
    if (metadata == nullptr || !metadata->hasVideo) {
        valid_ = false;
        WYLogError("Unsupported file:%s", mainFile_.c_str());
        return;
    }
    valid_ = true;
    prepareRotatePass(*metadata);
    const bool swap = rotationSwapsSides();
    width_ = swap ? metadata->height : metadata->width;
    height_ = swap ? metadata->width : metadata->height;
    colorFormat_ = ColorFormatRGBA;
    pixelAspectRatio_ = metadata->pixelAspectRatio;
    normaliseClip(metadata->getDurationInSeconds());
}

void AVSource::normaliseClip(double duration) {
    if (!attribute_->clipEnabled()) return;
    const double d = std::isfinite(duration) && duration > 0 ? duration : 0.0;
    attribute_->clipStart = WySecondsClamp(attribute_->clipStart, 0.0, d);
    attribute_->clipEnd = attribute_->clipEnd >= 0 ? WySecondsClamp(attribute_->clipEnd, 0.0, d) : d;
}

bool AVSource::prepareRotatePass(VideoSourceMetadata& metadata) {
    if (rotatePass_ != nullptr || metadata.rotation == 0) return false;
    const RotationType type = RotateRenderPass::rotationTypeForDegrees(static_cast<int>(metadata.rotation));
    if (type == RotationNone) return false;
    rotatePass_ = new RotateRenderPass(metadata.width, metadata.height, type);
    return type == RotationQuarter || type == RotationThreeQuarter;
}

bool AVSource::rotationSwapsSides() const {
    return rotatePass_ != nullptr && (rotatePass_->rotationType() == RotationQuarter ||
                                      rotatePass_->rotationType() == RotationThreeQuarter);
}

void AVSource::deleteRotatePass() {
    delete rotatePass_;
    rotatePass_ = nullptr;
}

void AVSource::deleteOwnedProvider() {
    if (ownsProvider_) delete provider_;
    provider_ = nullptr;
}

void AVSource::resetTimes() {
    lastTime_ = kNoTime;
    lastDataTime_ = kNoDataTime;
}

// ---- queries and setters ----

int AVSource::width(bool scaled) const {
    if (scaled && manager_ != nullptr) return manager_->getRenderSettings()->convertByResolutionRatio(width_);
    return width_;
}

int AVSource::height(bool scaled) const {
    if (scaled && manager_ != nullptr) return manager_->getRenderSettings()->convertByResolutionRatio(height_);
    return height_;
}

void AVSource::setPlayback(bool playback) {
    if (playback == playback_) return;
    playback_ = playback;
    resetTimes();
}

void AVSource::setMainTexture(GLTexture texture) {
    if (sourceType_ == SourceTypeTexture) texture_ = texture;
}

void AVSource::setSourceComp(RenderComp* comp) {
    if (sourceType_ != SourceTypeComp || comp == nullptr) return;
    sourceComp_ = comp;
    loadSourceInfo();
}

void AVSource::setMainMediaFile(const std::string& path) {
    if (sourceType_ != SourceTypeFile) return;
    mainFile_ = path;
    *attribute_ = WyReplaceableAssetInfo(0.0f);
    attribute_->loop = 0;
    forceUnload(true);
    loadSourceInfo();
}

void AVSource::setImageSequenceFiles(const std::vector<std::string>& files) {
    if (files.empty() || fileType_ != FileTypeImageSequence) return;
    imageSequenceFiles_ = files;
    setMainMediaFile(files.front());
}

void AVSource::setUserTextData(const UserTextData& data) {
    if (sourceType_ != SourceTypeText) return;
    if (userTextData_ == nullptr) userTextData_ = std::make_unique<UserTextData>();
    *userTextData_ = data;
    userTextChanged_ = true;
}

void AVSource::setSourceExtraAttribute(const WyReplaceableAssetInfo& attribute) {
    *attribute_ = attribute;
    if (!valid_ || !attribute_->clipEnabled() || manager_ == nullptr) return;
    VideoSourceMetadata* metadata = nullptr;
    if (fileType_ == FileTypeVideo) {
        metadata = manager_->getRenderSettings()->findVideoMetaData(mainFile_);
    } else if (fileType_ == FileTypeGif) {
        metadata = manager_->getRenderSettings()->findGifMetaData(mainFile_);
    } else {
        return;
    }
    normaliseClip(metadata != nullptr ? metadata->getDurationInSeconds() : 0.0);
}

void AVSource::setCacheCompTextureForOIT(bool on) {
    compTextureCacheOn_ = on;
    if (on) return;
    for (auto& entry : compTextureCache_) deleteTexture(entry.second);
    const bool cached = !compTextureCache_.empty();
    compTextureCache_.clear();
    if (cached || sourceType_ == SourceTypeComp) texture_ = GLTexture();
}

std::string AVSource::getFullFilePath(unsigned index) const {
    if (fileType_ == FileTypeImageSequence && !imageSequenceFiles_.empty()) {
        return index < imageSequenceFiles_.size() ? imageSequenceFiles_[index] : imageSequenceFiles_.back();
    }
    return mainFile_;
}

// ---- users and unloading ----

void AVSource::useThisSource(RenderAVLayer* layer) {
    if (layer != nullptr) users_.insert(layer);
}

void AVSource::unuseThisSource(RenderAVLayer* layer) {
    users_.erase(layer);
    released_.erase(layer);
}

void AVSource::unload(RenderAVLayer* layer) {
    if (users_.empty()) {
        forceUnload(true);
        return;
    }
    if (released_.size() >= users_.size()) return;
    if (users_.count(layer) == 0 || released_.count(layer) != 0) return;
    released_.insert(layer);
    if (released_.size() == users_.size()) forceUnload(true);
}

void AVSource::forceUnload(bool unprepareComp) {
    if (sourceType_ != SourceTypeTexture) {
        const bool providerTexture = provider_ != nullptr && provider_->ownTexture();
        // A composition's texture is its output or an entry of the OIT cache, which frees its own.
        if (!providerTexture && sourceType_ != SourceTypeComp) {
            deleteTexture(texture_);
        }
        texture_ = GLTexture();
        if (sourceType_ == SourceTypeFile || sourceType_ == SourceTypeText) deleteOwnedProvider();
        if (sourceType_ == SourceTypeComp && unprepareComp && sourceComp_ != nullptr) sourceComp_->unprepare();
        // With a frame cache, a file source's rotation pass belongs to the cache.
        if (sourceCache() == nullptr || sourceType_ != SourceTypeFile) deleteRotatePass();
    }
    resetTimes();
    userTextChanged_ = true;
}

// ---- texture and durations ----

GLTexture AVSource::compOutputTexture() const {
    // A composition's targets hold its picture top row first, as decoded pictures do: the layer
    // showing it must sample it flipped like them, or the nested picture comes out upside down.
    GLTexture texture = sourceComp_->getOutputTexture();
    texture.flip = true;
    return texture;
}

GLTexture AVSource::glTexture() {
    if (sourceType_ == SourceTypeComp && sourceComp_ != nullptr &&
        (!compTextureCacheOn_ || compTextureCache_.empty())) {
        return compOutputTexture();
    }
    if (sourceType_ != SourceTypeComp && rotatePass_ != nullptr) {
        const GLTexture rotated = rotatePass_->getRotatedTexture();
        if (rotated.id != 0) return rotated;
    }
    if (texture_.id != 0) return texture_;
    return manager_ != nullptr ? manager_->transparentTexture() : GLTexture();
}

TimeUnit AVSource::sourceDuration() {
    if (!valid_) return TimeUnit();
    const double managerRate = manager_ != nullptr && manager_->config() != nullptr ? manager_->config()->frameRate() : 30.0;
    auto rateOr = [this](double rate) { return std::fabs(frameRate_) > 1e-6 ? frameRate_ : rate; };
    const WyReplaceableAssetInfo& attr = *attribute_;
    switch (sourceType_) {
    case SourceTypeFile: {
        RenderSettings* settings = manager_ != nullptr ? manager_->getRenderSettings() : nullptr;
        if (fileType_ == FileTypeVideoSequence) {
            if (videoSequenceData_ == nullptr) return TimeUnit(0.0, rateOr(managerRate));
            const double seconds =
                attr.clipEnabled() ? attr.clipEnd - attr.clipStart : videoSequenceData_->duration();
            return TimeUnit(seconds, rateOr(videoSequenceData_->fps));
        }
        if (fileType_ == FileTypeImageSequence) {
            return TimeUnit(static_cast<int64_t>(imageSequenceFiles_.size()), rateOr(managerRate));
        }
        if (fileType_ == FileTypeGif || fileType_ == FileTypeVideo) {
            VideoSourceMetadata* metadata = nullptr;
            if (provider_ != nullptr) {
                metadata = &provider_->getMetadata();
            } else if (settings != nullptr) {
                metadata = fileType_ == FileTypeGif ? settings->findGifMetaData(mainFile_)
                                                    : settings->findVideoMetaData(mainFile_);
            }
            if (metadata == nullptr) return TimeUnit();
            const double seconds =
                attr.clipEnabled() ? attr.clipEnd - attr.clipStart : metadata->getDurationInSeconds();
            const double rate = fileType_ == FileTypeVideo ? (frameRate_ != 0 ? frameRate_ : metadata->getFrameRate())
                                                           : rateOr(metadata->getFrameRate());
            return TimeUnit(seconds, rate);
        }
        return TimeUnit(static_cast<int64_t>(1), managerRate);
    }
    case SourceTypeComp:
        if (sourceComp_ != nullptr) {
            return TimeUnit(static_cast<double>(sourceComp_->durationFrame()) / compFrameRate(),
                            rateOr(compFrameRate()));
        }
        break;
    case SourceTypeCustom:
        if (provider_ != nullptr) {
            VideoSourceMetadata& m = provider_->getMetadata();
            return TimeUnit(m.getDurationInSeconds(), rateOr(m.getFrameRate()));
        }
        break;
    default:
        break;
    }
    return TimeUnit(static_cast<int64_t>(1), rateOr(managerRate));
}

double AVSource::originalFrameRate() {
    if (!valid_) return 0;
    const double managerRate = manager_ != nullptr && manager_->config() != nullptr ? manager_->config()->frameRate() : 30.0;
    switch (sourceType_) {
    case SourceTypeFile:
        if (fileType_ == FileTypeVideoSequence) return videoSequenceData_ != nullptr ? videoSequenceData_->fps : 0;
        if (fileType_ == FileTypeGif || fileType_ == FileTypeVideo) {
            if (provider_ != nullptr) return provider_->getMetadata().getFrameRate();
            RenderSettings* settings = manager_ != nullptr ? manager_->getRenderSettings() : nullptr;
            VideoSourceMetadata* m = settings == nullptr ? nullptr
                                     : fileType_ == FileTypeGif ? settings->findGifMetaData(mainFile_)
                                                                : settings->findVideoMetaData(mainFile_);
            return m != nullptr ? m->getFrameRate() : 0;
        }
        return managerRate;
    case SourceTypeComp:
        return sourceComp_ != nullptr ? compFrameRate() : managerRate;
    case SourceTypeCustom:
        return provider_ != nullptr ? provider_->getMetadata().getFrameRate() : 0;
    default:
        return managerRate;
    }
}

bool AVSource::hasAnimatedSource() {
    switch (sourceType_) {
    case SourceTypeFile:
        if (fileType_ == FileTypeImageSequence) return imageSequenceFiles_.size() > 1;
        return fileType_ == FileTypeVideo || fileType_ == FileTypeGif || fileType_ == FileTypeVideoSequence;
    case SourceTypeComp:
        return sourceComp_ != nullptr && sourceComp_->hasAnimation();
    case SourceTypeCustom:
    case SourceTypeText:
        return true;
    default:
        return false;
    }
}

TextSourceProvider* AVSource::getTextProvider() {
    if (sourceType_ != SourceTypeText) return nullptr;
    if (provider_ == nullptr && ownsProvider_ && !mainFile_.empty()) {
        provider_ = TextProviderFactory::createTextProvider(mainFile_, manager_, textAnimation_);
    }
    return dynamic_cast<TextSourceProvider*>(provider_);
}

Vec2 AVSource::getTextAnchorOffset(bool scaled) {
    TextSourceProvider* text = getTextProvider();
    if (text == nullptr) return Vec2(0.0f, 0.0f);
    const Rect rect = text->getTextRect();
    Vec2 origin(rect.x, rect.y);
    if (scaled && manager_ != nullptr) {
        origin.x = manager_->getRenderSettings()->convertByResolutionRatio(origin.x);
        origin.y = manager_->getRenderSettings()->convertByResolutionRatio(origin.y);
    }
    return origin;
}

// ---- face landmarks ----

void AVSource::addFaceLandmarkDetection(bool flag, int count) {
    if (faceLandmarkGraph_ != 0) return;
    const FaceLandmarkFunctions* face = FaceLandmarkFunctions::installed();
    if (face == nullptr) return;  // no face-landmark library: sources work on without a graph
    const int64_t graph = face->createGraph(flag, count);
    if (graph == 0) return;
    if (!face->startGraph(graph, 0)) {
        WYLogError("Start face detection failed!");
        face->destroyGraph(graph);
        return;
    }
    faceLandmarkGraph_ = graph;
}

void AVSource::removeFaceLandmarkDetection() {
    if (faceLandmarkGraph_ == 0) return;
    if (const FaceLandmarkFunctions* face = FaceLandmarkFunctions::installed()) {
        face->stopGraph(faceLandmarkGraph_);
        face->destroyGraph(faceLandmarkGraph_);
    }
    faceLandmarkGraph_ = 0;
}

// ---- time mapping ----

double AVSource::compFrameRate() const {
    // Compositions share the template's frame rate.
    return manager_ != nullptr && manager_->config() != nullptr && manager_->config()->frameRate() > 0
               ? manager_->config()->frameRate()
               : 30.0;
}

double AVSource::speedFactor(double mediaFrameRate) const {
    if (std::fabs(static_cast<float>(frameRate_)) <= 1e-6f || !(mediaFrameRate > 0)) return 1.0;
    return frameRate_ / mediaFrameRate;
}

TimeUnit AVSource::mapMediaTime(const TimeUnit& offset, VideoSourceMetadata& metadata, bool inverse) const {
    const double fps = metadata.getFrameRate();
    const double speed = speedFactor(fps);
    TimeUnit t(offset.seconds() * speed, fps);
    double start = 0;
    double length = metadata.getDurationInSeconds();
    if (attribute_->clipEnabled()) {
        start = attribute_->clipStart;
        length = attribute_->clipEnd - attribute_->clipStart;
    }
    if (!std::isfinite(length) || length < 0) length = 0;
    const double inv = inverse ? 1e-5 : 0.0;
    if (attribute_->loop == 1) {
        // A range of no length has nowhere to wrap to: it stays at its start.
        const double wrapped = length > 0 ? WySecondsMod(t.seconds() - inv, length, true) : 0.0;
        t = TimeUnit(start + wrapped, fps);
    } else {
        // Clamped from the offset itself: the speed factor applies to looping sources only.
        t = TimeUnit(start + WySecondsClamp(offset.seconds() - inv, 0.0, length), fps);
    }
    if (playback_) t.setTime(length - t.seconds() + 2 * start);
    return t;
}

int64_t AVSource::imageSequenceIndex(RenderAVLayer* layer, const TimeUnit& offset) const {
    const int64_t n = static_cast<int64_t>(imageSequenceFiles_.size());
    const double fps = std::fabs(static_cast<float>(frameRate_)) > 1e-6f ? frameRate_ : compFrameRate();
    const double duration = static_cast<double>(n) / fps;
    const bool inverse = playsBackwards(layer);
    double s = offset.seconds() - (inverse ? 1e-5 : 0.0);
    if (attribute_->loop == 1) {
        s = duration > 0 ? WySecondsMod(s, duration, true) : 0.0;
    } else {
        s = WySecondsClamp(s, 0.0, duration - 0.001);
    }
    int64_t index = inverse ? static_cast<int64_t>(std::floor(s * fps + 1e-5)) : WySeconds2Frames(s, fps, false);
    if (n > 0) index %= n;
    if (playback_) index = std::min(n - index, n - 1);
    return index;
}

TimeUnit AVSource::compTime(const TimeUnit& offset) const {
    const double rate = compFrameRate();
    const double speed = std::fabs(static_cast<float>(frameRate_)) <= 1e-6f ? 1.0 : frameRate_ / rate;
    TimeUnit t(offset.seconds() * speed, rate);
    const double duration = sourceComp_ != nullptr ? static_cast<double>(sourceComp_->durationFrame()) / rate : 0.0;
    if (attribute_->loop == 1) t = TimeUnit(duration > 0 ? WySecondsMod(t.seconds(), duration, true) : 0.0, rate);
    if (playback_) t.setTime(duration - t.seconds());
    return t;
}

void AVSource::generateSourceTime(RenderAVLayer* layer, const TimeUnit& time,
                                  std::map<std::string, std::vector<double>>& needed) {
    if (!valid_) return;
    const TimeUnit offset(time.seconds() + offsetTime_, time.fps());
    RenderSettings* settings = manager_ != nullptr ? manager_->getRenderSettings() : nullptr;
    if (sourceType_ == SourceTypeComp) {
        if (sourceComp_ != nullptr) InputData(this, needed, 0.0, compTime(offset));
        return;
    }
    if (sourceType_ != SourceTypeFile) return;
    const TimeUnit zero;
    switch (fileType_) {
    case FileTypeVideo:
    case FileTypeGif: {
        VideoSourceMetadata* m = settings == nullptr ? nullptr
                                 : fileType_ == FileTypeGif ? settings->findGifMetaData(mainFile_)
                                                            : settings->findVideoMetaData(mainFile_);
        if (m != nullptr) InputData(this, needed, mapMediaTime(offset, *m, playsBackwards(layer)).seconds(), zero);
        break;
    }
    case FileTypeVideoSequence:
        if (videoSequenceData_ != nullptr) {
            VideoSourceMetadata m;
            m.frameRate = videoSequenceData_->fps;
            m.duration = videoSequenceData_->duration();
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
    if (users_.empty() || !valid_) return;
    released_.erase(layer);
    const TimeUnit offset(time.seconds() + offsetTime_, time.fps());
    switch (sourceType_) {
    case SourceTypeFile:
        if (sameTime(lastTime_, time)) return;
        updateFile(layer, offset);
        lastTime_ = time;
        break;
    case SourceTypeText:
        if (sameTime(lastTime_, offset)) {
            TextSourceProvider* text = dynamic_cast<TextSourceProvider*>(provider_);
            const bool overridesPending = userTextData_ != nullptr && userTextChanged_;
            if (!overridesPending && (text == nullptr || !text->changed())) return;
        }
        updateText(offset);
        lastTime_ = offset;
        break;
    case SourceTypeComp:
        if (sourceComp_ == nullptr) return;
        if (sameTime(lastTime_, offset)) return;
        updateComp(layer, offset, drawNow);
        lastTime_ = offset;
        break;
    case SourceTypeSolid:
        updateSolid();
        break;
    case SourceTypeCustom:
        updateCustom(offset);
        break;
    default:
        break;
    }
}

void AVSource::updateFile(RenderAVLayer* layer, const TimeUnit& offset) {
    switch (fileType_) {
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

void AVSource::showProviderFrame(RenderAVLayer* layer) {
    if (!provider_->updateTextureWithCurrentFrameData(manager_, &texture_)) return;
    drawRotatePass(layer);
}

void AVSource::showCachedFrame(RenderAVLayer* layer, const std::shared_ptr<KyPixelData>& frame, bool emptyClears) {
    if (!frame) {
        if (emptyClears) deleteTexture(texture_);
        return;
    }
    if (std::fabs(frame->time.seconds() - lastDataTime_) < 1e-6) return;
    lastDataTime_ = frame->time.seconds();
    if (UpdatePixelDataTexture(&texture_, frame, static_cast<AVFileType>(fileType_))) drawRotatePass(layer);
}

void AVSource::drawRotatePass(RenderAVLayer* layer) {
    if (rotatePass_ == nullptr) return;
    GLFrameBufferManager* frameBuffers = layer != nullptr ? layer->frameBufferManager() : nullptr;
    GLRenderDestination* remembered = frameBuffers != nullptr ? frameBuffers->currentDestination() : nullptr;
    rotatePass_->draw(texture_, TimeUnit());
    if (remembered != nullptr) remembered->bindDestination();
}

void AVSource::updateVideo(RenderAVLayer* layer, const TimeUnit& offset) {
    if (SourceManager* cache = sourceCache()) {
        // The cache's record made the rotation pass when it probed the files.
        VideoSourceMetadata m;
        if (fileType_ == FileTypeVideoSequence) {
            if (videoSequenceData_ == nullptr) return;
            m.frameRate = videoSequenceData_->fps;
            m.duration = videoSequenceData_->duration();
        } else {
            VideoSourceMetadata* probed =
                manager_ != nullptr ? manager_->getRenderSettings()->findVideoMetaData(mainFile_) : nullptr;
            if (probed == nullptr) return;
            m = *probed;
        }
        const TimeUnit t = mapMediaTime(offset, m, playsBackwards(layer));
        showCachedFrame(layer, cache->getDataFromManager(key_, t.seconds()), true);
        return;
    }
    if (provider_ == nullptr) {
        void* context = manager_ != nullptr ? manager_->glContext() : nullptr;
        if (fileType_ == FileTypeVideoSequence) {
            if (videoSequenceData_ != nullptr) {
                provider_ = new VideoSequenceProvider(*videoSequenceData_, context, videoSequenceDelegate_);
            }
        } else {
            provider_ = BaseVideoSourceProvider::createVideoFileProvider(getFullFilePath(0), context);
        }
        ownsProvider_ = true;
    }
    if (provider_ == nullptr || !provider_->isValid()) {
        WYLogError("Video not find or unsupport video format : %s",
                   fileType_ == FileTypeVideoSequence ? "" : mainFile_.c_str());
        return;
    }
    VideoSourceMetadata& metadata = provider_->getMetadata();
    prepareRotatePass(metadata);
    const TimeUnit t = mapMediaTime(offset, metadata, playsBackwards(layer));
    if (!provider_->readFrame(manager_, t)) return;
    showProviderFrame(layer);
}

void AVSource::updateImage() {
    if (texture_.id != 0) return;
    if (SourceManager* cache = sourceCache()) {
        std::shared_ptr<KyPixelData> frame = cache->getDataFromManager(key_, 0.0);
        if (frame) UpdatePixelDataTexture(&texture_, frame, AVFileTypeImage);
        return;
    }
    if (mainFile_.empty() && imageData_ != nullptr) {
        UpdateImageTexture(imageData_, static_cast<unsigned long>(imageSize_), &texture_, nullptr, nullptr);
    } else {
        UpdateImageTexture(getFullFilePath(0), &texture_, nullptr, nullptr);
    }
}

void AVSource::updateImageSequence(RenderAVLayer* layer, const TimeUnit& offset) {
    const int64_t index = imageSequenceIndex(layer, offset);
    if (index == std::llround(lastDataTime_)) return;
    if (SourceManager* cache = sourceCache()) {
        std::shared_ptr<KyPixelData> frame = cache->getDataFromManager(key_, static_cast<double>(index));
        if (frame) UpdatePixelDataTexture(&texture_, frame, AVFileTypeImageSequence);
    } else {
        UpdateImageTexture(getFullFilePath(static_cast<unsigned>(index)), &texture_, nullptr, nullptr);
    }
    lastDataTime_ = static_cast<double>(index);
}

void AVSource::updateGif(const TimeUnit& offset) {
    if (SourceManager* cache = sourceCache()) {
        VideoSourceMetadata* m = manager_->getRenderSettings()->findGifMetaData(mainFile_);
        if (m == nullptr) return;
        const TimeUnit t = mapMediaTime(offset, *m, false);
        showCachedFrame(nullptr, cache->getDataFromManager(key_, t.seconds()), false);
        return;
    }
    if (provider_ == nullptr) {
        provider_ = new GifSourceProvider(getFullFilePath(0), true);
        ownsProvider_ = true;
    }
    if (!provider_->isValid()) {
        WYLogError("Gif(%s) not valid", mainFile_.c_str());
        return;
    }
    // The GIF applies its own timing and loop count to the layer's offset time.
    if (provider_->readFrame(manager_, offset)) provider_->updateTextureWithCurrentFrameData(manager_, &texture_);
}

void AVSource::updateComp(RenderAVLayer* layer, const TimeUnit& offset, bool drawNow) {
    // The composition draws at its own current time, kept inside it (a time past its end shows
    // its last frame), and answers questions about its camera through the showing layer.
    sourceComp_->setCurrentCompTime(compTime(offset));
    sourceComp_->setCurrentOwner(layer);
    const TimeUnit t = sourceComp_->currentLocalTime();
    const int64_t frame = t.frame();
    if (drawNow) {
        if (!compTextureCacheOn_) {
            if (sourceComp_->getDestination() == nullptr || frame != lastCompFrame_) {
                sourceComp_->draw(GLTexture(), sourceComp_->currentLocalTime());
            }
        } else {
            auto cached = compTextureCache_.find(frame);
            if (cached != compTextureCache_.end()) {
                texture_ = cached->second;
            } else {
                // The composition's drawing is copied into a texture of its own for this frame.
                sourceComp_->draw(GLTexture(), sourceComp_->currentLocalTime());
                const int w = sourceComp_->width(true);
                const int h = sourceComp_->height(true);
                GLTexture copy(CreateTexture(w, h, true, nullptr), compOutputTexture().flip);
                GLRenderDestination* own = sourceComp_->getDestination();
                GLFrameBufferManager* frameBuffers = layer != nullptr ? layer->frameBufferManager() : nullptr;
                if (own != nullptr && frameBuffers != nullptr) frameBuffers->pushDestination(own);
                if (own != nullptr) own->bindDestination();
                OpenGLSuite* gl = Driver::GL();
                gl->glActiveTexture(GL_TEXTURE0);
                gl->glBindTexture(GL_TEXTURE_2D, copy.id);
                gl->glCopyTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 0, 0, w, h);
                gl->glBindTexture(GL_TEXTURE_2D, 0);
                if (own != nullptr && frameBuffers != nullptr) frameBuffers->popDestination(false);
                compTextureCache_[frame] = copy;
                texture_ = copy;
            }
        }
        lastCompFrame_ = frame;
    }
    sourceComp_->markContentDirty(false);
}

void AVSource::updateSolid() {
    if (texture_.id != 0 || manager_ == nullptr) return;
    const int w = width(true);
    const int h = height(true);
    if (w <= 0 || h <= 0) return;
    texture_ = GLTexture(CreateTexture(w, h, true, nullptr), false);
    auto* destination = new GLRenderDestination(w, h, static_cast<int>(texture_.id), false, -1);
    GLFrameBufferManager* frameBuffers = manager_->frameBufferManager();
    frameBuffers->pushDestination(destination);
    OpenGLSuite* gl = Driver::GL();
    gl->glClearColor(sourceColor_.r, sourceColor_.g, sourceColor_.b, sourceColor_.a);
    gl->glClear(GL_COLOR_BUFFER_BIT);
    frameBuffers->popDestination(false);
    destination->grabTextureForRead(false);
    delete destination;
}

void AVSource::updateCustom(const TimeUnit& offset) {
    if (provider_ == nullptr) return;
    VideoSourceMetadata& metadata = provider_->getMetadata();
    if (metadata.getFrameCount() != 0) {
        if (!provider_->isValid()) {
            WYLogError("Video not find or unsupported video format");
            return;
        }
        prepareRotatePass(metadata);
        const double fps = metadata.getFrameRate();
        TimeUnit t(offset.seconds() * speedFactor(fps), fps);
        const double duration = metadata.getDurationInSeconds();
        if (attribute_->loop == 1 && duration > 0) t = TimeUnit(WySecondsMod(t.seconds(), duration, true), fps);
        if (!provider_->readFrame(manager_, t)) return;
        showProviderFrame(nullptr);
        return;
    }
    // A live provider (a camera): the latest frame, or its first.
    if (!provider_->readFrame(manager_, offset) &&
        !provider_->readFrame(manager_, TimeUnit(static_cast<int64_t>(0), metadata.frameRate))) {
        return;
    }
    if (faceLandmarkGraph_ != 0) {
        const FaceLandmarkFunctions* face = FaceLandmarkFunctions::installed();
        unsigned char* data = provider_->getCurrentFrameData();
        if (face != nullptr && data != nullptr) {
            face->processPixelBuffer(faceLandmarkGraph_, data, metadata.width, metadata.height);
        }
        std::free(data);
    }
    provider_->updateTextureWithCurrentFrameData(manager_, &texture_);
}

void AVSource::updateText(const TimeUnit& offset) {
    TextSourceProvider* text = getTextProvider();
    if (text != nullptr && userTextData_ != nullptr && userTextChanged_) {
        text->setUserTextData(userTextData_.get());
        userTextChanged_ = false;
    }
    if (text != nullptr) {
        text->readFrame(manager_, offset);
        text->updateTextureWithCurrentFrameData(manager_, &texture_);
    }
    // The provider owns its texture; the source takes the size of the text it drew.
    if (texture_.id == 0 || text == nullptr) {
        width_ = 10;
        height_ = 10;
        return;
    }
    const Rect rect = text->getTextRect();
    width_ = static_cast<int>(rect.width);
    height_ = static_cast<int>(rect.height);
}

}  // namespace Orrin::Core
