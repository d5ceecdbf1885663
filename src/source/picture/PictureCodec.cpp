/*
 * Holds one process-wide codec pointer and forwards decoding to it, failing with a reason while it
 * is null.
 */
#include "source/picture/PictureCodec.h"

namespace Orrin::Core {

namespace {

PictureCodec*& installed() {
    // Starts null before any dynamic initialiser runs, so registering at load cannot be
    // overwritten later.
    static PictureCodec* codec = nullptr;
    return codec;
}

}  // namespace

void PictureCodec::setInstance(PictureCodec* codec) { installed() = codec; }

bool PictureCodec::decodeWith(Kind kind, const uint8_t* bytes, size_t length, uint64_t maxPixels, DecodedPicture& out,
                              std::string& why) {
    // Refused here, out stays untouched.
    if (installed() == nullptr) {
        why = "no decoder for this kind of picture is registered";
        return false;
    }
    return installed()->decode(kind, bytes, length, maxPixels, out, why);
}

}  // namespace Orrin::Core
