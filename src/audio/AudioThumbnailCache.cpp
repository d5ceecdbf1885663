/*
 * Serializes thumbnails into one byte block per hash and restores them from there. A load stamps
 * its entry with the current time, and a store that finds the list full compares those stamps to
 * choose which entry to replace. A load that misses, and a store once its data is written, go on
 * to a virtual hook with mLock still held. The find helpers take no lock, so their callers must
 * hold it.
 */
#include "audio/AudioThumbnailCache.h"

#include "audio/AudioThumbnail.h"
#include "audio/MemoryInputStream.h"
#include "audio/MemoryOutputStream.h"
#include "audio/Time.h"

namespace Orrin::Audio {

AudioThumbnailCache::AudioThumbnailCache(int maxNumThumbsToStore) : mCapacity(maxNumThumbsToStore) {
    mThread.startThread();
}

AudioThumbnailCache::~AudioThumbnailCache() { clear(); }

AudioThumbnailCache::ThumbnailCacheEntry* AudioThumbnailCache::findThumbFor(int64_t hash) const {
    for (auto it = mEntries.rbegin(); it != mEntries.rend(); ++it) {
        if ((*it)->hash == hash) return it->get();
    }
    return nullptr;
}

// Strict comparison from the back gives ties to the higher index: stamps 50, 20, 20 yield 2. An
// empty list yields 0, which is no valid index, so storeThumb checks for that first.
int AudioThumbnailCache::findOldestThumb() const {
    int oldest = 0;
    int64_t oldestTime = INT64_MAX;
    for (int i = static_cast<int>(mEntries.size()); --i >= 0;) {
        if (mEntries[static_cast<size_t>(i)]->lastUsed < oldestTime) {
            oldest = i;
            oldestTime = mEntries[static_cast<size_t>(i)]->lastUsed;
        }
    }
    return oldest;
}

bool AudioThumbnailCache::loadThumb(AudioThumbnailBase& thumb, int64_t hashCode) {
    ScopedLock lock(mLock);
    if (ThumbnailCacheEntry* entry = findThumbFor(hashCode)) {
        entry->lastUsed = Time::currentTimeMillis();
        MemoryInputStream in(entry->data, false);
        thumb.loadFrom(in);
        return true;
    }
    return loadNewThumb(thumb, hashCode);
}

void AudioThumbnailCache::storeThumb(const AudioThumbnailBase& thumb, int64_t hashCode) {
    ScopedLock lock(mLock);
    ThumbnailCacheEntry* entry = findThumbFor(hashCode);
    if (entry == nullptr) {
        auto created = std::make_unique<ThumbnailCacheEntry>();
        created->hash = hashCode;
        created->lastUsed = Time::currentTimeMillis();
        // The raw pointer stays good after the move below, which transfers ownership without
        // relocating the entry.
        entry = created.get();
        if (static_cast<int>(mEntries.size()) < mCapacity) {
            mEntries.push_back(std::move(created));
        } else if (!mEntries.empty()) {
            mEntries[static_cast<size_t>(findOldestThumb())] = std::move(created);
        } else {
            return;  // a cache of capacity 0 keeps nothing
        }
    }
    MemoryOutputStream out(entry->data, false);
    thumb.saveTo(out);
    out.flush();
    saveNewlyFinishedThumbnail(thumb, hashCode);
}

void AudioThumbnailCache::removeThumb(int64_t hashCode) {
    ScopedLock lock(mLock);
    // Going backwards, an erase shifts only entries already checked, so none is skipped.
    for (size_t i = mEntries.size(); i-- > 0;) {
        if (mEntries[i]->hash == hashCode) mEntries.erase(mEntries.begin() + static_cast<std::ptrdiff_t>(i));
    }
}

void AudioThumbnailCache::clear() {
    ScopedLock lock(mLock);
    mEntries.clear();
}

int AudioThumbnailCache::getNumEntries() const {
    ScopedLock lock(mLock);
    return static_cast<int>(mEntries.size());
}

std::vector<int64_t> AudioThumbnailCache::hashes() const {
    ScopedLock lock(mLock);
    // Copied under the lock, so the caller's list does not follow later changes.
    std::vector<int64_t> result;
    for (const auto& e : mEntries) result.push_back(e->hash);
    return result;
}

}  // namespace Orrin::Audio
