#pragma once
// Sound files whose headers state a length the decoder does not give, as users' tools write them or
// as they arrive damaged: each made by ffmpeg from a clean tone and, where a tool writes no such
// file, by editing one field of the clean file's header. Shared by the audio, platform and tools
// suites.

#include <cstddef>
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
//   65535 samples (the page's checksum made anew);
// - id3v2-before.aac: an ADTS file with an ID3v2 tag in front, as podcasts are;
// - flac-total-x10.flac / flac-total-div10.flac / flac-total-0.flac: a FLAC file whose STREAMINFO
//   total is ten times its samples, a tenth of them, or 0 (as an encoder writing to a pipe leaves it);
// - chained.ogg: two Ogg Vorbis files joined (a 1 s stream and a 0.6 s one);
// - granule-x10.ogg: an Ogg Vorbis file whose last page's granule is ten times its samples;
// - mdhd-div10.m4a: an M4A file whose media header states a tenth of its track;
// - ape-cover.mp3: the MP3 with an APEv2 tag holding a 60 kB cover with frame syncs inside;
// - joined.mp3: the MP3 twice, joined as with cat (the second one's ID3v2 tag and Info frame between);
// - flac.mka / mp3.mka / alac.mka / aac.mka: 44,122 samples in Matroska, whose blocks state
//   milliseconds;
// - last-frame-part.m4a: the same in an M4A track that ends inside its last AAC frame;
// - data-beyond-file.wav: the same in a WAV file whose data chunk claims 40,000 bytes more than the
//   file holds, cut inside its last sample frame;
// - adpcm-fact-x10.wav: ADPCM in WAV whose fact chunk states ten times its samples;
// - mp3-in.wav: MP3 in WAV, whose fact chunk leaves out the padding FFmpeg decodes;
// - opus.mka / opus-head-damaged.mka: Opus in Matroska, and the same with its CodecPrivate's
//   identification header misnamed and its pre-skip 0.
bool makeMisleadingSounds(const TempDir& dir, std::vector<MisleadingSound>& sounds);

// A sound file whose format changes midway, as users join files: 1.2 s of 440 Hz, then 1.2 s of
// 330 Hz in another format.
struct ChangingSound {
    std::string name;
    std::string path;
    int rate = 0;  // the first part's sample rate
};

// Made in `dir` with ffmpeg and joined as with cat (true when every file could be made):
// - rate.aac / rate.mp3 / rate.ogg: the first part at 44.1 kHz, the second at 22.05 kHz (ADTS
//   frames, two MP3 files, two Ogg Vorbis streams chained);
// - mono-stereo.aac / stereo-mono.aac / mono-stereo.mp3 / mono-stereo.ogg: both parts at 44.1 kHz,
//   the first mono and the second stereo, or the other way round.
bool makeChangingSounds(const TempDir& dir, std::vector<ChangingSound>& sounds);

// Made in `dir` with ffmpeg: 1.5 s of 440 Hz at 44.1 kHz in Matroska as PCM, AC-3 and E-AC-3 whose
// Duration element states ten times the sound or a tenth of it (pcm-x10.mka, pcm-div10.mka,
// ac3-x10.mka, ...). True when every file could be made.
bool makeMatroskaOfWrongDuration(const TempDir& dir, std::vector<MisleadingSound>& sounds);

// Made at `path` with ffmpeg: a 2 s mono 440 Hz AAC in an M4A file whose packets from 0.93 s to
// 1.16 s are overwritten with the same pseudo-random bytes each time (the decoder refuses them). True
// when it could be made.
bool makeDamagedAac(const std::string& path);
// The samples of that file the damage reaches, [from, to): the refused packets and the decoder's
// recovery after them; a reading is ffmpeg's everywhere else.
constexpr size_t kDamagedAacFrom = 40001, kDamagedAacTo = 58000;
// ffmpeg's decoding of that file (float, interleaved, its output options `args`) with the frames
// placed by their timestamps: the refused packets' gap left. Empty when ffmpeg fails.
std::vector<float> ffmpegDamagedAac(const std::string& path, const std::string& args = "");

// Sound files FFmpeg decodes only in part, made in `dir` with ffmpeg (true when every file could be made):
// - vorbis-damaged.mka: 3.7 s of 440 Hz Vorbis in Matroska whose 6 packets from 1.5 s are damaged
//   (the decoder refuses some; ffmpeg's decoding with aresample=async=1 keeps their gap);
// - flac-cut.flac: 2.4 s of FLAC cut a twelfth short, inside a frame;
// - mp3-damaged.mp3 / adts-damaged.aac: 2.4 s whose 6 frames from 1 s have damaged bodies after their
//   headers (the decoder refuses them and, the stream being untimed, the sound closes up);
// - flac-16-24.mka: 1.8 s of 16-bit FLAC then 1.8 s of 24-bit, joined by ffmpeg's concat demuxer
//   with -c copy (FFmpeg's decoder refuses every frame of the second);
// - vorbis-vorbis-opus.ogg: chained Ogg Vorbis, Vorbis and Opus of 1.2 s each (the demuxer stops
//   with an error at the Opus stream).
bool makeSoundsDecodedInPart(const TempDir& dir, std::vector<MisleadingSound>& sounds);

// 11 minutes of MP3 (22.05 kHz mono, 32 kb/s: a podcast's kind) made in `dir` by ffmpeg, whose muxer
// writes a LAME tag with the music's CRC: mp3-long.mp3 whole, and mp3-long-damaged.mp3 with the bodies
// of 6 frames from 5 minutes damaged after their headers. True when both could be made.
bool makeLongMp3s(const TempDir& dir);

// Made in `dir` with ffmpeg: a rising tone (no two lags look alike), 1.5 s at 44.1 kHz, in each
// of `names`, among tone.opus (Ogg Opus), tone.webm (Vorbis in WebM), tone.mp3, tone.m4a (AAC) and
// tone.aac (ADTS). True when every file could be made.
bool makeRisingTones(const TempDir& dir, const std::vector<std::string>& names);

// An MP3 file of a rising tone at one rate of an MPEG version, and ffmpeg's decoding of it.
struct Mp3AtRate {
    std::string name;  // says the version, rate, channels and header, e.g. "mpeg2-22050-stereo-lame.mp3"
    std::string path;
    int rate = 0;
    int channels = 0;
    // The left channel of ffmpeg's stereo mix of the file (`-ac 2`), at its rate and at 44.1 kHz.
    std::vector<float> decoded, at44100;
};

// Made in `dir` by ffmpeg's libmp3lame: 1 s of a rising tone at every rate of the three MPEG
// versions (MPEG-1 at 32, 44.1 and 48 kHz, MPEG-2 at 16, 22.05 and 24 kHz, MPEG-2.5 at 8, 11.025
// and 12 kHz), mono and stereo by turns (the Xing/Info frame's fields lie elsewhere in a mono
// frame), each with the LAME header ffmpeg writes (the encoder's delay and padding; "-lame") and
// without it ("-bare", -write_xing 0); and a VBR file at 22.05 kHz, whose Xing header has a table
// of contents ("-vbr"); each decoded by ffmpeg. True when every file could be made and decoded.
bool makeMp3AtEveryRate(const TempDir& dir, std::vector<Mp3AtRate>& files);

// Where a reading of a sound lies against ffmpeg's decoding of it, both from the sound's first
// sample and at one rate (a reading may go on past the reference's end).
struct SoundPlacement {
    int startLag = 0;           // of the first 4,096 samples (positive: the reading is late)
    double endLevelDb = 0;      // the reading's level over the reference's last 10 ms
    double referenceEndDb = 0;  // the reference's
};
// `got` holds `count` samples, at least the reference's; lags are looked for up to `maxLag` (under
// 2,048) either way.
SoundPlacement placeAgainst(const float* got, size_t count, const std::vector<float>& reference, int rate, int maxLag);

// ffmpeg's decoding of `path` to float, interleaved, its output options `args` (e.g. "-ac 2 -ar
// 44100"); empty when ffmpeg fails.
std::vector<float> ffmpegFloats(const std::string& path, const std::string& args);

// The lag of `got` against `reference` (both `count` samples) by cross-correlation: the shift in
// [-maxLag, maxLag] at which got[i] best matches reference[i - lag] (positive: got is late).
int lagAgainst(const float* got, const float* reference, size_t count, int maxLag);

// RMS level in dB (full scale 1.0) of `count` samples.
double levelDb(const float* samples, size_t count);

}  // namespace kytest
