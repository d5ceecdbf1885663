#pragma once
// Where a stream's sound ends as FFmpeg's decoding ends it. An encoder pads the last frame of some
// codecs (MP3: the gapless header says how much; Opus: the end trim, an Ogg stream's last granule
// or a WebM block's DiscardPadding) and the demuxer marks the padding for the decoder to cut,
// while the container's duration still counts it. Only such streams are looked at again: their
// last frames are decoded on an open of the file of its own (a seek back on the reader's own
// demuxer would not give an MP3's first frame the same way), every other stream ends where its
// container says and its file is not read a second time.
//
// A sound file's stream (any kind but PCM in WAV, whose data chunk its demuxer ends it at, and the
// codecs in Matroska whose packets do not tell their length) is counted
// instead, whatever its container states: an MP3's length may be a bit-rate estimate (a VBR file
// without a Xing/LAME header) or a wrong frame count in its Info header, an Ogg stream's pre-skip or
// last granule may be anything and chained streams follow each other, a FLAC header's total may be
// wrong or 0 (an encoder writing to a pipe), an MP4's media header may misstate its track, a raw
// ADTS file's is a bit-rate estimate. Its packets are read without being decoded (the demuxer's
// parser finds each frame) and the samples the decoder gives for each are added up, with what the
// decoder cuts at the start and the end; a packet the decoder refuses (an MP3 or ADTS packet that
// does not start with a frame header: a tag, or bytes of a cover inside one) adds nothing, nor does
// one the demuxer marks to be discarded (an MP4 track's media outside its edit list). A part of
// another sample rate (MP3 files joined, Ogg streams chained, ADTS frames) counts the samples it
// gives resampled to the stream's first rate, as its reader delivers it. Where the packets do not
// tell what the decoder makes of them (the demuxer stops on an error, a FLAC frame changes the
// sample size its decoder holds to or fails its CRC: damaged, or the file ends inside it; a Vorbis
// packet outside Ogg that its parser cannot tell, a packet of no known length, a raw MP3 or ADTS
// stream of up to ten minutes, whose damaged frames keep whole headers, unless an MP3's LAME tag's
// music CRC shows its frames as they were written; a longer one is counted from its packets
// whatever its tag says), the stream is decoded instead, as its readers decode it: the count is
// then the samples they give, a damaged span's gap kept where timestamps keep it, and a decoding
// refused to the stream's end says where the sound stops. A count is kept for the files counted
// last (by path and FileIdentity, so that a file replaced by another is counted again), so that
// the readers of one file count it once.
//
// Threading: keeps no state.

#include <cstdint>
#include <functional>
#include <string>

struct AVFormatContext;
struct AVCodecParameters;

namespace Orrin::Audio {

// Whether the decoder can end the stream's sound before the length its container states.
bool decoderCutsPadding(const AVCodecParameters* parameters);

// Whether the stream's length is counted from its packets: a sound file's, not a WAV file's nor a
// Matroska file's but for the codecs whose packets tell their samples (Opus, Vorbis, AAC, MP3, FLAC,
// ALAC, AC-3, E-AC-3, PCM), nor PCM in a WAV file (nor a video's sound, which its timestamps place).
bool countsItsFrames(const AVFormatContext* format, int streamIndex);

// Opens the file again, as its reader opened it; false when it cannot.
using ReopenFile = std::function<bool(AVFormatContext** format)>;

// The end of the sound of stream `streamIndex` of `format`, in samples from `startTime` (in the
// stream's time base), where the reader's sample 0 lies. `length` is the length the container
// states, in samples: it is the answer for the streams whose decoder cuts no padding, and when
// the end cannot be told exactly or does not come before it. A stream whose frames are counted
// (countsItsFrames) gets the count, 0 when it has no sound left after the decoder's cuts; `path`
// names the file for the cache of counts.
// A count is at `*firstRate` when it is given: the stream's rate, or an MP3 stream's first frame's
// (of MP3 files joined, the stream analysis keeps the last file's), which the stream's reader is to
// deliver the sound at.
// Where the count finds that the decoder refuses the stream from some point to its end, or that
// the demuxer cannot read it on (SoundRefusals::stopsAt: the sound stops there), that place in
// samples is at `*stopsAt` when it is given, -1 otherwise.
int64_t decodedSoundEnd(const AVFormatContext* format, int streamIndex, int64_t startTime, int64_t length,
                        const std::string& path, const ReopenFile& reopen, int* firstRate = nullptr,
                        int64_t* stopsAt = nullptr);

}  // namespace Orrin::Audio
