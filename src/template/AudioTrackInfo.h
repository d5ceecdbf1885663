#pragma once
// One extra audio track of a template: a sound file placed on the template's timeline with its
// cut, loop, volume and fades. The host fills every field; a Config keeps copies
// (Config::addAudioTrack). A plain value; any thread.

#include <string>

namespace Orrin::Public {

class AudioTrackInfo {
public:
    AudioTrackInfo() = default;
    AudioTrackInfo(const AudioTrackInfo&) = default;
    AudioTrackInfo(AudioTrackInfo&&) noexcept = default;
    AudioTrackInfo& operator=(const AudioTrackInfo&) = default;
    AudioTrackInfo& operator=(AudioTrackInfo&&) noexcept = default;
    ~AudioTrackInfo() = default;

    std::string id;       // filled by Config::addAudioTrack when empty
    std::string path;     // the audio file
    float startTime = 0;  // seconds on the template's timeline; also the in point
    float duration = 0;   // seconds; 0 plays to the end of the file
    float clipStart = 0;  // seconds into the file
    float clipEnd = 0;    // seconds into the file
    bool loop = false;    // whether the clipped part repeats
    float volume = 1;     // gain
    float fadeIn = 0;     // seconds
    float fadeOut = 0;    // seconds

    // The mixer's out point: 0 (to the end of the file) when duration is 0, else start + duration.
    float outPoint() const { return duration == 0 ? 0.0f : startTime + duration; }
};

}  // namespace Orrin::Public
