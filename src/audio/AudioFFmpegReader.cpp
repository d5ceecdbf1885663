#include "audio/AudioFFmpegReader.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstring>
#include <string>
#include <vector>

#include <unistd.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/mathematics.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

#include "audio/DecodedSoundEnd.h"
#include "audio/MediaStartTime.h"
#include "audio/RiffChunkCheck.h"
#include "audio/SoundFrameConverter.h"
#include "foundation/CoreLog.h"

namespace Orrin::Audio {

namespace {
// FFmpeg failures are error lines of the log (standard output belongs to the host).
void printLine(const char* format, ...) __attribute__((format(printf, 1, 2)));
void printLine(const char* format, ...) {
    va_list args;
    va_start(args, format);
    WYPrintLog(5, format, args);
    va_end(args);
}

std::string errorText(int error) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {0};
    av_strerror(error, text, sizeof text);
    return text;
}

std::string fileUrl(const std::string& path) {
    // The explicit protocol keeps a colon in a file name from being read as another protocol.
    return path.rfind("file:", 0) == 0 ? path : "file:" + path;
}

// Opens a local file of the accepted containers; FFmpeg's error code.
int openInput(const std::string& path, AVFormatContext** context) {
    AVDictionary* options = nullptr;
    av_dict_set(&options, "protocol_whitelist", "file", 0);
    av_dict_set(&options, "format_whitelist", AudioFFmpegReader::formatWhitelist(), 0);
    // A few kilobytes of header must not make the probe read or allocate much more than the file.
    av_dict_set(&options, "probesize", std::to_string(AudioFFmpegReader::kProbeSize).c_str(), 0);
    av_dict_set(&options, "formatprobesize", std::to_string(AudioFFmpegReader::kProbeSize).c_str(), 0);
    const int error = avformat_open_input(context, fileUrl(path).c_str(), nullptr, &options);
    av_dict_free(&options);
    return error;
}
}  // namespace

const char* AudioFFmpegReader::formatWhitelist() { return "mov,mp4,m4a,matroska,webm,aac,mp3,wav,flac,ogg"; }

namespace {
// The name of the container FFmpeg recognises in the file's first bytes when it is none the reader
// takes (AIFF, say); empty when it is one, or none FFmpeg knows.
std::string kindNotRead(const std::string& path) {
    FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) return {};
    std::vector<uint8_t> head(4096 + AVPROBE_PADDING_SIZE, 0);
    const size_t size = std::fread(head.data(), 1, 4096, file);
    std::fclose(file);
    AVProbeData probe{};
    probe.filename = path.c_str();
    probe.buf = head.data();
    probe.buf_size = static_cast<int>(size);
    const AVInputFormat* format = av_probe_input_format(&probe, 1);
    if (format == nullptr || format->name == nullptr) return {};
    // A format's names ("mov,mp4,m4a,...") are read when any of them is listed.
    const std::string listed = std::string(",") + AudioFFmpegReader::formatWhitelist() + ",";
    const std::string names = format->name;
    for (size_t from = 0; from <= names.size();) {
        const size_t comma = std::min(names.find(',', from), names.size());
        if (listed.find("," + names.substr(from, comma - from) + ",") != std::string::npos) return {};
        from = comma + 1;
    }
    return format->long_name != nullptr ? format->long_name : format->name;
}
}  // namespace

std::string AudioFFmpegReader::refusal(const std::string& path) {
    const std::string kind = kindNotRead(path);
    if (!kind.empty()) {
        return "a kind of sound file not read (" + kind +
               "; read are MP3, AAC in ADTS or MP4/M4A, ALAC, FLAC, Ogg Vorbis or Opus, WAV, Matroska/WebM)";
    }
    // A WAV whose chunks claim more than the file holds is said as such (the reader refused it
    // before FFmpeg saw it).
    if (std::string problem; !riffChunksFitFile(path, &problem) && !problem.empty()) {
        return "no sound that can be read (a damaged WAV file: " + problem + ")";
    }
    return "no sound that can be read (not a sound file, or a damaged one)";
}

bool AudioFFmpegReader::FileExist(const std::string& path) {
    FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) return false;
    std::fclose(f);
    return true;
}

AudioFFmpegReader::AudioFFmpegReader(const std::string& path, ChannelMode mode, SoundPlacement placement)
    : mMode(mode), mPlacement(placement), mOpenedPath(path) {
    usesFloatingPointData = true;
    open(path);
    if (!mIsValid && mError.empty()) fail("No sound could be read from '%s'", path.c_str());
}

void AudioFFmpegReader::fail(const char* format, ...) {
    char text[1024];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    mError = text;
    printLine("%s", text);
}

AudioFFmpegReader::~AudioFFmpegReader() {
    mConverter.reset();
    avcodec_free_context(&mCodecContext);
    avformat_close_input(&mFormatContext);
    av_packet_free(&mPacket);
    av_frame_free(&mFrame);
}

void AudioFFmpegReader::open(const std::string& path) {
    // FFmpeg would allocate what a WAV chunk claims while opening it: sizes past the file's end are
    // refused first.
    std::string problem;
    if (!riffChunksFitFile(path, &problem)) {
        fail("Damaged WAV file '%s': %s", path.c_str(), problem.c_str());
        return;
    }
    int error = openInput(path, &mFormatContext);
    if (error < 0 && !kindNotRead(path).empty()) {
        fail("Could not open audio input file '%s': %s", path.c_str(), refusal(path).c_str());
        mFormatContext = nullptr;
        return;
    }
    if (error < 0) {
        fail("Could not open audio input file '%s' (error '%d': %s)", path.c_str(), error, errorText(error).c_str());
        mFormatContext = nullptr;
        return;
    }
    // Header-declared rates are checked before the stream analysis, which sizes its buffers by them.
    for (unsigned i = 0; i < mFormatContext->nb_streams; ++i) {
        const AVCodecParameters* parameters = mFormatContext->streams[i]->codecpar;
        if (parameters->codec_type == AVMEDIA_TYPE_AUDIO && parameters->sample_rate > kMaxSampleRate) {
            fail("Unsupported audio sample rate %d in '%s' (at most %d)", parameters->sample_rate, path.c_str(),
                 kMaxSampleRate);
            return;
        }
    }
    if ((error = avformat_find_stream_info(mFormatContext, nullptr)) < 0) {
        fail("Could not find stream info in '%s' (error '%d': %s)", path.c_str(), error, errorText(error).c_str());
        return;
    }
    const AVCodec* decoder = nullptr;
    mStreamIndex = av_find_best_stream(mFormatContext, AVMEDIA_TYPE_AUDIO, -1, -1, &decoder, 0);
    if (mStreamIndex < 0 || decoder == nullptr) {
        // A video without sound is common: whoever needed the sound says so.
        const int why = mStreamIndex < 0 ? mStreamIndex : AVERROR_DECODER_NOT_FOUND;
        char text[1024];
        std::snprintf(text, sizeof text, "No sound in '%s' (error '%d': %s)", path.c_str(), why,
                      errorText(why).c_str());
        mError = text;
        WYLogDebug("%s", text);
        mStreamIndex = -1;
        return;
    }
    if ((error = openDecoder()) < 0) {
        fail("Could not open input codec for '%s' (error '%d': %s)", path.c_str(), error, errorText(error).c_str());
        return;
    }
    mPath = path;
    mTimedPackets = std::strcmp(mFormatContext->iformat->name, "mp3") != 0 &&
                    std::strcmp(mFormatContext->iformat->name, "aac") != 0;
    AVStream* stream = mFormatContext->streams[mStreamIndex];
    mPacket = av_packet_alloc();
    mFrame = av_frame_alloc();
    if (mPacket == nullptr || mFrame == nullptr) return;

    // A video's sound counts from where its placement puts time 0 (mediaStartTime): a sound that
    // starts after it is that much silence first, one that starts before it is cut there.
    mStartTime = std::max<int64_t>(stream->start_time == AV_NOPTS_VALUE ? 0 : stream->start_time, 0);
    const bool picture = std::any_of(
        mFormatContext->streams, mFormatContext->streams + mFormatContext->nb_streams, [](const AVStream* s) {
            return s->codecpar->codec_type == AVMEDIA_TYPE_VIDEO && !(s->disposition & AV_DISPOSITION_ATTACHED_PIC);
        });
    mPicture = picture;
    if (picture && stream->start_time != AV_NOPTS_VALUE) {
        const int64_t origin =
            av_rescale_q(mediaStartTime(mFormatContext, mPlacement), AVRational{1, AV_TIME_BASE}, stream->time_base);
        // The first read starts at the file's start as a seek there does, skipping or filling up to it.
        if (origin != mStartTime) mSeekTarget = 0;
        mStartTime = origin;
    }
    sampleRate = stream->codecpar->sample_rate;
    bitsPerSample = static_cast<unsigned>(8 * av_get_bytes_per_sample(mCodecContext->sample_fmt));
    const int channels = stream->codecpar->ch_layout.nb_channels;
    // Sizes from the file's headers are checked before anything is allocated from them.
    if (sampleRate <= 0 || sampleRate > kMaxSampleRate || channels <= 0 || channels > kMaxChannels ||
        stream->codecpar->frame_size > kMaxFrameSize) {
        fail("Unsupported audio parameters in '%s' (rate %d, channels %d, frame size %d)", path.c_str(),
             stream->codecpar->sample_rate, channels, stream->codecpar->frame_size);
        return;
    }
    sourceChannels = static_cast<unsigned>(channels);
    numChannels = mMode == ChannelMode::Stereo ? 2u : sourceChannels;
    mBufferSize = stream->codecpar->frame_size > 0 ? stream->codecpar->frame_size : 2048;
    mPlanes.assign(numChannels, std::vector<float>(static_cast<size_t>(mBufferSize), 0.0f));

    int firstRate = 0;
    int64_t stopsAt = -1;
    lengthInSamples = decodedSoundEnd(
        mFormatContext, mStreamIndex, mStartTime, lengthFromStream(), path,
        [&path](AVFormatContext** format) { return openInput(path, format) >= 0; }, &firstRate, &stopsAt);
    if (stopsAt >= 0) {
        // Silence where the file has sound the decoder refuses (or a demuxer cannot read) is not
        // played as if it were the sound.
        char text[128];
        std::snprintf(text, sizeof text, "its sound stops at %.3f s: its decoding is refused from there to its end",
                      static_cast<double>(stopsAt) /
                          (firstRate > 0 ? firstRate : std::max<int>(1, static_cast<int>(sampleRate))));
        mStopReason = text;
        fail("The sound of '%s' cannot be played: %s", path.c_str(), text);
        return;
    }
    if (firstRate > 0 && firstRate <= kMaxSampleRate && firstRate != static_cast<int>(sampleRate)) {
        // The sound is delivered at its first part's rate (a later part of another rate, of MP3
        // files joined, resampled to it), which the stream analysis replaced by the last part's; the
        // decoder opens at it, so that its first frame says it.
        stream->codecpar->sample_rate = firstRate;
        sampleRate = firstRate;
        mFirstRate = firstRate;
        if (openDecoder() < 0) {
            fail("Could not open input codec for '%s'", path.c_str());
            return;
        }
    }
    mIsValid = mBufferSize > 0 && lengthInSamples > 0;

    mConverter = std::make_unique<SoundFrameConverter>(
        static_cast<int>(sampleRate), channels,
        mMode == ChannelMode::Stereo ? SoundFrameConverter::Channels::Stereo : SoundFrameConverter::Channels::Source);
    if (!mIsValid && mError.empty()) fail("No sound samples in '%s'", path.c_str());
}

int AudioFFmpegReader::openDecoder() { return openSoundDecoder(mFormatContext->streams[mStreamIndex], &mCodecContext); }

bool AudioFFmpegReader::reopenAtStart() {
    // A seek by time may land in any of the streams, and the demuxer holds the last one's state:
    // only an open of the file reads the first one's headers again.
    avcodec_free_context(&mCodecContext);
    avformat_close_input(&mFormatContext);
    if (openInput(mPath, &mFormatContext) < 0) {
        mFormatContext = nullptr;
        return false;
    }
    if (avformat_find_stream_info(mFormatContext, nullptr) < 0 ||
        mStreamIndex >= static_cast<int>(mFormatContext->nb_streams) ||
        mFormatContext->streams[mStreamIndex]->codecpar->codec_type != AVMEDIA_TYPE_AUDIO) {
        avformat_close_input(&mFormatContext);
        return false;
    }
    if (mFirstRate > 0) mFormatContext->streams[mStreamIndex]->codecpar->sample_rate = mFirstRate;
    return true;
}

int64_t AudioFFmpegReader::lengthFromStream() const {
    const AVStream* stream = mFormatContext->streams[mStreamIndex];
    // Straight to samples: a detour through whole microseconds rounds some lengths a fraction of a
    // sample short, and truncating that loses the file's last sample.
    const AVRational samples{1, static_cast<int>(sampleRate)};
    if (const int64_t length = statedStreamLength(mFormatContext, stream); length > 0) {
        // Counted from the file's start, where the sound's samples begin.
        const int64_t start = stream->start_time != AV_NOPTS_VALUE ? std::max<int64_t>(stream->start_time, 0) : 0;
        return av_rescale_q(start + length - mStartTime, stream->time_base, samples);
    }
    if (mFormatContext->duration != AV_NOPTS_VALUE && mFormatContext->duration > 0) {
        // Some containers only know the duration of the whole file, from its start: a video's sound
        // placed under a picture that starts later (what comes before it cut) lasts that much less.
        int64_t end = mFormatContext->duration;
        if (mPicture && mFormatContext->start_time != AV_NOPTS_VALUE) {
            end -= std::max<int64_t>(0, av_rescale_q(mStartTime, stream->time_base, AVRational{1, AV_TIME_BASE}) -
                                            mFormatContext->start_time);
        }
        return av_rescale_q(std::max<int64_t>(end, 0), AVRational{1, AV_TIME_BASE}, samples);
    }
    return 0;
}

void AudioFFmpegReader::silentBlock() {
    for (std::vector<float>& plane : mPlanes) std::fill(plane.begin(), plane.end(), 0.0f);
    mDecodedIndex = 0;
    mDecodedCount = mBufferSize;
}

bool AudioFFmpegReader::seekTo(int64_t start) {
    mDecodedCount = -1;
    mDecodedIndex = 0;
    mEndOfStream = false;
    if (mConverter) mConverter->reset();
    // Decoders that overlap frames (AAC, MP3) need the frames before the target to rebuild its
    // first samples exactly: decoding starts a few frames early.
    const int64_t preRoll = 4 * static_cast<int64_t>(mBufferSize);
    // A sound file read from its start is read as the first reading after the open read it: from
    // its first packet, counting. Streams chained in one file (Ogg files joined, each from its own
    // time 0, the demuxer holding the last one's state) cannot be sought by time at all, and an MP3
    // sought by its bit rate (files joined) does not land exactly on its first packet: such a file is
    // opened again.
    const bool fromStart = mChained || (!mPicture && start <= preRoll);
    const bool reopen =
        mChained || (fromStart && mFormatContext->streams[mStreamIndex]->codecpar->codec_id == AV_CODEC_ID_MP3 &&
                     mFormatContext->duration_estimation_method == AVFMT_DURATION_FROM_BITRATE);
    if (reopen && !reopenAtStart()) {
        // Nothing more can be read.
        mIsValid = false;
        mPosition = -1;
        mSeekTarget = -1;
        silentBlock();
        return false;
    }
    // A decoder made anew rather than flushed: a flush keeps state that shapes later samples (the
    // noise generator AAC's noise substitution draws from goes on from wherever the last reading
    // left it), so the samples after a seek would depend on what was read before it, and two
    // exports of one edit would not sound the same. A decoder that cannot be made again reads
    // nothing more.
    if (openDecoder() < 0) {
        mPosition = -1;
        mSeekTarget = -1;
        silentBlock();
        return false;
    }
    mPosition = start;
    mSeekTarget = start;
    mLastTime = AV_NOPTS_VALUE;
    mRefusedGap.reset();
    // From the stream's first packet the samples are counted as they come, as the first reading
    // after the open counts them: a frame's timestamp may not say where its samples lie (a Vorbis
    // stream's first packet gives no sound, and the next frame's Matroska timestamp lies a block
    // later than its first sample). A video's sound is placed by its timestamps on the picture's.
    mFromStart = fromStart ? 0 : -1;
    if (reopen) return true;
    AVStream* stream = mFormatContext->streams[mStreamIndex];
    const int64_t seekSample = fromStart ? 0 : std::max<int64_t>(0, start - preRoll);
    const int64_t micros = static_cast<int64_t>(static_cast<double>(seekSample) / sampleRate * 1000000.0);
    int64_t target = av_rescale_q(micros, AVRational{1, 1000000}, stream->time_base) + mStartTime;
    if (seekSample == 0) {
        // From the start: at the stream's first packet, which may lie before time 0 (an MP4's AAC
        // priming packet), so that the demuxer marks its priming samples to be left out again and
        // the decoder gets the packet the first samples overlap with.
        const AVIndexEntry* first = avformat_index_get_entry(stream, 0);
        if (first != nullptr && first->timestamp != AV_NOPTS_VALUE) target = std::min(target, first->timestamp);
        // A raw MP3 or ADTS stream's parser times its first frame 0, and an MP3 demuxer states the
        // start after the encoder's delay its LAME header names, marking the delay to be cut only
        // on the packet at 0. The delay spans more than a frame at MPEG-2 and 2.5 rates (1,105
        // samples, frames of 576): a seek to the stated start lands on a later frame, whose
        // samples counted from there would play the decoder's priming first.
        if (!mTimedPackets) target = std::min<int64_t>(target, 0);
    }
    // Land on a packet at or before the target; the frames before the target are skipped as they
    // are decoded, so the samples delivered are exactly those at the position asked for.
    if (av_seek_frame(mFormatContext, mStreamIndex, target, AVSEEK_FLAG_BACKWARD) < 0 &&
        av_seek_frame(mFormatContext, mStreamIndex, target, AVSEEK_FLAG_ANY) < 0) {
        mPosition = -1;
        mSeekTarget = -1;
        silentBlock();
        return false;
    }
    return true;
}

bool AudioFFmpegReader::readSamples(int** destChannels, int numDestChannels, int startOffsetInDest,
                                    int64_t startSampleInFile, int numSamples) {
    if (!mIsValid) return false;
    // Past the end is silence, whatever a damaged file's decoder would still deliver there.
    clearSamplesBeyondAvailableLength(destChannels, numDestChannels, startOffsetInDest, startSampleInFile, numSamples,
                                      lengthInSamples);
    if (numSamples <= 0) return true;
    if (startSampleInFile != mPosition) seekTo(startSampleInFile);
    while (numSamples > 0) {
        if (mDecodedIndex >= mDecodedCount) {
            if (!readNextBlock()) {
                for (int c = 0; c < numDestChannels; ++c) {
                    if (destChannels[c] != nullptr) {
                        std::memset(destChannels[c] + startOffsetInDest, 0,
                                    sizeof(int) * static_cast<size_t>(numSamples));
                    }
                }
                return false;
            }
            continue;
        }
        const int k = std::min(mDecodedCount - mDecodedIndex, numSamples);
        for (int c = 0; c < numDestChannels; ++c) {
            if (destChannels[c] == nullptr) continue;
            // Channels past the ones delivered repeat the last one.
            const std::vector<float>& plane = mPlanes[std::min(static_cast<size_t>(c), mPlanes.size() - 1)];
            std::memcpy(destChannels[c] + startOffsetInDest, plane.data() + mDecodedIndex,
                        sizeof(float) * static_cast<size_t>(k));
        }
        startOffsetInDest += k;
        mDecodedIndex += k;
        if (mPosition >= 0) mPosition += k;
        numSamples -= k;
    }
    return true;
}

bool AudioFFmpegReader::readNextBlock() {
    for (int attempt = 0; attempt < 30; ++attempt) {
        int count = 0;
        const int result = decodeNextBlock(count);
        if (result == 0) {
            mDecodedIndex = 0;
            mDecodedCount = count;
            return true;
        }
        if (result < 0) {
            mDecodedIndex = 0;
            mDecodedCount = 0;
            return false;
        }
        if (result == 2) --attempt;  // progress without a frame of ours: not a failed try
        if (mEndOfStream) {
            silentBlock();
            return true;
        }
    }
    return false;
}

void AudioFFmpegReader::refusedPacket(int error) {
    mRefusedGap.refused();
    // Said once a reader: a damaged span is many packets, and the sound plays on after it.
    if (mRefusalSaid) return;
    mRefusalSaid = true;
    WYLogWarn("The sound of '%s' has a damaged packet its decoder refuses (%s): its sound is left out", mPath.c_str(),
              errorText(error).c_str());
}

int AudioFFmpegReader::takeFrame(AVFrame* frame, int& count) {
    if (frame->nb_samples <= 0) return 1;
    // A stream may change its rate, channels or sample format midway (ADTS, MP3 files joined, Ogg
    // chained streams): each frame is converted from its own, at the rate delivered.
    const int converted = mConverter->convert(frame, mPlanes);
    if (converted < 0) {
        printLine("Could not convert the decoded sound of '%s': %s", mPath.c_str(), mConverter->error());
        return converted;
    }
    // A resampler may hold a short frame's samples for the next: progress, no block yet.
    if (converted == 0) return 2;
    count = converted;
    if (mSeekTarget < 0 && mPosition >= 0 && mTimedPackets) {
        // Only a container's own timestamps place a frame after refused packets (an MP4's, a
        // Matroska file's): a raw MP3 or ADTS stream's are its parser's, which times a tag between
        // joined files too.
        const int64_t gap = mRefusedGap.before(
            frame->best_effort_timestamp, mStartTime, mFormatContext->streams[mStreamIndex]->time_base,
            static_cast<int>(sampleRate), mPosition + mConverter->drainedBefore(), kMaxLeadingSilence);
        if (gap > 0) {
            const size_t silence = static_cast<size_t>(gap);
            for (std::vector<float>& plane : mPlanes) {
                if (plane.size() < silence + static_cast<size_t>(count))
                    plane.resize(silence + static_cast<size_t>(count));
                std::memmove(plane.data() + silence, plane.data(), sizeof(float) * static_cast<size_t>(count));
                std::fill(plane.begin(), plane.begin() + static_cast<std::ptrdiff_t>(silence), 0.0f);
            }
            count += static_cast<int>(gap);
        }
    }
    if (mSeekTarget >= 0) {
        // The first frames after a seek: drop what lies before the frame asked for.
        const int64_t pts = frame->best_effort_timestamp;
        int64_t skip = 0;
        if (mFromStart >= 0) {
            // What the conversion held from earlier frames was counted with them.
            skip = mSeekTarget - mFromStart;
            mFromStart += count;
        } else if (pts != AV_NOPTS_VALUE) {
            const AVStream* stream = mFormatContext->streams[mStreamIndex];
            const int64_t frameStart = av_rescale_q_rnd(pts - mStartTime, stream->time_base,
                                                        AVRational{1, static_cast<int>(sampleRate)}, AV_ROUND_NEAR_INF);
            // What the conversion held from frames of an earlier format comes before the frame.
            skip = mSeekTarget - (frameStart - mConverter->drainedBefore());
        }
        if (skip >= count) return 2;  // the whole frame lies before the target
        mSeekTarget = -1;
        if (skip < 0 && -skip <= kMaxLeadingSilence) {
            // The sound starts after the target: silence up to its first sample.
            const size_t gap = static_cast<size_t>(-skip);
            for (std::vector<float>& plane : mPlanes) {
                if (plane.size() < gap + static_cast<size_t>(count)) plane.resize(gap + static_cast<size_t>(count));
                std::memmove(plane.data() + gap, plane.data(), sizeof(float) * static_cast<size_t>(count));
                std::fill(plane.begin(), plane.begin() + static_cast<std::ptrdiff_t>(gap), 0.0f);
            }
            count += static_cast<int>(gap);
        }
        if (skip > 0) {
            for (std::vector<float>& plane : mPlanes) {
                std::memmove(plane.data(), plane.data() + skip, sizeof(float) * static_cast<size_t>(count - skip));
            }
            count -= static_cast<int>(skip);
        }
    }
    return 0;
}

int AudioFFmpegReader::decodeNextBlock(int& count) {
    count = 0;
    // A decoder or a file that could not be made again after a seek reads nothing more.
    if (mCodecContext == nullptr || mFormatContext == nullptr) return AVERROR(EINVAL);
    // A packet may hold more than one frame: drain the decoder before feeding it.
    int error = avcodec_receive_frame(mCodecContext, mFrame);
    if (error == 0) {
        const int result = takeFrame(mFrame, count);
        av_frame_unref(mFrame);
        if (result < 0) printLine("Could not decode the sound of '%s' (error '%d')", mPath.c_str(), result);
        return result;
    }
    if (error == AVERROR_EOF) {
        const bool first = !mEndOfStream;
        mEndOfStream = true;
        // A resampler's last samples (a part at another rate at the end of the stream).
        if (first && mSeekTarget < 0 && mConverter) {
            count = mConverter->drain(mPlanes);
            if (count > 0) return 0;
            count = 0;
        }
        return 1;
    }
    if (error != AVERROR(EAGAIN)) {
        // A damaged packet the decoder could not make a frame of is left out, as FFmpeg's own
        // decoding leaves it out: the sound goes on with the next packet, the same way each time.
        refusedPacket(error);
        return mEndOfStream ? 1 : 2;
    }
    if (mEndOfStream) return 1;

    error = av_read_frame(mFormatContext, mPacket);
    AVPacket* toSend = mPacket;
    if (error == AVERROR_EOF) {
        toSend = nullptr;  // flushes the decoder
    } else if (error < 0) {
        printLine("Could not read the sound of '%s' further (error '%d': %s)", mPath.c_str(), error,
                  errorText(error).c_str());
        return error;
    } else if (mPacket->stream_index != mStreamIndex) {
        av_packet_unref(mPacket);
        return 2;
    } else if (const int64_t time = mPacket->dts != AV_NOPTS_VALUE ? mPacket->dts : mPacket->pts;
               time != AV_NOPTS_VALUE) {
        // Times that go back: streams chained one after the other, each from its own time 0.
        if (mLastTime != AV_NOPTS_VALUE && time < mLastTime) mChained = true;
        mLastTime = time;
    }
    error = avcodec_send_packet(mCodecContext, toSend);
    av_packet_unref(mPacket);
    // A packet the decoder refuses (a tag between MP3 files joined with cat, a damaged frame) is
    // left out, as FFmpeg's own decoding leaves it out: the sound goes on with the next.
    if (error < 0 && error != AVERROR(EAGAIN) && toSend != nullptr) {
        refusedPacket(error);
        return 2;
    }
    if (error < 0 && error != AVERROR_EOF) {
        printLine("Could not decode the sound of '%s' (error '%d')", mPath.c_str(), error);
        return error;
    }
    // A packet taken is progress even when it gives no sound: the decoder drops whole frames at
    // the start of a stream whose pre-skip is long (an Opus header's may name 65535 samples).
    return toSend != nullptr ? 2 : 1;
}

}  // namespace Orrin::Audio
