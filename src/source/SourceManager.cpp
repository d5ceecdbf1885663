/*
 * Caches decoded frames of media files and loads them ahead of the playhead. addSource binds a
 * source key to a record, shared when the cache key is the same. setFrameIndex and setPredictIndex
 * weigh the records by how near the predicted frame they are used; manageLoadSource then evicts
 * the lightest and queues worker tasks, greatest weight first. getDataFromManager returns a loaded
 * frame or decodes one on the caller's thread. Locks nest as weightLock, sourceLock, then a
 * record's provider locks; the reverse order can deadlock. Tasks hold raw record pointers, so the
 * workers are stopped before records are deleted.
 */
#include "source/SourceManager.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <utility>

#include "comp/CompTreeQuery.h"
#include "comp/RenderRoot.h"
#include "foundation/CoreLog.h"
#include "foundation/DecodeStop.h"
#include "foundation/DrawFailure.h"
#include "foundation/FileManager.h"
#include "gl/RotateRenderPass.h"
#include "source/AVSource.h"
#include "source/BaseVideoSourceProvider.h"
#include "source/GifSourceProvider.h"
#include "source/ImageLoader.h"
#include "source/VideoSequenceProvider.h"
#include "template/Config.h"
#include "template/RenderSettings.h"
#include "template/VideoSourceMetadata.h"

namespace Orrin::Core {

namespace {

// Holds a count-1 Semaphore for a scope.
class SemaphoreLock {
public:
    // A thread that takes the same semaphore twice waits for itself, so a method that locks must
    // be called with that lock released. Several blocks below exist just to end a lock early.
    explicit SemaphoreLock(Semaphore& s) : s_(s) { s_.wait(); }
    ~SemaphoreLock() { s_.signal(1); }
    SemaphoreLock(const SemaphoreLock&) = delete;
    SemaphoreLock& operator=(const SemaphoreLock&) = delete;

private:
    Semaphore& s_;
};

// A decoded pixel buffer. Every decoder and provider allocates with the C allocator; the buffer is
// released with free() here unless a frame took it over (and then by the frame, with free() too).
struct FreeBuffer {
    void operator()(unsigned char* p) const { std::free(p); }
};
using PixelBuffer = std::unique_ptr<unsigned char, FreeBuffer>;

// The gain of one frame a single step from the prediction, 524,288. In mode 0, with the playhead
// at the prediction, one source met no nearer than two frames ahead sums to at most 2^18 + ... +
// 2^1 = 524,286, so its record is unloaded whole instead of being trimmed to its needed times.
constexpr int64_t kTrimWeight = 1 << 19;
// Bytes at four per pixel: a 4000x3000 picture takes 48,000,000 and is loaded ahead, a 5000x3000
// one takes 60,000,000 and waits until it is asked for.
constexpr int64_t kPreloadSizeLimit = 52428800;
// How many frames at the head of the prediction list give needed times; the later ones add weight
// alone. In mode 1 at frame 100 these are 97 to 101, or the playhead's frame and 97 to 100 when
// the playhead is elsewhere.
constexpr int kNeededTimeDepth = 5;
// Applied after a grouping, not during it, so a list of 21 frames (the playhead's and 20
// predicted) is looked up whole before the one used longest ago drops out.
constexpr size_t kMemoFrames = 20;
// A worker run begun at frame 100 goes on while the playhead is no further than 105 and gives up
// at 106.
constexpr int64_t kPlayheadLead = 5;
constexpr double kTimeKeyFps = 1000000.0;

}  // namespace

const std::string& SourceData::firstFile() const {
    // Static, so that the returned reference outlives the call when the record has no files.
    static const std::string none;
    return files.empty() ? none : files.front();
}

SourceData::~SourceData() {
    delete provider;
    delete syncProvider;
    delete rotatePass;
}

// ---- construction ----

SourceManager::SourceManager(int64_t size) : cacheSize(std::max(size, kMinimumCacheSize)), reserveSize(cacheSize / 4) {
    WYLogInfo("SourceManager enabled, cache size : %lldM", static_cast<long long>(cacheSize / 1048576));
}

SourceManager::~SourceManager() {
    // Comes before the deletes: a running task still uses the raw pointer of its record.
    stopWorkers();
    SemaphoreLock lock(sourceLock);
    for (auto& entry : sourceDatas) delete entry.second;
    sourceDatas.clear();
}

void SourceManager::loadFromManager(RenderRoot* manager) {
    renderManager = manager;
    // Set before the first grouping, which turns frame numbers into times with it; at 0 no source
    // times are asked for and the records weigh nothing.
    frameRate = manager != nullptr && manager->config() != nullptr ? manager->config()->frameRate() : 0.0;
    setFrameIndex(0);
    // setFrameIndex returns at once when the index is already 0, so scheduling is asked for here
    // as well.
    manageLoadSource();
}

int64_t SourceManager::timeKeyFromSeconds(double seconds) {
    const double us = seconds * static_cast<double>(kTimeKeyScale);
    // Not a number and times beyond the 64-bit range have no key of their own: they are held at
    // the ends (a bad source time must not turn into undefined behaviour).
    if (!(us == us)) return 0;
    // 9.2e18 lies just below 2^63 (about 9.223e18), so whatever passes both tests fits the cast.
    // The cast drops the fraction toward zero: 1.5 seconds gives 1,500,000, and -0.0000015 gives
    // -1.
    if (us >= 9.2e18) return std::numeric_limits<int64_t>::max();
    if (us <= -9.2e18) return std::numeric_limits<int64_t>::min();
    return static_cast<int64_t>(us);
}

// ---- registration ----

SourceData* SourceManager::addSource(AVSource* source) {
    if (source == nullptr || source->sourceType() != AVSource::SourceTypeFile) return nullptr;
    SemaphoreLock lock(sourceLock);
    std::vector<std::string> files = source->imageSequenceFiles();
    if (files.empty()) {
        VideoSequenceData* sequence = source->videoSequenceData();
        if (source->fileType() == AVSource::FileTypeVideoSequence && sequence != nullptr && !sequence->list.empty() &&
            !sequence->list.front().path.empty()) {
            files.push_back("videos_" + sequence->list.front().path + std::to_string(sequence->list.size()));
        } else if (!source->mainFile().empty()) {
            // Tested before the record is looked up, so a file that has gone is refused even when
            // a record of it still exists.
            if (!FileManager::exist(source->mainFile())) {
                WYLogError("File not found: %s", source->mainFile().c_str());
                return nullptr;
            }
            files.push_back(source->mainFile());
        } else if (source->imageData() != nullptr) {
            // The counter gives each registration of an in-memory picture a key of its own, since
            // there is no path by which two of them could be known to be the same.
            files.push_back("no_path_image_data_" + std::to_string(noPathImageCount++));
        }
    }
    if (files.empty()) return nullptr;
    const std::string cacheKey = files.size() == 1 ? files.front() : files.front() + std::to_string(files.size());

    // A reference to the map's slot: a new key starts as null and is filled below. A record found
    // here keeps what was probed the first time, also when it is invalid.
    SourceData*& record = sourceDatas[cacheKey];
    if (record == nullptr) {
        record = new SourceData();
        // Runs with sourceLock held, so it must not call a method that takes that lock. The files
        // are passed in because the record's own list is filled afterwards.
        probe(record, source, files);
        record->files = files;
    }
    auto bound = sourceKeys.find(source->key());
    // A source that moves to other files stops being a user of the record it showed before.
    if (bound != sourceKeys.end() && bound->second != cacheKey) {
        auto previous = sourceDatas.find(bound->second);
        // The old record keeps its frames for now. With no source key leading to it, the next
        // grouping gives it weight 0 and keepMemorySize unloads it.
        if (previous != sourceDatas.end()) previous->second->users.erase(source->key());
    }
    sourceKeys[source->key()] = cacheKey;
    record->users[source->key()] = 1;
    return record;
}

void SourceManager::probe(SourceData* data, AVSource* source, const std::vector<std::string>& files) {
    // A first value, kept for pictures; for videos and GIFs the rate from their metadata replaces
    // it below.
    data->frameRate = static_cast<float>(source->frameRate() != 0 ? source->frameRate() : frameRate);
    const std::string& first = files.front();
    ImageLoader* images = ImageLoader::instance();
    if (source->imageData() != nullptr) {
        data->fileType = AVSource::FileTypeImage;
        data->imageData.assign(source->imageData(), source->imageData() + source->imageSize());
        int w = 0, h = 0;
        // The loader takes a 32-bit length, so larger data is not probed. The record stays valid
        // either way, and bytes that do not decode give a null frame when loaded.
        if (!data->imageData.empty() && data->imageData.size() <= UINT32_MAX) {
            images->getImageInfo(data->imageData.data(), static_cast<unsigned int>(data->imageData.size()), w, h);
        }
        data->width = w;
        data->height = h;
        return;
    }
    if (source->fileType() == AVSource::FileTypeVideoSequence) {
        data->fileType = AVSource::FileTypeVideoSequence;
        data->videoSequenceData = std::make_unique<VideoSequenceData>(*source->videoSequenceData());
        data->videoSequenceDelegate = source->videoSequenceDelegate();
        // The provider opened to probe the sequence stays in the record and serves the worker
        // tasks; the one for synchronous loads is made on first use.
        data->provider = makeProvider(data);
        data->valid = data->provider != nullptr && data->provider->isValid();
        if (data->valid) {
            VideoSourceMetadata& metadata = data->provider->getMetadata();
            prepareRotatePass(data, metadata);
            data->colorFormat = ColorFormatRGBA;
            data->duration = metadata.getDurationInSeconds();
            data->pixelAspectRatio = 1.0f;
        }
        return;
    }
    const int type = images->getImageType(first);
    if (type == ImageLoader::ImageTypeUnknown) {
        data->fileType = AVSource::FileTypeVideo;
        // Declared outside the branch because metadata may point to it until the end of this
        // block.
        VideoSourceMetadata probed;
        VideoSourceMetadata* metadata = nullptr;
        if (renderManager != nullptr) {
            metadata = renderManager->getRenderSettings()->findVideoMetaData(first);
        } else {
            probed = BaseVideoSourceProvider::probeVideoFile(first);
            metadata = &probed;
        }
        if (metadata != nullptr && metadata->hasVideo) {
            prepareRotatePass(data, *metadata);
            data->colorFormat = ColorFormatRGBA;
            data->duration = metadata->getDurationInSeconds();
            data->pixelAspectRatio = metadata->pixelAspectRatio;
        } else {
            data->valid = false;
            WYLogError("Video not find or unsupport video format : %s", first.c_str());
        }
        if (metadata != nullptr) data->frameRate = static_cast<float>(metadata->getFrameRate());
        return;
    }
    if (type == ImageLoader::ImageTypeGIF) {
        data->fileType = AVSource::FileTypeGif;
        VideoSourceMetadata* metadata =
            renderManager != nullptr ? renderManager->getRenderSettings()->findGifMetaData(first) : nullptr;
        GifSourceProvider* probeProvider = nullptr;
        if (metadata == nullptr) {
            probeProvider = new GifSourceProvider(first, GifDecoder::ReadTiming);
            metadata = &probeProvider->getMetadata();
        }
        if (metadata->hasMedia()) {
            data->width = metadata->width;
            data->height = metadata->height;
            data->colorFormat = metadata->colorFormat;
            data->frameRate = static_cast<float>(metadata->getFrameRate());
            data->duration = metadata->getDurationInSeconds();
        } else {
            data->valid = false;
            WYLogError("Gif(%s) not valid", first.c_str());
            if (FileManager::exist(first)) DrawFailure::report(first, "cannot be drawn (a GIF that cannot be decoded)");
        }
        // metadata may point into this provider, so it is deleted after the last read. It is null
        // when the render settings supplied the metadata, and deleting null does nothing.
        delete probeProvider;
        return;
    }
    // The count of files alone separates the two: one file is a still image, two or more are a
    // sequence sized by its first picture.
    data->fileType = files.size() >= 2 ? AVSource::FileTypeImageSequence : AVSource::FileTypeImage;
    int w = 0, h = 0;
    if (images->getImageInfo(first, w, h)) {
        data->width = w;
        data->height = h;
        data->colorFormat = ColorFormatRGBA;
    } else {
        data->valid = false;
        WYLogError("Could not open file: %s", first.c_str());
    }
}

void SourceManager::prepareRotatePass(SourceData* data, VideoSourceMetadata& metadata) {
    data->width = metadata.width;
    data->height = metadata.height;
    if (data->rotatePass != nullptr) return;
    data->rotatePass = RotateRenderPass::createFor(metadata);
}

void SourceManager::deleteSource(const std::string& sourceKey) {
    auto bound = sourceKeys.find(sourceKey);
    if (bound == sourceKeys.end()) return;
    auto record = sourceDatas.find(bound->second);
    if (record != sourceDatas.end()) {
        // weightLock before sourceLock, the order keepMemorySize uses too.
        SemaphoreLock weights(weightLock);
        SourceData* data = record->second;
        data->users.erase(sourceKey);
        if (data->users.empty()) {
            SemaphoreLock frames(sourceLock);
            // Frees the frames and both providers but leaves the record in sourceDatas, because
            // weightSources and queued tasks may still point to it. A later addSource with the
            // same key finds it and skips the probe.
            unloadSource(data);
        }
    }
    sourceKeys.erase(bound);
}

SourceData* SourceManager::sourceDataForKey(const std::string& sourceKey) {
    auto bound = sourceKeys.find(sourceKey);
    return bound == sourceKeys.end() ? nullptr : sourceDataForCacheKey(bound->second);
}

SourceData* SourceManager::sourceDataForCacheKey(const std::string& cacheKey) {
    auto record = sourceDatas.find(cacheKey);
    return record == sourceDatas.end() ? nullptr : record->second;
}

// ---- lookup and loading on the caller's thread ----

std::shared_ptr<KyPixelData> SourceManager::getDataFromManager(const std::string& sourceKey, double seconds) {
    auto bound = sourceKeys.find(sourceKey);
    if (bound == sourceKeys.end()) {
        WYLogError("Not Find Key From Source");
        return nullptr;
    }
    auto record = sourceDatas.find(bound->second);
    if (record == sourceDatas.end()) {
        WYLogError("Not Find Path From Source");
        return nullptr;
    }
    SourceData* data = record->second;
    if (!data->valid) {
        WYLogError("sourceData invaild : %s", data->firstFile().c_str());
        return nullptr;
    }
    {
        // Released at the end of this block, before the load below: storeFrame takes the same
        // lock. An entry a worker has claimed but not filled counts as a miss, so the caller
        // decodes the frame itself instead of waiting.
        SemaphoreLock lock(sourceLock);
        auto frame = data->pixelDatas.find(timeKeyFromSeconds(seconds));
        if (frame != data->pixelDatas.end() && frame->second->loaded) return frame->second;
    }
    return synLoadPixelData(data, TimeUnit(seconds, kTimeKeyFps));
}

BaseVideoSourceProvider* SourceManager::makeProvider(SourceData* data) {
    // The caller owns the result and must test isValid, since a provider that could not open its
    // file is returned as well. File types that ImageLoader decodes have no provider and give
    // null.
    switch (data->fileType) {
        case AVSource::FileTypeVideo:
            return BaseVideoSourceProvider::createVideoFileProvider(data->firstFile(), nullptr);
        case AVSource::FileTypeGif:
            return new GifSourceProvider(data->firstFile(), true);
        case AVSource::FileTypeVideoSequence:
            if (data->videoSequenceData == nullptr) return nullptr;
            return new VideoSequenceProvider(*data->videoSequenceData,
                                             renderManager != nullptr ? renderManager->glContext() : nullptr,
                                             data->videoSequenceDelegate);
        default:
            return nullptr;
    }
}

// Decodes one frame on the calling thread and files it in the cache. Null means an invalid record,
// a provider that did not open or a picture that did not decode. Must be called without
// sourceLock, which storeFrame takes.
std::shared_ptr<KyPixelData> SourceManager::synLoadPixelData(SourceData* data, const TimeUnit& time) {
    if (data == nullptr) return nullptr;
    if (!data->valid) {
        WYLogError("sourceData invaild : %s", data->firstFile().c_str());
        return nullptr;
    }
    const int64_t key = timeKeyFromSeconds(time.seconds());
    int w = 0, h = 0;
    ColorFormat format = ColorFormatUnknown;
    bool bottomUp = false;
    switch (data->fileType) {
        case AVSource::FileTypeVideo:
        case AVSource::FileTypeGif:
        case AVSource::FileTypeVideoSequence: {
            PixelBuffer buffer;
            TimeUnit stamp;
            {
                SemaphoreLock lock(data->syncProviderLock);
                // Kept apart from the workers' provider, so a caller does not wait for a worker's
                // decode to end. One that turns out invalid is kept too: later calls fail without
                // opening the file again until unloadSource drops it.
                if (data->syncProvider == nullptr) data->syncProvider = makeProvider(data);
                if (data->syncProvider == nullptr || !data->syncProvider->isValid()) {
                    const bool gif = data->fileType == AVSource::FileTypeGif;
                    if (gif) {
                        WYLogError("GIF is invaild : %s", data->firstFile().c_str());
                    } else {
                        WYLogError("Video not find or unsupport video format : %s", data->firstFile().c_str());
                    }
                    // A missing file is drawn as missing; one that is there fails the drawing.
                    if (FileManager::exist(data->firstFile())) {
                        DrawFailure::report(data->firstFile(), std::string("cannot be drawn (") +
                                                                   (gif ? "a GIF" : "a video") +
                                                                   " that cannot be decoded)");
                    }
                    return nullptr;
                }
                // Read, buffer and time stamp are taken under one lock because they all refer to
                // the provider's current frame, which another caller's read would replace.
                data->syncProvider->readFrame(renderManager, time);
                buffer.reset(data->syncProvider->getCurrentFrameData());
                stamp = data->syncProvider->getCurrentTimeStamp();
            }
            if (!buffer) return nullptr;
            ++syncLoads;
            // Stored after syncProviderLock is released. unloadSource takes that lock while its
            // caller holds sourceLock, so taking sourceLock inside it could leave two threads
            // waiting for each other.
            return storeFrame(data, key, buffer.release(), data->width, data->height, data->colorFormat, stamp, false);
        }
        case AVSource::FileTypeImageSequence: {
            if (data->files.empty()) return nullptr;
            const int64_t last = static_cast<int64_t>(data->files.size()) - 1;
            // For a sequence the key is the picture's index times 1,000,000: key 2,500,000 gives
            // picture 2. An index outside the list is held at its ends, so with 10 files index 12
            // shows picture 9.
            const int64_t index = std::clamp<int64_t>(key / kTimeKeyScale, 0, last);
            PixelBuffer buffer(
                ImageLoader::instance()->load(data->files[static_cast<size_t>(index)], w, h, format, bottomUp));
            if (!buffer) return nullptr;
            ++syncLoads;
            return storeFrame(data, key, buffer.release(), w, h, format, TimeUnit(key, kTimeKeyFps), bottomUp);
        }
        case AVSource::FileTypeImage: {
            PixelBuffer buffer;
            if (!data->imageData.empty()) {
                buffer.reset(ImageLoader::instance()->load(
                    data->imageData.data(), static_cast<unsigned int>(data->imageData.size()), w, h, format, bottomUp));
            } else {
                buffer.reset(ImageLoader::instance()->load(data->firstFile(), w, h, format, bottomUp));
            }
            if (!buffer) return nullptr;
            ++syncLoads;
            // A still image has one frame, filed under key 0 whatever time was asked for;
            // loadStillImage uses the same key.
            return storeFrame(data, 0, buffer.release(), w, h, format, TimeUnit(static_cast<int64_t>(0), 30.0),
                              bottomUp);
        }
        default:
            return nullptr;
    }
}

std::shared_ptr<KyPixelData> SourceManager::storeFrame(SourceData* data, int64_t key, unsigned char* raw, int width,
                                                       int height, ColorFormat format, const TimeUnit& time,
                                                       bool bottomUp) {
    // Takes ownership at once, so the buffer is freed when the frame does not accept it, for
    // instance because a worker filled the same entry first. That earlier frame is then what the
    // caller gets.
    PixelBuffer buffer(raw);
    SemaphoreLock lock(sourceLock);
    std::shared_ptr<KyPixelData>& frame = data->pixelDatas[key];
    if (!frame) frame = std::make_shared<KyPixelData>();
    setPixelData(frame.get(), buffer.get(), width, height, format, time, bottomUp);
    if (frame->data == buffer.get()) buffer.release();  // the frame took it
    return frame;
}

void SourceManager::setPixelData(KyPixelData* frame, unsigned char* buffer, int width, int height, ColorFormat format,
                                 const TimeUnit& time, bool bottomUp) {
    // Called with sourceLock held. A loaded frame is left as it is, since a caller may be using
    // its pixels and its size is already counted; the caller sees that its buffer was not taken by
    // comparing pointers.
    if (frame == nullptr || buffer == nullptr || frame->loaded) return;
    frame->setPixelData(buffer, width, height, format, bottomUp);
    if (!frame->loaded) return;
    frame->time = time;
    // Counted once, when the frame becomes loaded. The unloading methods subtract the same size
    // for loaded frames, so size must not change in between.
    updateUseLength(frame->size);
}

void SourceManager::unloadSource(SourceData* data) {
    // The caller holds sourceLock. Frames handed out earlier live on through their shared pointers
    // but no longer count as cache use. A worker still decoding for this record finds its entry
    // gone and frees its buffer.
    for (auto& entry : data->pixelDatas) {
        if (entry.second->loaded) updateUseLength(-entry.second->size);
    }
    data->pixelDatas.clear();
    {
        // Waits until a worker has finished the read in hand, as the provider must not be deleted
        // under it. Clearing loading then tells that worker, unless it decodes a GIF, that the
        // record was unloaded.
        SemaphoreLock lock(data->providerLock);
        delete data->provider;
        data->provider = nullptr;
        data->loading = false;
    }
    {
        SemaphoreLock lock(data->syncProviderLock);
        delete data->syncProvider;
        data->syncProvider = nullptr;
    }
}

void SourceManager::unloadSourceDataWithMultiplePixel(SourceData* data, const std::vector<int64_t>& keep) {
    // The caller holds sourceLock. Entries claimed but not yet loaded are erased as well unless
    // their key is kept; they were never counted, so nothing is subtracted for them.
    for (auto it = data->pixelDatas.begin(); it != data->pixelDatas.end();) {
        if (std::find(keep.begin(), keep.end(), it->first) != keep.end()) {
            ++it;
            continue;
        }
        if (it->second->loaded) updateUseLength(-it->second->size);
        it = data->pixelDatas.erase(it);
    }
}

// ---- prediction ----

std::vector<int64_t> SourceManager::predictWindow(WyAssetTimeSeekPredictMode mode, int64_t p) {
    int64_t first = 0;
    int64_t count = 0;
    int64_t step = 1;
    // Modes 0 to 2 run forward and 3 to 5 backward; 1, 2, 4 and 5 begin three frames on the other
    // side of p. For p = 100 mode 1 gives 97 up to 116 and mode 5 gives 103 down to 94. The order
    // counts, because the first frames supply the needed times. Near the start the numbers may be
    // negative; an unknown mode gives an empty list.
    switch (mode) {
        case 0:
            first = p;
            count = 20;
            break;
        case 1:
            first = p - 3;
            count = 20;
            break;
        case 2:
            first = p - 3;
            count = 10;
            break;
        case 3:
            first = p;
            count = 20;
            step = -1;
            break;
        case 4:
            first = p + 3;
            count = 20;
            step = -1;
            break;
        case 5:
            first = p + 3;
            count = 10;
            step = -1;
            break;
        default:
            break;
    }
    std::vector<int64_t> frames;
    for (int64_t i = 0; i < count; ++i) frames.push_back(first + i * step);
    return frames;
}

int64_t SourceManager::windowGain(int64_t distance) {
    // Only the current frame can lie farther than 20 frames from the prediction (after the
    // prediction was moved away); it adds nothing rather than shifting by a negative amount.
    if (distance < 0 || distance > 20) return 0;
    // 1,048,576 at the predicted frame, half as much for each step away, 1 at distance 20. One
    // frame therefore outweighs all those farther off on the same side together.
    return int64_t{1} << (20 - distance);
}

int64_t SourceManager::stillImageKeepWeight(int64_t width, int64_t height) {
    const int64_t pixels = std::max<int64_t>(width, 0) * std::max<int64_t>(height, 0);
    // Rounds up to blocks of 3,000,000 pixels, each of which halves the weight needed to stay. A
    // picture of 12,000,000 pixels has 4 blocks and exponent 15, so it stays from weight 32,768,
    // the gain of one frame 5 steps away.
    const int64_t blocks = (pixels + 2999999) / 3000000;
    const int64_t exponent = 20 - (blocks + 1);
    // Above 57,000,000 pixels the exponent would turn negative: such a picture never stays.
    if (exponent < 0) return std::numeric_limits<int64_t>::max();
    return int64_t{1} << exponent;
}

std::map<std::string, std::vector<double>> SourceManager::sourceTimesAt(int64_t frame) {
    // Asks the composition tree which source times the frame shows, by source key. Without a
    // manager or a frame rate the answer is empty.
    auto query = [this](int64_t f) {
        std::map<std::string, std::vector<double>> times;
        if (renderManager != nullptr && frameRate > 0) {
            ++timeQueries;
            CompTreeQuery::generateSourceTime(renderManager->rootComp(), TimeUnit(f, frameRate), times);
        }
        return times;
    };
    // In real-time mode the tree is asked at each call and the memo is neither read nor filled.
    if (requestRealTime) return query(frame);
    auto memo = timeCache.find(frame);
    if (memo != timeCache.end()) {
        // Moves the frame to the back of the order. The front is then the one used longest ago,
        // which groupWeightSource drops first.
        timeCacheOrder.erase(std::find(timeCacheOrder.begin(), timeCacheOrder.end(), frame));
        timeCacheOrder.push_back(frame);
        return memo->second;
    }
    auto times = query(frame);
    timeCacheOrder.push_back(frame);
    timeCache[frame] = times;
    return times;
}

void SourceManager::groupWeightSource() {
    // Expects weightLock held and weightSources empty, as regroup arranges. Weights and needed
    // times are rebuilt from nothing, so a record that no predicted frame shows ends at weight 0.
    for (auto& entry : sourceDatas) {
        entry.second->weight = 0;
        entry.second->needTimes.clear();
    }
    std::vector<int64_t> frames;
    // The playhead's frame goes first, so its times are among the needed ones even after the
    // prediction moved away. With the playhead at 50 and the prediction at 100 it adds times but
    // no weight, its distance being above 20.
    if (frameIndex.load() != predictIndex) frames.push_back(frameIndex.load());
    for (int64_t f : predictWindow(predictMode, predictIndex)) frames.push_back(f);
    for (size_t l = 0; l < frames.size(); ++l) {
        const int64_t f = frames[l];
        const auto times = sourceTimesAt(f);
        const int64_t distance = predictIndex > f ? predictIndex - f : f - predictIndex;
        for (const auto& entry : times) {
            auto bound = sourceKeys.find(entry.first);
            if (bound == sourceKeys.end()) continue;
            auto record = sourceDatas.find(bound->second);
            if (record == sourceDatas.end()) continue;
            SourceData* data = record->second;
            if (l < static_cast<size_t>(kNeededTimeDepth)) {
                for (double t : entry.second) data->needTimes.push_back(timeKeyFromSeconds(t));
            }
            // Added once per source key and frame, so a record shown by two sources in the same
            // frame gains twice.
            data->weight += windowGain(distance);
        }
    }
    while (timeCacheOrder.size() > kMemoFrames) {
        timeCache.erase(timeCacheOrder.front());
        timeCacheOrder.erase(timeCacheOrder.begin());
    }
    for (auto& entry : sourceDatas) {
        SourceData* data = entry.second;
        std::sort(data->needTimes.begin(), data->needTimes.end());
        // unique removes just neighbouring duplicates, hence the sort before it. Two sources
        // showing the same moment then ask for one decode.
        data->needTimes.erase(std::unique(data->needTimes.begin(), data->needTimes.end()), data->needTimes.end());
        // Files the record under its final weight. Records at weight 0 are filed too, because
        // keepMemorySize finds them there to unload them.
        weightSources[data->weight].push_back(data);
    }
}

void SourceManager::regroup() {
    SemaphoreLock lock(weightLock);
    // The lists hold plain pointers from the previous grouping; without the clear a record would
    // stand under its old weight as well.
    weightSources.clear();
    groupWeightSource();
}

void SourceManager::setFrameIndex(int64_t frame) {
    if (frame == frameIndex.load()) return;
    // Queued tasks carry copies of times from the old prediction, so they are dropped before the
    // new ones are queued. A running task goes on and checks frameIndex itself.
    threadPool.removeAllTask();
    frameIndex = frame;
    // Moving the playhead also brings the prediction back to it, undoing an earlier
    // setPredictIndex.
    predictIndex = frame;
    regroup();
    manageLoadSource();
}

void SourceManager::setPredictIndex(int64_t frame) {
    if (frame == predictIndex) return;
    threadPool.removeAllTask();
    // The playhead stays where it is; its frame is added to the prediction by groupWeightSource.
    predictIndex = frame;
    regroup();
    manageLoadSource();
}

void SourceManager::timeChanged() {
    // Drops the remembered source times after the composition changed. Weights and needed times
    // stay as they are until the next regroup. In real-time mode nothing is remembered.
    if (requestRealTime) return;
    SemaphoreLock lock(weightLock);
    timeCache.clear();
    timeCacheOrder.clear();
}

size_t SourceManager::timeCacheSize() {
    SemaphoreLock lock(weightLock);
    return timeCache.size();
}

int64_t SourceManager::weightOf(SourceData* data) {
    SemaphoreLock lock(weightLock);
    return data != nullptr ? data->weight : 0;
}

std::vector<int64_t> SourceManager::needTimesOf(SourceData* data) {
    SemaphoreLock lock(weightLock);
    return data != nullptr ? data->needTimes : std::vector<int64_t>();
}

bool SourceManager::hasLoadedFrame(SourceData* data, int64_t timeKey) {
    if (data == nullptr) return false;
    SemaphoreLock lock(sourceLock);
    auto frame = data->pixelDatas.find(timeKey);
    return frame != data->pixelDatas.end() && frame->second->loaded;
}

// ---- scheduling and eviction ----

void SourceManager::manageLoadSource() {
    // Comes before weightLock is taken, since keepMemorySize takes it itself. When the cache is
    // still over its size after evicting, nothing is queued.
    if (!keepMemorySize(reserveSize)) return;
    threadPool.start();
    SemaphoreLock lock(weightLock);
    for (auto& group : weightSources) {
        if (group.first <= 0) break;  // greatest weight first: the rest weigh nothing
        for (SourceData* data : group.second) {
            if (data->fileType == AVSource::FileTypeImage &&
                static_cast<int64_t>(data->width) * data->height * 4 > kPreloadSizeLimit) {
                continue;  // loaded only when asked for
            }
            // The times are copied into the task, so a later grouping can change needTimes without
            // touching a task already queued.
            queueTask(data, data->needTimes);
        }
    }
}

namespace {

// Counts a queued task until the pool has run or dropped it.
struct QueuedTaskToken {
    // Held through a shared pointer in the task, so copies of the task count once. The count falls
    // when the last copy is destroyed, which also covers tasks the pool drops without running.
    explicit QueuedTaskToken(std::atomic<int>& c) : count(c) { ++count; }
    ~QueuedTaskToken() { --count; }
    QueuedTaskToken(const QueuedTaskToken&) = delete;
    QueuedTaskToken& operator=(const QueuedTaskToken&) = delete;
    std::atomic<int>& count;
};

}  // namespace

void SourceManager::queueTask(SourceData* data, const std::vector<int64_t>& timeKeys) {
    auto token = std::make_shared<QueuedTaskToken>(queuedTasks);
    // A picture that fails to decode ahead fails the drawing that queued it, as if drawn at once.
    threadPool.addTask([this, data, timeKeys, token, failures = DrawFailure::current()] {
        DrawFailure::Scope scope(failures);
        // Lets the decoders under this task see mStopDecoding through DecodeStop::requested, so
        // that stopWorkers can cut a long read short.
        DecodeStop::Scope stop(&mStopDecoding);
        ++runningTasks;
        loadSource(data, timeKeys);
        --runningTasks;
    });
}

bool SourceManager::isIdle() const { return queuedTasks.load() == 0 && runningTasks.load() == 0; }

// Evicts until the reserve fits too. The callers here pass a quarter of the cache, so eviction
// begins once more than three quarters are in use. Must be called without weightLock, sourceLock
// or a provider lock, since it takes them in that order.
bool SourceManager::keepMemorySize(int64_t reserve) {
    if (useLength.load() + reserve > cacheSize) {
        SemaphoreLock weights(weightLock);
        bool done = false;
        // The greatest weight comes first in weightSources, so the reverse walk meets the least
        // needed records first.
        for (auto group = weightSources.rbegin(); group != weightSources.rend() && !done; ++group) {
            // Taken anew for each group, so a thread waiting to look up a frame can get in between
            // two groups.
            SemaphoreLock frames(sourceLock);
            for (SourceData* data : group->second) {
                if (data->fileType == AVSource::FileTypeImage) {
                    // Costly pictures stay at lower weights than small ones, as they take longer
                    // to decode again. At weight 0 a picture goes whatever its size.
                    if (data->weight > 0 && data->weight >= stillImageKeepWeight(data->width, data->height)) continue;
                    unloadSource(data);
                } else {
                    if (data->weight >= kTrimWeight) {
                        // Still needed close to the prediction: just the frames outside the needed
                        // times go, and the provider stays open.
                        unloadSourceDataWithMultiplePixel(data, data->needTimes);
                        continue;
                    }
                    unloadSource(data);
                }
                // The weight test keeps the walk from stopping among the records of weight 0, so
                // these are all unloaded even when enough room is reached sooner.
                if (data->weight > 0 && useLength.load() + reserve < cacheSize) {
                    done = true;
                    break;
                }
            }
        }
        // Tests the size without the reserve: using part of the reserve still lets loading go on,
        // and false tells the caller to stop it.
        return useLength.load() <= cacheSize;
    }
    SemaphoreLock weights(weightLock);
    // Even with room to spare, records the prediction does not use give up their frames and
    // providers. Weights are sums of gains and not negative, so weight 0 can only be the last
    // group.
    if (!weightSources.empty() && weightSources.rbegin()->first == 0) {
        SemaphoreLock frames(sourceLock);
        for (SourceData* data : weightSources.rbegin()->second) unloadSource(data);
    }
    return true;
}

// ---- loading tasks ----

void SourceManager::loadSource(SourceData* data, const std::vector<int64_t>& timeKeys) {
    if (data == nullptr || !data->valid) return;
    bool endedAtOnce = false;
    switch (data->fileType) {
        case AVSource::FileTypeVideo:
        case AVSource::FileTypeVideoSequence:
        case AVSource::FileTypeGif:
            loadProviderFrames(data, timeKeys, endedAtOnce);
            break;
        case AVSource::FileTypeImageSequence:
            loadPictureFrames(data, timeKeys);
            break;
        case AVSource::FileTypeImage:
            endedAtOnce = !loadStillImage(data);
            break;
        default:
            return;
    }
    // Skipped when the task loaded nothing of its own. Otherwise frames were added: if evicting
    // cannot bring the cache back to its size, the tasks still queued are dropped rather than
    // adding more.
    if (!endedAtOnce && !keepMemorySize(reserveSize)) threadPool.removeAllTask();
}

void SourceManager::loadProviderFrames(SourceData* data, const std::vector<int64_t>& timeKeys, bool& endedAtOnce) {
    const bool gif = data->fileType == AVSource::FileTypeGif;
    {
        SemaphoreLock lock(sourceLock);
        // Done before the loading test, so a task that finds another one at work on the record
        // still frees the frames no longer wanted.
        unloadSourceDataWithMultiplePixel(data, timeKeys);
    }
    // Lets one task at a time decode through the provider. From here on each way out must leave
    // loading false, or the record would not be loaded ahead again until it is unloaded.
    if (data->loading.exchange(true)) {
        endedAtOnce = true;
        return;
    }
    const int64_t startFrame = frameIndex.load();
    for (int64_t t : timeKeys) {
        if (DecodeStop::requested()) break;
        // Stops this run and the queued tasks once the cache is full; a GIF is exempt and loads
        // its needed times regardless.
        if (!gif && useLength.load() >= cacheSize) {
            threadPool.removeAllTask();
            break;
        }
        {
            SemaphoreLock lock(sourceLock);
            // Creates an empty entry that marks the time as wanted. If it is gone after decoding,
            // the frame was evicted meanwhile and its pixels are dropped.
            std::shared_ptr<KyPixelData>& frame = data->pixelDatas[t];
            if (!frame) frame = std::make_shared<KyPixelData>();
            if (frame->loaded) continue;
        }
        if (!gif && startFrame + kPlayheadLead < frameIndex.load()) break;
        PixelBuffer buffer;
        TimeUnit stamp;
        {
            SemaphoreLock lock(data->providerLock);
            // unloadSource clears loading under this same lock, so the test is exact here: without
            // it a new provider would be opened for a record just unloaded.
            if (!gif && !data->loading.load()) {
                endedAtOnce = true;  // unloaded meanwhile
                return;
            }
            if (data->provider == nullptr) data->provider = makeProvider(data);
            if (data->provider != nullptr && !data->provider->isValid() && DecodeStop::requested()) {
                // Its reading was given up when asked (a GIF's frames): nothing of the file is
                // wrong, and the next load opens it again.
                delete data->provider;
                data->provider = nullptr;
                break;
            }
            if (data->provider == nullptr || !data->provider->isValid()) {
                if (gif) {
                    WYLogError("GIF is invaild : %s", data->firstFile().c_str());
                } else {
                    WYLogError("Video not find or unsupport video format : %s", data->firstFile().c_str());
                }
                // The invalid provider stays in the record, so the next task fails without opening
                // the file again.
                data->loading = false;
                endedAtOnce = true;
                return;
            }
            data->provider->readFrame(renderManager, TimeUnit(t, kTimeKeyFps));
            // A read given up midway leaves no frame of that time: nothing is stored.
            if (DecodeStop::requested()) break;
            buffer.reset(data->provider->getCurrentFrameData());
            stamp = data->provider->getCurrentTimeStamp();
        }
        if (!buffer) {
            if (!gif) WYLogError("load data error %s", data->firstFile().c_str());
            // The empty entry stays unloaded, so a later task or a synchronous load may try this
            // time again.
            continue;
        }
        ++workerLoads;
        // Taken after providerLock is released, because unloadSource waits for providerLock while
        // sourceLock is held.
        SemaphoreLock lock(sourceLock);
        auto frame = data->pixelDatas.find(t);
        if (frame != data->pixelDatas.end()) {
            // The provider hands over bare pixels, so size and format come from the probe. The
            // frame is filed under the time asked for, while stamp keeps the time the provider
            // reports.
            setPixelData(frame->second.get(), buffer.get(), data->width, data->height, data->colorFormat, stamp, false);
            if (frame->second->data == buffer.get()) buffer.release();
        }
    }
    data->loading = false;
}

void SourceManager::loadPictureFrames(SourceData* data, const std::vector<int64_t>& timeKeys) {
    std::vector<std::string> files;
    {
        SemaphoreLock lock(sourceLock);
        // Also erases entries another task has claimed for times no longer wanted; that task finds
        // its entry missing and frees its picture.
        unloadSourceDataWithMultiplePixel(data, timeKeys);
        files = data->files;
    }
    if (files.empty()) return;
    const int64_t last = static_cast<int64_t>(files.size()) - 1;
    for (int64_t t : timeKeys) {
        if (DecodeStop::requested()) break;
        if (useLength.load() >= cacheSize) {
            threadPool.removeAllTask();
            break;
        }
        {
            SemaphoreLock lock(sourceLock);
            std::shared_ptr<KyPixelData>& frame = data->pixelDatas[t];
            if (!frame) frame = std::make_shared<KyPixelData>();
            if (frame->loaded || frame->loading) continue;
            // A claim on this one picture: tasks for the same sequence may run side by side and
            // skip what another is decoding. The decode below runs without the lock, so lookups
            // are not held up by it.
            frame->loading = true;
        }
        int w = 0, h = 0;
        ColorFormat format = ColorFormatUnknown;
        bool bottomUp = false;
        // Maps keys to files as synLoadPixelData does, so a picture loaded ahead is the one a
        // synchronous load would give.
        const int64_t index = std::clamp<int64_t>(t / kTimeKeyScale, 0, last);
        PixelBuffer buffer(ImageLoader::instance()->load(files[static_cast<size_t>(index)], w, h, format, bottomUp));
        if (buffer) ++workerLoads;
        SemaphoreLock lock(sourceLock);
        auto frame = data->pixelDatas.find(t);
        if (frame == data->pixelDatas.end()) continue;
        // Cleared before the result is looked at: setPixelData ignores a null buffer, and a
        // picture that failed must be free for another try.
        frame->second->loading = false;
        setPixelData(frame->second.get(), buffer.get(), w, h, format, TimeUnit(t, kTimeKeyFps), bottomUp);
        if (buffer && frame->second->data == buffer.get()) buffer.release();
    }
}

// False means the picture was loaded or claimed already, so the caller skips the memory check;
// true means a decode was tried, even if it failed. The needed times play no part, as the one
// frame has key 0.
bool SourceManager::loadStillImage(SourceData* data) {
    {
        SemaphoreLock lock(sourceLock);
        std::shared_ptr<KyPixelData>& frame = data->pixelDatas[0];
        if (frame && (frame->loaded || frame->loading)) return false;
        if (!frame) frame = std::make_shared<KyPixelData>();
        frame->loading = true;
    }
    int w = 0, h = 0;
    ColorFormat format = ColorFormatUnknown;
    bool bottomUp = false;
    PixelBuffer buffer;
    if (!data->imageData.empty()) {
        buffer.reset(ImageLoader::instance()->load(
            data->imageData.data(), static_cast<unsigned int>(data->imageData.size()), w, h, format, bottomUp));
    } else {
        buffer.reset(ImageLoader::instance()->load(data->firstFile(), w, h, format, bottomUp));
    }
    if (buffer) ++workerLoads;
    SemaphoreLock lock(sourceLock);
    auto frame = data->pixelDatas.find(0);
    // The entry was erased during the decode, so the picture is no longer wanted and buffer frees
    // it.
    if (frame == data->pixelDatas.end()) return true;
    frame->second->loading = false;
    setPixelData(frame->second.get(), buffer.get(), w, h, format, TimeUnit(static_cast<int64_t>(0), 30.0), bottomUp);
    if (buffer && frame->second->data == buffer.get()) buffer.release();
    return true;
}

// ---- clearing ----

void SourceManager::setCallBack(const std::function<void()>& callback) { threadPool.setCallBack(callback); }

void SourceManager::cleanLoadSource() {
    // Queued tasks go first, or they would fill the cache again. Records, providers and bindings
    // stay, so frames can be loaded again without another probe.
    threadPool.removeAllTask();
    SemaphoreLock lock(sourceLock);
    for (auto& entry : sourceDatas) {
        for (auto& frame : entry.second->pixelDatas) {
            if (frame.second->loaded) updateUseLength(-frame.second->size);
        }
        entry.second->pixelDatas.clear();
    }
}

void SourceManager::stopWorkers() {
    threadPool.removeAllTask();
    // Set before the pool is stopped, so a task in the middle of a long decode gives up early. It
    // is cleared afterwards because manageLoadSource may start the pool again, and its tasks would
    // otherwise stop at their first check.
    mStopDecoding = true;
    threadPool.stop();
    mStopDecoding = false;
}

void SourceManager::removeAllSource() {
    // Once the tasks are gone, nothing on a worker thread can reach a record while it is deleted.
    stopWorkers();
    {
        SemaphoreLock lock(sourceLock);
        for (auto& entry : sourceDatas) delete entry.second;
        sourceDatas.clear();
        sourceKeys.clear();
        frameIndex = 0;
        // Set directly: the frames go with their records, without their sizes being subtracted one
        // by one.
        useLength = 0;
    }
    // Taken after sourceLock is released, since elsewhere weightLock is the outer of the two. The
    // lists must be emptied because they point to the deleted records.
    SemaphoreLock lock(weightLock);
    weightSources.clear();
}

}  // namespace Orrin::Core
