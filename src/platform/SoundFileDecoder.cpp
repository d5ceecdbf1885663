#include "platform/SoundFileDecoder.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/mathematics.h>
#include <libswresample/swresample.h>
}

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <utility>

#include <sys/stat.h>

#include "audio/DecodedSoundEnd.h"
#include "audio/MediaStartTime.h"
#include "audio/SoundFrameConverter.h"
#include "foundation/CoreLog.h"
#include "platform/VideoSourceProviderPrivate.h"

namespace Orrin::Core {

SoundFileDecoder::SoundFileDecoder(std::string path, Audio::SoundPlacement placement)
    : mPath(std::move(path)), mSoundPlacement(placement) {
    if (!open()) {
        close();
        mLength = 0;
    }
}

SoundFileDecoder::~SoundFileDecoder() { close(); }

void SoundFileDecoder::close() {
    mConverter.reset();
    avcodec_free_context(&mCodec);
    avformat_close_input(&mFormat);
    av_packet_free(&mPacket);
    av_frame_free(&mFrame);
    mStream = -1;
}

bool SoundFileDecoder::open() {
    if (!openAndCount()) return false;
    if (!mPlaced) place();
    return true;
}

void SoundFileDecoder::place() {
    mPlaced = true;
    mPlacement = 0;
    const bool picture =
        std::any_of(mFormat->streams, mFormat->streams + mFormat->nb_streams, [](const AVStream* stream) {
            return stream->codecpar->codec_type == AVMEDIA_TYPE_VIDEO &&
                   !(stream->disposition & AV_DISPOSITION_ATTACHED_PIC);
        });
    if (!picture) return;
    // The first frame's time, as the decoder gives it (an AAC priming frame or an Opus pre-skip
    // already cut), places the sound as FFmpeg places it; its samples stay pending for the first
    // read. Without a time the stream's start stands in.
    const AVStream* stream = mFormat->streams[mStream];
    decodeMore();
    int64_t first = mFirstFrameSeen ? mFirstFrameTime : AV_NOPTS_VALUE;
    if (first == AV_NOPTS_VALUE) first = stream->start_time;
    if (first == AV_NOPTS_VALUE) return;
    const int64_t start = Orrin::Audio::mediaStartTime(mFormat, mSoundPlacement);
    const int64_t origin = av_rescale_q(start, AVRational{1, AV_TIME_BASE}, stream->time_base);
    const AVRational samples{1, mSampleRate};
    mPlacement = av_rescale_q_rnd(first - origin, stream->time_base, samples, AV_ROUND_NEAR_INF);
    // A length the container states for the whole file (Matroska's) already counts from its start.
    if (mFormat->duration != AV_NOPTS_VALUE && mFormat->duration > 0) {
        const int64_t fileStart = mFormat->start_time != AV_NOPTS_VALUE ? mFormat->start_time : start;
        mFileEnd = std::max<int64_t>(
            0, av_rescale_q(fileStart + mFormat->duration - start, AVRational{1, AV_TIME_BASE}, samples));
    }
}

int64_t SoundFileDecoder::length() const {
    const int64_t placed = std::max<int64_t>(0, mLength + mPlacement);
    return mFileEnd >= 0 ? std::min(placed, mFileEnd) : placed;
}

bool SoundFileDecoder::openAndCount() {
    mFirstFrameSeen = false;
    mRefusedGap.reset();
    mRefusals.reset();
    mNext = 0;
    mTaken = 0;
    mLeft.clear();
    mRight.clear();
    mFlushed = false;
    mEnded = false;
    if (!VideoSourceProviderPrivate::openUserMedia(mPath, &mFormat)) return false;
    struct stat info {};
    if (::stat(mPath.c_str(), &info) == 0) {
        mFileSize = static_cast<int64_t>(info.st_size);
        mFileTime = static_cast<int64_t>(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec;
    }
    for (unsigned i = 0; i < mFormat->nb_streams; ++i) {
        const AVCodecParameters* parameters = mFormat->streams[i]->codecpar;
        // Rates are checked before the stream analysis, which sizes its buffers by them.
        if (parameters->codec_type == AVMEDIA_TYPE_AUDIO && parameters->sample_rate > kMaxSampleRate) return false;
    }
    if (avformat_find_stream_info(mFormat, nullptr) < 0) return false;
    const AVCodec* decoder = nullptr;
    mStream = av_find_best_stream(mFormat, AVMEDIA_TYPE_AUDIO, -1, -1, &decoder, 0);
    if (mStream < 0 || decoder == nullptr) return false;
    AVStream* stream = mFormat->streams[mStream];
    // The first part's rate found when the file was counted (of MP3 files joined, the stream
    // analysis keeps the last part's).
    if (mFirstRate > 0) stream->codecpar->sample_rate = mFirstRate;
    mSampleRate = stream->codecpar->sample_rate;
    mChannels = stream->codecpar->ch_layout.nb_channels;
    if (mSampleRate <= 0 || mSampleRate > kMaxSampleRate || mChannels <= 0 || mChannels > kMaxChannels) return false;
    // Only the chosen stream is demuxed further.
    for (unsigned i = 0; i < mFormat->nb_streams; ++i) {
        if (static_cast<int>(i) != mStream) mFormat->streams[i]->discard = AVDISCARD_ALL;
    }
    if (Audio::openSoundDecoder(stream, &mCodec) < 0) return false;
    mConverter = std::make_unique<Audio::SoundFrameConverter>(mSampleRate, mChannels,
                                                              Audio::SoundFrameConverter::Channels::Stereo);
    mPacket = av_packet_alloc();
    mFrame = av_frame_alloc();
    if (mPacket == nullptr || mFrame == nullptr) return false;
    mReadAny = false;
    mStraight = true;
    mFirstTime = mLastTime = AV_NOPTS_VALUE;
    // The sound's length as the file states it, straight in samples.
    const AVRational samples{1, mSampleRate};
    if (mCounted) return mLength > 0;
    if (const int64_t length = Orrin::Audio::statedStreamLength(mFormat, stream); length > 0) {
        mLength = av_rescale_q(length, stream->time_base, samples);
    } else if (mFormat->duration != AV_NOPTS_VALUE && mFormat->duration > 0) {
        mLength = av_rescale_q(mFormat->duration, AVRational{1, AV_TIME_BASE}, samples);
    }
    if (mFormat->duration_estimation_method == AVFMT_DURATION_FROM_BITRATE &&
        !Orrin::Audio::countsItsFrames(mFormat, mStream)) {
        // A length guessed from the bit rate that no count of packets replaces is counted by
        // decoding the whole sound once: a loop's rounds are only seamless on the exact length.
        int64_t counted = 0;
        while (decodeMore()) {
            counted += static_cast<int64_t>(mLeft.size() - mTaken);
            mTaken = mLeft.size();
        }
        close();
        mCounted = true;
        mLength = counted;
        return open();
    }
    // An encoder's padding after the sound (an MP3's, an Opus stream's) ends it where the
    // decoder ends it, as the sound reader of the SDK ends it.
    const int64_t start = stream->start_time != AV_NOPTS_VALUE ? std::max<int64_t>(stream->start_time, 0) : 0;
    int firstRate = 0;
    int64_t stopsAt = -1;
    mLength = Orrin::Audio::decodedSoundEnd(
        mFormat, mStream, start, mLength, mPath,
        [this](AVFormatContext** format) { return VideoSourceProviderPrivate::openUserMedia(mPath, format); },
        &firstRate, &stopsAt);
    if (stopsAt >= 0) lose(stopsAt);
    if (firstRate > 0 && firstRate <= kMaxSampleRate && firstRate != mSampleRate) {
        // The sound at its first part's rate (a later part of another rate resampled to it), the
        // decoder opened at it, so that its first frame says it.
        mFirstRate = mSampleRate = firstRate;
        stream->codecpar->sample_rate = firstRate;
        if (Audio::openSoundDecoder(stream, &mCodec) < 0) return false;
        mConverter = std::make_unique<Audio::SoundFrameConverter>(mSampleRate, mChannels,
                                                                  Audio::SoundFrameConverter::Channels::Stereo);
    }
    mCounted = true;
    return mLength > 0;
}

void SoundFileDecoder::lose(int64_t at) {
    const bool said = mLost;
    mLost = true;
    mLostAt = at;
    // Whoever mixes the sound fails its job with this line; said here for the log only.
    if (!said) WYLogInfo("KyVideoCompositor: %s", lostText().c_str());
}

std::string SoundFileDecoder::lostText() const {
    if (!mLost) return {};
    char at[32];
    std::snprintf(at, sizeof at, "%.3f", static_cast<double>(lostAt()) / std::max(mSampleRate, 1));
    return "the sound of " + mPath + " stops at " + at + " s: it cannot be decoded further";
}

bool SoundFileDecoder::fileUnchanged() const {
    struct stat info {};
    return mFileSize >= 0 && ::stat(mPath.c_str(), &info) == 0 && static_cast<int64_t>(info.st_size) == mFileSize &&
           static_cast<int64_t>(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec == mFileTime;
}

void SoundFileDecoder::noteTime(const AVPacket* packet) {
    const int64_t time = packet->dts != AV_NOPTS_VALUE ? packet->dts : packet->pts;
    if (!mReadAny) {
        mReadAny = true;
        mFirstTime = time;
    } else if (time != AV_NOPTS_VALUE && mLastTime != AV_NOPTS_VALUE && time < mLastTime) {
        mStraight = false;
    }
    if (time != AV_NOPTS_VALUE) mLastTime = time;
}

bool SoundFileDecoder::rewind() {
    if (mFormat == nullptr || mCodec == nullptr || mStream < 0) return false;
    const AVStream* stream = mFormat->streams[mStream];
    // Streams chained in one file (Ogg streams joined, their times starting over, each with its own
    // headers) cannot be found by time: only a new open reads the first one's headers again. An
    // Ogg file is sought in only once it has been read to its end without a time going back: what
    // is left after the sound read (a few packets of padding, or fewer) is read, not decoded.
    if (std::strcmp(mFormat->iformat->name, "ogg") == 0) {
        constexpr int kMostLeft = 64;
        for (int left = 0; !mFlushed && mStraight; ++left) {
            if (left == kMostLeft) return false;
            if (av_read_frame(mFormat, mPacket) < 0) {
                mFlushed = true;
                break;
            }
            if (mPacket->stream_index == mStream) noteTime(mPacket);
            av_packet_unref(mPacket);
        }
    }
    if (!mStraight) return false;
    // The first packet's time (an MP4 track's priming frame lies before the sound's start).
    const int64_t start = mFirstTime != AV_NOPTS_VALUE           ? mFirstTime
                          : stream->start_time != AV_NOPTS_VALUE ? stream->start_time
                                                                 : 0;
    if (av_seek_frame(mFormat, mStream, start, AVSEEK_FLAG_BACKWARD) < 0) return false;
    // A new decoder, as on an open: it cuts what its header says to cut at the start again.
    if (Audio::openSoundDecoder(stream, &mCodec) < 0) return false;
    mConverter->reset();
    mNext = 0;
    mLastTime = AV_NOPTS_VALUE;  // the times start over
    mRefusedGap.reset();
    mRefusals.reset();
    mTaken = 0;
    mLeft.clear();
    mRight.clear();
    mFlushed = false;
    mEnded = false;
    return true;
}

bool SoundFileDecoder::take(AVFrame* frame) {
    // The sound as FFmpeg mixes it to stereo (a mono file at 0.707 a side, a centre channel into
    // both), so the music is heard at the level every other reader of the SDK gives; a part of
    // another rate or channel count converted as the part before it.
    const int count = mConverter->convert(frame, mConverted);
    if (count < 0) return false;
    if (!mFirstFrameSeen && frame->nb_samples > 0) {
        mFirstFrameSeen = true;
        mFirstFrameTime = frame->best_effort_timestamp;
    }
    if (count > 0 && std::strcmp(mFormat->iformat->name, "mp3") != 0 &&
        std::strcmp(mFormat->iformat->name, "aac") != 0) {
        // Only a container's own timestamps place a frame after refused packets (an MP4's, a
        // Matroska file's): a raw MP3 or ADTS stream's are its parser's, which times a tag between
        // joined files too.
        const int64_t gap =
            mRefusedGap.before(frame->best_effort_timestamp, 0, mFormat->streams[mStream]->time_base, mSampleRate,
                               mNext + static_cast<int64_t>(mLeft.size()) + mConverter->drainedBefore(),
                               int64_t{kMaxGapSeconds} * mSampleRate);
        if (gap > 0) {
            std::vector<std::vector<float>> silence(2, std::vector<float>(static_cast<size_t>(gap), 0.0f));
            std::swap(silence, mConverted);
            append(static_cast<int>(gap));
            std::swap(silence, mConverted);
        }
    }
    append(count);
    if (frame->nb_samples > 0) mRefusals.delivered(mNext + static_cast<int64_t>(mLeft.size()));
    return true;
}

void SoundFileDecoder::append(int count) {
    if (count <= 0) return;
    if (mTaken > 0) {
        mLeft.erase(mLeft.begin(), mLeft.begin() + static_cast<std::ptrdiff_t>(mTaken));
        mRight.erase(mRight.begin(), mRight.begin() + static_cast<std::ptrdiff_t>(mTaken));
        mNext += static_cast<int64_t>(mTaken);
        mTaken = 0;
    }
    mLeft.insert(mLeft.end(), mConverted[0].begin(), mConverted[0].begin() + count);
    mRight.insert(mRight.end(), mConverted[1].begin(), mConverted[1].begin() + count);
}

bool SoundFileDecoder::decodeMore() {
    if (mEnded || mCodec == nullptr) return false;
    for (int attempts = 0; attempts < 100000; ++attempts) {
        const int received = avcodec_receive_frame(mCodec, mFrame);
        if (received == 0) {
            const bool ok = take(mFrame);
            av_frame_unref(mFrame);
            if (!ok) {
                mEnded = true;
                lose(mNext + static_cast<int64_t>(mLeft.size()));
            }
            return ok;
        }
        // A damaged packet the decoder could not make a frame of is left out, as FFmpeg's own
        // decoding leaves it out: the sound goes on with the next packet.
        if (received != AVERROR(EAGAIN) && received != AVERROR_EOF && !mFlushed) {
            refused();
            continue;
        }
        if (received != AVERROR(EAGAIN) || mFlushed) {
            mEnded = true;
            // What a resampler still holds (a last part of another rate).
            const int held = mConverter->drain(mConverted);
            append(held);
            const int64_t end = mNext + static_cast<int64_t>(mLeft.size());
            // Decoded from the file's first packet, the sound ends here: the loop's next round
            // follows it, whatever length was counted (a damaged stream's own decoding is the sound).
            if (end > 0 && end < mLength) mLength = end;
            if (mRefusals.stopsAt() >= 0) lose(mRefusals.stopsAt());
            return held > 0;
        }
        const int read = av_read_frame(mFormat, mPacket);
        if (read < 0) {
            if (read != AVERROR_EOF) mRefusals.readFailed(mFormat);
            mFlushed = true;
            avcodec_send_packet(mCodec, nullptr);
            continue;
        }
        if (mPacket->stream_index == mStream) {
            noteTime(mPacket);
            // A damaged packet is left out; the decoder goes on with the next.
            const int sent = avcodec_send_packet(mCodec, mPacket);
            if (sent < 0 && sent != AVERROR(EAGAIN)) refused();
        }
        av_packet_unref(mPacket);
    }
    mEnded = true;
    return false;
}

void SoundFileDecoder::refused() {
    mRefusedGap.refused();
    mRefusals.refused(mNext + static_cast<int64_t>(mLeft.size()));
}

bool SoundFileDecoder::read(int64_t position, int count, float* left, float* right) {
    if (count <= 0) return true;
    // Before a video's sound starts on its file's timeline: silence.
    const int silent = static_cast<int>(std::clamp<int64_t>(mPlacement - position, 0, count));
    std::fill_n(left, silent, 0.0f);
    std::fill_n(right, silent, 0.0f);
    if (silent == count) return valid();
    return readSound(position + silent - mPlacement, count - silent, left + silent, right + silent);
}

bool SoundFileDecoder::readSound(int64_t position, int count, float* left, float* right) {
    if (count <= 0) return true;
    std::fill_n(left, count, 0.0f);
    std::fill_n(right, count, 0.0f);
    if (!valid()) return false;
    if (position < mNext + static_cast<int64_t>(mTaken) && !rewind()) {
        // Backwards: the file starts over, so that its first samples are decoded as they were.
        close();
        if (!open()) {
            mLength = 0;
            return false;
        }
    }
    const int64_t end = std::min<int64_t>(position + count, mLength);
    int64_t at = position;
    while (at < end) {
        const int64_t pendingEnd = mNext + static_cast<int64_t>(mLeft.size());
        if (at >= pendingEnd) {
            // Handed out or skipped: everything before `at`.
            mTaken = mLeft.size();
            if (!decodeMore()) break;
            continue;
        }
        const size_t from = static_cast<size_t>(at - mNext);
        const size_t frames = static_cast<size_t>(std::min(end, pendingEnd) - at);
        std::memcpy(left + (at - position), mLeft.data() + from, frames * sizeof(float));
        std::memcpy(right + (at - position), mRight.data() + from, frames * sizeof(float));
        at += static_cast<int64_t>(frames);
        mTaken = from + frames;
    }
    return true;
}

}  // namespace Orrin::Core
