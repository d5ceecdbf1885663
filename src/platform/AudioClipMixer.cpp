#include "platform/AudioClipMixer.h"

extern "C" {
#include <libavutil/channel_layout.h>
#include <libswresample/swresample.h>
}

#include <algorithm>
#include <cmath>

#include "foundation/CoreLog.h"
#include "platform/SoundFileDecoder.h"

namespace Orrin::Core {

namespace {
// Frames of the file decoded at a time.
constexpr int kReadBlock = 4096;
}  // namespace

struct AudioClipMixer::Voice {
    AudioClip clip;
    int64_t outputStart = 0;   // first sample of the mix
    int64_t outputLength = 0;  // samples of the mix it may fill
    std::shared_ptr<SoundFileDecoder> reader;
    SwrContext* resampler = nullptr;
    int64_t fileStart = 0;     // first frame of the range in the file
    int64_t filePosition = 0;  // next frame of the file to read
    int64_t fileEnd = 0;
    bool opened = false;
    bool unreadable = false;
    std::string lost;          // where the decoder stopped before the sound's end, or empty
    bool drained = false;      // the resampler was flushed: no more sound comes
    std::vector<float> ready;  // resampled, interleaved, from readyPosition on
    size_t readyPosition = 0;

    ~Voice() { close(); }

    void noteLost() {
        if (reader != nullptr && reader->lostSound()) lost = reader->lostText();
    }

    void close() {
        noteLost();
        swr_free(&resampler);
        reader.reset();
        ready.clear();
        ready.shrink_to_fit();
        readyPosition = 0;
    }

    bool open() {
        opened = true;
        reader = clip.decoder ? std::move(clip.decoder) : std::make_shared<SoundFileDecoder>(clip.path, clip.placement);
        if (!reader->valid()) {
            WYLogWarn("KyVideoCompositor: no sound read from %s", clip.path.c_str());
            unreadable = true;
            close();
            return false;
        }
        const double rate = reader->sampleRate();
        fileStart = filePosition = std::max<int64_t>(0, std::llround(clip.sourceStart * rate));
        fileEnd = std::min<int64_t>(reader->length(), filePosition + std::llround(clip.sourceDuration * rate));
        AVChannelLayout stereo = AV_CHANNEL_LAYOUT_STEREO;
        if (swr_alloc_set_opts2(&resampler, &stereo, AV_SAMPLE_FMT_FLT, kSampleRate, &stereo, AV_SAMPLE_FMT_FLTP,
                                static_cast<int>(rate), 0, nullptr) < 0 ||
            swr_init(resampler) < 0) {
            WYLogWarn("KyVideoCompositor: cannot resample %s", clip.path.c_str());
            unreadable = true;
            close();
            return false;
        }
        return true;
    }

    size_t available() const { return (ready.size() - readyPosition) / kChannels; }

    // Decodes and resamples until `frames` frames are ready or the range is used up.
    void fill(size_t frames) {
        std::vector<float> left(kReadBlock), right(kReadBlock);
        while (available() < frames && !drained) {
            // A loop's next round starts where the range starts (the decoder starts the file over
            // and decodes up to it, so the round's first samples are exact).
            if (clip.loopFor > 0 && filePosition >= fileEnd && fileEnd > fileStart) filePosition = fileStart;
            int count = static_cast<int>(std::min<int64_t>(kReadBlock, fileEnd - filePosition));
            const uint8_t* planes[2] = {reinterpret_cast<const uint8_t*>(left.data()),
                                        reinterpret_cast<const uint8_t*>(right.data())};
            if (count > 0) {
                reader->read(filePosition, count, left.data(), right.data());
                filePosition += count;
                // The decoding ended the sound before its counted length: the range, and a loop's
                // round, end where the sound does.
                if (reader->length() < fileEnd) {
                    const int64_t end = std::max(reader->length(), fileStart);
                    if (filePosition > end) {
                        // What was read past the end is silence, not a round's sound.
                        count -= static_cast<int>(std::min<int64_t>(count, filePosition - end));
                        filePosition = end;
                    }
                    fileEnd = end;
                    // Nothing of this read is sound: the next round, or the end, comes next (the
                    // resampler is not flushed between rounds).
                    if (count <= 0) continue;
                }
            }
            const int room = swr_get_out_samples(resampler, count) + 32;
            if (readyPosition > 0) {
                ready.erase(ready.begin(), ready.begin() + static_cast<std::ptrdiff_t>(readyPosition));
                readyPosition = 0;
            }
            const size_t before = ready.size();
            ready.resize(before + static_cast<size_t>(room) * kChannels);
            uint8_t* out[1] = {reinterpret_cast<uint8_t*>(ready.data() + before)};
            const int made = swr_convert(resampler, out, room, count > 0 ? planes : nullptr, count);
            ready.resize(before + static_cast<size_t>(std::max(made, 0)) * kChannels);
            if (count <= 0 && made <= 0) drained = true;
        }
    }
};

AudioClipMixer::AudioClipMixer(std::vector<AudioClip> clips, float outputVolume) : mOutputVolume(outputVolume) {
    for (AudioClip& clip : clips) {
        auto voice = std::make_unique<Voice>();
        voice->outputStart = std::llround(clip.outputStart * kSampleRate);
        voice->outputLength = std::llround((clip.loopFor > 0 ? clip.loopFor : clip.sourceDuration) * kSampleRate);
        voice->clip = std::move(clip);
        if (voice->outputLength > 0) mVoices.push_back(std::move(voice));
    }
}

AudioClipMixer::~AudioClipMixer() = default;

std::string AudioClipMixer::lostSound() const {
    for (const auto& voice : mVoices) {
        if (voice->reader != nullptr && voice->reader->lostSound()) return voice->reader->lostText();
        if (!voice->lost.empty()) return voice->lost;
    }
    return {};
}

void AudioClipMixer::mix(int64_t position, int frames, float* interleaved) {
    std::fill_n(interleaved, static_cast<size_t>(frames) * kChannels, 0.0f);
    const int64_t end = position + frames;
    for (auto& voice : mVoices) {
        const int64_t voiceEnd = voice->outputStart + voice->outputLength;
        if (voice->unreadable || voice->outputStart >= end) continue;
        if (voiceEnd <= position) {
            if (voice->opened) voice->close();
            continue;
        }
        if (!voice->opened && !voice->open()) {
            ++mUnreadable;
            continue;
        }
        const int64_t from = std::max(position, voice->outputStart);
        const int64_t to = std::min(end, voiceEnd);
        const size_t count = static_cast<size_t>(to - from);
        voice->fill(count);
        const size_t have = std::min(count, voice->available());
        const float* source = voice->ready.data() + voice->readyPosition;
        float* target = interleaved + static_cast<size_t>(from - position) * kChannels;
        for (size_t i = 0; i < have * kChannels; ++i) target[i] += source[i] * voice->clip.volume;
        voice->readyPosition += have * kChannels;
    }
    for (size_t i = 0; i < static_cast<size_t>(frames) * kChannels; ++i) {
        interleaved[i] = std::clamp(interleaved[i] * mOutputVolume, -1.0f, 1.0f);
    }
}

}  // namespace Orrin::Core
