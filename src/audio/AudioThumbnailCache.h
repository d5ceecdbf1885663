#pragma once
// Finished waveform summaries kept in memory as "jatm" records, keyed by a 64-bit hash; the least
// recently used is replaced when full. Owns the "thumb cache" thread on which its thumbnails read
// their files.
//
// Threading: any thread; every operation takes the cache's lock, which is taken before a
// thumbnail's lock.

#include <cstdint>
#include <memory>
#include <vector>

#include "audio/CriticalSection.h"
#include "audio/MemoryBlock.h"
#include "audio/TimeSliceThread.h"

namespace Orrin::Audio {

class AudioThumbnailBase;

class AudioThumbnailCache {
public:
    explicit AudioThumbnailCache(int maxNumThumbsToStore);
    virtual ~AudioThumbnailCache();
    AudioThumbnailCache(const AudioThumbnailCache&) = delete;
    AudioThumbnailCache& operator=(const AudioThumbnailCache&) = delete;

    TimeSliceThread& getTimeSliceThread() { return mThread; }
    bool loadThumb(AudioThumbnailBase& thumb, int64_t hashCode);
    void storeThumb(const AudioThumbnailBase& thumb, int64_t hashCode);
    void removeThumb(int64_t hashCode);
    void clear();
    int getNumEntries() const;
    // The hashes in list order.
    std::vector<int64_t> hashes() const;

    // Hooks for a disk-backed cache; nothing here.
    virtual void saveNewlyFinishedThumbnail(const AudioThumbnailBase&, int64_t) {}
    virtual bool loadNewThumb(AudioThumbnailBase&, int64_t) { return false; }

private:
    struct ThumbnailCacheEntry {
        int64_t hash = 0;
        int64_t lastUsed = 0;
        MemoryBlock data;
    };
    ThumbnailCacheEntry* findThumbFor(int64_t hash) const;
    int findOldestThumb() const;

    TimeSliceThread mThread{"thumb cache"};
    std::vector<std::unique_ptr<ThumbnailCacheEntry>> mEntries;
    CriticalSection mLock;
    const int mCapacity;
};

}  // namespace Orrin::Audio
