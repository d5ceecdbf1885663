/*
 * Paces each block in real time, ignores its samples and reports success.
 */
#include "platform/NullAudioSink.h"

namespace Orrin::Core {

NullAudioSink::~NullAudioSink() { close(); }

bool NullAudioSink::writeOutput(const float*, uint32_t frames) {
    paceRealTime(frames);
    return true;
}

}  // namespace Orrin::Core
