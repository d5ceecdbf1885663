#pragma once
// The sound of a media file (a music file, or a video's sound track) decoded from its start in
// order, as 32-bit float at the file's own rate (its first part's, a later part of another rate
// resampled to it): mixed to stereo as FFmpeg mixes it. The file is read under the user-media whitelists (VideoSourceProviderPrivate).
//
// Decoding goes forwards from the file's first packet, so that the demuxer's own account of an
// encoder's delay applies: sample 0 is the first sample of the sound, exactly (an AAC track's
// priming frame is decoded and dropped, never skipped past), and the length ends where the file
// says the sound ends (an encoder's padding after it is not sound; a length the container only
// estimates is counted by decoding the file once; a sound file is counted by its packets and its
// padding cut as FFmpeg's decoder cuts it, DecodedSoundEnd); a decoding that ends before that length
// ends the sound there. A read before the last one starts the
// sound over from its first packet with a new decoder (a loop's next round), without opening the
// file again.
//
// A video's sound lies where its timestamps put it, positions counting from the time 0 its
// placement gives (mediaStartTime): under its picture (SoundPlacement::Picture, the clip composed)
// from the picture's start, as its pictures count; as music (SoundPlacement::File) from the file's
// start. A sound that starts after time 0 is silence up to its first sample, one that starts
// before it is cut there. A file without a picture (a music file, cover art aside) starts with its
// sound's first sample.
//
// Threading: one thread at a time.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "audio/RefusedPacketGap.h"
#include "audio/SoundPlacement.h"
#include "audio/SoundRefusals.h"

struct AVCodecContext;
struct AVFormatContext;
struct AVFrame;
struct AVPacket;

namespace Orrin::Audio {
class SoundFrameConverter;
}

namespace Orrin::Core {

class SoundFileDecoder {
public:
    explicit SoundFileDecoder(std::string path, Audio::SoundPlacement placement = Audio::SoundPlacement::Picture);
    ~SoundFileDecoder();
    SoundFileDecoder(const SoundFileDecoder&) = delete;
    SoundFileDecoder& operator=(const SoundFileDecoder&) = delete;

    // Highest sample rate and channel count taken from a file's headers.
    static constexpr int kMaxSampleRate = 768000;
    static constexpr int kMaxChannels = 64;

    // False when the file cannot be opened or has no sound that can be decoded.
    bool valid() const { return mLength > 0; }
    // Whether the file has the size and modification time it had when it was opened.
    bool fileUnchanged() const;
    int sampleRate() const { return mSampleRate; }
    int channels() const { return mChannels; }
    // Frames of sound, from the file's start (a video's lead silence counted), never past the
    // file's end.
    int64_t length() const;
    // Where the sound's first sample lies from the file's start, in frames: above 0 for a video's
    // sound that starts after its picture, below 0 for one cut where the file starts.
    int64_t placement() const { return mPlacement; }
    // Whether decoding stops before the end of the sound (a frame that could not be converted, the
    // decoder refusing the stream from some point to its end, a demuxer that cannot read on): the
    // sound after it is lost, not only a damaged packet's. Known at the open when the count found it.
    bool lostSound() const { return mLost; }
    // Where the sound stops then, in frames from the file's start.
    int64_t lostAt() const { return mLostAt + mPlacement; }
    // That said in a line: the file and where its sound stops (empty when no sound is lost).
    std::string lostText() const;
    // count frames from position into left and right; frames past the end, or after a decoding
    // error, are silence. False when the file could not be read there.
    bool read(int64_t position, int count, float* left, float* right);

private:
    bool open();
    bool openAndCount();
    // Places a video's sound on its file's timeline from its first decoded frame's time.
    void place();
    // read() on the sound's own samples, from its first decoded sample.
    bool readSound(int64_t position, int count, float* left, float* right);
    void close();
    // Back to the file's first sample on the open demuxer; false when it cannot seek there.
    bool rewind();
    // Notes a packet's time: the first one, and whether a time went back.
    void noteTime(const AVPacket* packet);
    // Decodes the next frames into the pending buffers; false at the end or on an error.
    bool decodeMore();
    bool take(AVFrame* frame);
    // A packet the decoder refused.
    void refused();
    // Appends `count` converted frames to the pending buffers.
    void append(int count);

    std::string mPath;
    Audio::SoundPlacement mSoundPlacement;
    AVFormatContext* mFormat = nullptr;
    AVCodecContext* mCodec = nullptr;
    // Each decoded frame, whatever its rate and channels, to stereo at the file's first rate.
    std::unique_ptr<Audio::SoundFrameConverter> mConverter;
    AVPacket* mPacket = nullptr;
    AVFrame* mFrame = nullptr;
    int mStream = -1;
    int mSampleRate = 0;
    int mChannels = 0;
    int mFirstRate = 0;   // the first part's rate, when the stream analysis states another
    int64_t mLength = 0;  // of the decoded sound, from its first sample
    // Where the decoded sound's first sample lies from the file's start (see placement()), and
    // whether that is known: a later open keeps it.
    int64_t mPlacement = 0;
    bool mPlaced = false;
    // Where a video file ends from its start, in frames (its stated duration), or -1.
    int64_t mFileEnd = -1;
    // The first decoded frame's timestamp since the open, once one has been seen.
    int64_t mFirstFrameTime = 0;
    bool mFirstFrameSeen = false;
    // The length is known: a later open (a read going backwards starts the file over) keeps it.
    bool mCounted = false;
    bool mFlushed = false;
    // The file's size and modification time (in nanoseconds) at the open.
    int64_t mFileSize = -1;
    int64_t mFileTime = -1;
    bool mEnded = false;
    bool mLost = false;
    int64_t mLostAt = 0;
    // The packets refused since the file's start: a run up to the end stops the sound.
    Orrin::Audio::SoundRefusals mRefusals;
    // Notes that the sound stops at `at`.
    void lose(int64_t at);
    // Where a frame read after a refused packet lies (its gap is left where it was, up to a minute).
    Orrin::Audio::RefusedPacketGap mRefusedGap;
    static constexpr int kMaxGapSeconds = 60;
    int64_t mNext = 0;  // the frame of the file that pending starts with
    // The stream's first and last packets' times since the open, and whether no time went back.
    bool mReadAny = false;
    bool mStraight = true;
    int64_t mFirstTime = 0;
    int64_t mLastTime = 0;
    std::vector<float> mLeft, mRight;
    std::vector<std::vector<float>> mConverted;
    size_t mTaken = 0;  // frames of the pending buffers already handed out
};

}  // namespace Orrin::Core
