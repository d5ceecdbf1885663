/*
 * Puts a host-facing wrapper around the engine's summary cache, to which each call is forwarded.
 */
#include "api/edit/KyAudioThumbnailCache.h"

#include <algorithm>

#include "audio/AudioThumbnailCache.h"
#include "audio/HashCode.h"

KyAudioThumbnailCache::KyAudioThumbnailCache(int cacheNumber)
    : mCache(std::make_unique<Orrin::Audio::AudioThumbnailCache>(std::max(cacheNumber, 0))) {}

KyAudioThumbnailCache::~KyAudioThumbnailCache() = default;

void KyAudioThumbnailCache::clear() { mCache->clear(); }

void KyAudioThumbnailCache::removeThumbnail(const std::string& path) {
    // The key must be the same hash KyAudioThumbnail::create gives to setReader, or the stored
    // summary is not matched.
    mCache->removeThumb(Orrin::Audio::HashCode(path));
}
