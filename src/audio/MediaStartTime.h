#pragma once
// Where a media file's time 0 lies on its own timestamps, for a placement of its sound
// (SoundPlacement): so that a clip whose timestamps start late (a camera's, a cut stream's) starts
// at once and its picture and sound keep the offset they have to each other.
//
// Threading: keeps no state.

#include <cstdint>

#include "audio/SoundPlacement.h"

struct AVFormatContext;
struct AVStream;

namespace Orrin::Audio {

// In AV_TIME_BASE units, or 0 when no stream states a start. Picture: the start of the file's
// first picture stream (cover pictures left out), so that a sound before it (an offset, or a
// coder's priming) is cut there; a file without a picture, the earliest start of its sound. File:
// the earliest start of the file's video and audio streams, where FFmpeg puts the file's start.
int64_t mediaStartTime(const AVFormatContext* format, SoundPlacement placement = SoundPlacement::Picture);

// The length a stream states, from its own first timestamp, in its time base; 0 when it states
// none. An MP4 track states its length wherever its timestamps start; the other demuxers (MP3's)
// state where it ends.
int64_t statedStreamLength(const AVFormatContext* format, const AVStream* stream);

}  // namespace Orrin::Audio
