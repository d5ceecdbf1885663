// WAV files (RIFF, RIFX, RF64) through the chunk check and the front doors that open sound with
// FFmpeg behind it: the SDK's sound reader (a template's music, the edit layer's sound) and the
// media reader of a user's files. A file the check refuses is refused with a reason by each; a
// file it passes opens without any single allocation above the replay's ceiling (64 MiB, see
// AllocationCeiling.c; libFuzzer runs it with -malloc_limit_mb).
#include <cmath>
#include <string>
#include <vector>

#include "FuzzUtil.h"
#include "audio/AudioFFmpegReader.h"
#include "audio/RiffChunkCheck.h"
#include "platform/VideoSourceProvider.h"

using namespace Orrin::Core;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string path = kyfuzz::writeInput("input.wav", data, size);
    std::string problem;
    const bool fits = Orrin::Audio::riffChunksFitFile(path, &problem);
    FUZZ_CHECK(fits || !problem.empty());

    Orrin::Audio::AudioFFmpegReader reader(path);
    FUZZ_CHECK(fits || !reader.valid());
    if (reader.valid()) {
        std::vector<float> left(1024), right(1024);
        float* dest[2] = {left.data(), right.data()};
        for (int64_t start : {int64_t{0}, reader.lengthInSamples / 2}) {
            if (!reader.read(dest, 2, start, 1024)) continue;
            for (size_t i = 0; i < left.size(); ++i) FUZZ_CHECK(std::isfinite(left[i]) && std::isfinite(right[i]));
        }
    }
    VideoSourceProvider provider(path, nullptr);
    const double duration = provider.getMetadata().getDurationInSeconds();
    FUZZ_CHECK(!(duration < 0));
    FUZZ_CHECK(fits || !(duration > 0));
    return 0;
}
