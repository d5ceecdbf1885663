#pragma once
// Sound files whose headers state a length the decoder does not give, as users' tools write them or
// as they arrive damaged: each made by ffmpeg from a clean tone and, where a tool writes no such
// file, by editing one field of the clean file's header. Shared by the audio, platform and tools
// suites.

#include <string>
#include <vector>

namespace kytest {

class TempDir;

struct MisleadingSound {
    std::string name;  // the file's name in the folder, which says what its header states
    std::string path;
};

// Made in `dir` with ffmpeg (true when every file could be made):
// - vbr-no-xing.mp3: a VBR MP3 without a Xing/LAME header (FFmpeg estimates its length from the
//   first frame's bit rate), a 2 s tone after 1 s of silence;
// - info-frames-x10.mp3 / info-frames-div10.mp3: a 1 s MP3 whose Info header counts ten times its
//   frames, or a tenth of them;
// - preskip-24000.opus / preskip-65535.opus: a 1 s Ogg Opus whose header's pre-skip is 24000 or
//   65535 samples (the page's checksum made anew).
bool makeMisleadingSounds(const TempDir& dir, std::vector<MisleadingSound>& sounds);

}  // namespace kytest
