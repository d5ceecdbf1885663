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
    SourceFacts facts;
    if (reader != nullptr) {
        if (!reader->valid() || reader->sampleRate <= 0) {
            delete reader;
            return {};
        }
        facts = {reader->sampleRate, reader->lengthInSamples};
    } else if (!probe(info, facts)) {
        return {};
    }
    return addProbedTrack(info, reader, facts);
}

std::string AudioTrackManager::addProbedTrack(const AudioTrackInfo& info, AudioReader* reader,
                                              const SourceFacts& facts) {
    const double rate = facts.rate;
    const int64_t inSample = info.inPoint < 0 ? 0 : static_cast<int64_t>(info.inPoint * rate);
    const int64_t outSample = info.outPoint <= 0 ? facts.length : static_cast<int64_t>(info.outPoint * rate);

    // The record is made in a list of its own and spliced in under the lock.
    std::list<AudioTrack> made(1);
    AudioTrack& track = made.front();
    track.info = info;
    if (track.info.id.empty()) track.info.id = Orrin::Core::Unique::GenerateID();
    track.info.sourceDuration = static_cast<float>(static_cast<double>(facts.length) / rate);
    track.openPath = info.path;
    track.openSequence = info.sequence;
    track.openPlacement = info.placement;
    track.reopenable = reader == nullptr;
    track.sourceRate = rate;
    track.sectionStart = inSample;
    track.sectionLength = std::max<int64_t>(0, std::min(facts.length - inSample, outSample - inSample));
    // The caller's reader cannot be reopened: its chain is built now, and its preparation (the
    // read-ahead prefill) happens before the lock, so that the puller is not held up; the
    // transport plays nothing until the mix starts it.
    if (reader != nullptr && !openChain(track, reader, -1, 0.0)) return {};

    ScopedLock lock(mLock);
    const std::string id = track.info.id;
    mTracks.splice(mTracks.end(), made);
    mMaxOutPoint = -1;
    // The mix's end is never before its start: a mix at its start (a project loading its tracks)
    // needs no pass over every track per track added.
    mStreamFinished = mSamplePosition > 1 && mSamplePosition > mixEndLocked() + 1;
    return id;
}

bool AudioTrackManager::probe(const AudioTrackInfo& info, SourceFacts& facts) {
    AudioSequenceData sequence = info.sequence;
    if (sequence.isValid()) {
        AudioSequenceReader reader(sequence, info.placement);
        if (!reader.valid() || reader.sampleRate <= 0) return false;
        facts = {reader.sampleRate, reader.lengthInSamples};
        return true;
    }
    // A file probed before is known while it is the same file (another put in its place, even of
    // the same size and time stamp, is probed again).
    FileIdentity identity;
    const bool identified = FileIdentity::of(info.path, identity);
    if (identified) {
        ScopedLock lock(mLock);
        auto known = mProbes.find({info.path, info.placement});
        if (known != mProbes.end() && known->second.identity == identity) {
            facts = known->second.facts;
            return true;
        }
    }
    AudioFFmpegReader reader(info.path, info.placement);
    if (!reader.valid() || reader.sampleRate <= 0) return false;
    facts = {reader.sampleRate, reader.lengthInSamples};
    if (identified) {
        ScopedLock lock(mLock);
        mProbes[{info.path, info.placement}] = {identity, facts};
    }
    return true;
}

bool AudioTrackManager::openChain(AudioTrack& track, AudioReader* reader, int index, double sectionSeconds) {
    if (reader == nullptr) {
        AudioSequenceData sequence = track.openSequence;
        if (sequence.isValid()) {
            reader = new AudioSequenceReader(sequence, track.openPlacement);
        } else {
            reader = new AudioFFmpegReader(track.openPath, track.openPlacement);
        }
        if (!reader->valid() || reader->sampleRate <= 0) {
            WYLogError("audio track %s: cannot reopen '%s'", track.info.id.c_str(), track.openPath.c_str());
            delete reader;
            return false;
        }
    }
    if (!mBufferThread.isThreadRunning()) mBufferThread.startThread();
    auto* subsection = new AudioSubsectionReader(reader, track.sectionStart, track.sectionLength, true);
    auto readerSource = std::make_unique<AudioReaderSource>(subsection, true);
    readerSource->setLooping(track.info.loop);
    auto* transport = new AudioTransportSource();
    transport->setSource(readerSource.get(), kReadAheadSamples, &mBufferThread, reader->sampleRate, kNumChannels);
    transport->setSpeed(track.info.speed);
    transport->setPitch(track.info.pitch);
    transport->setRendering(mWaitBufferReady);
    // The read-ahead is filled from where the track will be played first.
    if (sectionSeconds > 0) transport->setPosition(sectionSeconds);
    mMixer.addInputSource(transport, true, index);
    track.transport = transport;
    track.subsectionReader = subsection;
    track.readerSource = std::move(readerSource);
    track.needsReposition = true;
    return true;
}

void AudioTrackManager::closeChain(AudioTrack& track) {
    if (track.transport == nullptr) return;
    // The transport (and its read-ahead, which leaves the thread) goes before the reader source it
    // reads from.
    mMixer.removeInputSource(track.transport);
    track.transport = nullptr;
    track.subsectionReader = nullptr;
    track.readerSource.reset();
    track.needsReposition = true;
}

int AudioTrackManager::openTrackCount() const {
    ScopedLock lock(mLock);
    return static_cast<int>(
        std::count_if(mTracks.begin(), mTracks.end(), [](const AudioTrack& t) { return t.transport != nullptr; }));
}

std::string AudioTrackManager::addTrack(const std::string& path, float startTime, SoundPlacement placement) {
    AudioTrackInfo info;
    info.path = path;
    info.placement = placement;
    SourceFacts facts;
    if (!probe(info, facts)) {
        WYLogError("++ invalid audio source %s", path.c_str());
        return {};
    }
    const float fileDuration = static_cast<float>(static_cast<double>(facts.length) / facts.rate);
    info.startTime = startTime;
    info.displayTime = std::max(0.0f, startTime);
    info.endTime = startTime + fileDuration;
    info.sourceDuration = fileDuration;
    return addProbedTrack(info, nullptr, facts);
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

int AudioTrackManager::openTracksBefore(const AudioTrack& track) const {
    int index = 0;
    for (const AudioTrack& other : mTracks) {
        if (&other == &track) break;
        if (other.transport != nullptr) ++index;
    }
    return index;
}

AudioTrack* AudioTrackManager::trackFromID(const std::string& id) { return findTrack(id); }

void AudioTrackManager::removeTrack(const std::string& id) {
    ScopedLock lock(mLock);
    for (auto it = mTracks.begin(); it != mTracks.end(); ++it) {
        if (it->info.id == id) {
            closeChain(*it);
            mTracks.erase(it);
            mMaxOutPoint = -1;
            return;
        }
    }
}

void AudioTrackManager::removeAllTracks() {
    ScopedLock lock(mLock);
    while (!mTracks.empty()) {
        closeChain(mTracks.front());
        mTracks.pop_front();
    }
    mMaxOutPoint = -1;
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
    // Only a change of where the track's samples fall on the mix repositions its reading: a
    // reading positioned anew starts over (its decoder too), which a change of gain, fades or pitch
    // has no reason to cost a playing preview.
    const AudioTrackInfo& was = track->info;
    const bool moved = info.startTime != was.startTime || info.displayTime != was.displayTime ||
                       info.endTime != was.endTime || info.speed != was.speed || info.loop != was.loop ||
                       info.enabled != was.enabled;
    if (info.gain != was.gain) track->volumeChanged = true;
    track->info = info;
    track->info.id = keptId;
    mMaxOutPoint = -1;
    if (track->transport != nullptr) {
        track->readerSource->setLooping(info.loop);
        track->transport->setSpeed(info.speed);
        track->transport->setPitch(info.pitch);
    }
    if (moved) track->needsReposition = true;
    return true;
}

void AudioTrackManager::setTotalLength(float seconds) { mTotalLength = toSamples(seconds); }

float AudioTrackManager::getDuration() const {
    const int64_t total = mTotalLength.load();
    if (total > 0) return static_cast<float>(static_cast<double>(total) / kSampleRate);
    return getMaxOutPoint();
}

float AudioTrackManager::maxOutPointLocked() const {
    if (mMaxOutPoint >= 0) return mMaxOutPoint;
    float result = 0;
    for (const AudioTrack& track : mTracks) {
        if (track.info.endTime > 0) {
            result = std::max(result, track.info.endTime);
        } else {
            const double sectionSeconds = static_cast<double>(track.sectionLength) / track.sourceRate;
            result = std::max(
                result, static_cast<float>(sectionSeconds / effectiveSpeed(track.info.speed) + track.info.startTime));
        }
    }
    mMaxOutPoint = result;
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

bool AudioTrackManager::isAudioValid(const std::string& path, float* duration, SoundPlacement placement) {
    AudioFFmpegReader reader(path, placement);
    if (!reader.valid() || reader.sampleRate <= 0) return false;
    if (duration != nullptr)
        *duration = static_cast<float>(static_cast<double>(reader.lengthInSamples) / reader.sampleRate);
    return true;
}

void AudioTrackManager::setPosition(float seconds) {
    ScopedLock lock(mLock);
    mSamplePosition = toSamples(seconds);
    ++mSeeks;  // a track that could not be reopened is tried again
    mStreamFinished = mSamplePosition > mixEndLocked() + 1;
}

// The position is read without the lock: a block holds the lock while it waits for a track's
// read-ahead or opens a track's decoder, and a puller behind its clock takes it again at once, so
// a picture that reads the position each frame (a preview keeping pace with its sound) would wait
// on it for as long as the sound is late.
double AudioTrackManager::getCurrentPosition() const {
    return static_cast<double>(mSamplePosition.load()) / kSampleRate;
}

int64_t AudioTrackManager::currentSamplePos() const { return mSamplePosition.load(); }

int64_t AudioTrackManager::remainSamples() const {
    ScopedLock lock(mLock);
    return mTotalLength.load() - mSamplePosition.load();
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

void AudioTrackManager::stop(bool pullerRunning) {
    if (!mPlaying.load()) return;
    mPlaying = false;
    if (!pullerRunning) {
        mStopped = true;
        return;
    }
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
    float maxOut = -1;  // the mix's end when no length is set, worked out once per block
    const auto trackEnd = [&]() -> double {
        const int64_t total = mTotalLength.load();
        if (total > 0) return static_cast<double>(total) / kSampleRate;
        if (maxOut < 0) maxOut = maxOutPointLocked();
        return maxOut;
    };
    for (AudioTrack& track : mTracks) {
        const AudioTrackInfo& ti = track.info;
        const float speed = effectiveSpeed(ti.speed);
        const int64_t startSample = toSamples(ti.displayTime);
        const double end = ti.endTime > 0 ? ti.endTime : trackEnd();
        // The track's end on the mix timeline, before truncation: a float end time or a rate
        // conversion may put it a hair before the sample that is really its last.
        double exactEnd = end * kSampleRate;
        if (!ti.loop) {
            const double sectionEnd =
                static_cast<double>(track.sectionLength) / track.sourceRate * kSampleRate / speed +
                ti.startTime * kSampleRate;
            exactEnd = std::min(sectionEnd, exactEnd);
        }
        // A block that holds any of the track's samples plays them: the samples before its display
        // sample are silent (its gains), and so are those after its last one.
        const bool active = pos + n > startSample && static_cast<double>(pos) < exactEnd && ti.enabled;
        if (track.reopenable) {
            const double blockEnd = static_cast<double>(pos + n);
            const double first = static_cast<double>(startSample);
            const bool near = ti.enabled && blockEnd >= first - kOpenAheadSeconds * kSampleRate &&
                              static_cast<double>(pos) < exactEnd;
            const bool far = !ti.enabled || blockEnd < first - kCloseBeforeSeconds * kSampleRate ||
                             static_cast<double>(pos) >= exactEnd + kCloseAfterSeconds * kSampleRate;
            if (track.transport == nullptr && near && track.openFailedInSeek != mSeeks) {
                const double firstPlayed = static_cast<double>(std::max(pos, startSample)) / kSampleRate;
                if (!openChain(track, nullptr, openTracksBefore(track), std::max(firstPlayed - ti.startTime, 0.0)))
                    track.openFailedInSeek = mSeeks;
            } else if (track.transport != nullptr && far) {
                closeChain(track);
            }
        }
        if (!active) {
            track.needsReposition = true;
            if (track.transport != nullptr) track.transport->stop();
            continue;
        }
        if (track.transport == nullptr) continue;  // its file cannot be read any more: silent
        const double left = std::ceil(exactEnd - static_cast<double>(pos));
        if (left < n) track.transport->silenceAfter(static_cast<int>(left));
        // The sample after the track's last: the one the fade-out reaches silence at.
        const int64_t endSample = static_cast<int64_t>(std::ceil(exactEnd));
        fillBlockGains(track, pos, n, startSample, endSample);
        track.transport->setBlockGains(track.blockGains.data(), n);
        track.volumeChanged = false;
        if (n > 0) track.lastGain = track.blockGains.back();
        track.playedUntil = pos + n;
        track.playedInSeek = mSeeks;
        if (pos != mLastSamplePosition || track.needsReposition) {
            // A section that starts inside the block starts at its own sample, not the block's.
            const int64_t sectionFirst = toSamples(ti.startTime);
            const int64_t lead = std::clamp<int64_t>(sectionFirst - pos, 0, n);
            if (lead > 0) track.transport->silenceBefore(static_cast<int>(lead));
            track.transport->setPosition(std::max(static_cast<double>(pos + lead) / kSampleRate - ti.startTime, 0.0));
            track.needsReposition = false;
        }
        if (!track.transport->hasStreamFinished()) track.transport->start();
    }

    mMixer.getNextAudioBlock(info);

    const bool wasPlaying = mPlaying.load();
    const int64_t mixEnd = mTotalLength.load() > 0 ? mTotalLength.load() : toSamples(trackEnd());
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

void AudioTrackManager::fillBlockGains(AudioTrack& track, int64_t pos, int n, int64_t startSample,
                                       int64_t endSample) const {
    const AudioTrackInfo& ti = track.info;
    // Whole samples, as a fade of d seconds is d x rate samples long: the first sample of a
    // fade-in is silent and its last is one step short of the volume; a fade-out's first sample
    // is at the volume and the sample after the track's last would be silent.
    const int64_t fadeIn = static_cast<int64_t>(std::llround(static_cast<double>(ti.fadeInTime) * kSampleRate));
    const int64_t fadeOut = static_cast<int64_t>(std::llround(static_cast<double>(ti.fadeOutTime) * kSampleRate));
    track.blockGains.resize(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) {
        const int64_t sample = pos + i;
        double gain = 0;
        if (sample >= startSample) {
            gain = ti.gain;
            if (fadeIn > 0 && sample - startSample < fadeIn) {
                gain *= static_cast<double>(sample - startSample) / static_cast<double>(fadeIn);
            }
            if (fadeOut > 0 && endSample - sample < fadeOut) {
                gain *= static_cast<double>(std::max<int64_t>(endSample - sample, 0)) / static_cast<double>(fadeOut);
            }
            for (auto range = track.volumeRanges.rbegin(); range != track.volumeRanges.rend(); ++range) {
                if (sample >= toSamples(range->start) && sample < toSamples(range->end)) {
                    gain = range->volume;
                    break;
                }
            }
        }
        track.blockGains[static_cast<size_t>(i)] = static_cast<float>(gain);
    }
    // A volume set while the track plays on: from the gain its last sample had to the new one.
    const bool playsOn = track.playedUntil == pos && track.playedInSeek == mSeeks;
    if (track.volumeChanged && playsOn) {
        const int ramp = std::min(n, kVolumeRampSamples);
        for (int i = 0; i < ramp; ++i) {
            const float t = static_cast<float>(i) / static_cast<float>(ramp);
            float& gain = track.blockGains[static_cast<size_t>(i)];
            gain = track.lastGain + (gain - track.lastGain) * t;
        }
    }
}

void AudioTrackManager::setTrackGain(const std::string& id, float gain) {
    changeTrack(id, [gain](AudioTrack& track) {
        if (gain != track.info.gain) track.volumeChanged = true;
        track.info.gain = gain;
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
        if (track.transport != nullptr) track.transport->setSpeed(speed);
    });
}

float AudioTrackManager::getTrackSpeed(const std::string& id) const {
    return readTrack(id, 0.0f, [](const AudioTrackInfo& info) { return info.speed; });
}

void AudioTrackManager::setTrackPitch(const std::string& id, float pitch) {
    changeTrack(id, [pitch](AudioTrack& track) {
        track.info.pitch = pitch;
        if (track.transport != nullptr) track.transport->setPitch(pitch);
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
        if (track.readerSource != nullptr) track.readerSource->setLooping(loop);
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
    mWaitBufferReady = wait;
    for (AudioTrack& track : mTracks) {
        if (track.transport != nullptr) track.transport->setRendering(wait);
    }
}

}  // namespace Orrin::Audio
