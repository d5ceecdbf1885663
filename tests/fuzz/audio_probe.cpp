// Audio files (named as music files are) through the media probe and the sound reader of a
// template's music and of a user's sound files; inputs that begin as a thumbnail record ("jatm")
// through the thumbnail-record reader.
#include <cmath>
#include <cstring>

#include "FuzzUtil.h"
#include "audio/AudioFFmpegReader.h"
#include "audio/AudioThumbnail.h"
#include "audio/AudioThumbnailCache.h"
#include "audio/MemoryInputStream.h"
#include "platform/VideoSourceProvider.h"

using namespace Orrin::Core;

namespace {

void readRecord(const uint8_t* data, size_t size) {
    static Orrin::Audio::AudioThumbnailCache cache(1);
    Orrin::Audio::AudioThumbnail thumb(512, cache);
    Orrin::Audio::MemoryInputStream in(data, size, false);
    if (!thumb.loadFrom(in)) return;
    float low = 0, high = 0;
    thumb.getApproximateMinMax(0.0, thumb.getTotalLength(), 0, low, high);
    FUZZ_CHECK(std::fabs(low) <= 1.0f && std::fabs(high) <= 1.0f);
}

// A few blocks at the start, in the middle, at the end and far past it: every sample a finite
// number, and silence past the end.
void readSound(const std::string& path) {
    Orrin::Audio::AudioFFmpegReader reader(path);
    if (!reader.valid()) return;
    std::vector<float> left(1024), right(1024);
    float* dest[2] = {left.data(), right.data()};
    const int64_t length = reader.lengthInSamples;
    for (int64_t start : {int64_t{0}, length / 2, length - 100, length, length + (int64_t{1} << 40)}) {
        if (!reader.read(dest, 2, start, 1024)) continue;
        for (size_t i = 0; i < left.size(); ++i) {
            FUZZ_CHECK(std::isfinite(left[i]) && std::isfinite(right[i]));
            if (start + static_cast<int64_t>(i) >= length) FUZZ_CHECK(left[i] == 0.0f && right[i] == 0.0f);
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size >= 4 && std::memcmp(data, "jatm", 4) == 0) {
        readRecord(data, size);
        return 0;
    }
    const char* names[] = {"input.mp3", "input.aac", "input.wav"};
    const std::string path = kyfuzz::writeInput(names[size % 3], data, size);
    VideoSourceProvider provider(path, nullptr);
    FUZZ_CHECK(!(provider.getMetadata().getDurationInSeconds() < 0));
    readSound(path);
    return 0;
}
