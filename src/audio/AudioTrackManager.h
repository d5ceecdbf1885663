#pragma once
// The audio mixer: named tracks (files or file sequences) placed on one timeline, mixed on demand
// into 44,100 Hz stereo planar float blocks. It is a pull source and computes nothing by itself.
//
// Pulling (the template player, the MP4 exporter, the edit session):
//   AudioTrackManager mixer;
//   mixer.addTrack(info, nullptr);                  // or addTrack(path, startSeconds)
//   mixer.prepareToPlay(samplesPerBlock, 44100.0);  // once, before pulling
//   mixer.setPosition(seconds);                     // optional
//   mixer.start();
//   AudioBuffer<float> block(2, samplesPerBlock);
//   while (!mixer.isStreamFinished()) mixer.getNextAudioBlock(AudioSourceChannelInfo(block));
// Each call fills the region with the next numSamples of the mix (channel 0 left, 1 right) and
// advances the position by numSamples; after stop() or the end of the mix one last block is
// ramped out and every later block is silent with the position frozen, until start().
//
// Threading: getNextAudioBlock runs on the puller's thread under the manager's lock (and may wait
// up to 100 ms for a track's read-ahead). Tracks may be added, changed and removed, and the
// position moved, from any other thread: every such operation and every track getter takes the
// lock, except stop() (which waits for the puller's ramp-out block), setTotalLength and the
// position's getters (atomic).
// Each manager owns one "audio buffer" thread on which its tracks read ahead.
//
// A track built from a path or a sequence holds no decoder until the mix comes near it: its file
// is probed once when it is added (the facts are kept per file), and its reader chain is opened on
// the puller's thread in the block that comes within kOpenAheadSeconds of its display time (at
// once after a seek into it) and closed once the mix is kCloseAfterSeconds past its end or
// kCloseBeforeSeconds before its start. A project of thousands of tracks in a row so holds only the
// decoders of the tracks in play. A track given a reader of the caller's keeps it open throughout.

#include <atomic>
#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "audio/AudioSource.h"
#include "audio/AudioTrackInfo.h"
#include "audio/CriticalSection.h"
#include "audio/FileIdentity.h"
#include "audio/MixerAudioSource.h"
#include "audio/TimeSliceThread.h"

namespace Orrin::Audio {

class AudioReader;
class AudioReaderSource;
class AudioSubsectionReader;
class AudioTransportSource;

struct AudioTrack {
    struct VolumeRange {
        float start;  // mix seconds
        float end;    // mix seconds
        float volume;
    };

    AudioTrackInfo info;
    // The reader chain; all three are null while the track is closed.
    AudioTransportSource* transport = nullptr;        // owned by the mixer
    std::unique_ptr<AudioReaderSource> readerSource;  // owns the subsection and the file reader
    AudioSubsectionReader* subsectionReader = nullptr;
    std::vector<VolumeRange> volumeRanges;  // the last added wins
    bool needsReposition = true;

    // What the chain is built from, fixed when the track is added (later changes of info.path,
    // info.sequence, info.placement or the in and out points do not rebuild it).
    std::string openPath;
    AudioSequenceData openSequence;
    SoundPlacement openPlacement = SoundPlacement::Picture;
    bool reopenable = false;    // false: the caller's reader, kept open for the track's life
    double sourceRate = 0;      // the file's sample rate
    int64_t sectionStart = 0;   // file samples
    int64_t sectionLength = 0;  // file samples
    // The gain of each sample of the block being made: the track's volume and fades at the
    // sample's mix time (under the lock, on the puller's thread).
    std::vector<float> blockGains;
    // A volume set while the track plays on is ramped into from the gain its last sample had
    // (a step would click); a seek, or a block the track did not sound in, ramps from nothing.
    bool volumeChanged = false;
    float lastGain = 0;         // the gain of the last sample played
    int64_t playedUntil = -1;   // the mix sample after it
    int64_t playedInSeek = -1;  // the seek in which it was played
    // The seek in which reopening failed (not retried until the next one); negative: none.
    int64_t openFailedInSeek = -1;
};

class AudioTrackManager : public AudioSource {
public:
    static constexpr double kSampleRate = 44100.0;
    static constexpr int kNumChannels = 2;
    static constexpr int kReadAheadSamples = 32768;
    static constexpr double kOpenAheadSeconds = 1.0;
    static constexpr double kCloseBeforeSeconds = 2.0;
    static constexpr double kCloseAfterSeconds = 1.0;
    // The length of the ramp from the old gain into a volume set while the track plays.
    static constexpr int kVolumeRampSamples = 512;

    AudioTrackManager();
    ~AudioTrackManager() override;
    AudioTrackManager(const AudioTrackManager&) = delete;
    AudioTrackManager& operator=(const AudioTrackManager&) = delete;

    // Builds a track; the reader (or a new one for info.sequence / info.path) is owned from here on
    // and destroyed on failure. Returns the track's id, empty on failure. info is not changed.
    std::string addTrack(const AudioTrackInfo& info, AudioReader* reader = nullptr);
    // A whole file placed at startTime.
    std::string addTrack(const std::string& path, float startTime, SoundPlacement placement = SoundPlacement::Picture);
    void removeTrack(const std::string& id);
    void removeAllTracks();
    // Read access to the records; hold no reference across calls that add or remove tracks.
    const std::list<AudioTrack>& allTracks() const { return mTracks; }
    // No lock: for callers that hold it or that change tracks only on their own thread. The record
    // is for reading: changes go through the setters.
    AudioTrack* trackFromID(const std::string& id);
    // A copy of the record (false for an unknown id).
    bool getTrackInfo(const std::string& id, AudioTrackInfo& out) const;
    bool updateTrackInfo(const std::string& id, const AudioTrackInfo& info);

    void setTotalLength(float seconds);
    float getDuration() const;
    float getMaxOutPoint() const;
    static bool isAudioValid(const std::string& path, float* duration,
                             SoundPlacement placement = SoundPlacement::Picture);

    void setPosition(float seconds);
    double getCurrentPosition() const;
    int64_t currentSamplePos() const;
    int64_t remainSamples() const;
    bool isStreamFinished() const;
    double getSampleRate() const { return kSampleRate; }
    int getChannelCount() const { return kNumChannels; }
    void start();
    // Waits (at most about a second) until the puller has delivered the ramped-out block. A caller
    // that has stopped the puller already says so: nothing would deliver that block, and the mix
    // stops at once.
    void stop(bool pullerRunning = true);
    bool isPlaying() const { return mPlaying.load(); }

    // The rate argument is ignored: the mix is always 44,100 Hz.
    void prepareToPlay(int samplesPerBlockExpected, double sampleRate) override;
    void releaseResources() override;
    void getNextAudioBlock(const AudioSourceChannelInfo& info) override;

    void setTrackGain(const std::string& id, float gain);
    float getTrackGain(const std::string& id) const;
    void setTrackSpeed(const std::string& id, float speed);
    float getTrackSpeed(const std::string& id) const;
    void setTrackPitch(const std::string& id, float pitch);
    float getTrackPitch(const std::string& id) const;
    void setTrackFadeInTime(const std::string& id, float seconds);
    float getTrackFadeInTime(const std::string& id) const;
    void setTrackFadeOutTime(const std::string& id, float seconds);
    float getTrackFadeOutTime(const std::string& id) const;
    void setTrackLoop(const std::string& id, bool loop);
    bool getTrackLoop(const std::string& id) const;
    void setTrackStartTime(const std::string& id, float seconds);
    // The mix time from which the track is audible (its display time).
    void setTrackInPoint(const std::string& id, float seconds);
    // The mix time at which the track falls silent (its end time).
    void setTrackOutPoint(const std::string& id, float seconds);
    void moveTrackTo(const std::string& id, float seconds);
    void setTrackVolumeRange(const std::string& id, float start, float end, float volume);
    // Both return a new track with an id of its own (empty on failure).
    std::string splitTrack(const std::string& id, float offset);
    std::string copyTrack(const std::string& id);
    void setWaitBufferReady(bool wait);
    // Tracks whose reader chain (decoder and read-ahead) is open now.
    int openTrackCount() const;
    // Does nothing: the in and out points of a track's file section are fixed when it is built.
    void updateSubsectionReaderRange(AudioTrack*) {}

private:
    // Runs change on the track with that id, under the lock; nothing for an unknown id.
    template <typename Change>
    void changeTrack(const std::string& id, Change change) {
        ScopedLock lock(mLock);
        if (AudioTrack* track = findTrack(id)) {
            change(*track);
            mMaxOutPoint = -1;
        }
    }
    // A value of the track's record read under the lock, or fallback for an unknown id.
    template <typename T, typename Read>
    T readTrack(const std::string& id, T fallback, Read read) const {
        ScopedLock lock(mLock);
        const AudioTrack* track = findTrack(id);
        return track != nullptr ? read(track->info) : fallback;
    }
    // The file's rate and length (a probe of the file, kept per path and placement while the file is
    // unchanged).
    struct SourceFacts {
        double rate = 0;
        int64_t length = 0;
    };
    bool probe(const AudioTrackInfo& info, SourceFacts& facts);
    // Builds the track's chain from its reader (a new one when reader is null), its read-ahead
    // filled from sectionSeconds (track seconds), and enters it in the mixer as input index (the
    // end when negative); false when the reader cannot be read.
    bool openChain(AudioTrack& track, AudioReader* reader, int index, double sectionSeconds);
    // The place among the mixer's inputs that keeps them in the order of the tracks.
    int openTracksBefore(const AudioTrack& track) const;
    std::string addProbedTrack(const AudioTrackInfo& info, AudioReader* reader, const SourceFacts& facts);
    void closeChain(AudioTrack& track);
    // The track's [first, end) span on the mix timeline in samples, as the mix plays it.
    void spanLocked(const AudioTrack& track, double maxOut, int64_t& startSample, double& exactEnd) const;
    // Fills track.blockGains with the gain of each of the n samples from mix sample pos: silence
    // before the display sample, the volume (or the volume range holding the sample), ramped from
    // silence over the fade-in and back to silence over the fade-out that ends at endSample (the
    // sample after the track's last).
    void fillBlockGains(AudioTrack& track, int64_t pos, int n, int64_t startSample, int64_t endSample) const;
    const AudioTrack* findTrack(const std::string& id) const;
    AudioTrack* findTrack(const std::string& id);
    float maxOutPointLocked() const;
    int64_t mixEndLocked() const;

    MixerAudioSource mMixer;
    std::atomic<bool> mPlaying{false};
    std::atomic<bool> mStopped{true};
    bool mStreamFinished = false;
    std::atomic<int64_t> mTotalLength{-1};
    // Written under mLock; read without it by the position's getters.
    std::atomic<int64_t> mSamplePosition{0};
    int64_t mLastSamplePosition = 0;
    std::list<AudioTrack> mTracks;
    struct ProbedFile {
        FileIdentity identity;
        SourceFacts facts;
    };
    std::map<std::pair<std::string, SoundPlacement>, ProbedFile> mProbes;  // under mLock
    bool mWaitBufferReady = false;                                         // under mLock
    int64_t mSeeks = 0;                                                    // setPosition calls so far, under mLock
    // maxOutPointLocked's last answer, negative when a track changed since; under mLock.
    mutable float mMaxOutPoint = -1;
    CriticalSection mLock;
    TimeSliceThread mBufferThread{"audio buffer"};
};

}  // namespace Orrin::Audio
