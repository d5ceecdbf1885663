/*
 * Plays the float mix on an ALSA device by converting each slice to 16-bit samples and writing it
 * with blocking calls. The base class decides when the device is opened, written and closed; the
 * handle in mPcm is non-null only between a successful open and the close. ALSA's error lines are
 * rerouted before the device is first touched, so a failed probe does not print to standard error.
 */
#include "platform/AlsaAudioSink.h"

#include <alsa/asoundlib.h>

#include <cstdarg>
#include <mutex>

#include "foundation/CoreLog.h"
#include "platform/WavFileAudioSink.h"

namespace Orrin::Core {

namespace {
// ALSA writes its own complaints to standard error (no card on a headless machine); they go to
// the engine's log at debug level instead.
void alsaErrorHandler(const char* file, int line, const char* function, int err, const char* fmt, ...) {
    char text[512];
    va_list args;
    va_start(args, fmt);
    std::vsnprintf(text, sizeof(text), fmt, args);
    va_end(args);
    WYLogDebug("ALSA %s:%d %s: %s (%d)", file, line, function, text, err);
}

void quietAlsa() { AlsaAudioSink::routeAlsaErrorsToLog(); }

constexpr unsigned kLatencyMicroseconds = 100000;
}  // namespace

void AlsaAudioSink::routeAlsaErrorsToLog() {
    static std::once_flag once;
    std::call_once(once, [] { snd_lib_error_set_handler(alsaErrorHandler); });
}

AlsaAudioSink::AlsaAudioSink(std::string device) : mDevice(std::move(device)) {}

// Closing has to happen here, while the overrides still exist: the base destructor could no longer
// reach closeOutput().
AlsaAudioSink::~AlsaAudioSink() { close(); }

bool AlsaAudioSink::deviceAvailable(const std::string& device) {
    quietAlsa();
    snd_pcm_t* pcm = nullptr;
    // Non-blocking, so that a device in use elsewhere makes the probe fail instead of wait. The
    // answer holds only for this moment.
    if (snd_pcm_open(&pcm, device.c_str(), SND_PCM_STREAM_PLAYBACK, SND_PCM_NONBLOCK) < 0) {
        return false;
    }
    snd_pcm_close(pcm);
    return true;
}

bool AlsaAudioSink::openOutput() {
    quietAlsa();
    // Mode 0 keeps the device blocking, which is what makes writeOutput() wait for room and so
    // paces the render loop.
    int err = snd_pcm_open(&mPcm, mDevice.c_str(), SND_PCM_STREAM_PLAYBACK, 0);
    if (err < 0) {
        WYLogWarn("AlsaAudioSink: can not open %s: %s", mDevice.c_str(), snd_strerror(err));
        mPcm = nullptr;
        return false;
    }
    err = snd_pcm_set_params(mPcm, SND_PCM_FORMAT_S16_LE, SND_PCM_ACCESS_RW_INTERLEAVED, kChannels, kSampleRate, 1,
                             kLatencyMicroseconds);
    if (err < 0) {
        WYLogWarn("AlsaAudioSink: can not configure %s: %s", mDevice.c_str(), snd_strerror(err));
        // AudioSink::close() skips closeOutput() when the open failed, so the handle must be
        // released here.
        snd_pcm_close(mPcm);
        mPcm = nullptr;
        return false;
    }
    return true;
}

bool AlsaAudioSink::writeOutput(const float* interleaved, uint32_t frames) {
    mSamples.resize(size_t(frames) * kChannels);
    for (size_t i = 0; i < mSamples.size(); ++i) {
        mSamples[i] = WavFileAudioSink::toInt16(interleaved[i]);
    }
    const int16_t* data = mSamples.data();
    snd_pcm_uframes_t left = frames;
    // A write may take fewer frames than offered: of 1000 frames, 600 accepted leaves 400, and
    // data moves on by 600 * kChannels samples.
    while (left > 0) {
        snd_pcm_sframes_t n = snd_pcm_writei(mPcm, data, left);
        if (n < 0) {
            // An underrun (the mix came late) or a suspend: recover and go on.
            if (snd_pcm_recover(mPcm, static_cast<int>(n), 1) < 0) {
                WYLogError("AlsaAudioSink: write failed: %s", snd_strerror(static_cast<int>(n)));
                return false;
            }
            continue;
        }
        left -= static_cast<snd_pcm_uframes_t>(n);
        data += n * kChannels;
    }
    return true;
}

void AlsaAudioSink::closeOutput() {
    if (mPcm) {
        // Discards what is still queued rather than playing it out, so closing does not wait for
        // the buffer.
        snd_pcm_drop(mPcm);
        snd_pcm_close(mPcm);
        mPcm = nullptr;
    }
}

}  // namespace Orrin::Core
