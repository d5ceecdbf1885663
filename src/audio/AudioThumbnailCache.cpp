#include "audio/AudioThumbnailCache.h"

#include "audio/AudioThumbnail.h"
#include "audio/MemoryInputStream.h"
#include "audio/MemoryOutputStream.h"
#include "audio/Time.h"

namespace Orrin::Audio {

AudioThumbnailCache::AudioThumbnailCache(int maxNumThumbsToStore) : m_capacity(maxNumThumbsToStore) {
    m_thread.startThread();
}

AudioThumbnailCache::~AudioThumbnailCache() {
    clear();
}

AudioThumbnailCache::ThumbnailCacheEntry* AudioThumbnailCache::findThumbFor(int64_t hash) const {
    for (auto it = m_entries.rbegin(); it != m_entries.rend(); ++it) {
        if ((*it)->hash == hash) return it->get();
    }
    return nullptr;
}

int AudioThumbnailCache::findOldestThumb() const {
    int oldest = 0;
    int64_t oldestTime = INT64_MAX;
    for (int i = static_cast<int>(m_entries.size()); --i >= 0;) {
        if (m_entries[static_cast<size_t>(i)]->lastUsed < oldestTime) {
            oldest = i;
            oldestTime = m_entries[static_cast<size_t>(i)]->lastUsed;
        }
    }
    return oldest;
}

bool AudioThumbnailCache::loadThumb(AudioThumbnailBase& thumb, int64_t hashCode) {
    ScopedLock lock(m_lock);
    if (ThumbnailCacheEntry* entry = findThumbFor(hashCode)) {
        entry->lastUsed = Time::currentTimeMillis();
        MemoryInputStream in(entry->data, false);
        thumb.loadFrom(in);
        return true;
    }
    return loadNewThumb(thumb, hashCode);
}

void AudioThumbnailCache::storeThumb(const AudioThumbnailBase& thumb, int64_t hashCode) {
    ScopedLock lock(m_lock);
    ThumbnailCacheEntry* entry = findThumbFor(hashCode);
    if (entry == nullptr) {
        auto created = std::make_unique<ThumbnailCacheEntry>();
        created->hash = hashCode;
        created->lastUsed = Time::currentTimeMillis();
        entry = created.get();
        if (static_cast<int>(m_entries.size()) < m_capacity) {
            m_entries.push_back(std::move(created));
        } else if (!m_entries.empty()) {
            m_entries[static_cast<size_t>(findOldestThumb())] = std::move(created);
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
    ScopedLock lock(m_lock);
    for (size_t i = m_entries.size(); i-- > 0;) {
        if (m_entries[i]->hash == hashCode) m_entries.erase(m_entries.begin() + static_cast<std::ptrdiff_t>(i));
    }
}

void AudioThumbnailCache::clear() {
    ScopedLock lock(m_lock);
    m_entries.clear();
}

int AudioThumbnailCache::getNumEntries() const {
    ScopedLock lock(m_lock);
    return static_cast<int>(m_entries.size());
}

std::vector<int64_t> AudioThumbnailCache::hashes() const {
    ScopedLock lock(m_lock);
    std::vector<int64_t> result;
    for (const auto& e : m_entries) result.push_back(e->hash);
    return result;
}

}  // namespace Orrin::Audio
