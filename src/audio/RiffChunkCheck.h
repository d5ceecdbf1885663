#pragma once
// A WAV (RIFF/RF64) file's chunk sizes checked against the file's size before FFmpeg reads it.
// FFmpeg allocates a chunk's claimed size for some chunks (LIST INFO entries, bext, id3 and
// others) while opening the file, so a file of a few kilobytes claiming a chunk of gigabytes would
// cost that much memory and time. Every chunk other than the sound data, and every entry of a
// LIST chunk, must end within the file; the sound data may claim more (a recording cut short).
//
// Threading: any thread.

#include <string>

namespace Orrin::Audio {

// True when the file is not a RIFF/RF64 file or when its chunks fit in it; otherwise false with
// `problem` describing the first chunk that does not fit. An unreadable file is left to the
// caller's own open (true).
bool riffChunksFitFile(const std::string& path, std::string* problem);

}  // namespace Orrin::Audio
