#include "audio/AudioTrackManager.h"

#include <algorithm>
#include <cmath>

#include "audio/AudioFFmpegReader.h"
#include "audio/AudioReaderSource.h"
#include "audio/AudioSequenceReader.h"
#include "audio/AudioSubsectionReader.h"
#include "audio/AudioTransportSource.h"
#include "audio/Thread.h"
#include "foundation/CoreLog.h"
#include "foundation/Unique.h"

namespace Orrin::Audio {

namespace {
int64_t toSamples(double seconds) { return static_cast<int64_t>(seconds * AudioTrackManager::kSampleRate); }

// A speed of 0 or below cannot play; the timeline arithmetic treats it as 1.
float effectiveSpeed(float speed) { return speed > 0 ? speed : 1.0f; }
}  // namespace

AudioTrackManager::AudioTrackManager() { WYLogInfo("Create Audio track manager"); }

AudioTrackManager::~AudioTrackManager() { removeAllTracks(); }

std::string AudioTrackManager::addTrack(const AudioTrackInfo& info, AudioReader* reader) {
    if (!info.isValid()) {
        delete reader;
        return {};
    }
    if (reader == nullptr) {
        AudioSequenceData sequence = info.sequence;
        if (sequence.isValid()) {
            reader = new AudioSequenceReader(sequence);
        } else {
            reader = new AudioFFmpegReader(info.path);
        }
    }
    if (!reader->valid() || reader->sampleRate <= 0) {
        delete reader;
        return {};
    }
    if (!mBufferThread.isThreadRunning()) mBufferThread.startThread();

    const double rate = reader->sampleRate;
    const int64_t inSample = info.inPoint < 0 ? 0 : static_cast<int64_t>(info.inPoint * rate);
    const int64_t outSample = info.outPoint <= 0 ? reader->lengthInSamples : static_cast<int64_t>(info.outPoint * rate);
    const float sourceDuration = static_cast<float>(static_cast<double>(reader->lengthInSamples) / rate);

    auto* subsection = new AudioSubsectionReader(reader, inSample, outSample - inSample, true);
    auto readerSource = std::make_unique<AudioReaderSource>(subsection, true);
    readerSource->setLooping(info.loop);
    auto* transport = new AudioTransportSource();
    transport->setSource(readerSource.get(), kReadAheadSamples, &mBufferThread, rate, kNumChannels);
    transport->setSpeed(info.speed);
    transport->setPitch(info.pitch);
    transport->setGain(info.fadeInTime > 0 ? 0.0f : info.gain);

    // Preparing the new chain (its read-ahead prefill) happens before the lock, so that the puller
    // is not held up; the transport plays nothing until the mix starts it.
    mMixer.addInputSource(transport, true);

    ScopedLock lock(mLock);
    AudioTrack& track = mTracks.emplace_back();
    track.info = info;
    if (track.info.id.empty()) track.info.id = Orrin::Core::Unique::GenerateID();
    track.info.sourceDuration = sourceDuration;
    track.transport = transport;
    track.subsectionReader = subsection;
    track.readerSource = std::move(readerSource);
    mStreamFinished = mSamplePosition > mixEndLocked() + 1;
    return track.info.id;
}

std::string AudioTrackManager::addTrack(const std::string& path, float startTime) {
    auto* reader = new AudioFFmpegReader(path);
    if (!reader->valid() || reader->sampleRate <= 0) {
        WYLogError("++ invalid audio source %s", path.c_str());
        delete reader;
        return {};
    }
    const float fileDuration = static_cast<float>(static_cast<double>(reader->lengthInSamples) / reader->sampleRate);
    AudioTrackInfo info;
    info.path = path;
    info.startTime = startTime;
    info.displayTime = std::max(0.0f, startTime);
    info.endTime = startTime + fileDuration;
    info.sourceDuration = fileDuration;
    return addTrack(info, reader);
}

const AudioTrack* AudioTrackManager::findTrack(const std::string& id) const {
    for (const AudioTrack& track : mTracks) {
        if (track.info.id == id) return &track;
    }
    return nullptr;
}

AudioTrack* AudioTrackManager::findTrack(const std::string& id) {
    return const_cast<AudioTrack*>(static_cast<const AudioTrackManager*>(this)->findTrack(id));
}

AudioTrack* AudioTrackManager::trackFromID(const std::string& id) { return findTrack(id); }

void AudioTrackManager::removeTrack(const std::string& id) {
    ScopedLock lock(mLock);
    for (auto it = mTracks.begin(); it != mTracks.end(); ++it) {
        if (it->info.id == id) {
            // The transport (and its read-ahead, which leaves the thread) goes before the reader
            // source it reads from.
            mMixer.removeInputSource(it->transport);
            mTracks.erase(it);
            return;
        }
    }
}

void AudioTrackManager::removeAllTracks() {
    ScopedLock lock(mLock);
    while (!mTracks.empty()) {
        mMixer.removeInputSource(mTracks.front().transport);
        mTracks.pop_front();
    }
}

bool AudioTrackManager::getTrackInfo(const std::string& id, AudioTrackInfo& out) const {
    ScopedLock lock(mLock);
    const AudioTrack* track = findTrack(id);
    if (track == nullptr) return false;
    out = track->info;
    return true;
}

bool AudioTrackManager::updateTrackInfo(const std::string& id, const AudioTrackInfo& info) {
    if (!info.isValid()) return false;
    ScopedLock lock(mLock);
    AudioTrack* track = findTrack(id);
    if (track == nullptr) return true;
    const std::string keptId = track->info.id;
    track->info = info;
    track->info.id = keptId;
    track->readerSource->setLooping(info.loop);
    track->transport->setSpeed(info.speed);
    track->transport->setPitch(info.pitch);
    track->transport->setGain(info.gain);
    track->needsReposition = true;
    return true;
}

void AudioTrackManager::setTotalLength(float seconds) { mTotalLength = toSamples(seconds); }

float AudioTrackManager::getDuration() const {
    const int64_t total = mTotalLength.load();
    if (total > 0) return static_cast<float>(static_cast<double>(total) / kSampleRate);
    return getMaxOutPoint();
}

float AudioTrackManager::maxOutPointLocked() const {
    float result = 0;
    for (const AudioTrack& track : mTracks) {
        if (track.info.endTime > 0) {
            result = std::max(result, track.info.endTime);
        } else {
            const double sectionSeconds =
                static_cast<double>(track.subsectionReader->lengthInSamples) / track.subsectionReader->sampleRate;
            result = std::max(
                result, static_cast<float>(sectionSeconds / effectiveSpeed(track.info.speed) + track.info.startTime));
        }
    }
    return result;
}

float AudioTrackManager::getMaxOutPoint() const {
    ScopedLock lock(mLock);
    return maxOutPointLocked();
}

int64_t AudioTrackManager::mixEndLocked() const {
    const int64_t total = mTotalLength.load();
    return total > 0 ? total : toSamples(maxOutPointLocked());
}

bool AudioTrackManager::isAudioValid(const std::string& path, float* duration) {
    AudioFFmpegReader reader(path);
    if (!reader.valid() || reader.sampleRate <= 0) return false;
    if (duration != nullptr)
        *duration = static_cast<float>(static_cast<double>(reader.lengthInSamples) / reader.sampleRate);
    return true;
}

void AudioTrackManager::setPosition(float seconds) {
    ScopedLock lock(mLock);
    mSamplePosition = toSamples(seconds);
    mStreamFinished = mSamplePosition > mixEndLocked() + 1;
}

double AudioTrackManager::getCurrentPosition() const {
    ScopedLock lock(mLock);
    return static_cast<double>(mSamplePosition) / kSampleRate;
}

int64_t AudioTrackManager::currentSamplePos() const {
    ScopedLock lock(mLock);
    return mSamplePosition;
}

int64_t AudioTrackManager::remainSamples() const {
    ScopedLock lock(mLock);
    return mTotalLength.load() - mSamplePosition;
}

bool AudioTrackManager::isStreamFinished() const {
    ScopedLock lock(mLock);
    return mStreamFinished;
}

void AudioTrackManager::start() {
    if (mPlaying.load()) return;
    ScopedLock lock(mLock);
    mPlaying = true;
    mStopped = false;
}

void AudioTrackManager::stop() {
    if (!mPlaying.load()) return;
    mPlaying = false;
    for (int i = 0; i < 500 && !mStopped.load(); ++i) Thread::sleep(2);
}

void AudioTrackManager::prepareToPlay(int samplesPerBlockExpected, double) {
    mMixer.prepareToPlay(samplesPerBlockExpected, kSampleRate);
    ScopedLock lock(mLock);
    mStreamFinished = false;
}

void AudioTrackManager::releaseResources() { mMixer.releaseResources(); }

void AudioTrackManager::getNextAudioBlock(const AudioSourceChannelInfo& info) {
    ScopedLock lock(mLock);
    const int n = info.numSamples;
    const int64_t pos = mSamplePosition;
    if (mStopped.load()) {
        info.clearActiveBufferRegion();
        return;
    }
    for (AudioTrack& track : mTracks) {
        const AudioTrackInfo& ti = track.info;
        const float speed = effectiveSpeed(ti.speed);
        const int64_t startSample = toSamples(ti.displayTime);
        double end = ti.endTime;
        if (end <= 0) {
            const int64_t total = mTotalLength.load();
            end = total > 0 ? static_cast<double>(total) / kSampleRate : maxOutPointLocked();
        }
        // The track's end on the mix timeline, before truncation: a float end time or a rate
        // conversion may put it a hair before the sample that is really its last.
        double exactEnd = end * kSampleRate;
        if (!ti.loop) {
            const double sectionEnd = static_cast<double>(track.subsectionReader->lengthInSamples) /
                                          track.subsectionReader->sampleRate * kSampleRate / speed +
                                      ti.startTime * kSampleRate;
            exactEnd = std::min(sectionEnd, exactEnd);
        }
        const int64_t endSample = static_cast<int64_t>(exactEnd);
        // A block that holds the track's last samples plays them; the track is silent from the
        // sample after its last one.
        const bool active = static_cast<double>(pos) + 0.5 * n >= static_cast<double>(startSample) &&
                            static_cast<double>(pos) < exactEnd && ti.enabled;
        if (!active) {
            track.needsReposition = true;
            track.transport->stop();
            continue;
        }
        const double left = std::ceil(exactEnd - static_cast<double>(pos));
        if (left < n) track.transport->silenceAfter(static_cast<int>(left));
        const int fadeInSamples = static_cast<int>(ti.fadeInTime * kSampleRate);
        const int fadeOutSamples = static_cast<int>(ti.fadeOutTime * kSampleRate);
        float gain = ti.gain;
        if (fadeInSamples > 0 && pos < startSample + fadeInSamples) {
            gain =
                std::min(static_cast<float>(pos + n - startSample) / static_cast<float>(fadeInSamples), 1.0f) * ti.gain;
        } else if (fadeOutSamples > 0 && pos > endSample - fadeOutSamples) {
            gain = std::max(static_cast<float>(endSample - pos) / static_cast<float>(fadeOutSamples), 0.0f) * ti.gain;
        }
        for (auto range = track.volumeRanges.rbegin(); range != track.volumeRanges.rend(); ++range) {
            if (pos >= toSamples(range->start) && pos < toSamples(range->end)) {
                gain = range->volume;
                break;
            }
        }
        track.transport->setGain(gain);
        if (pos != mLastSamplePosition || track.needsReposition) {
            track.transport->setPosition(std::max(static_cast<double>(pos) / kSampleRate - ti.startTime, 0.0));
            track.needsReposition = false;
        }
        if (!track.transport->hasStreamFinished()) track.transport->start();
    }

    mMixer.getNextAudioBlock(info);

    const bool wasPlaying = mPlaying.load();
    const int64_t mixEnd = mixEndLocked();
    mSamplePosition += n;
    mLastSamplePosition = mSamplePosition;
    if (mSamplePosition > mixEnd + 1) {
        mPlaying = false;
        mStreamFinished = true;
    }
    mStopped = !mPlaying.load();
    if (!mPlaying.load()) {
        // The ramp-out after stop() starts with the block; at the end of the mix it starts at the
        // mix's end, so that the mix's last samples are kept. The next block is silent.
        const int from = wasPlaying ? static_cast<int>(std::clamp<int64_t>(mixEnd - pos, 0, n)) : 0;
        const int ramp = std::min(256, n - from);
        info.buffer->applyGainRamp(info.startSample + from, ramp, 1.0f, 0.0f);
        if (n > from + ramp) info.buffer->clear(info.startSample + from + ramp, n - from - ramp);
    }
}

void AudioTrackManager::setTrackGain(const std::string& id, float gain) {
    changeTrack(id, [gain](AudioTrack& track) {
        track.info.gain = gain;
        track.transport->setGain(gain);
    });
}

float AudioTrackManager::getTrackGain(const std::string& id) const {
    return readTrack(id, 0.0f, [](const AudioTrackInfo& info) { return info.gain; });
}

void AudioTrackManager::setTrackSpeed(const std::string& id, float speed) {
    if (speed <= 0) return;  // no rate can play a speed of 0 or below
    changeTrack(id, [speed](AudioTrack& track) {
        // The display time stays; the times around it scale with the speed.
        AudioTrackInfo& ti = track.info;
        const float d = ti.displayTime;
        const float old = effectiveSpeed(ti.speed);
        ti.startTime = d - (d - ti.startTime) * old / speed;
        ti.endTime = d + (ti.endTime - d) * old / speed;
        ti.speed = speed;
        track.transport->setSpeed(speed);
    });
}

float AudioTrackManager::getTrackSpeed(const std::string& id) const {
    return readTrack(id, 0.0f, [](const AudioTrackInfo& info) { return info.speed; });
}

void AudioTrackManager::setTrackPitch(const std::string& id, float pitch) {
    changeTrack(id, [pitch](AudioTrack& track) {
        track.info.pitch = pitch;
        track.transport->setPitch(pitch);
    });
}

float AudioTrackManager::getTrackPitch(const std::string& id) const {
    return readTrack(id, 1.0f, [](const AudioTrackInfo& info) { return info.pitch; });
}

void AudioTrackManager::setTrackFadeInTime(const std::string& id, float seconds) {
    changeTrack(id, [seconds](AudioTrack& track) { track.info.fadeInTime = seconds; });
}

float AudioTrackManager::getTrackFadeInTime(const std::string& id) const {
    return readTrack(id, 0.0f, [](const AudioTrackInfo& info) { return info.fadeInTime; });
}

void AudioTrackManager::setTrackFadeOutTime(const std::string& id, float seconds) {
    changeTrack(id, [seconds](AudioTrack& track) { track.info.fadeOutTime = seconds; });
}

float AudioTrackManager::getTrackFadeOutTime(const std::string& id) const {
    return readTrack(id, 0.0f, [](const AudioTrackInfo& info) { return info.fadeOutTime; });
}

void AudioTrackManager::setTrackLoop(const std::string& id, bool loop) {
    changeTrack(id, [loop](AudioTrack& track) {
        track.info.loop = loop;
        track.readerSource->setLooping(loop);
    });
}

bool AudioTrackManager::getTrackLoop(const std::string& id) const {
    return readTrack(id, false, [](const AudioTrackInfo& info) { return info.loop; });
}

void AudioTrackManager::setTrackStartTime(const std::string& id, float seconds) {
    changeTrack(id, [seconds](AudioTrack& track) {
        track.info.startTime = seconds;
        track.needsReposition = true;
    });
}

void AudioTrackManager::setTrackInPoint(const std::string& id, float seconds) {
    changeTrack(id, [seconds](AudioTrack& track) {
        track.info.displayTime = seconds;
        track.needsReposition = true;
    });
}

void AudioTrackManager::setTrackOutPoint(const std::string& id, float seconds) {
    changeTrack(id, [seconds](AudioTrack& track) { track.info.endTime = seconds; });
}

void AudioTrackManager::moveTrackTo(const std::string& id, float seconds) {
    changeTrack(id, [seconds](AudioTrack& track) {
        track.info.endTime = seconds;
        track.info.startTime = seconds - (track.info.displayTime - track.info.startTime);
    });
}

void AudioTrackManager::setTrackVolumeRange(const std::string& id, float start, float end, float volume) {
    changeTrack(id, [=](AudioTrack& track) { track.volumeRanges.push_back({start, end, volume}); });
}

std::string AudioTrackManager::splitTrack(const std::string& id, float offset) {
    ScopedLock lock(mLock);
    AudioTrack* track = findTrack(id);
    if (track == nullptr || offset <= 0 || offset >= track->info.endTime - track->info.displayTime) return {};
    const float oldEnd = track->info.endTime;
    setTrackOutPoint(id, track->info.displayTime + offset);
    AudioTrackInfo second = track->info;
    second.id.clear();  // the second part is a track of its own
    second.displayTime = track->info.displayTime + offset;
    second.endTime = oldEnd;
    return addTrack(second, nullptr);
}

std::string AudioTrackManager::copyTrack(const std::string& id) {
    AudioTrackInfo copy;
    if (!getTrackInfo(id, copy)) return {};
    copy.id.clear();  // the copy is a track of its own
    return addTrack(copy, nullptr);
}

void AudioTrackManager::setWaitBufferReady(bool wait) {
    ScopedLock lock(mLock);
    for (AudioTrack& track : mTracks) track.transport->setRendering(wait);
}

}  // namespace Orrin::Audio
