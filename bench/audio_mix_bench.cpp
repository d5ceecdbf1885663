// Time to mix one 2,048-sample block (46 ms of sound at 44,100 Hz, the live player's block) from
// N tracks of 48 kHz stereo: read-ahead copy, resampling to 44,100 Hz, the speed stage and the sum.
// The read-ahead itself runs on the "audio buffer" thread. Reported times are per block: CPU time
// is the puller's own work; wall time also holds the waits for the read-ahead, which a puller
// faster than real time (the exporter) meets at every block.
//
// Run: build/bench/audio_mix_bench
#include <benchmark/benchmark.h>

#include <cmath>
#include <string>

#include "audio/AudioReader.h"
#include "audio/AudioTrackManager.h"

using namespace Orrin::Audio;

namespace {

// A 48 kHz stereo tone computed on demand: a reader with no file behind it.
class ToneReader : public AudioReader {
public:
    explicit ToneReader(double frequency) : mStep(2.0 * M_PI * frequency / 48000.0) {
        sampleRate = 48000;
        lengthInSamples = 48000LL * 600;
        numChannels = 2;
        usesFloatingPointData = true;
    }
    bool valid() const override { return true; }
    bool readSamples(int** dest, int numDest, int offset, int64_t start, int count) override {
        for (int c = 0; c < numDest; ++c) {
            if (dest[c] == nullptr) continue;
            float* d = reinterpret_cast<float*>(dest[c]) + offset;
            for (int i = 0; i < count; ++i)
                d[i] = 0.2f * static_cast<float>(std::sin(mStep * static_cast<double>(start + i)));
        }
        return true;
    }

private:
    double mStep;
};

void BM_MixBlock(benchmark::State& state) {
    constexpr int kBlock = 2048;
    AudioTrackManager mixer;
    mixer.prepareToPlay(kBlock, 44100);
    mixer.setTotalLength(600.0f);
    for (int t = 0; t < state.range(0); ++t) {
        AudioTrackInfo info;
        info.speed = state.range(1) != 0 && t % 2 == 1 ? 1.25f : 1.0f;
        mixer.addTrack(info, new ToneReader(220.0 + 110.0 * t));
    }
    mixer.start();
    AudioBuffer<float> block(2, kBlock);
    for (auto _ : state) {
        mixer.getNextAudioBlock(AudioSourceChannelInfo(block));
        benchmark::DoNotOptimize(block.getReadPointer(0)[kBlock - 1]);
    }
    state.SetItemsProcessed(state.iterations() * kBlock);
}
// Arguments: tracks, whether every second track plays at speed 1.25.
BENCHMARK(BM_MixBlock)->Args({1, 0})->Args({4, 0})->Args({4, 1})->Args({8, 1})->Unit(benchmark::kMicrosecond);

}  // namespace
