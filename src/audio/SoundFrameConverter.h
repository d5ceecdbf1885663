#pragma once
// Decoded sound frames to planes of float at one rate and one set of channels, each frame converted
// from its own format: a stream may change its sample rate, its channel count or layout, or its
// sample format midway (ADTS frames of another rate, MP3 files joined, Ogg streams chained), and
// the conversion is made anew for the frame that changes it, after the old one has given out the
// samples it still holds, as FFmpeg's own decoding pipeline reconfigures its filters. A frame at
// another rate is resampled to the rate delivered, so every part plays at its pitch.
//
// Also the one place a sound decoder is made from a stream (openSoundDecoder), so that every
// decoder of a stream, the first and each one made anew after a seek, has the same settings.
//
// Threading: one thread at a time.

#include <vector>

struct AVChannelLayout;
struct AVCodecContext;
struct AVFrame;
struct AVStream;
struct SwrContext;

namespace Orrin::Audio {

// Makes `*context` (freed first when set) a decoder of the stream, opened with the stream's
// parameters (extradata, the encoder's delay and padding) and its packets' time base, so that a
// frame's timestamp moves past the samples the decoder cuts at its start. FFmpeg's error code.
int openSoundDecoder(const AVStream* stream, AVCodecContext** context);

class SoundFrameConverter {
public:
    enum class Channels {
        Stereo,  // FFmpeg's stereo mix of each frame's channels (`ffmpeg -ac 2`)
        Source,  // each frame's channels in the layout of the stream's own `channels`
    };

    SoundFrameConverter(int rate, int channels, Channels mode);
    ~SoundFrameConverter();
    SoundFrameConverter(const SoundFrameConverter&) = delete;
    SoundFrameConverter& operator=(const SoundFrameConverter&) = delete;

    int rate() const { return mRate; }
    int channels() const { return mChannels; }

    // Converts `frame` into `planes` (one per channel delivered, resized as needed), from index 0:
    // first what a converter made for an earlier format still held, then the frame's samples. The
    // samples written, or FFmpeg's error code. Samples that are not finite numbers are written as 0.
    int convert(const AVFrame* frame, std::vector<std::vector<float>>& planes);
    // Writes what the converter still holds (a resampler's last samples at the end of a stream), from
    // index 0; the samples written. The next frame starts a conversion anew.
    int drain(std::vector<std::vector<float>>& planes);
    // Forgets what the converter holds (a seek): the next frame starts a conversion anew.
    void reset();
    // Samples of the last convert() that an earlier format's conversion held, written before the frame's.
    int drainedBefore() const { return mDrained; }
    // Why the last conversion could not be made (empty when it could).
    const char* error() const { return mError; }

private:
    bool remake(const AVFrame* frame);
    int run(const unsigned char* const* in, int samples, std::vector<std::vector<float>>& planes, int at);

    int mRate;
    int mChannels;
    Channels mMode;
    SwrContext* mConverter = nullptr;
    // What mConverter takes: the channel layout, sample format and rate of the frames.
    AVChannelLayout* mLayout = nullptr;
    int mFormat = -1;
    int mInputRate = 0;
    int mDrained = 0;
    const char* mError = "";
};

}  // namespace Orrin::Audio
