#pragma once
// The packets a sound decoder refused while a stream was read on in order, and whether they say
// its sound stops: a run of refused packets up to the stream's end (a FLAC stream whose sample
// size changes midway, which FFmpeg's decoder does not follow; a stream damaged from some point
// on) loses the sound after its last frame, while a few refused packets (a damaged span, a file cut
// inside its last frame) only leave their own sound out. A demuxer that cannot read on before the
// file's end (an Ogg file whose chained stream it refuses) stops the sound too.
//
// Threading: one thread at a time.

#include <cstdint>

struct AVFormatContext;

namespace Orrin::Audio {

class SoundRefusals {
public:
    // More refused packets in a row than this up to the end: the sound stops at the last frame.
    static constexpr int kFewPackets = 8;

    // Forgets what was read: after an open or a seek.
    void reset();
    // A packet the decoder refused (or one it could not make a frame of), `at` samples into the sound.
    void refused(int64_t at);
    // A frame of sound that ends `end` samples into the sound: the refusals before it stop nothing.
    void delivered(int64_t end);
    // The demuxer gave an error other than the end of the file: the sound stops when bytes are left
    // after where it stopped reading (a file cut short ends where it ends).
    void readFailed(AVFormatContext* format);

    // Packets refused since the reset, and the first one's place in samples (-1: none).
    int64_t count() const { return mCount; }
    int64_t firstAt() const { return mFirstAt; }
    // Where the sound stops, read to the end: the end of the last frame when the decoder refused the
    // rest or the demuxer could not read it; -1 when the sound goes on to the stream's end.
    int64_t stopsAt() const { return mUnreadable || mRun > kFewPackets ? mLastEnd : -1; }

private:
    int64_t mCount = 0;
    int64_t mFirstAt = -1;
    int64_t mRun = 0;  // refused since the last frame
    int64_t mLastEnd = 0;
    bool mUnreadable = false;
};

}  // namespace Orrin::Audio
