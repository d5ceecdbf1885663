#pragma once
// The waveform of one audio file for the host to draw: per channel, points in time order, each
// the minimum and maximum level (a sample value × 127, rounded, -128..127, the maximum always
// above the minimum) of a fixed number of samples. The file is analysed on the cache's worker
// thread as soon as the thumbnail is made; points not analysed yet read (0, 0). Each channel of the
// file gets ceil(samples / samples per point) points, the last one of a partial block. A path the
// cache has already summarised gives its finished points at once. A file that cannot be analysed
// (missing, not sound, no sound track) is known at once: failed() and failureReason(), and the
// delegate's analysisFailed when it is set.
//
// Threading: made, asked and released on any one host thread while the worker fills the points;
// analysisProgress arrives on the worker thread (and on the caller's in setDelegate);
// analysisFailed on the caller's thread in setDelegate. The cache must outlive the thumbnail.

#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <kysdk/api/KyExport.h>
#include <kysdk/api/edit/KyAudioThumbnailCache.h>

namespace Orrin::Audio {
class AudioThumbnail;
}

class KY_API KyAudioThumbDelegate {
public:
    virtual ~KyAudioThumbDelegate() = default;
    // The analysed fraction of the file, 0..1.
    virtual void analysisProgress(double progress) { (void)progress; }
    // The file cannot be analysed, for the reason given (its progress stays 0).
    virtual void analysisFailed(const std::string& reason) { (void)reason; }
};

class KY_API KyAudioThumbnail {
public:
    // Minimum, then maximum.
    using Point = std::array<int8_t, 2>;

    // Null for an empty path, a null cache or fewer than one sample per point. A file that cannot
    // be opened gives a failed thumbnail without channels whose progress stays 0.
    static std::unique_ptr<KyAudioThumbnail> create(const std::string& path, KyAudioThumbnailCache* cache,
                                                    int samplesPerPoint);
    ~KyAudioThumbnail();
    KyAudioThumbnail(const KyAudioThumbnail&) = delete;
    KyAudioThumbnail& operator=(const KyAudioThumbnail&) = delete;

    const std::string& path() const { return mPath; }
    int samplesPerPoint() const { return mSamplesPerPoint; }
    // The file's rate as found when it was opened; 0 when it could not be.
    double sampleRate() const { return mSampleRate; }
    // Whether the file could not be analysed, and why (empty when it could).
    bool failed() const { return !mFailure.empty(); }
    const std::string& failureReason() const { return mFailure; }
    // Stored weakly; when some of the file is analysed already, told the progress at once; when
    // the file cannot be analysed, told so at once.
    void setDelegate(std::weak_ptr<KyAudioThumbDelegate> delegate);
    std::weak_ptr<KyAudioThumbDelegate> delegate() const;
    // The analysed fraction, 0..1.
    double progress() const;
    // The points of a time range, one list per channel: points per second = whole rate / samples
    // per point (integers; 86 at 44,100 Hz and 512), indices from start × that up to below
    // (start + duration) × that, limited to the points the file has.
    std::vector<std::vector<Point>> getThumbData(double startSeconds, double durationSeconds) const;

private:
    class Listener;
    KyAudioThumbnail(std::string path, int samplesPerPoint);
    void callback(const Orrin::Audio::AudioThumbnail& summary);

    std::string mPath;
    int mSamplesPerPoint;
    double mSampleRate = 0;
    // Set once, in create.
    std::string mFailure;
    std::unique_ptr<Orrin::Audio::AudioThumbnail> mSummary;
    std::unique_ptr<Listener> mListener;
    mutable std::mutex mDelegateMutex;
    std::weak_ptr<KyAudioThumbDelegate> mDelegate;
};
