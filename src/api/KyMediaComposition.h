#pragma once
// An edit list of media for the SDK's music helpers: audio tracks made of segments, each a range
// of a file placed at a time of the output, with the volume the track prefers in a mix. It only
// describes; whoever exports it (the video compositor, the recorder) reads the files.
//
// Threading: a plain value; not shared.

#include <string>
#include <vector>

// A range of time in seconds.
struct KyTimeRange {
    double start = 0;
    double duration = 0;
    double end() const { return start + duration; }
};

// source of the file at path, placed at output time at.
struct KyCompositionSegment {
    std::string path;
    KyTimeRange source;
    double at = 0;
};

struct KyCompositionAudioTrack {
    std::vector<KyCompositionSegment> segments;
    float preferredVolume = 1.0f;
};

struct KyMediaComposition {
    std::vector<KyCompositionAudioTrack> audioTracks;
};
