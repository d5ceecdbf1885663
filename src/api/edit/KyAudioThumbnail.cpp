#include "api/edit/KyAudioThumbnail.h"

#include <algorithm>
#include <cmath>

#include "audio/AudioFFmpegReader.h"
#include "audio/AudioThumbnail.h"
#include "audio/AudioThumbnailCache.h"
#include "audio/HashCode.h"

// Forwards the summary's changes to the thumbnail; it does not keep the thumbnail alive (the
// thumbnail detaches it before anything goes).
class KyAudioThumbnail::Listener : public Orrin::Audio::ChangeListener {
public:
    explicit Listener(KyAudioThumbnail* owner) : mOwner(owner) {}
    void changeListenerCallback(Orrin::Audio::AudioThumbnail* source) override {
        if (source != nullptr) mOwner->callback(*source);
    }

private:
    KyAudioThumbnail* mOwner;
};

std::unique_ptr<KyAudioThumbnail> KyAudioThumbnail::create(const std::string& path, KyAudioThumbnailCache* cache,
                                                           int samplesPerPoint) {
    if (path.empty() || cache == nullptr || samplesPerPoint < 1) return nullptr;
    std::unique_ptr<KyAudioThumbnail> thumbnail(new KyAudioThumbnail(path, samplesPerPoint));
    KyAudioThumbnail& t = *thumbnail;
    t.mSummary = std::make_unique<Orrin::Audio::AudioThumbnail>(samplesPerPoint, *cache->getAudioThumbnailCache());
    t.mListener = std::make_unique<Listener>(&t);
    t.mSummary->setChangeListener(t.mListener.get());
    // The waveform shows each of the file's own channels as decoded.
    auto reader =
        std::make_unique<Orrin::Audio::AudioFFmpegReader>(path, Orrin::Audio::AudioFFmpegReader::ChannelMode::Source);
    if (!reader->valid()) {
        // Nothing to analyse: no channels, progress 0, and the reason for the host.
        t.mFailure = reader->error().empty() ? "no sound could be read from '" + path + "'" : reader->error();
        return thumbnail;
    }
    t.mSampleRate = reader->sampleRate;
    // The summary owns the reader from here on.
    t.mSummary->setReader(reader.release(), Orrin::Audio::HashCode(path));
    return thumbnail;
}

KyAudioThumbnail::KyAudioThumbnail(std::string path, int samplesPerPoint)
    : mPath(std::move(path)), mSamplesPerPoint(samplesPerPoint) {}

KyAudioThumbnail::~KyAudioThumbnail() {
    // Clearing the summary reports a change: the listener is detached first, so nothing reaches
    // a thumbnail that is going away.
    if (mSummary) mSummary->setChangeListener(nullptr);
    mSummary.reset();
    mListener.reset();
}

void KyAudioThumbnail::setDelegate(std::weak_ptr<KyAudioThumbDelegate> delegate) {
    {
        std::lock_guard<std::mutex> lock(mDelegateMutex);
        mDelegate = std::move(delegate);
    }
    if (failed()) {
        if (std::shared_ptr<KyAudioThumbDelegate> told = this->delegate().lock()) told->analysisFailed(mFailure);
        return;
    }
    if (mSummary && progress() > 0.0) callback(*mSummary);
}

std::weak_ptr<KyAudioThumbDelegate> KyAudioThumbnail::delegate() const {
    std::lock_guard<std::mutex> lock(mDelegateMutex);
    return mDelegate;
}

double KyAudioThumbnail::progress() const { return mSummary ? mSummary->getProportionComplete() : 0.0; }

void KyAudioThumbnail::callback(const Orrin::Audio::AudioThumbnail& summary) {
    std::shared_ptr<KyAudioThumbDelegate> delegate;
    {
        std::lock_guard<std::mutex> lock(mDelegateMutex);
        delegate = mDelegate.lock();
    }
    if (delegate) delegate->analysisProgress(summary.getProportionComplete());
}

std::vector<std::vector<KyAudioThumbnail::Point>> KyAudioThumbnail::getThumbData(double startSeconds,
                                                                                 double durationSeconds) const {
    std::vector<std::vector<Point>> result;
    if (!mSummary) return result;
    // Whole points per second of the samples per point the summary was made with.
    const int perPoint = std::max(mSummary->getSamplesPerThumbSample(), 1);
    const double perSecond = static_cast<double>(static_cast<int64_t>(mSampleRate) / perPoint);
    const double first = std::trunc(startSeconds * perSecond);
    const double end = (startSeconds + durationSeconds) * perSecond;
    for (int channel = 0; channel < mSummary->getNumChannels(); ++channel) {
        // A copy taken under the summary's lock, while the worker may still be writing.
        const std::vector<Orrin::Audio::MinMaxValue> entries = mSummary->getEntries(channel);
        std::vector<Point> points;
        // Only indices the channel has: a range before the start or past the end reads nothing
        // there.
        const double last = static_cast<double>(entries.size()) - 1.0;
        for (double i = std::max(first, 0.0); i < end && i <= last; i += 1.0) {
            const Orrin::Audio::MinMaxValue& v = entries[static_cast<size_t>(i)];
            points.push_back(Point{v.getMinValue(), v.getMaxValue()});
        }
        result.push_back(std::move(points));
    }
    return result;
}
