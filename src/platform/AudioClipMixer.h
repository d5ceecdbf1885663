#pragma once
// Mixes placed ranges of sound files into one 44,100 Hz stereo stream of interleaved floats: each
// clip is a range of a file (the sound of a video or a music file) laid at an output time with a
// volume; clips that overlap add up, and the sum is scaled by an output volume and held within
// [-1, 1]. A clip's file is opened when the mix first reaches it (or comes opened, as its length
// was measured) and closed when it has been played, and its sound is decoded (SoundFileDecoder,
// from the file's start, in order) and resampled as the mix goes, so memory does not grow with the
// length of the output. A looped clip's rounds are exactly its range's samples (a file's encoder
// delay and padding are not part of its sound), each read on the same open.
//
// Threading: one thread at a time.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "audio/SoundPlacement.h"

namespace Orrin::Core {

class SoundFileDecoder;

struct AudioClip {
    std::string path;
    double sourceStart = 0;     // seconds into the file (a video's from its start, where its pictures count from)
    double sourceDuration = 0;  // seconds taken from the file (less when the file ends first)
    double outputStart = 0;     // seconds into the mix
    float volume = 1.0f;
    // Above 0: the range repeats back to back for this many seconds of the mix, read on through
    // one resampler, so that each round follows the last without a seam.
    double loopFor = 0;
    // The file already opened, at its start (its length measured), or null: the clip opens it.
    std::shared_ptr<SoundFileDecoder> decoder = nullptr;
    // Where the file's sound counts from: a clip's own under its picture, music from its file's start.
    Audio::SoundPlacement placement = Audio::SoundPlacement::Picture;
};

class AudioClipMixer {
public:
    static constexpr int kSampleRate = 44100;
    static constexpr int kChannels = 2;

    AudioClipMixer(std::vector<AudioClip> clips, float outputVolume);
    ~AudioClipMixer();
    AudioClipMixer(const AudioClipMixer&) = delete;
    AudioClipMixer& operator=(const AudioClipMixer&) = delete;

    // Writes frames × 2 samples of the mix from the sample position on. Positions must be asked
    // for in increasing order (each clip's file is read forwards only).
    void mix(int64_t position, int frames, float* interleaved);
    // Clips whose file could not be read (each logged once).
    int unreadableClips() const { return mUnreadable; }
    // What stopped the first clip whose decoding stopped before its sound's end (its sound after the
    // stop lost, not only a damaged packet's): its file and where its sound stops; empty when none did.
    std::string lostSound() const;

private:
    struct Voice;
    std::vector<std::unique_ptr<Voice>> mVoices;
    float mOutputVolume = 1.0f;
    int mUnreadable = 0;
};

}  // namespace Orrin::Core
