/*
 * Fronts one AudioTrackManager: transport, position and block calls go straight to it, while a
 * table by id keeps raw pointers to the tracks registered there. Each way of making a track ends
 * in registerTrack, which gives the record to the mixer, takes over the id it answers with and
 * enters the track in the table. Later changes wait behind the track's dirty flag until publish
 * maps them onto the session's time line. A track must be taken out with removeTrack before its
 * owner destroys it, or publish would follow a dangling pointer.
 */
#include "edit/KyAudioManagerImpl.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "audio/AudioBuffer.h"
#include "edit/KyAudioTrackImpl.h"
#include "edit/KyCompositeImpl.h"
#include "foundation/CoreLog.h"

namespace KyEdit {

using Orrin::Audio::AudioTrackInfo;

KyAudioManagerImpl::KyAudioManagerImpl(KyEditManagerInternal* session)
    : mSession(session), mMixer(std::make_unique<Orrin::Audio::AudioTrackManager>()) {}

KyAudioManagerImpl::~KyAudioManagerImpl() = default;

// The mixer takes lengths and positions as float, so long times get coarser: around 36000 seconds
// neighbouring float values lie about 0.004 seconds apart.
void KyAudioManagerImpl::setDuration(double seconds) { mMixer->setTotalLength(static_cast<float>(seconds)); }

// Both as last published: the document's latest changes are published when their call ends.
double KyAudioManagerImpl::duration() { return mMixer->getDuration(); }

double KyAudioManagerImpl::maxTrackOutPoint() { return mMixer->getMaxOutPoint(); }

void KyAudioManagerImpl::seek(double seconds) { mMixer->setPosition(static_cast<float>(seconds)); }

double KyAudioManagerImpl::currentTime() { return mMixer->getCurrentPosition(); }

int64_t KyAudioManagerImpl::currentSamplePosition() { return mMixer->currentSamplePos(); }

int64_t KyAudioManagerImpl::remainSamples() { return mMixer->remainSamples(); }

double KyAudioManagerImpl::outputSampleRate() { return mMixer->getSampleRate(); }

int KyAudioManagerImpl::outputChannelCount() { return mMixer->getChannelCount(); }

void KyAudioManagerImpl::start(int samplesPerBlock) {
    // The mixer is prepared at the rate it reports itself, and before it is started.
    mMixer->prepareToPlay(samplesPerBlock, outputSampleRate());
    mMixer->start();
}

bool KyAudioManagerImpl::isStreamFinished() { return mMixer->isStreamFinished(); }

// Returns one malloc'ed buffer per channel, each holding samples floats. Nothing here keeps the
// pointers, so the caller owns them and releases them with std::free.
std::vector<float*> KyAudioManagerImpl::getNextBlock(unsigned samples) {
    // The puller mixes what was published; the track table is the document side's.
    const int channels = outputChannelCount();
    Orrin::Audio::AudioBuffer<float> buffer(channels, static_cast<int>(samples));
    mMixer->getNextAudioBlock(Orrin::Audio::AudioSourceChannelInfo(buffer));
    std::vector<float*> result;
    for (int c = 0; c < channels; ++c) {
        // At least one float is allocated, because malloc of 0 bytes may return null and a request
        // for 0 samples would then look like a failed allocation.
        auto* out = static_cast<float*>(std::malloc(sizeof(float) * std::max(samples, 1u)));
        // Channels copied so far are still returned, so the caller must go by the vector's size
        // and not by outputChannelCount.
        if (out == nullptr) break;
        std::memcpy(out, buffer.getReadPointer(c), sizeof(float) * samples);
        result.push_back(out);
    }
    return result;
}

void KyAudioManagerImpl::stop() { mMixer->stop(); }

std::vector<KyWYAudioTrack*> KyAudioManagerImpl::tracks() {
    std::vector<KyWYAudioTrack*> result;
    for (auto& [id, t] : mTracks) result.push_back(t);
    return result;
}

std::unique_ptr<KyAudioTrackImpl> KyAudioManagerImpl::addAudioTrack(KyCompositeImpl* composite,
                                                                    const KyWYResource& resource, double duration,
                                                                    KyWY_ERROR_CODE* error,
                                                                    Orrin::Audio::SoundPlacement placement) {
    if (!resource.isValid()) {
        KySetError(error, KyWY_ERROR_INVALID_RESOURCE);
        return nullptr;
    }
    // Refused only when both tests fail: a video sequence is let in by its file type, whatever its
    // resource type.
    if (resource.resourceType() != KyWYResourceTypeAudioFile && resource.fileType() != KyWYFileTypeVideoSequence) {
        KySetError(error, KyWY_ERROR_RESOURCE_TYPE);
        return nullptr;
    }
    return registerTrack(std::make_unique<KyAudioTrackImpl>(composite, resource, duration, placement), error);
}

std::unique_ptr<KyAudioTrackImpl> KyAudioManagerImpl::addTrackByCopy(KyCompositeImpl* composite,
                                                                     const KyAudioTrackImpl& track,
                                                                     KyWY_ERROR_CODE* error) {
    return registerTrack(std::make_unique<KyAudioTrackImpl>(composite, track), error);
}

std::unique_ptr<KyAudioTrackImpl> KyAudioManagerImpl::addTrackFromJson(KyCompositeImpl* composite,
                                                                       const rapidjson::Value& json,
                                                                       KyWY_ERROR_CODE* error) {
    return registerTrack(std::make_unique<KyAudioTrackImpl>(composite, json), error);
}

// The mixer is asked first. An empty id is its refusal, and the track is then destroyed without
// ever having entered the table.
std::unique_ptr<KyAudioTrackImpl> KyAudioManagerImpl::registerTrack(std::unique_ptr<KyAudioTrackImpl> track,
                                                                    KyWY_ERROR_CODE* error) {
    const std::string id = mMixer->addTrack(track->audioTrackInfo(), nullptr);
    if (id.empty()) {
        KySetError(error, KyWY_ERROR_FAILED);
        return nullptr;
    }
    // The composite files the track under trackId when it adopts it, so the mixer's id has to be
    // set before the track is handed back.
    track->setTrackId(id);
    mTracks[id] = track.get();
    if (mWaitBufferReady.load()) mMixer->setWaitBufferReady(true);
    KySetError(error, KyWY_ERROR_SUCCESS);
    return track;
}

void KyAudioManagerImpl::removeTrack(const std::string& id) {
    auto it = mTracks.find(id);
    if (it == mTracks.end()) return;
    // Only the table entry and the mixer's record go; the track object belongs to its composite.
    mTracks.erase(it);
    mMixer->removeTrack(id);
}

KyAudioTrackImpl* KyAudioManagerImpl::track(const std::string& id) {
    auto it = mTracks.find(id);
    return it != mTracks.end() ? it->second : nullptr;
}

// Example: a window with timeScale 2, timeOffset 10, clipStart 14 and clipEnd 15 takes a record of
// start 4, display 6, end 12 to start 12, display 13 raised to 14, and end 16 cut to 15, at twice
// the track's speed.
void KyAudioManagerImpl::publish() {
    for (auto& [id, t] : mTracks) {
        if (!t->isDirty()) continue;
        // Mapped on a copy: the track's own record stays in composite time, or the next publish
        // would apply the window twice.
        AudioTrackInfo info = t->audioTrackInfo();
        KyCompositeImpl::KyAudioExtraData window;
        if (t->compositeImpl() != nullptr) window = t->compositeImpl()->audioExtraData();
        // A composite played at no speed has no time line to map onto.
        const float scale = window.timeScale > 0.0f ? window.timeScale : 1.0f;
        info.startTime = static_cast<float>(static_cast<double>(info.startTime / scale) + window.timeOffset);
        info.displayTime = static_cast<float>(
            std::max(window.clipStart, static_cast<double>(info.displayTime / scale) + window.timeOffset));
        info.endTime =
            static_cast<float>(std::min(window.clipEnd, static_cast<double>(info.endTime / scale) + window.timeOffset));
        info.speed = t->speed() * scale;
        info.enabled = info.enabled && window.enabled;
        // A negative source offset puts the display time before the start; what is published
        // begins at the start.
        if (info.displayTime < info.startTime) info.displayTime = info.startTime;
        if (!mMixer->updateTrackInfo(id, info)) WYLogWarn("KyAudioManager: track %s refused by the mixer", id.c_str());
        // Cleared after a refusal too, so a refused record is sent again only once something marks
        // the track dirty.
        t->markDirty(false);
    }
}

void KyAudioManagerImpl::setWaitBufferReady(bool wait) {
    // The flag is stored before the mixer is told, so a registration running in between already
    // reads the new value and passes it on.
    mWaitBufferReady = wait;
    mMixer->setWaitBufferReady(wait);
}

}  // namespace KyEdit
