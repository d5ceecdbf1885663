#include "audio/DecodedSoundEnd.h"

#include <algorithm>
#include <cstring>
#include <list>
#include <mutex>
#include <string>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavcodec/vorbis_parser.h>
#include <libavformat/avformat.h>
#include <libavutil/crc.h>
#include <libavutil/intreadwrite.h>
#include <libavutil/mathematics.h>
}

#include "audio/FileIdentity.h"
#include "audio/RefusedPacketGap.h"
#include "audio/SoundFrameConverter.h"
#include "audio/SoundRefusals.h"
#include "foundation/CoreLog.h"

namespace Orrin::Audio {

namespace {
// An Opus frame lasts a whole number of 2.5 ms steps (120 samples at 48 kHz, the only rate its
// decoder gives).
constexpr int kOpusRate = 48000;
constexpr int kOpusStep = 120;
// A raw MP3 or ADTS stream up to this long is decoded to count it unless it is known whole.
constexpr int64_t kDecodedRawSeconds = 600;

// The samples the Opus decoder drops at the stream's start (its identification header's pre-skip),
// or -1 when the stream names none. The decoder takes a header of the size of one whatever its
// name says (a damaged Matroska CodecPrivate), and its pre-skip over the container's codec delay.
int opusPreSkip(const AVCodecParameters* parameters) {
    if (parameters->extradata != nullptr && parameters->extradata_size >= 19) {
        return AV_RL16(parameters->extradata + 10);
    }
    return parameters->initial_padding > 0 ? parameters->initial_padding : -1;
}

// Samples of an Opus packet, from its table-of-contents byte (the frame duration its configuration
// names, times the frames the packet holds); 0 for a packet that is not one.
int opusPacketSamples(const AVPacket* packet) {
    if (packet->size < 1) return 0;
    const uint8_t toc = packet->data[0];
    const int config = toc >> 3;
    int frameSamples = 0;
    if (config < 12) {
        frameSamples = 480 << (config & 3);  // SILK: 10, 20, 40, 60 ms
    } else if (config < 16) {
        frameSamples = 480 << (config & 1);  // hybrid: 10, 20 ms
    } else {
        frameSamples = 120 << (config & 3);  // CELT: 2.5, 5, 10, 20 ms
    }
    int frames = 1;
    switch (toc & 3) {
        case 0:
            frames = 1;
            break;
        case 1:
        case 2:
            frames = 2;
            break;
        default:
            if (packet->size < 2) return 0;
            frames = packet->data[1] & 0x3F;
            break;
    }
    return frames * frameSamples;
}

// A frame start in samples from a time base coarser than the samples (a WebM block's
// milliseconds, rounded): the nearest start an Opus frame can have, counted in whole steps from the
// stream's first packet, which lies the pre-skip before the sound's first sample.
int64_t opusFrameStart(int64_t rounded, int preSkip) {
    const int64_t offset = ((rounded + preSkip) % kOpusStep + kOpusStep) % kOpusStep;
    return offset <= kOpusStep / 2 ? rounded - offset : rounded + (kOpusStep - offset);
}
}  // namespace

bool countsItsFrames(const AVFormatContext* format, int streamIndex) {
    if (format == nullptr || format->iformat == nullptr || streamIndex < 0 ||
        streamIndex >= static_cast<int>(format->nb_streams)) {
        return false;
    }
    const AVCodecParameters* parameters = format->streams[streamIndex]->codecpar;
    if (parameters->sample_rate <= 0) return false;
    // A PCM WAV file's data chunk is where its demuxer stops (sizes it cannot hold are refused or
    // read to the end by RiffChunkCheck's rules, one past the file's end ends with the file): a count
    // would read the whole file for the same figure. A compressed one's length is its fact chunk's,
    // which may be anything.
    const AVCodecID codec = parameters->codec_id;
    if (std::strcmp(format->iformat->name, "wav") == 0 && av_get_exact_bits_per_sample(codec) > 0) return false;
    // A Matroska block's length is in milliseconds, or not stated, and the file's Duration may be
    // anything: the codecs whose packets tell their own length (PCM by its size, the others by
    // their frame headers) are counted there, the others keep the container's length.
    if (std::strncmp(format->iformat->name, "matroska", 8) == 0 && codec != AV_CODEC_ID_OPUS &&
        codec != AV_CODEC_ID_VORBIS && codec != AV_CODEC_ID_AAC && codec != AV_CODEC_ID_MP3 &&
        codec != AV_CODEC_ID_FLAC && codec != AV_CODEC_ID_ALAC && codec != AV_CODEC_ID_AC3 &&
        codec != AV_CODEC_ID_EAC3 && av_get_exact_bits_per_sample(codec) <= 0) {
        return false;
    }
    // A video's sound is placed on its picture's timeline: its timestamps, not a count, say where it ends.
    return std::none_of(format->streams, format->streams + format->nb_streams, [](const AVStream* s) {
        return s->codecpar->codec_type == AVMEDIA_TYPE_VIDEO && !(s->disposition & AV_DISPOSITION_ATTACHED_PIC);
    });
}

bool decoderCutsPadding(const AVCodecParameters* parameters) {
    return parameters != nullptr &&
           (parameters->codec_id == AV_CODEC_ID_MP3 || parameters->codec_id == AV_CODEC_ID_OPUS);
}

namespace {
// Whether an MP3 packet starts with a frame header the decoder takes: the demuxer's parser hands
// on what lies between frames too (a tag before a second file joined to the first, a cover in an
// APE tag after the sound, with byte runs that look like a frame's sync), and the decoder refuses
// such a packet whole. A free-format frame (bit rate index 0) is refused as FFmpeg's decoder
// refuses it.
bool mp3DecoderTakes(const AVPacket* packet) {
    if (packet->size < 4) return false;
    const uint32_t header = AV_RB32(packet->data);
    return (header & 0xFFE00000u) == 0xFFE00000u && ((header >> 19) & 3) != 1 && ((header >> 17) & 3) != 0 &&
           ((header >> 12) & 0xF) != 0xF && ((header >> 12) & 0xF) != 0 && ((header >> 10) & 3) != 3;
}

// Samples an MP3 packet decodes to, from its frame header's version and layer, at `rate` (a
// frame of another rate, from a file joined to the first, resampled to it); 0 for a packet the
// decoder refuses.
// The sample rate an MP3 packet's frame header names (the decoder takes it); 0 for a packet it refuses.
int mp3PacketRate(const AVPacket* packet) {
    if (!mp3DecoderTakes(packet)) return 0;
    const uint32_t header = AV_RB32(packet->data);
    const int version = (header >> 19) & 3;  // 3: MPEG-1, 2: MPEG-2, 0: MPEG-2.5
    static constexpr int kRates[] = {44100, 48000, 32000};
    return kRates[(header >> 10) & 3] >> (version == 3 ? 0 : version == 2 ? 1 : 2);
}

int64_t mp3PacketSamples(const AVPacket* packet, int rate) {
    if (!mp3DecoderTakes(packet)) return 0;
    const uint32_t header = AV_RB32(packet->data);
    const int version = (header >> 19) & 3;  // 3: MPEG-1, 2: MPEG-2, 0: MPEG-2.5
    const int frameRate = mp3PacketRate(packet);
    int64_t samples = 0;
    switch ((header >> 17) & 3) {
        case 3:
            samples = 384;  // layer I
            break;
        case 2:
            samples = 1152;  // layer II
            break;
        default:
            samples = version == 3 ? 1152 : 576;  // layer III
            break;
    }
    return rate > 0 && frameRate != rate ? av_rescale(samples, rate, frameRate) : samples;
}

// Whether the MP3 music of a file read by `io` (read through, as its demuxer leaves it) is as its
// encoder wrote it: 1 when the music CRC of the LAME tag its first frame (an Info or Xing frame,
// after an ID3v2 tag) holds matches the bytes of the frames after it up to the music length the
// tag states, which reaches the file's end (or an ID3v1 tag there); 0 when it does not match; -1
// when the file has no such tag or another file is joined after the music (which the CRC does not
// cover). LAME and FFmpeg's muxer write the tag.
int lameMusicIntact(AVIOContext* io) {
    const int64_t size = io != nullptr ? avio_size(io) : -1;
    const auto readAt = [io](int64_t at, uint8_t* into, int count) {
        return avio_seek(io, at, SEEK_SET) == at && avio_read(io, into, count) == count;
    };
    uint8_t head[10];
    int64_t start = 0;
    if (size <= 0 || !readAt(0, head, sizeof head)) return -1;
    if (std::memcmp(head, "ID3", 3) == 0) {
        start = 10 + ((head[6] & 0x7F) << 21 | (head[7] & 0x7F) << 14 | (head[8] & 0x7F) << 7 | (head[9] & 0x7F)) +
                ((head[5] & 0x10) != 0 ? 10 : 0);
    }
    uint8_t frame[200];
    if (!readAt(start, frame, sizeof frame)) return -1;
    const uint32_t header = AV_RB32(frame);
    const int version = (header >> 19) & 3;  // 3: MPEG-1, 2: MPEG-2, 0: MPEG-2.5
    const bool layer3 = ((header >> 17) & 3) == 1;
    const int bitIndex = (header >> 12) & 0xF;
    const int rateIndex = (header >> 10) & 3;
    if ((header & 0xFFE00000u) != 0xFFE00000u || version == 1 || !layer3 || bitIndex == 0 || bitIndex == 0xF ||
        rateIndex == 3) {
        return -1;
    }
    static constexpr int kKbps1[] = {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320};
    static constexpr int kKbps2[] = {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160};
    static constexpr int kRates[] = {44100, 48000, 32000};
    const int rate = kRates[rateIndex] >> (version == 3 ? 0 : version == 2 ? 1 : 2);
    const int bitRate = (version == 3 ? kKbps1 : kKbps2)[bitIndex] * 1000;
    const int64_t frameSize = (version == 3 ? 144 : 72) * bitRate / rate + ((header >> 9) & 1);
    const bool mono = ((header >> 6) & 3) == 3;
    size_t at = 4 + (version == 3 ? (mono ? 17 : 32) : (mono ? 9 : 17));
    if (std::memcmp(frame + at, "Xing", 4) != 0 && std::memcmp(frame + at, "Info", 4) != 0) return -1;
    const uint32_t flags = AV_RB32(frame + at + 4);
    at += 8 + ((flags & 1) != 0 ? 4 : 0) + ((flags & 2) != 0 ? 4 : 0) + ((flags & 4) != 0 ? 100 : 0) +
          ((flags & 8) != 0 ? 4 : 0);
    if (at + 36 > sizeof frame || static_cast<int64_t>(at + 36) > frameSize ||
        (std::memcmp(frame + at, "LAME", 4) != 0 && std::memcmp(frame + at, "Lavc", 4) != 0 &&
         std::memcmp(frame + at, "Lavf", 4) != 0)) {
        return -1;
    }
    const int64_t music = AV_RB32(frame + at + 28);
    const int64_t rest = size - start - music;
    uint8_t tail[3] = {};
    const bool reachesEnd =
        rest == 0 || (rest == 128 && readAt(start + music, tail, sizeof tail) && std::memcmp(tail, "TAG", 3) == 0);
    if (music <= frameSize || !reachesEnd || avio_seek(io, start + frameSize, SEEK_SET) != start + frameSize) {
        return -1;
    }
    const AVCRC* table = av_crc_get_table(AV_CRC_16_ANSI_LE);
    uint32_t crc = 0;
    std::vector<uint8_t> block(1 << 16);
    for (int64_t left = music - frameSize; left > 0;) {
        const int got = avio_read(io, block.data(), static_cast<int>(std::min<int64_t>(block.size(), left)));
        if (got <= 0) return -1;
        crc = av_crc(table, crc, block.data(), static_cast<size_t>(got));
        left -= got;
    }
    return crc == AV_RB16(frame + at + 32) ? 1 : 0;
}

// Samples a FLAC frame decodes to, from its header's block size (coded, or stated after the frame
// number when the code says so); 0 for a packet without a frame header.
int64_t flacPacketSamples(const AVPacket* packet) {
    const uint8_t* data = packet->data;
    if (packet->size < 6 || data[0] != 0xFF || (data[1] & 0xFE) != 0xF8) return 0;
    // The frame or sample number, UTF-8 coded in 1 to 7 bytes from byte 4.
    int ones = 0;  // leading ones of its first byte: the bytes it takes, or 0 for one byte
    while (ones < 8 && ((data[4] << ones) & 0x80) != 0) ++ones;
    if (ones == 1 || ones == 8) return 0;
    const int at = 4 + std::max(ones, 1);
    const int code = data[2] >> 4;
    if (code == 0) return 0;
    if (code == 1) return 192;
    if (code <= 5) return 576 << (code - 2);
    if (code == 6) return at < packet->size ? data[at] + 1 : 0;
    if (code == 7) return at + 1 < packet->size ? (data[at] << 8 | data[at + 1]) + 1 : 0;
    return 256 << (code - 8);
}

// What of a FLAC frame's header FFmpeg's decoder holds to for the whole stream: the sample rate
// and sample size codes and the channel count (a stereo frame's decorrelation may change from frame
// to frame); -1 for a packet without a frame header.
int flacFrameFormat(const AVPacket* packet) {
    const uint8_t* data = packet->data;
    if (packet->size < 6 || data[0] != 0xFF || (data[1] & 0xFE) != 0xF8) return -1;
    const int assignment = data[3] >> 4;
    const int channels = assignment < 8 ? assignment + 1 : 2;
    return (data[2] & 0x0F) << 8 | channels << 4 | ((data[3] >> 1) & 7);
}

// Whether a FLAC packet is a whole frame: its CRC-16 covers it to its last byte (a damaged frame,
// or a file cut inside its last frame, leaves one its decoder may refuse).
bool flacFrameWhole(const AVPacket* packet) {
    return packet->size >= 2 &&
           av_crc(av_crc_get_table(AV_CRC_16_ANSI), 0, packet->data, static_cast<size_t>(packet->size)) == 0;
}

// Samples an ALAC frame decodes to: the count its first element states (after a 3-bit element
// type, a 4-bit tag, 12 unused bits and the flag saying it is there, 2 bits of extra sample bits
// and the flag of an uncompressed frame), or the frame length of the stream's setup.
int64_t alacPacketSamples(const AVPacket* packet, const AVCodecParameters* parameters) {
    if (packet->size < 3) return 0;
    if (((packet->data[2] >> 4) & 1) != 0) {
        if (packet->size < 7) return 0;
        uint64_t bits = 0;  // stream bits 16 to 55
        for (int i = 2; i < 7; ++i) bits = bits << 8 | packet->data[i];
        return static_cast<int64_t>((bits >> 1) & 0xFFFFFFFFu);
    }
    // The setup: size, 'alac', version, then the frame length.
    if (parameters->extradata == nullptr || parameters->extradata_size < 16) return 0;
    return AV_RB32(parameters->extradata + 12);
}

// Samples an AC-3 or E-AC-3 packet decodes to: each independent frame in it (a dependent one adds
// channels, not samples) gives 256 samples a block, AC-3 six blocks, E-AC-3 the count its header
// names; 0 for a packet that starts with no frame header, which the decoder refuses.
int64_t ac3PacketSamples(const AVPacket* packet) {
    int64_t samples = 0;
    for (int at = 0; at + 6 <= packet->size;) {
        const uint8_t* frame = packet->data + at;
        if (frame[0] != 0x0B || frame[1] != 0x77) break;
        const int bsid = frame[5] >> 3;
        if (bsid <= 10) {
            // AC-3: a packet of the demuxer holds one frame.
            samples += 1536;
            break;
        }
        if (bsid > 16) break;
        const int type = frame[2] >> 6;
        const int size = (((frame[2] & 7) << 8 | frame[3]) + 1) * 2;
        static constexpr int kBlocks[] = {1, 2, 3, 6};
        const int blocks = (frame[4] >> 6) == 3 ? 6 : kBlocks[(frame[4] >> 4) & 3];
        if (type != 1) samples += 256 * blocks;
        at += size;
    }
    return samples;
}

// Samples an ADTS frame decodes to: 1,024 a raw data block at the header's rate, at `rate` (twice the
// header's with spectral band replication); 0 for a packet without an ADTS header, which the
// decoder refuses.
int64_t adtsPacketSamples(const AVPacket* packet, int rate) {
    static constexpr int kRates[] = {96000, 88200, 64000, 48000, 44100, 32000, 24000,
                                     22050, 16000, 12000, 11025, 8000,  7350};
    if (packet->size < 7 || packet->data[0] != 0xFF || (packet->data[1] & 0xF6) != 0xF0) return 0;
    const int index = (packet->data[2] >> 2) & 0xF;
    if (index >= static_cast<int>(sizeof kRates / sizeof kRates[0])) return 0;
    const int64_t blocks = (packet->data[6] & 3) + 1;
    return av_rescale(blocks * 1024, rate, kRates[index]);
}

// A Vorbis stream's packets: each decodes to a quarter of its block and of the one before it (the
// parser of its setup header tells the blocks), the first one to nothing. Chained streams bring
// their headers in the stream; the parser is made anew from them.
class VorbisBlocks {
public:
    explicit VorbisBlocks(const AVCodecParameters* parameters) {
        if (parameters->codec_id == AV_CODEC_ID_VORBIS && parameters->extradata != nullptr &&
            parameters->extradata_size > 0) {
            mParser = av_vorbis_parse_init(parameters->extradata, parameters->extradata_size);
        }
    }
    ~VorbisBlocks() { av_vorbis_parse_free(&mParser); }
    VorbisBlocks(const VorbisBlocks&) = delete;
    VorbisBlocks& operator=(const VorbisBlocks&) = delete;

    // The samples the packet decodes to, at its stream's rate; -1 when they cannot be told.
    int64_t samples(const AVPacket* packet) {
        if (packet->size > 0 && (packet->data[0] & 1) != 0) {
            header(packet);
            return 0;
        }
        if (mParser == nullptr) return -1;
        const int samples = av_vorbis_parse_frame(mParser, packet->data, packet->size);
        if (samples < 0) return -1;
        if (mFirst) {
            mFirst = false;
            return 0;
        }
        return samples;
    }
    // The rate of the stream whose headers were read last (0: the first one's).
    int rate() const { return mRate; }

private:
    // An identification, comment or setup header of a chained stream: the three are laced as the
    // parser takes a stream's headers, and it is made anew from them.
    void header(const AVPacket* packet) {
        const uint8_t kind = packet->data[0];
        if (kind == 1) {
            mHeaders.clear();
            // The identification header names the stream's rate after its version and channels.
            if (packet->size >= 16) mRate = static_cast<int>(AV_RL32(packet->data + 12));
        }
        mHeaders.emplace_back(packet->data, packet->data + packet->size);
        if (kind != 5 || mHeaders.size() != 3) return;
        std::vector<uint8_t> laced{2};
        for (size_t i = 0; i < 2; ++i) {
            size_t size = mHeaders[i].size();
            for (; size >= 255; size -= 255) laced.push_back(255);
            laced.push_back(static_cast<uint8_t>(size));
        }
        for (const std::vector<uint8_t>& h : mHeaders) laced.insert(laced.end(), h.begin(), h.end());
        av_vorbis_parse_free(&mParser);
        mParser = av_vorbis_parse_init(laced.data(), static_cast<int>(laced.size()));
        mHeaders.clear();
    }

    AVVorbisParseContext* mParser = nullptr;
    std::vector<std::vector<uint8_t>> mHeaders;
    int mRate = 0;  // the rate of the stream the headers read last are of (0: the first one's)
    bool mFirst = true;
};

// The samples a Vorbis packet that decodes to `decoded` adds to its stream: the stream's last
// packet ends at its page's granule position when that lies inside the packet (the demuxer gives it
// the length up to there and FFmpeg's decoder cuts it there); a granule past the packet's end is
// not believed, and one before its start does not cut it either.
int64_t vorbisEnd(const AVPacket* packet, int64_t decoded) {
    return packet->duration > 0 && packet->duration < decoded ? packet->duration : decoded;
}

// The samples counted, at `rate`: the stream's, or an MP3 stream's first frame's (the stream
// analysis keeps the last frame's its parser saw, of files joined the last file's). `suspect` is set
// when the packets do not tell what the decoder makes of them: the demuxer stopped on an error, a
// packet's length cannot be told, a FLAC frame changes what its decoder holds to or one is not
// whole (its CRC fails), a Vorbis packet outside an Ogg file is a header or none the parser takes, a raw MP3 or
// ADTS stream is not known whole.
int64_t countDecodedSamples(const AVFormatContext* format, int streamIndex, const ReopenFile& reopen, int& rate,
                            bool& suspect) {
    const AVCodecParameters* parameters = format->streams[streamIndex]->codecpar;
    const AVCodecID codec = parameters->codec_id;
    rate = parameters->sample_rate;
    AVFormatContext* scan = nullptr;
    if (!reopen(&scan) || scan == nullptr) return -1;
    bool firstMp3 = true;
    AVPacket* packet = av_packet_alloc();
    int64_t count = -1;
    if (packet != nullptr && streamIndex < static_cast<int>(scan->nb_streams) &&
        scan->streams[streamIndex]->codecpar->codec_id == codec) {
        for (unsigned i = 0; i < scan->nb_streams; ++i) {
            if (static_cast<int>(i) != streamIndex) scan->streams[i]->discard = AVDISCARD_ALL;
        }
        VorbisBlocks vorbis(parameters);
        const AVRational base = scan->streams[streamIndex]->time_base;
        const AVRational samples{1, parameters->sample_rate};
        // The Opus decoder drops the pre-skip its header names; a packet's side data sets the
        // samples to drop at its start anew (as FFmpeg's decoding does, a later packet's zero
        // ends a skip larger than the stream) and those to drop at its end.
        int64_t skip = codec == AV_CODEC_ID_OPUS ? std::max(opusPreSkip(parameters), 0) : 0;
        // A packet's length as its container states it; a packet without one (an MP4 track's last
        // when its media header is shorter than its samples) lasts the codec's frame, when it has one.
        const auto statedSamples = [&](const AVPacket* p) -> int64_t {
            if (p->duration > 0) return av_rescale_q(p->duration, base, samples);
            return parameters->frame_size > 0 ? parameters->frame_size : 0;
        };
        const bool ogg = std::strcmp(scan->iformat->name, "ogg") == 0;
        int flacFormat = -1;
        bool vorbisSound = false;  // a Vorbis packet of sound read
        int read = 0;
        count = 0;
        while ((read = av_read_frame(scan, packet)) >= 0) {
            // A packet the demuxer marks to be discarded (an MP4 track's media outside its edit list,
            // decoded only to prime the next part) gives no sound: the decoder drops its frame whole.
            if (packet->stream_index == streamIndex && (packet->flags & AV_PKT_FLAG_DISCARD) != 0) {
                av_packet_unref(packet);
                continue;
            }
            if (packet->stream_index == streamIndex) {
                // What the decoder makes of the packet, whatever the container says it lasts: an Ogg
                // page's last packet lasts up to its granule position, which may lie anywhere.
                int64_t frame = 0;
                bool sound = true;  // a packet the decoder takes, to count below
                switch (codec) {
                    case AV_CODEC_ID_OPUS:
                        frame = opusPacketSamples(packet);
                        break;
                    case AV_CODEC_ID_VORBIS:
                        // A header, or the first packet (the decoder's first block only primes it),
                        // adds nothing. An Ogg page's granule counts samples and ends the stream
                        // (vorbisEnd), not side data; a Matroska block's milliseconds end nothing.
                        // A chained stream of another rate counts its samples resampled to the first
                        // one's.
                        frame = vorbis.samples(packet);
                        // Chained Ogg streams bring their headers along; elsewhere a header after
                        // the sound, or a packet the parser cannot tell, is a damaged one.
                        if (frame < 0 || (frame == 0 && vorbisSound && !ogg && (packet->data[0] & 1) != 0)) {
                            suspect = true;
                        }
                        vorbisSound = vorbisSound || (packet->size > 0 && (packet->data[0] & 1) == 0);
                        if (frame > 0) {
                            const int rate = vorbis.rate() > 0 ? vorbis.rate() : parameters->sample_rate;
                            const AVRational now = scan->streams[streamIndex]->time_base;
                            const bool granules = av_cmp_q(now, AVRational{1, rate}) == 0;
                            int64_t end = granules ? vorbisEnd(packet, frame) : frame;
                            if (rate != parameters->sample_rate) end = av_rescale(end, parameters->sample_rate, rate);
                            count = std::max<int64_t>(0, count + end);
                        }
                        sound = frame < 0;
                        break;
                    case AV_CODEC_ID_AAC:
                        // A raw ADTS stream's packets are known only once the stream is analysed:
                        // their headers tell them. Elsewhere each is a frame, which the decoder
                        // gives whole (an MP4 track's end inside its last frame does not cut it).
                        if (std::strcmp(scan->iformat->name, "aac") == 0) {
                            frame = adtsPacketSamples(packet, parameters->sample_rate);
                            sound = frame > 0;
                        } else {
                            frame = parameters->frame_size > 0 ? parameters->frame_size : statedSamples(packet);
                        }
                        break;
                    case AV_CODEC_ID_MP3:
                        if (firstMp3 && mp3PacketRate(packet) > 0) {
                            rate = mp3PacketRate(packet);
                            firstMp3 = false;
                        }
                        frame = mp3PacketSamples(packet, rate);
                        sound = frame > 0;
                        break;
                    case AV_CODEC_ID_FLAC:
                        if (const int kind = flacFrameFormat(packet); kind >= 0) {
                            if (flacFormat >= 0 && kind != flacFormat) suspect = true;
                            flacFormat = kind;
                        }
                        // A frame whose CRC fails (damaged, or cut at the file's end) the decoder
                        // may refuse, and the parser hands damaged frames on joined to their
                        // neighbours: only a decoding tells what they give.
                        if (!flacFrameWhole(packet)) suspect = true;
                        frame = flacPacketSamples(packet);
                        if (frame <= 0) frame = statedSamples(packet);
                        break;
                    case AV_CODEC_ID_ALAC:
                        frame = alacPacketSamples(packet, parameters);
                        if (frame <= 0) frame = statedSamples(packet);
                        break;
                    case AV_CODEC_ID_AC3:
                    case AV_CODEC_ID_EAC3:
                        frame = ac3PacketSamples(packet);
                        sound = frame > 0;
                        break;
                    default:
                        // PCM lasts what its size gives (a Matroska block states milliseconds at
                        // best); a compressed WAV file's packets (ADPCM blocks) what their stated
                        // length or their size gives.
                        if (av_get_exact_bits_per_sample(codec) > 0) {
                            frame = av_get_audio_frame_duration2(scan->streams[streamIndex]->codecpar, packet->size);
                            if (frame > 0) break;
                        }
                        frame = statedSamples(packet);
                        if (frame <= 0)
                            frame = av_get_audio_frame_duration2(scan->streams[streamIndex]->codecpar, packet->size);
                        break;
                }
                if (!sound) {
                    av_packet_unref(packet);
                    continue;
                }
                if (frame <= 0) {
                    // A packet whose length is not known: the count cannot be told.
                    count = -1;
                    suspect = true;
                    av_packet_unref(packet);
                    break;
                }
                int64_t discard = 0;
                size_t size = 0;
                const uint8_t* side = av_packet_get_side_data(packet, AV_PKT_DATA_SKIP_SAMPLES, &size);
                if (side != nullptr && size >= 10) {
                    skip = std::max<int64_t>(0, static_cast<int32_t>(AV_RL32(side)));
                    discard = AV_RL32(side + 4);
                }
                if (skip >= frame) {
                    skip -= frame;
                    frame = 0;
                } else {
                    frame -= skip;
                    skip = 0;
                    if (discard > 0 && discard <= frame) frame -= discard;
                }
                count += frame;
            }
            av_packet_unref(packet);
        }
        if (read < 0 && read != AVERROR_EOF) suspect = true;
        // A raw MP3 or ADTS frame whose header is whole counts as a frame, though the decoder may
        // refuse its damaged body (and the untimed sound closes up over it): only a decoding tells.
        // Such a stream is decoded when that costs well under a second (a decoding takes some five
        // times a read of the packets), unless it is an MP3 whose LAME tag's music CRC matches, which
        // is whole. A longer one is counted from its packets whatever its tag says: a tag whose CRC
        // fails (a gain normaliser changes frames in place) is no tag, not a reason to decode hours.
        const bool raw = std::strcmp(scan->iformat->name, "mp3") == 0 || std::strcmp(scan->iformat->name, "aac") == 0;
        if (raw && !suspect && count > 0 && count <= kDecodedRawSeconds * static_cast<int64_t>(rate)) {
            if (codec != AV_CODEC_ID_MP3 || lameMusicIntact(scan->pb) != 1) suspect = true;
        }
    }
    av_packet_free(&packet);
    avformat_close_input(&scan);
    return count;
}

// The sound as the readers' decoding gives it, at `rate`: the stream read from its first packet by a
// decoder made as theirs are (openSoundDecoder), each frame converted to the rate as they convert it
// (a part of another rate resampled), a frame after refused packets placed by its timestamp where
// the container times its packets (their gap kept) and brought forward in a raw MP3 or ADTS stream,
// as the readers place it. For streams whose packets do not tell their sound (countDecodedSamples'
// `suspect`): a decoding costs more than a read of the packets.
struct DecodedCount {
    int64_t samples = -1;
    int64_t stopsAt = -1;       // SoundRefusals::stopsAt
    int64_t refused = 0;        // packets the decoder refused
    int64_t firstRefused = -1;  // the first one's place in samples
};

DecodedCount decodeCount(const AVFormatContext* format, int streamIndex, const ReopenFile& reopen, int rate) {
    DecodedCount result;
    const AVStream* stream = format->streams[streamIndex];
    AVFormatContext* scan = nullptr;
    if (!reopen(&scan) || scan == nullptr) return result;
    AVCodecContext* decoder = nullptr;
    AVPacket* packet = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    const int channels = std::max(1, stream->codecpar->ch_layout.nb_channels);
    SoundFrameConverter converter(rate, channels, SoundFrameConverter::Channels::Stereo);
    if (packet != nullptr && frame != nullptr && rate > 0 && streamIndex < static_cast<int>(scan->nb_streams) &&
        scan->streams[streamIndex]->codecpar->codec_id == stream->codecpar->codec_id &&
        openSoundDecoder(stream, &decoder) >= 0) {
        for (unsigned i = 0; i < scan->nb_streams; ++i) {
            if (static_cast<int>(i) != streamIndex) scan->streams[i]->discard = AVDISCARD_ALL;
        }
        const bool timed = std::strcmp(scan->iformat->name, "mp3") != 0 && std::strcmp(scan->iformat->name, "aac") != 0;
        const bool mp3 = std::strcmp(scan->iformat->name, "mp3") == 0;
        const AVRational base = scan->streams[streamIndex]->time_base;
        RefusedPacketGap gap;
        SoundRefusals refusals;
        std::vector<std::vector<float>> planes;
        int64_t count = 0;
        bool flushed = false;
        bool failed = false;
        // A hostile stream of frames without samples is not decoded forever.
        for (int64_t idle = 0; idle < (int64_t{1} << 24);) {
            int error = avcodec_receive_frame(decoder, frame);
            if (error == 0) {
                const int converted = converter.convert(frame, planes);
                if (converted < 0) {
                    // No conversion: the readers lose the sound from here.
                    av_frame_unref(frame);
                    failed = true;
                    break;
                }
                if (converted > 0 && timed) {
                    count += gap.before(frame->best_effort_timestamp, 0, base, rate, count + converter.drainedBefore(),
                                        int64_t{60} * rate);
                }
                count += converted;
                if (frame->nb_samples > 0) refusals.delivered(count);
                av_frame_unref(frame);
                idle = 0;
                continue;
            }
            if (error != AVERROR(EAGAIN) && error != AVERROR_EOF && !flushed) {
                gap.refused();
                refusals.refused(count);
                ++idle;
                continue;
            }
            if (error != AVERROR(EAGAIN) || flushed) break;
            error = av_read_frame(scan, packet);
            if (error < 0) {
                if (error != AVERROR_EOF) refusals.readFailed(scan);
                flushed = true;
                avcodec_send_packet(decoder, nullptr);
                continue;
            }
            ++idle;
            // What lies between frames of a raw stream (a tag, a cover) is no frame and no damage.
            const bool frameOrNone = timed || (mp3 ? mp3DecoderTakes(packet) : adtsPacketSamples(packet, rate) > 0);
            if (packet->stream_index == streamIndex && frameOrNone) {
                const int sent = avcodec_send_packet(decoder, packet);
                if (sent < 0 && sent != AVERROR(EAGAIN)) {
                    gap.refused();
                    refusals.refused(count);
                }
            }
            av_packet_unref(packet);
        }
        // What a resampler still holds (a last part of another rate).
        if (!failed) count += std::max(converter.drain(planes), 0);
        result.samples = count;
        result.stopsAt = failed ? count : refusals.stopsAt();
        result.refused = refusals.count();
        result.firstRefused = refusals.firstAt();
    }
    avcodec_free_context(&decoder);
    av_frame_free(&frame);
    av_packet_free(&packet);
    avformat_close_input(&scan);
    return result;
}

// The counts of the files read last, so that a file's waveform, mixer, loop and composition
// count it once: by path, stream and FileIdentity, so that a file replaced by another sound (of
// the same size and modification time, as `cp -p` leaves it) is counted again.
class CountCache {
public:
    struct Count {
        int64_t samples = -1;
        int rate = 0;
        int64_t stopsAt = -1;
    };
    static CountCache& instance() {
        static CountCache cache;
        return cache;
    }
    // False when the file is not in the cache (or cannot be looked at).
    bool find(const std::string& path, int stream, Count& count) {
        Key key;
        if (!keyOf(path, stream, key)) return false;
        std::lock_guard<std::mutex> lock(mMutex);
        for (auto it = mEntries.begin(); it != mEntries.end(); ++it) {
            if (it->first != key) continue;
            count = it->second;
            mEntries.splice(mEntries.begin(), mEntries, it);
            return true;
        }
        return false;
    }
    void add(const std::string& path, int stream, const Count& count) {
        Key key;
        if (!keyOf(path, stream, key)) return;
        std::lock_guard<std::mutex> lock(mMutex);
        mEntries.emplace_front(key, count);
        if (mEntries.size() > kEntries) mEntries.pop_back();
    }

private:
    static constexpr size_t kEntries = 32;
    struct Key {
        std::string path;
        int stream = 0;
        FileIdentity identity;
        bool operator!=(const Key& other) const {
            return path != other.path || stream != other.stream || identity != other.identity;
        }
    };
    static bool keyOf(const std::string& path, int stream, Key& key) {
        key.path = path;
        key.stream = stream;
        return FileIdentity::of(path, key.identity);
    }
    std::mutex mMutex;
    std::list<std::pair<Key, Count>> mEntries;
};
}  // namespace

namespace {
// Whether the file has a picture (a cover left out): its sound is placed by its timestamps.
bool hasPicture(const AVFormatContext* format) {
    return std::any_of(format->streams, format->streams + format->nb_streams, [](const AVStream* s) {
        return s->codecpar->codec_type == AVMEDIA_TYPE_VIDEO && !(s->disposition & AV_DISPOSITION_ATTACHED_PIC);
    });
}

// Where a video's sound ends as its decoding ends it, in samples from `startTime` (in the stream's
// time base): its last packet's timestamp and the samples the decoder gives for it (a whole frame,
// wherever the container says the track ends; an MP4 track's media past its edit list left out).
// Only its last packets are read (a seek to some seconds before `length`, the container's figure),
// or, where none lies there (a sound that ends long before it), every packet of the stream; -1
// when the end cannot be told.
int64_t timedSoundEnd(const AVFormatContext* format, int streamIndex, int64_t startTime, int64_t length,
                      const ReopenFile& reopen) {
    const AVCodecParameters* parameters = format->streams[streamIndex]->codecpar;
    const int rate = parameters->sample_rate;
    AVFormatContext* scan = nullptr;
    if (rate <= 0 || !reopen(&scan) || scan == nullptr) return -1;
    AVPacket* packet = av_packet_alloc();
    int64_t end = -1;
    if (packet != nullptr && streamIndex < static_cast<int>(scan->nb_streams) &&
        scan->streams[streamIndex]->codecpar->codec_id == parameters->codec_id) {
        for (unsigned i = 0; i < scan->nb_streams; ++i) {
            if (static_cast<int>(i) != streamIndex) scan->streams[i]->discard = AVDISCARD_ALL;
        }
        const AVRational base = scan->streams[streamIndex]->time_base;
        const AVRational samples{1, rate};
        const auto readToEnd = [&] {
            while (av_read_frame(scan, packet) >= 0) {
                const int64_t pts = packet->pts != AV_NOPTS_VALUE ? packet->pts : packet->dts;
                if (packet->stream_index == streamIndex && pts != AV_NOPTS_VALUE &&
                    (packet->flags & AV_PKT_FLAG_DISCARD) == 0) {
                    const int64_t frame = parameters->frame_size > 0 ? parameters->frame_size
                                                                     : av_rescale_q(packet->duration, base, samples);
                    end = std::max(end, av_rescale_q(pts - startTime, base, samples) + std::max<int64_t>(frame, 0));
                }
                av_packet_unref(packet);
            }
        };
        constexpr int64_t kTailSeconds = 10;
        const int64_t from = std::max<int64_t>(0, length - kTailSeconds * rate);
        if (from > 0 && av_seek_frame(scan, streamIndex, av_rescale_q(from, samples, base) + startTime,
                                      AVSEEK_FLAG_BACKWARD) >= 0) {
            readToEnd();
        }
        if (end < 0 &&
            avformat_seek_file(scan, streamIndex, INT64_MIN, INT64_MIN, INT64_MIN, AVSEEK_FLAG_BACKWARD) >= 0) {
            readToEnd();
        }
    }
    av_packet_free(&packet);
    avformat_close_input(&scan);
    return end;
}
}  // namespace

int64_t decodedSoundEnd(const AVFormatContext* format, int streamIndex, int64_t startTime, int64_t length,
                        const std::string& path, const ReopenFile& reopen, int* firstRate, int64_t* stopsAt) {
    if (stopsAt != nullptr) *stopsAt = -1;
    if (format == nullptr || streamIndex < 0 || streamIndex >= static_cast<int>(format->nb_streams)) return length;
    const AVStream* stream = format->streams[streamIndex];
    const AVCodecParameters* parameters = stream->codecpar;
    if (countsItsFrames(format, streamIndex)) {
        // The container's figure (an MP3's bit-rate estimate or Info frame count, an Ogg stream's
        // last granule or pre-skip, a FLAC header's total, an MP4's media header) may be anything,
        // or missing: the packets tell it.
        CountCache::Count count;
        count.rate = parameters->sample_rate;
        if (!CountCache::instance().find(path, streamIndex, count)) {
            bool suspect = false;
            count.samples = countDecodedSamples(format, streamIndex, reopen, count.rate, suspect);
            if (suspect) {
                // What the decoder makes of such packets is told by decoding them, as the readers do.
                const DecodedCount decoded = decodeCount(format, streamIndex, reopen, count.rate);
                if (decoded.samples >= 0) {
                    count.samples = decoded.samples;
                    count.stopsAt = decoded.stopsAt;
                }
                if (decoded.refused > 0 && decoded.stopsAt < 0) {
                    WYLogWarn(
                        "The sound of '%s' has %lld damaged packets its decoder refuses (the first at %.3f s): "
                        "their sound is left out",
                        path.c_str(), static_cast<long long>(decoded.refused),
                        static_cast<double>(decoded.firstRefused) / std::max(count.rate, 1));
                }
            }
            CountCache::instance().add(path, streamIndex, count);
        }
        if (firstRate != nullptr && count.samples >= 0 && count.rate > 0) *firstRate = count.rate;
        if (stopsAt != nullptr) *stopsAt = count.samples >= 0 ? count.stopsAt : -1;
        return count.samples >= 0 ? count.samples : length;
    }
    // A video's sound (but an MP3's or an Opus stream's, whose padding its decoder cuts, below) ends
    // where its decoding does, placed by its timestamps: the container's figure may be its track's
    // edit, or the whole file's length (a Matroska file's, whose picture lasts longer).
    if (!decoderCutsPadding(parameters) && parameters->sample_rate > 0 && hasPicture(format)) {
        const int64_t end = timedSoundEnd(format, streamIndex, startTime, length, reopen);
        return end > 0 ? end : length;
    }
    if (!decoderCutsPadding(parameters) || parameters->sample_rate <= 0) return length;
    if (length <= 0) return length;
    // Only a length the container states (not one estimated from the bit rate) ends where the
    // frames do.
    if (format->duration_estimation_method == AVFMT_DURATION_FROM_BITRATE) return length;
    const AVRational samples{1, parameters->sample_rate};
    // A time base as fine as the samples tells exactly where a frame starts; a coarser one (a WebM
    // file's milliseconds) only an Opus stream's, whose frames start on a grid of their own.
    const bool exact = av_cmp_q(stream->time_base, samples) <= 0;
    const int preSkip = parameters->codec_id == AV_CODEC_ID_OPUS ? opusPreSkip(parameters) : -1;
    if (!exact && (parameters->sample_rate != kOpusRate || preSkip < 0)) return length;
    const AVCodec* decoder = avcodec_find_decoder(parameters->codec_id);
    AVFormatContext* tail = nullptr;
    if (decoder == nullptr || !reopen(&tail) || tail == nullptr) return length;

    AVCodecContext* codec = nullptr;
    AVPacket* packet = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    int64_t end = -1;
    constexpr int kTailFrames = 8;
    const int64_t frameSize = parameters->frame_size > 0 ? parameters->frame_size : 2048;
    const int64_t from = std::max<int64_t>(0, length - kTailFrames * frameSize);
    bool ready = packet != nullptr && frame != nullptr && streamIndex < static_cast<int>(tail->nb_streams) &&
                 tail->streams[streamIndex]->codecpar->codec_id == parameters->codec_id &&
                 (codec = avcodec_alloc_context3(decoder)) != nullptr &&
                 avcodec_parameters_to_context(codec, parameters) >= 0;
    if (ready) {
        // The decoder moves a frame's timestamp past the samples it cuts at its start.
        codec->pkt_timebase = tail->streams[streamIndex]->time_base;
        ready = avcodec_open2(codec, decoder, nullptr) >= 0;
    }
    if (ready) {
        const AVRational base = tail->streams[streamIndex]->time_base;
        const int64_t target = av_rescale_q(from, samples, base) + startTime;
        // A hostile file's tail of tiny packets is not read to its end.
        constexpr int kMostPackets = 4096;
        bool flushing = false;
        int frames = 0;
        int packets = av_seek_frame(tail, streamIndex, target, AVSEEK_FLAG_BACKWARD) < 0 ? kMostPackets : 0;
        while (packets < kMostPackets || flushing) {
            const int error = avcodec_receive_frame(codec, frame);
            if (error == 0) {
                const int64_t pts = frame->best_effort_timestamp;
                if (pts != AV_NOPTS_VALUE && exact) {
                    end = std::max(end, av_rescale_q(pts - startTime, base, samples) + frame->nb_samples);
                } else if (pts != AV_NOPTS_VALUE && ++frames >= 2) {
                    // The first frame decoded loses the pre-skip at its start, the decoder being
                    // new: only a later, whole one starts on the grid.
                    end = opusFrameStart(av_rescale_q(pts, base, samples), preSkip) + frame->nb_samples -
                          av_rescale_q(startTime, base, samples);
                }
                av_frame_unref(frame);
                continue;
            }
            if (error != AVERROR(EAGAIN) || flushing) break;
            if (av_read_frame(tail, packet) < 0) {
                flushing = true;
                avcodec_send_packet(codec, nullptr);
                continue;
            }
            // Where the seek lands before the tail (a WebM file's cluster start), the packets that
            // end before it are not decoded: only the frames' lengths are looked at.
            const bool before = packet->pts != AV_NOPTS_VALUE && packet->pts + packet->duration < target;
            if (packet->stream_index == streamIndex && !before) {
                ++packets;
                avcodec_send_packet(codec, packet);
            }
            av_packet_unref(packet);
        }
    }
    avcodec_free_context(&codec);
    av_frame_free(&frame);
    av_packet_free(&packet);
    avformat_close_input(&tail);
    // An end before the frames read, or past the container's length, leaves the container's length.
    return end > from && end < length ? end : length;
}

}  // namespace Orrin::Audio
