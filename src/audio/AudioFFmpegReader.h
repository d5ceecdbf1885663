#pragma once
// Decodes an audio file (or the sound track of a video file) through FFmpeg and delivers it as
// planar float at any frame position: by default as two channels, every channel layout mixed down
// as FFmpeg's resampler mixes it (`ffmpeg -ac 2`: the file's own layout, or the usual layout of its
// channel count when it names none; mono on both sides 3 dB down), so that every player of the
// SDK hears the centre and the surrounds; or (ChannelMode::Source) each of the file's own channels
// as decoded, for a waveform. Every frame is converted from its own format to the stream's first rate
// (and, for a waveform, its first channels): a part of another rate or channel count plays at its pitch. The encoder's priming samples at the start (an AAC or MP3 file's) and
// its padding at the end (an MP3's or an Opus stream's) are left out as FFmpeg leaves them out. Reading past the end yields silence; samples that are not
// finite numbers are delivered as 0.
//
// Only local files are opened (the "file" protocol) and only the containers a media file of this
// SDK can be: MP4/MOV/M4A, Matroska/WebM, raw AAC (ADTS), MP3, WAV, FLAC and Ogg.
//
// Threading: one thread at a time (the read-ahead thread of its track, or the thumbnail thread).

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "audio/AudioReader.h"
#include "audio/RefusedPacketGap.h"
#include "audio/SoundPlacement.h"

struct AVFormatContext;
struct AVCodecContext;
struct AVPacket;
struct AVFrame;

namespace Orrin::Audio {

class SoundFrameConverter;

class AudioFFmpegReader : public AudioReader {
public:
    enum class ChannelMode {
        Stereo,  // two channels: FFmpeg's stereo mix of the file (numChannels 2)
        Source,  // the file's own channels (numChannels = sourceChannels)
    };

    // A video's sound is placed under its picture unless the use says otherwise (SoundPlacement).
    explicit AudioFFmpegReader(const std::string& path, ChannelMode mode = ChannelMode::Stereo,
                               SoundPlacement placement = SoundPlacement::Picture);
    AudioFFmpegReader(const std::string& path, SoundPlacement placement)
        : AudioFFmpegReader(path, ChannelMode::Stereo, placement) {}
    ~AudioFFmpegReader() override;
    AudioFFmpegReader(const AudioFFmpegReader&) = delete;
    AudioFFmpegReader& operator=(const AudioFFmpegReader&) = delete;

    bool valid() const override { return mIsValid; }
    bool readSamples(int** destChannels, int numDestChannels, int startOffsetInDest, int64_t startSampleInFile,
                     int numSamples) override;
    // The next read seeks (a fresh decoder, the same pre-roll before the frame asked for).
    void restart() override { mPosition = -1; }

    // Why the file cannot be read, when it cannot (empty otherwise): also written to the log.
    const std::string& error() const { return mError; }
    // Why this reader's file gives no sound, without its path: where its sound stops when its
    // decoding is refused from some point to its end, refusal(path) otherwise.
    std::string refusal() const { return mStopReason.empty() ? refusal(mOpenedPath) : mStopReason; }
    // The file's own channel count (numChannels is the count delivered).
    unsigned int sourceChannels = 0;

    // Whether the file can be opened for reading.
    static bool FileExist(const std::string& path);
    // The containers accepted, as FFmpeg's format whitelist.
    static const char* formatWhitelist();
    // Why a file no reader could take sound from gives none, without its path: a kind of sound file
    // that is not read (AIFF, named), or not a sound file or a damaged one.
    static std::string refusal(const std::string& path);

    // Largest frame size and channel count accepted from a file's headers.
    static constexpr int kMaxFrameSize = 1 << 20;
    // The longest silence put before a sound that starts after its file's start (samples).
    static constexpr int kMaxLeadingSilence = 1 << 22;
    static constexpr int kMaxChannels = 64;
    // Highest sample rate accepted (the highest rate of studio recordings); a file declaring more
    // is refused before FFmpeg analyses it.
    static constexpr int kMaxSampleRate = 768000;
    // Bytes FFmpeg may read to recognise the container and to analyse the streams.
    static constexpr int kProbeSize = 1 << 20;

private:
    void open(const std::string& path);
    void fail(const char* format, ...) __attribute__((format(printf, 2, 3)));
    int64_t lengthFromStream() const;
    // Opens the file again (closed first), at its start; false when it cannot be.
    bool reopenAtStart();
    // (Re)makes mCodecContext for the stream, fresh as at the file's opening; FFmpeg's error code.
    int openDecoder();
    bool seekTo(int64_t start);
    bool readNextBlock();
    // 0: a block was decoded; 1: no frame yet; 2: no frame yet but progress (a packet taken, a
    // packet of another stream, a frame before a seek target); negative: an error.
    int decodeNextBlock(int& count);
    int takeFrame(AVFrame* frame, int& count);
    // A packet the decoder refused: its gap noted, a warning naming the file the first time.
    void refusedPacket(int error);
    void silentBlock();

    int64_t mPosition = 0;
    int mDecodedIndex = 0;
    int mDecodedCount = 0;
    // One plane per channel delivered.
    std::vector<std::vector<float>> mPlanes;
    ChannelMode mMode;
    SoundPlacement mPlacement;
    std::string mError;
    std::string mStopReason;
    std::string mOpenedPath;  // as given to the constructor
    int mBufferSize = 0;
    bool mIsValid = false;
    bool mEndOfStream = false;
    int64_t mStartTime = 0;
    int mStreamIndex = -1;
    // After a seek: the frame the caller asked for; frames before it are skipped.
    int64_t mSeekTarget = -1;
    // After a seek to the stream's first packet: the samples converted since, which place the frames
    // (-1: their timestamps place them).
    int64_t mFromStart = -1;
    // The file has a picture: its sound is placed by its timestamps.
    bool mPicture = false;
    // Where a frame read after a refused packet lies (its gap is left where it was).
    RefusedPacketGap mRefusedGap;
    bool mRefusalSaid = false;
    bool mTimedPackets = false;  // the container times its packets (not a raw MP3 or ADTS stream)
    std::string mPath;
    // The last packet's time since the last seek, and whether a time went back (streams chained in
    // the file, as joined Ogg files are: a seek reads it again from its start).
    int64_t mLastTime = INT64_MIN;
    bool mChained = false;
    // The first frames' rate, set on the stream's parameters at each open.
    int mFirstRate = 0;
    AVFormatContext* mFormatContext = nullptr;
    AVCodecContext* mCodecContext = nullptr;
    // Each decoded frame, whatever its rate, channels and sample format, to the planes delivered.
    std::unique_ptr<SoundFrameConverter> mConverter;
    AVPacket* mPacket = nullptr;
    AVFrame* mFrame = nullptr;
};

}  // namespace Orrin::Audio
