#pragma once
// A store of finished waveform summaries for KyAudioThumbnail, keyed by a hash of the file path,
// with the worker thread ("thumb cache") on which its thumbnails analyse their files. A later
// thumbnail of a path already summarised gets the finished points at once.
//
// Threading: any thread. The cache must outlive every thumbnail made with it.

#include <memory>
#include <string>

#include <kysdk/api/KyExport.h>

namespace Orrin::Audio {
class AudioThumbnailCache;
}

class KY_API KyAudioThumbnailCache {
public:
    // Keeps at most cacheNumber finished summaries in memory; the worker thread starts at once.
    explicit KyAudioThumbnailCache(int cacheNumber);
    ~KyAudioThumbnailCache();
    KyAudioThumbnailCache(const KyAudioThumbnailCache&) = delete;
    KyAudioThumbnailCache& operator=(const KyAudioThumbnailCache&) = delete;

    // Drops every stored summary.
    void clear();
    // Drops the summary of that path: the next thumbnail of it analyses the file again.
    void removeThumbnail(const std::string& path);
    // The engine cache, for the thumbnails.
    Orrin::Audio::AudioThumbnailCache* getAudioThumbnailCache() const { return mCache.get(); }

private:
    std::unique_ptr<Orrin::Audio::AudioThumbnailCache> mCache;
};
