#include "audio/AudioFFmpegReader.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstring>
#include <string>

#include <unistd.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/mathematics.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

#include "audio/RiffChunkCheck.h"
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

std::string fileUrl(const std::string& path) {
    // The explicit protocol keeps a colon in a file name from being read as another protocol.
    return path.rfind("file:", 0) == 0 ? path : "file:" + path;
}
}  // namespace

const char* AudioFFmpegReader::formatWhitelist() { return "mov,mp4,m4a,matroska,webm,aac,mp3,wav,flac,ogg"; }

bool AudioFFmpegReader::FileExist(const std::string& path) {
    FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) return false;
    std::fclose(f);
    return true;
}

AudioFFmpegReader::AudioFFmpegReader(const std::string& path) {
    usesFloatingPointData = true;
    open(path);
}

AudioFFmpegReader::~AudioFFmpegReader() {
    swr_free(&mConverter);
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
        printLine("Damaged WAV file '%s': %s", path.c_str(), problem.c_str());
        return;
    }
    AVDictionary* options = nullptr;
    av_dict_set(&options, "protocol_whitelist", "file", 0);
    av_dict_set(&options, "format_whitelist", formatWhitelist(), 0);
    // A few kilobytes of header must not make the probe read or allocate much more than the file.
    av_dict_set(&options, "probesize", std::to_string(kProbeSize).c_str(), 0);
    av_dict_set(&options, "formatprobesize", std::to_string(kProbeSize).c_str(), 0);
    int error = avformat_open_input(&mFormatContext, fileUrl(path).c_str(), nullptr, &options);
    av_dict_free(&options);
    if (error < 0) {
        printLine("Could not open audio input file '%s' (error '%d')", path.c_str(), error);
        mFormatContext = nullptr;
        return;
    }
    // Header-declared rates are checked before the stream analysis, which sizes its buffers by them.
    for (unsigned i = 0; i < mFormatContext->nb_streams; ++i) {
        const AVCodecParameters* parameters = mFormatContext->streams[i]->codecpar;
        if (parameters->codec_type == AVMEDIA_TYPE_AUDIO && parameters->sample_rate > kMaxSampleRate) {
            printLine("Unsupported audio sample rate %d in '%s' (at most %d)", parameters->sample_rate, path.c_str(),
                      kMaxSampleRate);
            return;
        }
    }
    if ((error = avformat_find_stream_info(mFormatContext, nullptr)) < 0) {
        printLine("Could not find stream info (error '%d')", error);
        return;
    }
    const AVCodec* decoder = nullptr;
    mStreamIndex = av_find_best_stream(mFormatContext, AVMEDIA_TYPE_AUDIO, -1, -1, &decoder, 0);
    if (mStreamIndex < 0 || decoder == nullptr) {
        // A video without sound is common: whoever needed the sound says so.
        WYLogDebug("Could not find audio stream in '%s' (error '%d')", path.c_str(),
                   mStreamIndex < 0 ? mStreamIndex : AVERROR_DECODER_NOT_FOUND);
        mStreamIndex = -1;
        return;
    }
    mCodecContext = avcodec_alloc_context3(decoder);
    if (mCodecContext == nullptr) {
        printLine("Could not allocate a decoding context");
        return;
    }
    AVStream* stream = mFormatContext->streams[mStreamIndex];
    if (avcodec_parameters_to_context(mCodecContext, stream->codecpar) < 0) {
        printLine("Could not initialize the stream parameters with demuxer information");
        return;
    }
    if ((error = avcodec_open2(mCodecContext, decoder, nullptr)) < 0) {
        printLine("Could not open input codec (error '%d')", error);
        return;
    }
    mPacket = av_packet_alloc();
    mFrame = av_frame_alloc();
    if (mPacket == nullptr || mFrame == nullptr) return;

    mStartTime = std::max<int64_t>(stream->start_time == AV_NOPTS_VALUE ? 0 : stream->start_time, 0);
    sampleRate = stream->codecpar->sample_rate;
    bitsPerSample = static_cast<unsigned>(8 * av_get_bytes_per_sample(mCodecContext->sample_fmt));
    const int channels = stream->codecpar->ch_layout.nb_channels;
    // Sizes from the file's headers are checked before anything is allocated from them.
    if (sampleRate <= 0 || sampleRate > kMaxSampleRate || channels <= 0 || channels > kMaxChannels ||
        stream->codecpar->frame_size > kMaxFrameSize) {
        printLine("Unsupported audio parameters in '%s' (rate %d, channels %d, frame size %d)", path.c_str(),
                  stream->codecpar->sample_rate, channels, stream->codecpar->frame_size);
        return;
    }
    numChannels = static_cast<unsigned>(channels);
    mBufferSize = stream->codecpar->frame_size > 0 ? stream->codecpar->frame_size : 2048;
    mLeft.assign(static_cast<size_t>(mBufferSize), 0.0f);
    mRight.assign(static_cast<size_t>(mBufferSize), 0.0f);

    int64_t adtsFrames = 0;
    if (mFormatContext->nb_streams == 1 && stream->codecpar->codec_id == AV_CODEC_ID_AAC &&
        countAdtsFrames(adtsFrames) && adtsFrames > 0) {
        lengthInSamples = adtsFrames * mBufferSize;
    } else {
        lengthInSamples = lengthFromStream();
    }
    mIsValid = mBufferSize > 0 && lengthInSamples > 0;

    if (mIsValid && mCodecContext->sample_fmt != AV_SAMPLE_FMT_FLTP) {
        AVChannelLayout layout;
        av_channel_layout_default(&layout, channels);
        av_channel_layout_uninit(&mCodecContext->ch_layout);
        av_channel_layout_copy(&mCodecContext->ch_layout, &layout);
        error = swr_alloc_set_opts2(&mConverter, &layout, AV_SAMPLE_FMT_FLTP, static_cast<int>(sampleRate), &layout,
                                    mCodecContext->sample_fmt, static_cast<int>(sampleRate), 0, nullptr);
        if (error >= 0) error = swr_init(mConverter);
        av_channel_layout_uninit(&layout);
        if (error < 0) {
            printLine("Could not open resample context: (error '%d')", error);
            swr_free(&mConverter);
            mIsValid = false;
        }
    }
}

int64_t AudioFFmpegReader::lengthFromStream() const {
    const AVStream* stream = mFormatContext->streams[mStreamIndex];
    // Straight to samples: a detour through whole microseconds rounds some lengths a fraction of a
    // sample short, and truncating that loses the file's last sample.
    const AVRational samples{1, static_cast<int>(sampleRate)};
    if (stream->duration != AV_NOPTS_VALUE && stream->duration > 0) {
        return av_rescale_q(stream->duration - mStartTime, stream->time_base, samples);
    }
    if (mFormatContext->duration != AV_NOPTS_VALUE && mFormatContext->duration > 0) {
        // Some containers only know the duration of the whole file.
        return av_rescale_q(mFormatContext->duration, AVRational{1, AV_TIME_BASE}, samples);
    }
    return 0;
}

int AudioFFmpegReader::adtsFrameLength(int64_t offset) {
    AVIOContext* io = mFormatContext->pb;
    uint8_t header[6];
    if (avio_seek(io, offset, SEEK_SET) < 0 || avio_read(io, header, 6) != 6) return 0;
    if (header[0] != 0xFF || (header[1] & 0xF6) != 0xF0) return 0;
    const int protectionAbsent = header[1] & 1;
    const int frameLength = ((header[3] & 3) << 11) | (header[4] << 3) | (header[5] >> 5);
    const int headerSize = protectionAbsent ? 7 : 9;
    return frameLength < headerSize ? 0 : frameLength;
}

bool AudioFFmpegReader::countAdtsFrames(int64_t& frames) {
    AVIOContext* io = mFormatContext->pb;
    if (io == nullptr) return false;
    const int64_t total = avio_size(io);
    int64_t offset = 0;
    int64_t count = 0;
    bool complete = true;
    while (offset < total) {
        const int length = adtsFrameLength(offset);
        if (length == 0) {
            complete = false;
            break;
        }
        offset += length;
        ++count;
    }
    avio_seek(io, 0, SEEK_SET);
    av_seek_frame(mFormatContext, mStreamIndex, 0, AVSEEK_FLAG_ANY);
    frames = complete ? count : 0;
    return complete;
}

void AudioFFmpegReader::silentBlock() {
    std::fill(mLeft.begin(), mLeft.end(), 0.0f);
    std::fill(mRight.begin(), mRight.end(), 0.0f);
    mDecodedIndex = 0;
    mDecodedCount = mBufferSize;
}

bool AudioFFmpegReader::seekTo(int64_t start) {
    mDecodedCount = -1;
    mDecodedIndex = 0;
    mEndOfStream = false;
    avcodec_flush_buffers(mCodecContext);
    const AVStream* stream = mFormatContext->streams[mStreamIndex];
    // Decoders that overlap frames (AAC, MP3) need the frames before the target to rebuild its
    // first samples exactly: decoding starts a few frames early.
    const int64_t preRoll = 4 * static_cast<int64_t>(mBufferSize);
    const int64_t seekSample = std::max<int64_t>(0, start - preRoll);
    const int64_t micros = static_cast<int64_t>(static_cast<double>(seekSample) / sampleRate * 1000000.0);
    const int64_t target = av_rescale_q(micros, AVRational{1, 1000000}, stream->time_base);
    // Land on a packet at or before the target; the frames before the target are skipped as they
    // are decoded, so the samples delivered are exactly those at the position asked for.
    if (av_seek_frame(mFormatContext, mStreamIndex, target + mStartTime, AVSEEK_FLAG_BACKWARD) < 0 &&
        av_seek_frame(mFormatContext, mStreamIndex, target + mStartTime, AVSEEK_FLAG_ANY) < 0) {
        mPosition = -1;
        mSeekTarget = -1;
        silentBlock();
        return false;
    }
    mPosition = start;
    mSeekTarget = start;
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
        if (numDestChannels > 0 && destChannels[0] != nullptr) {
            std::memcpy(destChannels[0] + startOffsetInDest, mLeft.data() + mDecodedIndex,
                        sizeof(float) * static_cast<size_t>(k));
        }
        if (numDestChannels > 1 && destChannels[1] != nullptr) {
            const float* second = numChannels > 1 ? mRight.data() : mLeft.data();
            std::memcpy(destChannels[1] + startOffsetInDest, second + mDecodedIndex,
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

int AudioFFmpegReader::takeFrame(AVFrame* frame, int& count) {
    const int samples = frame->nb_samples;
    const int channels =
        frame->ch_layout.nb_channels > 0 ? frame->ch_layout.nb_channels : static_cast<int>(numChannels);
    if (samples <= 0) return 1;
    if (samples > kMaxFrameSize || channels > kMaxChannels) return AVERROR_INVALIDDATA;
    if (static_cast<size_t>(samples) > mLeft.size()) {
        mLeft.resize(static_cast<size_t>(samples));
        mRight.resize(static_cast<size_t>(samples));
    }
    if (mConverter != nullptr) {
        mConvertScratch.resize(static_cast<size_t>(samples) * static_cast<size_t>(channels));
        std::vector<uint8_t*> planes(static_cast<size_t>(channels));
        for (int c = 0; c < channels; ++c) {
            planes[static_cast<size_t>(c)] =
                reinterpret_cast<uint8_t*>(mConvertScratch.data() + static_cast<size_t>(c) * samples);
        }
        const int converted =
            swr_convert(mConverter, planes.data(), samples, const_cast<const uint8_t**>(frame->extended_data), samples);
        if (converted < 0) return converted;
        std::memcpy(mLeft.data(), planes[0], sizeof(float) * static_cast<size_t>(converted));
        if (channels > 1) std::memcpy(mRight.data(), planes[1], sizeof(float) * static_cast<size_t>(converted));
        count = converted;
    } else {
        std::memcpy(mLeft.data(), frame->extended_data[0], sizeof(float) * static_cast<size_t>(samples));
        if (channels > 1)
            std::memcpy(mRight.data(), frame->extended_data[1], sizeof(float) * static_cast<size_t>(samples));
        count = samples;
    }
    // A float file may hold NaN or infinite samples; they would poison every mix they reach.
    for (int i = 0; i < count; ++i) {
        if (!std::isfinite(mLeft[static_cast<size_t>(i)])) mLeft[static_cast<size_t>(i)] = 0.0f;
        if (!std::isfinite(mRight[static_cast<size_t>(i)])) mRight[static_cast<size_t>(i)] = 0.0f;
    }
    if (mSeekTarget >= 0) {
        // The first frames after a seek: drop what lies before the frame asked for.
        const int64_t pts = frame->best_effort_timestamp;
        int64_t skip = 0;
        if (pts != AV_NOPTS_VALUE) {
            const AVStream* stream = mFormatContext->streams[mStreamIndex];
            const int64_t frameStart = av_rescale_q_rnd(pts - mStartTime, stream->time_base,
                                                        AVRational{1, static_cast<int>(sampleRate)}, AV_ROUND_NEAR_INF);
            skip = mSeekTarget - frameStart;
        }
        if (skip >= count) return 2;  // the whole frame lies before the target
        mSeekTarget = -1;
        if (skip > 0) {
            std::memmove(mLeft.data(), mLeft.data() + skip, sizeof(float) * static_cast<size_t>(count - skip));
            std::memmove(mRight.data(), mRight.data() + skip, sizeof(float) * static_cast<size_t>(count - skip));
            count -= static_cast<int>(skip);
        }
    }
    return 0;
}

int AudioFFmpegReader::decodeNextBlock(int& count) {
    count = 0;
    // A packet may hold more than one frame: drain the decoder before feeding it.
    int error = avcodec_receive_frame(mCodecContext, mFrame);
    if (error == 0) {
        const int result = takeFrame(mFrame, count);
        av_frame_unref(mFrame);
        if (result < 0) printLine("Could not decode frame (error '%d')", result);
        return result;
    }
    if (error == AVERROR_EOF) {
        mEndOfStream = true;
        return 1;
    }
    if (error != AVERROR(EAGAIN)) {
        printLine("Could not decode frame (error '%d')", error);
        return error;
    }
    if (mEndOfStream) return 1;

    error = av_read_frame(mFormatContext, mPacket);
    AVPacket* toSend = mPacket;
    if (error == AVERROR_EOF) {
        toSend = nullptr;  // flushes the decoder
    } else if (error < 0) {
        printLine("Could not read frame (error '%d')", error);
        return error;
    } else if (mPacket->stream_index != mStreamIndex) {
        av_packet_unref(mPacket);
        return 2;
    }
    error = avcodec_send_packet(mCodecContext, toSend);
    av_packet_unref(mPacket);
    if (error < 0 && error != AVERROR_EOF) {
        printLine("Could not send packet for decoding (error '%d')", error);
        return error;
    }
    return 1;
}

}  // namespace Orrin::Audio
