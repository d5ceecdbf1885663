#pragma once
// Where a stream's sound ends as FFmpeg's decoding ends it. An encoder pads the last frame of some
// codecs (MP3: the gapless header says how much; Opus: the end trim, an Ogg stream's last granule
// or a WebM block's DiscardPadding) and the demuxer marks the padding for the decoder to cut,
// while the container's duration still counts it. Only such streams are looked at again: their
// last frames are decoded on an open of the file of its own (a seek back on the reader's own
// demuxer would not give an MP3's first frame the same way), every other stream ends where its
// container says and its file is not read a second time.
//
// Threading: keeps no state.

#include <cstdint>
#include <functional>

struct AVFormatContext;
struct AVCodecParameters;

namespace Orrin::Audio {

// Whether the decoder can end the stream's sound before the length its container states.
bool decoderCutsPadding(const AVCodecParameters* parameters);

// Opens the file again, as its reader opened it; false when it cannot.
using ReopenFile = std::function<bool(AVFormatContext** format)>;

// The end of the sound of stream `streamIndex` of `format`, in samples from `startTime` (in the
// stream's time base), where the reader's sample 0 lies. `length` is the length the container
// states, in samples: it is the answer for the streams whose decoder cuts no padding, and when
// the end cannot be told exactly or does not come before it.
int64_t decodedSoundEnd(const AVFormatContext* format, int streamIndex, int64_t startTime, int64_t length,
                        const ReopenFile& reopen);

}  // namespace Orrin::Audio
