/*
 * Chooses the microphone source: an installed factory if there is one, otherwise the ALSA device.
 */
#include "platform/AudioCaptureSource.h"

#include <mutex>

#include "platform/AlsaCaptureSource.h"

namespace Orrin::Core {

namespace {

std::mutex gFactoryMutex;
AudioCaptureSource::Factory& installedFactory() {
    static AudioCaptureSource::Factory factory;
    return factory;
}

}  // namespace

std::unique_ptr<AudioCaptureSource> AudioCaptureSource::createDefault() {
    Factory factory;
    {
        std::lock_guard<std::mutex> lock(gFactoryMutex);
        factory = installedFactory();
    }
    // Called on a copy with the lock released, so a factory may itself call setDefaultFactory()
    // without deadlocking. A null result is passed on, with no fallback to ALSA.
    if (factory) return factory();
    return std::make_unique<AlsaCaptureSource>();
}

void AudioCaptureSource::setDefaultFactory(Factory factory) {
    std::lock_guard<std::mutex> lock(gFactoryMutex);
    installedFactory() = std::move(factory);
}

}  // namespace Orrin::Core
