// Memory over an effect-heavy export: a 720 x 1280 template of 20 layers (a 360 x 640 picture
// each, scaled, turned and moving every frame), each with three effects (a Gaussian blur, a glow
// and a tile of 150 %), exported by the command-line host, against the same template without the
// effects. Each export runs in a process of its own, whose resident set is sampled every 50 ms.
// Each row reports:
//   peak_MiB    the export's peak resident memory (from its own resource use)
//   early_MiB   the resident set when a fifth of the export's time has passed
//   late_MiB    the largest resident set of the last fifth
//   growth_MiB  late_MiB - early_MiB: near 0 when memory stays flat over the export
// and the effects row "over_MiB", its peak over the peak of the row without effects (run that row
// first, as the order below does).
//
// Goals: growth_MiB within a few MiB on both rows; over_MiB at most 250.
//
// Run: build/bench/effect_export_memory [--frames=N] (60 frames by default)
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "BenchProcess.h"

namespace {

constexpr int kLayers = 20;
int g_frames = 60;
double g_plainPeak = 0;

// The template folder: the picture, a moving transform per layer, the composition.
bool writeTemplate(const std::string& folder, bool effects) {
    namespace fs = std::filesystem;
    fs::create_directories(fs::path(folder) / "assets");
    fs::create_directories(fs::path(folder) / "datas");
    if (kybench::run("convert -size 360x640 plasma:fractal -seed 7 '" + folder + "/assets/photo.png'") != 0) {
        return false;
    }
    std::ostringstream layers;
    for (int i = 0; i < kLayers; ++i) {
        const double scale = 0.3 + 0.035 * i;
        std::ofstream move(folder + "/datas/move_" + std::to_string(i) + ".json");
        move << "[";
        for (int f = 0; f < g_frames; ++f) {
            move << (f > 0 ? "," : "") << R"({"a": [180, 320], "p": [)" << 100 + 25 * i + 4 * f << ", "
                 << 200 + 40 * i + 2 * f << R"(], "s": [)" << scale << ", " << scale << R"(], "r": )" << 7 * i + 0.5 * f
                 << "}";
        }
        move << "]";
        layers << (i > 0 ? ",\n" : "") << R"({"type": 1, "source": "photo", "range": [0, 0, )" << g_frames
               << R"(], "transform": "move_)" << i << R"(.json")";
        if (effects) {
            layers << R"(, "effects": [{"name": "ADBE Gaussian Blur 2", "data": )" << 10 + i << R"(},
                {"name": "WY_Glow", "data": [{"param_index": 1, "type": 5, "frames": 1, "value": 60},
                    {"param_index": 2, "type": 5, "frames": 1, "value": 100},
                    {"param_index": 3, "type": 5, "frames": 1, "value": 100},
                    {"param_index": 4, "type": 10, "frames": 1, "value": 2}]},
                {"name": "ADBE Tile", "data": [180, 320, 100, 100, 150, 150, 0, 0, 0]}])";
        }
        layers << "}";
    }
    std::ofstream config(folder + "/config.json");
    config << R"({"version": "2.4.0", "ui_version": "1.0", "type": 1, "fps": 25, "main": "main",
        "settings": {"attr": 0},
        "assets": [{"key": "photo", "type": 1, "name": "photo.png", "size": [360, 640]}],
        "comps": [{"name": "main", "size": [720, 1280], "fps": 25, "duration": )"
           << g_frames << R"(, "bg": "#FF000000", "layers": [)" << layers.str() << "]}]}";
    return static_cast<bool>(config);
}

// A child's resident set in KiB; 0 once it is gone.
long residentKiB(pid_t child) {
    std::ifstream status("/proc/" + std::to_string(child) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
    }
    return 0;
}

struct Export {
    bool ok = false;
    double peakMiB = 0, earlyMiB = 0, lateMiB = 0;
};

Export exportSampled(const std::string& folder, const std::string& out) {
    Export result;
    const std::string host = std::string(KY_BINARY_DIR) + "/tools/kyhost";
    const char* argv[] = {host.c_str(), "-q", "export", "-y", folder.c_str(), out.c_str(), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t child = 0;
    const int spawned = posix_spawn(&child, host.c_str(), &actions, nullptr, const_cast<char* const*>(argv), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) return result;
    std::vector<long> samples;
    int status = 0;
    rusage usage{};
    while (true) {
        const pid_t ended = wait4(child, &status, WNOHANG, &usage);
        if (ended == child) break;
        if (ended < 0) return result;
        const long kib = residentKiB(child);
        if (kib > 0) samples.push_back(kib);
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || samples.size() < 10) return result;
    result.peakMiB = double(usage.ru_maxrss) / 1024.0;
    result.earlyMiB = double(samples[samples.size() / 5]) / 1024.0;
    result.lateMiB =
        double(*std::max_element(samples.end() - static_cast<long>(samples.size() / 5), samples.end())) / 1024.0;
    result.ok = true;
    return result;
}

void BM_Export20x3(benchmark::State& state, bool effects) {
    kybench::TempFolder folder("ky_effect_export_memory_");
    if (folder.path().empty() || !writeTemplate(folder.path() + "/template", effects)) {
        state.SkipWithError("no template (ImageMagick's convert missing?)");
        return;
    }
    Export result;
    for (auto _ : state) {
        result = exportSampled(folder.path() + "/template", folder.path() + "/out.mp4");
        if (!result.ok) {
            state.SkipWithError("the export failed");
            return;
        }
    }
    state.counters["peak_MiB"] = result.peakMiB;
    state.counters["early_MiB"] = result.earlyMiB;
    state.counters["late_MiB"] = result.lateMiB;
    state.counters["growth_MiB"] = result.lateMiB - result.earlyMiB;
    if (!effects) g_plainPeak = result.peakMiB;
    if (effects && g_plainPeak > 0) state.counters["over_MiB"] = result.peakMiB - g_plainPeak;
    state.counters["load"] = std::atof(kybench::loadAverage().c_str());
}

}  // namespace

BENCHMARK_CAPTURE(BM_Export20x3, NoEffects, false)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();
BENCHMARK_CAPTURE(BM_Export20x3, ThreeEffectsEach, true)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

int main(int argc, char** argv) {
    // --frames=N is ours; the others are Google Benchmark's.
    int kept = 1;
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "--frames=", 9) == 0) {
            g_frames = std::max(10, std::atoi(argv[i] + 9));
        } else {
            argv[kept++] = argv[i];
        }
    }
    argc = kept;
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
