#pragma once
// Where a media file's time 0 lies on its own timestamps: the first picture or sample the file
// plays, so that a clip whose timestamps start late (a camera's, a cut stream's) starts at once
// and its picture and sound keep the offset they have to each other.
//
// Threading: keeps no state.

#include <cstdint>

struct AVFormatContext;
struct AVStream;

namespace Orrin::Audio {

// The earliest start of the file's video and audio streams (cover pictures left out), in
// AV_TIME_BASE units, or 0 when no stream states one. A sound that leads the picture by less
// than one frame of it or a tenth of a second is a coder's priming (AAC starts 1024 samples or
// more early), not an offset between the streams: the picture's start is time 0 then.
int64_t mediaStartTime(const AVFormatContext* format);

// The length a stream states, from its own first timestamp, in its time base; 0 when it states
// none. An MP4 track states its length wherever its timestamps start; the other demuxers (MP3's)
// state where it ends.
int64_t statedStreamLength(const AVFormatContext* format, const AVStream* stream);

}  // namespace Orrin::Audio
