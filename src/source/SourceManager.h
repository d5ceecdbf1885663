#pragma once
// The frame cache of a render manager: decoded frames of file sources (videos, pictures, picture
// sequences, GIFs, video sequences), held within a byte budget and shared by every source that
// shows the same files (one SourceData record per cache key).
//
// Sources register when they load (addSource), unregister when they go (deleteSource) and ask
// for the frame of a source time while they draw (getDataFromManager); a frame that is not in
// the cache is decoded at once on the caller's thread. Each time the current or predicted frame
// changes, the cache asks the composition tree which source times the coming frames need,
// weighs every record by how soon and how often it is needed, evicts frames and records of low
// weight until a quarter of the budget is free, and decodes the needed frames ahead on its own
// pool of three workers, heaviest record first.
//
// Threading: registration, deletion, lookups and the frame and prediction setters run on the
// thread that draws the render manager; the pool's workers run the loading tasks. sourceDatas
// and sourceKeys change only on the drawing thread. Locks (Semaphores of count 1, not
// re-entrant), always taken in this order: weightLock (weight groups, needed times, weights,
// users, the source-time memo), sourceLock (every record's frames, their contents, useLength),
// then a record's providerLock or syncProviderLock. Decoding runs outside sourceLock.
// frameIndex and useLength are atomic: workers read them without a lock. Stopping the pool (the
// destructor, removeAllSource) first raises the workers' stop flag: a decode running on a worker
// gives up at its next step (a packet, a band of rows, a strip or tile, a chunk of compressed bytes:
// see DecodeStop and each picture decoder) and stores nothing.

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "foundation/Semaphore.h"
#include "foundation/ThreadPool.h"
#include "foundation/TimeUnit.h"
#include "gl/KyPixelData.h"
#include "source/SourceData.h"
#include "template/ColorFormat.h"

namespace Orrin::Core {

class AVSource;
class RenderRoot;
class VideoSourceMetadata;

// The window of frames around the predicted frame p that the cache loads ahead:
// 0: p..p+19; 1: p-3..p+16; 2: p-3..p+6; 3: p..p-19; 4: p+3..p-16; 5: p+3..p-6; other: none.
using WyAssetTimeSeekPredictMode = int32_t;

class SourceManager {
public:
    static constexpr int64_t kMinimumCacheSize = 50LL * 1024 * 1024;
    // Microseconds per second of a time key.
    static constexpr int64_t kTimeKeyScale = 1000000;

    // The budget is at least 50 MiB; logs the budget in MiB.
    explicit SourceManager(int64_t cacheSize);
    // Stops the pool (a running decode gives up at its next step, queued tasks never run), then
    // deletes every record.
    virtual ~SourceManager();
    SourceManager(const SourceManager&) = delete;
    SourceManager& operator=(const SourceManager&) = delete;

    // Binds the cache to manager (not owned), takes the template's frame rate, predicts from frame
    // 0 and starts loading.
    void loadFromManager(RenderRoot* manager);

    // ---- records ----
    // The record of a file source's files (made and probed on first use), or null for other
    // sources and sources without a usable file.
    SourceData* addSource(AVSource* source);
    // Unbinds the source key; the last user's unbinding drops the record's frames and providers.
    void deleteSource(const std::string& sourceKey);
    // The frame of a source time (seconds; a picture sequence's index; 0 for a still picture),
    // from memory or decoded now; empty on failure.
    std::shared_ptr<KyPixelData> getDataFromManager(const std::string& sourceKey, double seconds);
    // Decodes one frame now on the calling thread through the record's synchronous provider.
    std::shared_ptr<KyPixelData> synLoadPixelData(SourceData* data, const TimeUnit& time);
    // Fills an empty frame and counts its bytes; a null buffer or a loaded frame changes nothing.
    // Callers hold sourceLock. The frame takes the buffer only when it fills.
    void setPixelData(KyPixelData* frame, unsigned char* buffer, int width, int height, ColorFormat format,
                      const TimeUnit& time, bool bottomUp);
    // Callers hold sourceLock.
    void updateUseLength(int64_t delta) { useLength += delta; }
    // Drops every frame and both providers of the record (the rotation pass stays). Callers hold
    // sourceLock.
    void unloadSource(SourceData* data);
    // Drops the frames whose time key is not in keep. Callers hold sourceLock.
    void unloadSourceDataWithMultiplePixel(SourceData* data, const std::vector<int64_t>& keep);
    // The record's size from the probe and, for a turned video, its quarter-turn pass.
    void prepareRotatePass(SourceData* data, VideoSourceMetadata& metadata);

    // ---- prediction ----
    // A new current frame: drops the queued tasks, predicts from it and queues fresh tasks.
    void setFrameIndex(int64_t frame);
    // A new predicted frame, as setFrameIndex but the current frame stays.
    void setPredictIndex(int64_t frame);
    // Takes effect at the next prediction.
    void setPredictMode(WyAssetTimeSeekPredictMode mode) { predictMode = mode; }
    void setRequestRealTime(bool realTime) { requestRealTime = realTime; }
    // Sources were replaced: the memo of source times is forgotten (when it is in use).
    void timeChanged();
    // Weighs every record from the frame window. Callers hold weightLock.
    void groupWeightSource();
    // Evicts down to the reserve, then queues one task per needed record, heaviest first.
    void manageLoadSource();
    // Evicts low-weight frames and records until reserve bytes are free; true when the frames
    // held fit the budget afterwards.
    bool keepMemorySize(int64_t reserve);
    // The body of a loading task: decodes the record's frames of the given keys (ascending).
    void loadSource(SourceData* data, const std::vector<int64_t>& timeKeys);

    // Stored in the pool; nothing calls it.
    void setCallBack(const std::function<void()>& callback);
    // Drops the queued tasks and every frame of every record.
    void cleanLoadSource();
    // Drops the queued tasks and stops the workers, a running decode given up at its next step
    // (its record keeps no frame of it). For an owner about to tear its sources down: each
    // source's unregistering would otherwise wait for a decode of its record to finish. A later
    // manageLoadSource starts the pool again.
    void stopWorkers();
    // Stops the workers and deletes every record; a later manageLoadSource starts the pool again.
    void removeAllSource();

    // ---- state, for the render manager, the edit layer and tests ----
    int64_t getCacheSize() const { return cacheSize; }
    int64_t getReserveSize() const { return reserveSize; }
    int64_t getUseLength() const { return useLength.load(); }
    int64_t getFrameIndex() const { return frameIndex.load(); }
    int64_t getPredictIndex() const { return predictIndex; }
    // The record bound to a source key, or null; drawing thread.
    SourceData* sourceDataForKey(const std::string& sourceKey);
    // The record of a cache key, or null; drawing thread.
    SourceData* sourceDataForCacheKey(const std::string& cacheKey);
    // A record's weight and needed times as last predicted (under weightLock).
    int64_t weightOf(SourceData* data);
    std::vector<int64_t> needTimesOf(SourceData* data);
    // Whether the frame of a time key is in the cache and filled (under sourceLock).
    bool hasLoadedFrame(SourceData* data, int64_t timeKey);
    // The pool has no queued task and no task is running. A wait for the workers to finish (a test
    // or a benchmark) polls this.
    bool isIdle() const;
    // Frames decoded on the calling thread by synLoadPixelData, and by the workers.
    int64_t syncLoadCount() const { return syncLoads.load(); }
    int64_t workerLoadCount() const { return workerLoads.load(); }
    // The source times asked of the composition tree (not the memo) since the cache was made.
    int64_t sourceTimeQueryCount() const { return timeQueries.load(); }
    size_t timeCacheSize();

    // A time in seconds as a time key: whole microseconds toward zero, in 64 bits.
    static int64_t timeKeyFromSeconds(double seconds);
    // The predicted frame's window of a mode, in list order.
    static std::vector<int64_t> predictWindow(WyAssetTimeSeekPredictMode mode, int64_t predicted);
    // The weight a needed frame adds at distance frames from the prediction: 1 << (20 - distance)
    // within 20 frames, 0 farther away.
    static int64_t windowGain(int64_t distance);
    // The least weight at which a still picture of that size stays through an eviction.
    static int64_t stillImageKeepWeight(int64_t width, int64_t height);

private:
    // The source times the composition tree needs at frame f (through the memo when it is in use).
    std::map<std::string, std::vector<double>> sourceTimesAt(int64_t frame);
    void regroup();
    // Queues the loading task of one record with a copy of its needed times.
    void queueTask(SourceData* data, const std::vector<int64_t>& timeKeys);
    void runTask(SourceData* data, const std::vector<int64_t>& timeKeys);
    void loadProviderFrames(SourceData* data, const std::vector<int64_t>& timeKeys, bool& endedAtOnce);
    void loadPictureFrames(SourceData* data, const std::vector<int64_t>& timeKeys);
    bool loadStillImage(SourceData* data);
    // Stores a decoded frame under key (sourceLock taken here): the entry's frame when it exists
    // (the buffer is freed when that frame is already filled), else a new frame.
    std::shared_ptr<KyPixelData> storeFrame(SourceData* data, int64_t key, unsigned char* buffer, int width, int height,
                                            ColorFormat format, const TimeUnit& time, bool bottomUp);
    // Makes a provider of the record for a worker or a synchronous load.
    BaseVideoSourceProvider* makeProvider(SourceData* data);
    void probe(SourceData* data, AVSource* source, const std::vector<std::string>& files);

    RenderRoot* renderManager = nullptr;
    int64_t cacheSize = 0;
    std::atomic<int64_t> useLength{0};
    int64_t reserveSize = 0;
    std::atomic<int64_t> frameIndex{-1};
    double frameRate = 0;
    int32_t noPathImageCount = 0;
    std::map<std::string, SourceData*> sourceDatas;
    std::map<std::string, std::string> sourceKeys;
    // Records grouped by weight, greatest weight first.
    std::map<int64_t, std::vector<SourceData*>, std::greater<int64_t>> weightSources;
    WyAssetTimeSeekPredictMode predictMode = 0;
    int64_t predictIndex = 0;
    std::vector<int64_t> timeCacheOrder;
    std::map<int64_t, std::map<std::string, std::vector<double>>> timeCache;
    bool requestRealTime = true;
    Semaphore sourceLock{1};
    Semaphore weightLock{1};
    std::atomic<int64_t> syncLoads{0};
    std::atomic<int64_t> workerLoads{0};
    std::atomic<int64_t> timeQueries{0};
    std::atomic<int> runningTasks{0};
    std::atomic<int> queuedTasks{0};
    // Raised while the workers are being stopped; every task runs under it (DecodeStop::Scope).
    std::atomic<bool> mStopDecoding{false};
    // Last so that it stops (joining its workers) before any other member goes.
    ThreadPool threadPool;
};

}  // namespace Orrin::Core
