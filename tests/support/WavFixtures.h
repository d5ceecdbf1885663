#pragma once
// Hand-made WAV files that once got past the chunk check before FFmpeg's WAV reader: each of a few
// kilobytes, each with a LIST INFO chunk claiming 1.34 GB (whose title FFmpeg alone would allocate
// and clear) where the check did not look. Shared by the audio, platform and tools suites and the
// fuzz seed corpus.

#include <cstdint>
#include <string>
#include <vector>

namespace kytest {

// The LIST chunk's claimed size in these files.
constexpr uint32_t kHugeListClaim = 1340000000u;

// An RF64 file (208 bytes): its data chunk's own size is 0xFFFFFFFF, as RF64 allows, and the
// ds64 chunk gives the real size (100 bytes); the LIST chunk lies behind the sound data.
std::vector<uint8_t> rf64WavWithListBehindData();
// A RIFF file (about 33 KB): fmt and 100 bytes of sound data, then `junkChunks` empty chunks,
// then the LIST chunk.
std::vector<uint8_t> wavWithListBehindJunk(int junkChunks = 4100);

// The two files above as a table's rows: a file name, the bytes, and what the chunk check says
// when it refuses the file.
struct DamagedWav {
    std::string name;
    std::vector<uint8_t> bytes;
    std::string reason;
};
std::vector<DamagedWav> damagedWavs();

}  // namespace kytest
