// Frames per second of the beauty chain (both intensities 50) and of skin retouch (blur amounts
// 9, the default, and 30, the widest) on a 720 x 1280 frame of skin-coloured noise, drawn headless
// through Mesa's surfaceless EGL with the effect on a layer; and the time from skin-retouch shader
// text to its first drawn pixel for the widest kernel as drawn (81 taps) and as it would be written
// out tap by tap (841), with Mesa's shader cache off so that every build is a real one.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <random>
#include <vector>

#include "BenchContext.h"
#include "BenchLayerEffect.h"
#include "effects/EffectQuad.h"
#include "face/FaceBeauty.h"
#include "face/FaceTouch.h"
#include "gl/CommonGl.h"
#include "gl/Driver.h"
#include "gl/GLQuad.h"
#include "gl/GLRenderDestination.h"
#include "gl/GLShader.h"

using namespace Orrin::Core;

namespace {

constexpr int kWidth = 720;
constexpr int kHeight = 1280;

// Before any context exists: a cached program would hide the compile.
const bool kShaderCacheOff = setenv("MESA_SHADER_CACHE_DISABLE", "true", 1) == 0;

unsigned skinTexture() {
    std::vector<uint8_t> pixels;
    pixels.reserve(static_cast<size_t>(kWidth) * kHeight * 4);
    std::mt19937 random(1);
    std::uniform_int_distribution<int> noise(-10, 10);
    for (int i = 0; i < kWidth * kHeight; ++i) {
        const int d = noise(random);
        for (int c : {200, 140, 110}) pixels.push_back(static_cast<uint8_t>(c + d));
        pixels.push_back(255);
    }
    return CreateTexture(kWidth, kHeight, true, pixels.data());
}

void BM_FaceBeauty720x1280(benchmark::State& state) {
    kybench::runLayerEffect<FaceBeauty>(state, kWidth, kHeight, skinTexture, [](FaceBeauty& effect) {
        effect.setComplexionIntensity(50);
        effect.setAdjustIntensity(50);
    });
}

void BM_FaceTouch720x1280(benchmark::State& state) {
    kybench::runLayerEffect<FaceTouch>(state, kWidth, kHeight, skinTexture, [&state](FaceTouch& effect) {
        effect.setBlurAmount(static_cast<float>(state.range(0)));
        effect.setWhiten(30.0f);
    });
}

// Shader text to the first pixel drawn with it, for the widest kernel at taps per side.
void BM_FaceTouchFirstDraw(benchmark::State& state) {
    if (!kShaderCacheOff || !kybench::makeContext()) {
        state.SkipWithError("no surfaceless EGL context");
        return;
    }
    FaceTouch::ShaderVariant variant = FaceTouch::variantFor(FaceTouch::kMaxBlurAmount, 0.0f, 0.0f, 0.0f);
    variant.taps = static_cast<int>(state.range(0));
    const std::string fragment = FaceTouch::fragmentSource(variant);
    OpenGLSuite* gl = Driver::GL();
    GLRenderDestination target(64, 64, -1, true, -1);
    const uint32_t quad = GLQuad::createBuffer(EffectQuad::kVertices);
    for (auto _ : state) {
        target.bindDestination();
        std::unique_ptr<GLShader> shader(GLQuad::createShader(EffectQuad::kPlainVertexShader, fragment.c_str()));
        shader->useProgram();
        shader->setUniform2f("viewSize", 64.0f, 64.0f);
        shader->setUniform1f("flip", 1.0f);
        shader->setUniform1f("skinColorRange", 1.0f);
        GLQuad::draw(shader.get(), quad, GL_TRIANGLE_FAN);
        gl->glFinish();
    }
    state.counters["taps"] = static_cast<double>((2 * variant.taps + 1) * (2 * variant.taps + 1));
    uint32_t buffer = quad;
    GLQuad::deleteBuffer(buffer);
}

}  // namespace

BENCHMARK(BM_FaceBeauty720x1280)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_FaceTouch720x1280)->Arg(9)->Arg(30)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_FaceTouchFirstDraw)->Arg(4)->Arg(14)->Iterations(2)->Unit(benchmark::kMillisecond)->UseRealTime();
