#pragma once
// Where a media file's sound is laid on the timeline of its use: a property of the use, not of the
// file. A video's sound under its own picture (a composed clip, a template slot, an edit media
// track) counts from the picture's start; the same file used as a sound of its own (music, an edit
// audio track) counts from the file's own start, as FFmpeg's decoding of its sound alone gives it.
//
// Threading: a value.

namespace Orrin::Audio {

enum class SoundPlacement {
    // Time 0 at the picture's first frame (cover pictures aside): a sound that starts later is
    // delayed by its offset, one that starts before is cut at the picture's start. A file without a
    // picture starts with its sound.
    Picture,
    // Time 0 at the file's start, the earliest start of its picture and sound: nothing is cut.
    File,
};

}  // namespace Orrin::Audio
