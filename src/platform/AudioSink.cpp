#include "platform/AudioSink.h"

#include <algorithm>

#include "platform/AlsaAudioSink.h"
#include "platform/NullAudioSink.h"

namespace Orrin::Core {

void InterleaveFloatChannel2(const float* left, const float* right, float* destination, uint32_t count) {
    const uint32_t frames = count / 2;
    uint32_t i = 0;
    for (; i + 4 <= frames; i += 4) {
        for (uint32_t k = 0; k < 4; ++k) {
            destination[2 * (i + k)] = left[i + k];
            destination[2 * (i + k) + 1] = right[i + k];
        }
    }
    for (; i < frames; ++i) {
        destination[2 * i] = left[i];
        destination[2 * i + 1] = right[i];
    }
}

AudioSink::~AudioSink() {
    joinRenderThread();
}

bool AudioSink::open() {
    if (!m_open) {
        m_open = openOutput();
        m_frames = 0;
    }
    return m_open;
}

bool AudioSink::start(RenderCallback callback) {
    if (!m_open || !callback) {
        return false;
    }
    if (m_running) {
        return true;
    }
    joinRenderThread();
    m_callback = std::move(callback);
    m_slice.assign(kSliceFrames * kChannels, 0.0f);
    m_stopRequested = false;
    m_running = true;
    m_paceStart = std::chrono::steady_clock::now();
    m_paceFrames = 0;
    m_thread = std::thread([this] { renderLoop(); });
    return true;
}

bool AudioSink::stop() {
    m_stopRequested = true;
    if (m_thread.joinable() && m_thread.get_id() == std::this_thread::get_id()) {
        return true;
    }
    joinRenderThread();
    return true;
}

void AudioSink::close() {
    stop();
    joinRenderThread();
    if (m_open) {
        closeOutput();
        m_open = false;
    }
}

void AudioSink::joinRenderThread() {
    if (m_thread.joinable() && m_thread.get_id() != std::this_thread::get_id()) {
        m_stopRequested = true;
        m_thread.join();
    }
}

void AudioSink::paceRealTime(uint64_t frames) {
    m_paceFrames += frames;
    const auto due = m_paceStart + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                       std::chrono::duration<double>(double(m_paceFrames) / kSampleRate));
    // Sleeps in short steps so that a stop request is seen within a few milliseconds.
    while (!m_stopRequested && std::chrono::steady_clock::now() < due) {
        std::this_thread::sleep_until(std::min(due, std::chrono::steady_clock::now() + std::chrono::milliseconds(5)));
    }
}

void AudioSink::renderLoop() {
    while (!m_stopRequested && !outputFull()) {
        std::fill(m_slice.begin(), m_slice.end(), 0.0f);
        m_callback(m_slice.data(), kSliceFrames, kChannels);
        if (!writeOutput(m_slice.data(), kSliceFrames)) {
            break;
        }
        m_frames += kSliceFrames;
    }
    m_running = false;
}

std::unique_ptr<AudioSink> createDefaultAudioSink() {
    if (AlsaAudioSink::deviceAvailable()) {
        auto alsa = std::make_unique<AlsaAudioSink>();
        if (alsa->open()) {
            return alsa;
        }
    }
    return std::make_unique<NullAudioSink>();
}

}  // namespace Orrin::Core
