#pragma once
// A WAV (RIFF, RIFX, RF64/BW64) file's chunk sizes checked against the file's size before FFmpeg
// reads it. FFmpeg allocates a chunk's claimed size for some chunks (LIST INFO entries, bext, id3
// and others) while opening the file, so a file of a few kilobytes claiming a chunk of gigabytes
// would cost that much memory and time. The walk goes from chunk to chunk as FFmpeg's WAV reader
// does (for RF64 the sound data's size is the one of the ds64 chunk, whatever its own header says),
// and every chunk FFmpeg would reach other than the sound data, and every entry of a LIST chunk,
// must end within the file; the sound data may claim more (a recording cut short), which ends the
// walk as it ends FFmpeg's. A walk that cannot be finished (too many chunks, a read error, a file
// that is not a regular file) is a refusal, never a pass.
//
// Threading: any thread.

#include <string>

namespace Orrin::Audio {

// True when the file is not a RIFF/RF64 WAV file or when its chunks fit in it; otherwise false with
// `problem` describing why. A file that cannot be opened is left to the caller's own open (true).
bool riffChunksFitFile(const std::string& path, std::string* problem);

// Chunk headers (and entries of one LIST chunk) the walk reads at most; a file with more is
// refused (no sound file has that many).
constexpr int kMaxRiffChunks = 4096;

}  // namespace Orrin::Audio
