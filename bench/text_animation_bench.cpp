// Time to bring one text animation preset to a frame and read what a text source reads from it:
// four animators, each with two selectors (one shuffled) and every property track baked over 300
// frames, applied to 50 characters. This runs once per animated text layer per frame. Reported
// times are per frame.
//
// Run: build/bench/text_animation_bench
#include <benchmark/benchmark.h>
#include <rapidjson/document.h>

#include <string>

#include "text/AnimateColor.h"
#include "text/AnimateSkew.h"
#include "text/AnimateTrack.h"
#include "text/AnimateTracking.h"
#include "text/TextAnimatorGroup.h"

using namespace Orrin::Core;

namespace {

// One baked value per frame: 300 frames at 30 fps give the 10 seconds passed to
// setFpsAndDuration() and used as the wrap point of the clock, so these figures must change
// together with the "fps" and "duration" in preset().
constexpr int kFrames = 300;
constexpr uint32_t kCharacters = 50;

// Builds a track as JSON text, a linear ramp with one value per frame: numbers(0.3f) runs from 0
// to about 89.7 at frame 299.
std::string numbers(float scale) {
    std::string s;
    for (int i = 0; i < kFrames; ++i) s += (i ? "," : "") + std::to_string(scale * static_cast<float>(i));
    return "{\"value\": [" + s + "]}";
}

// The two-component form of numbers(): [0, 0], [1, -1] and so on to [299, -299].
std::string pairs() {
    std::string s;
    for (int i = 0; i < kFrames; ++i) {
        // The std::string wrapper is needed because two string literals cannot be joined with +.
        s += std::string(i ? "," : "") + "[" + std::to_string(i) + ", " + std::to_string(-i) + "]";
    }
    return "{\"value\": [" + s + "]}";
}

std::string preset() {
    std::string animator = R"({"selector": [{"type": 1, "start": )" + numbers(0.3f) +
                           R"(, "options": {"random": true, "random_seed": {"value": [7]}}}, {"type": 1, "end": )" +
                           numbers(0.2f) + R"(, "options": {"mode": {"value": [3]}}}])";
    animator += ", \"anchor\": " + pairs() + ", \"position\": " + pairs() + ", \"scale\": " + pairs();
    animator += ", \"skew\": " + numbers(0.1f) + ", \"rotate\": " + numbers(1.0f) + ", \"opacity\": " + numbers(0.3f);
    animator += ", \"text_fill\": {\"hue\": " + numbers(1.0f) + ", \"opacity\": " + numbers(0.3f) + "}";
    // The last brace closes the animator object opened in the first literal.
    animator += ", \"text_track\": {\"amount\": {\"value\": [0, 4, 8]}}}";
    return R"({"fps": 30, "duration": 300, "text_property": {"size": 40}, "animator": [)" + animator + "," + animator +
           "," + animator + "," + animator + "]}";
}

// Parsing and set-up stay ahead of the loop and so outside the timing; one iteration is one frame.
void BM_PrepareAndReadPreset(benchmark::State& state) {
    rapidjson::Document doc;
    doc.Parse(preset().c_str());
    TextAnimatorGroup group(doc);
    // The sum holds eight distinct bits, as many as each animator has property keys. Any other
    // mask ends the run with an error, so a partly loaded preset is never timed.
    if (!group.isValid() || group.generateAnimationTypes() != 2 + 4 + 8 + 16 + 32 + 64 + 128 + 1024) {
        state.SkipWithError("the preset did not load");
        return;
    }
    group.setFpsAndDuration(30, 10);
    const Color fill(0.8f, 0.2f, 0.4f, 1.0f);
    double t = 0.0;
    for (auto _ : state) {
        // Half a frame at 30 fps, so the clock goes round in about 600 iterations.
        t += 1.0 / 60.0;
        if (t >= 10.0) t = 0.0;
        group.prepareForTime(t);
        for (const auto& animator : group.animations()) {
            benchmark::DoNotOptimize(animator->selectorMixer().readValue(kCharacters));
            for (const auto& [type, animation] : animator->animations()) {
                // The casts are unchecked, so each case must name the class really stored under
                // that type. Whatever has no case is read as a Vec2 track, here the anchor,
                // position and scale; a new property of another kind needs its own case.
                switch (type) {
                    case BaseAnimation::AnimationRotate:
                    case BaseAnimation::AnimationOpacity:
                        benchmark::DoNotOptimize(static_cast<AnimateTrack<float>*>(animation.get())->readValue());
                        break;
                    case BaseAnimation::AnimationSkew:
                        benchmark::DoNotOptimize(static_cast<AnimateSkew*>(animation.get())->readValue());
                        break;
                    case BaseAnimation::AnimationTracking:
                        benchmark::DoNotOptimize(static_cast<AnimateTracking*>(animation.get())->readValue());
                        break;
                    case BaseAnimation::AnimationFillColor:
                        // Colour is read per character, 50 times for each fill track, where the
                        // other tracks are read once.
                        for (uint32_t i = 0; i < kCharacters; ++i) {
                            auto* color = static_cast<AnimateColor*>(animation.get());
                            benchmark::DoNotOptimize(color->readValue(fill, 0.5f));
                        }
                        break;
                    default:
                        benchmark::DoNotOptimize(static_cast<AnimateTrack<Vec2>*>(animation.get())->readValue());
                        break;
                }
            }
        }
    }
}
BENCHMARK(BM_PrepareAndReadPreset);

}  // namespace
