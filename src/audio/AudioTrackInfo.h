#pragma once
// The settings of one mixer track. Callers fill a record and hand it to
// AudioTrackManager::addTrack, which keeps its own copy. (The template configuration keeps a
// different record of the same name, Orrin::Public::AudioTrackInfo, which the render manager
// converts into this one.)
//
// Times: startTime is the mix time at which the first sample of the file section (file position
// inPoint) would play; mix time t plays section time (t - startTime) x speed.
//
// Threading: a value.

#include <string>

#include "audio/AudioSequenceData.h"
#include "audio/SoundPlacement.h"

namespace Orrin::Audio {

struct AudioTrackInfo {
    std::string id;              // the track's identifier in the mixer; generated when empty
    std::string path;            // the audio (or video) file when the sequence is not valid
    float startTime = 0;         // mix seconds
    float displayTime = 0;       // mix seconds from which the track is audible; never before startTime
    float endTime = 0;           // mix seconds at which it falls silent; <= 0: when its section ends
    float inPoint = -1;          // file seconds; negative: the file's start
    float outPoint = -1;         // file seconds; <= 0: the file's end
    float gain = 1.0f;           // linear
    float fadeInTime = 0;        // seconds, from displayTime
    float fadeOutTime = 0;       // seconds, before the track's end
    float speed = 1.0f;          // tempo factor
    float pitch = 1.0f;          // pitch factor, independent of speed
    bool loop = false;           // the section repeats until endTime (or the end of the mix)
    float sourceDuration = 0;    // the whole file's seconds; written by the mixer
    bool enabled = true;         // a disabled track is never active
    AudioSequenceData sequence;  // when valid, played instead of path
    // A video's sound under its picture (a slot, a media track), or the file as a sound of its own
    // (music, an audio track): where the file's time 0 lies.
    SoundPlacement placement = SoundPlacement::Picture;

    // Rejected by the mixer: an out point not after the in point, or a display time before the
    // start time.
    bool isValid() const { return !((outPoint > 0 && outPoint <= inPoint) || displayTime < startTime); }
};

}  // namespace Orrin::Audio
