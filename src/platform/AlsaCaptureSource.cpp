#include "platform/AlsaCaptureSource.h"

#include <alsa/asoundlib.h>

#include <cstring>

#include "foundation/CoreLog.h"
#include "platform/AlsaAudioSink.h"

namespace Orrin::Core {

AlsaCaptureSource::AlsaCaptureSource(std::string device) : mDevice(std::move(device)) {}

AlsaCaptureSource::~AlsaCaptureSource() { close(); }

bool AlsaCaptureSource::open() {
    if (mPcm) return true;
    // Without a capture device ALSA's own error lines would only repeat what open() reports: they
    // go to the engine's log at debug level (never back to ALSA's writer on standard error).
    AlsaAudioSink::routeAlsaErrorsToLog();
    int err = snd_pcm_open(&mPcm, mDevice.c_str(), SND_PCM_STREAM_CAPTURE, 0);
    if (err < 0) {
        mPcm = nullptr;
        return false;
    }
    err = snd_pcm_set_params(mPcm, SND_PCM_FORMAT_S16_LE, SND_PCM_ACCESS_RW_INTERLEAVED, kChannels, kSampleRate, 1,
                             100000);
    if (err < 0) {
        WYLogError("AlsaCaptureSource: %s: %s", mDevice.c_str(), snd_strerror(err));
        snd_pcm_close(mPcm);
        mPcm = nullptr;
        return false;
    }
    return true;
}

bool AlsaCaptureSource::read(int16_t* interleaved, uint32_t frames) {
    uint32_t done = 0;
    while (mPcm && done < frames) {
        const snd_pcm_sframes_t n = snd_pcm_readi(mPcm, interleaved + done * kChannels, frames - done);
        if (n < 0) {
            if (snd_pcm_recover(mPcm, static_cast<int>(n), 1) < 0) break;
            continue;
        }
        done += static_cast<uint32_t>(n);
    }
    if (done < frames) std::memset(interleaved + done * kChannels, 0, (frames - done) * kChannels * sizeof(int16_t));
    return done == frames;
}

void AlsaCaptureSource::close() {
    if (!mPcm) return;
    snd_pcm_drop(mPcm);
    snd_pcm_close(mPcm);
    mPcm = nullptr;
}

}  // namespace Orrin::Core
