// Memory over an effect-heavy export: a 720 x 1280 template of 20 layers (a picture each, scaled,
// turned and moving every frame), each with three effects (a Gaussian blur, a glow and a tile of
// 150 %), exported by the command-line host, against the same template without the effects. The
// pictures are either the template's own (one 360 x 640 picture shared by every layer) or a user's
// photos put into the template's slots, a 1080 x 1920 JPEG of its own in each of the 20 slots,
// passed on the command line as a user passes them. Each export runs in a process of its own, whose
// resident set is sampled every 50 ms and whose progress lines say how far the export is. Two more
// rows draw the effects in scenes, forward and reversed (see Motion below): the same frames' needs
// in another order, where memory that keeps what earlier scenes drew shows after the warm-up.
// Each row reports:
//   peak_MiB    the export's peak resident memory (from its own resource use)
//   early_MiB   the resident set once the export is past its warm-up (see below)
//   late_MiB    the largest resident set from four fifths of the frames to the end
//   growth_MiB  late_MiB - early_MiB: near 0 when memory stays flat over the export
//   after_MiB   the largest resident set once the warm-up is over, less early_MiB
// and each effects row "over_MiB", its peak over the peak of the same row without effects (run that
// row first, as the order below does). Before each row a line gives the resident set along the
// export: the largest sample while each count of frames was the host's last report (a line a
// tenth of the frames), where a step up after the warm-up shows when memory was taken.
//
// The warm-up: the H.264 encoder (six threads, a look-ahead of a few frames) allocates its frames
// as pictures come in, until every thread and the look-ahead hold theirs: at 720 x 1280 140 to
// 170 MiB over the first 30 to 40 frames it gets, with or without effects, then nothing more
// (measured without effects, drawn slowly: 151 MiB after frame 0, 311 MiB at frame 40, 313 MiB from
// frame 48 to frame 200; drawn at full speed, with the frames queued between drawing and encoding,
// 313 MiB at frame 60 and 314 MiB at frame 90, as at frame 180). "early" is therefore the first
// sample once kWarmUpFrames frames are drawn (the host reports its progress by tenths: the first
// tenth at or past it), so the growth is what an export adds after its warm-up; an export of fewer
// than 2.5 x kWarmUpFrames frames has no such span, and --frames is raised to that.
//
// The rows with effects depend on the driver's shader cache (~/.cache/mesa_shader_cache): the
// first export after the shaders' texts changed compiles every program's variants with LLVM, which
// takes minutes and leaves the peak about 110 MiB higher (measured on 60 frames: 271 s and
// 657 MiB, against 80 s and 544 MiB with the cache filled; about 60 MiB of it freed heap the
// allocator keeps, the rest the compiler's own). Run the bench twice after such a change and
// report the second run.
//
// Goals: growth_MiB within a few MiB on every row; after_MiB at most 30 on every row, the scenes
// in either order; over_MiB at most 250.
//
// Run: build/bench/effect_export_memory [--frames=N] (200 frames by default; the rows with effects
// take minutes); KY_BENCH_KYHOST=<path> runs another build's kyhost.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "BenchProcess.h"

namespace {

constexpr int kLayers = 20;
// Frames exported before the encoder has all its frames (see the header).
constexpr int kWarmUpFrames = 80;
int g_frames = 200;
// Peaks of the rows without effects, by picture kind, for the rows with effects.
double g_plainPeak[2] = {0, 0};

enum class Pictures { Template, UserPhotos };

// What the layers show over the export. Steady: the same 20 layers from the first frame to the
// last, each keeping its scale and drifting the same way. Scenes: five scenes of a fifth of the
// frames each, 20 layers of their own in each (the steady layers' pictures, places and motion),
// whose tiles are laid out otherwise scene by scene: an output of 150 x 150 %, 300 x 75 %,
// 75 x 300 %, 225 x 100 % or 100 x 225 % of the layer, the same area in other shapes, so every
// scene's chains draw as many pixels on canvases of other sizes. Reversed: the same scenes, last
// first. Memory that follows the scenes drawn rather than the scene drawing now shows as a step
// after the warm-up in one order or the other.
enum class Motion { Steady, Scenes, ScenesReversed };
constexpr int kScenes = 5;
constexpr int kTileOutput[kScenes][2] = {{150, 150}, {300, 75}, {75, 300}, {225, 100}, {100, 225}};

// Layer i's transform at frame f as a data file's key frame.
std::string keyFrame(int i, int f) {
    std::ostringstream out;
    const double scale = 0.3 + 0.035 * i;
    out << R"({"a": [180, 320], "p": [)" << 100 + 25 * i + 4 * f << ", " << 200 + 40 * i + 2 * f << R"(], "s": [)"
        << scale << ", " << scale << R"(], "r": )" << 7 * i + 0.5 * f << "}";
    return out.str();
}

// The user's photos: 1080 x 1920 JPEGs, each of other colours and offset, as photos differ.
bool writePhotos(const std::string& folder, std::vector<std::string>& photos) {
    const std::string base = folder + "/base.png";
    if (kybench::run("convert -size 1080x1920 plasma:fractal -seed 11 '" + base + "'") != 0) return false;
    for (int i = 0; i < kLayers; ++i) {
        const std::string photo = folder + "/photo_" + std::to_string(i) + ".jpg";
        if (kybench::run("convert '" + base + "' -modulate 100,100," + std::to_string(10 * i) + " -roll +" +
                         std::to_string(37 * i) + "+" + std::to_string(61 * i) + " -quality 90 '" + photo + "'") != 0) {
            return false;
        }
        photos.push_back(photo);
    }
    return true;
}

// The template folder: the picture, a moving transform per layer, the composition. With the
// user's photos, each layer shows a slot of its own (the template's picture stands in the slots).
bool writeTemplate(const std::string& folder, bool effects, Pictures pictures, Motion motion) {
    namespace fs = std::filesystem;
    fs::create_directories(fs::path(folder) / "assets");
    fs::create_directories(fs::path(folder) / "datas");
    if (kybench::run("convert -size 360x640 plasma:fractal -seed 7 '" + folder + "/assets/photo.png'") != 0) {
        return false;
    }
    const bool slots = pictures == Pictures::UserPhotos;
    std::ostringstream layers;
    std::ostringstream assets;
    for (int i = 0; i < kLayers; ++i) {
        std::ofstream move(folder + "/datas/move_" + std::to_string(i) + ".json");
        move << "[";
        for (int f = 0; f < g_frames; ++f) move << (f > 0 ? "," : "") << keyFrame(i, f);
        move << "]";
        const std::string key = slots ? "photo_" + std::to_string(i) : "photo";
        if (slots || i == 0) {
            assets << (i > 0 ? ",\n" : "") << R"({"key": ")" << key
                   << R"(", "type": 1, "name": "photo.png", "size": [360, 640])";
            if (slots) assets << R"(, "ui": {"type": 1}, "ui_key": ")" << key << R"(")";
            assets << "}";
        }
    }
    // Steady: one scene of every frame.
    const int scenes = motion == Motion::Steady ? 1 : kScenes;
    const int length = g_frames / scenes;
    for (int scene = 0; scene < scenes; ++scene) {
        // Where the scene comes in the export.
        const int slot = motion == Motion::ScenesReversed ? scenes - 1 - scene : scene;
        const int from = slot * length;
        const int frames = slot == scenes - 1 ? g_frames - from : length;
        for (int i = 0; i < kLayers; ++i) {
            const std::string key = slots ? "photo_" + std::to_string(i) : "photo";
            layers << (scene > 0 || i > 0 ? ",\n" : "") << R"({"type": 1, "source": ")" << key << R"(", "range": [0, )"
                   << from << ", " << frames << R"(], "transform": "move_)" << i << R"(.json")";
            if (slots) layers << R"(, "ui_key": ")" << key << R"(")";
            if (effects) {
                layers << R"(, "effects": [{"name": "ADBE Gaussian Blur 2", "data": )" << 10 + i << R"(},
                {"name": "WY_Glow", "data": [{"param_index": 1, "type": 5, "frames": 1, "value": 60},
                    {"param_index": 2, "type": 5, "frames": 1, "value": 100},
                    {"param_index": 3, "type": 5, "frames": 1, "value": 100},
                    {"param_index": 4, "type": 10, "frames": 1, "value": 2}]},
                {"name": "ADBE Tile", "data": [180, 320, 100, 100, )"
                       << kTileOutput[scene][0] << ", " << kTileOutput[scene][1] << ", 0, 0, 0]}]";
            }
            layers << "}";
        }
    }
    std::ofstream config(folder + "/config.json");
    config << R"({"version": "2.4.0", "ui_version": "1.0", "type": 1, "fps": 25, "main": "main",
        "settings": {"attr": 0},
        "assets": [)"
           << assets.str() << R"(],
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

// The frames done by the host's last progress line ("exported N/M frames, ...") in what the pipe
// holds now; done is left as it is when no new line came. Other lines go to last (the host's
// last word, shown when an export fails).
void readProgress(int pipe, std::string& pending, int& done, std::string& last) {
    char buffer[4096];
    ssize_t got = 0;
    while ((got = read(pipe, buffer, sizeof buffer)) > 0) pending.append(buffer, static_cast<size_t>(got));
    size_t end = 0;
    while ((end = pending.find('\n')) != std::string::npos) {
        int frames = 0;
        if (std::sscanf(pending.c_str(), "exported %d/", &frames) == 1) {
            done = frames;
        } else {
            last = pending.substr(0, end);
        }
        pending.erase(0, end + 1);
    }
}

struct Export {
    bool ok = false;
    double peakMiB = 0, earlyMiB = 0, lateMiB = 0, afterMiB = 0;
    // The largest resident set while the host reported each count of frames done (by tenths).
    std::vector<std::pair<int, double>> byFrames;
};

Export exportSampled(const std::string& folder, const std::string& out, const std::vector<std::string>& photos) {
    Export result;
    // KY_BENCH_KYHOST names another build's host (the figures of a build before a change).
    const char* other = std::getenv("KY_BENCH_KYHOST");
    const std::string host = other != nullptr && *other != '\0' ? other : std::string(KY_BINARY_DIR) + "/tools/kyhost";
    std::vector<const char*> argv{host.c_str(), "export", "-y", folder.c_str(), out.c_str()};
    for (const std::string& photo : photos) argv.push_back(photo.c_str());
    argv.push_back(nullptr);
    int progress[2];
    if (pipe2(progress, O_CLOEXEC) != 0) return result;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, progress[1], 2);
    pid_t child = 0;
    const int spawned =
        posix_spawn(&child, host.c_str(), &actions, nullptr, const_cast<char* const*>(argv.data()), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(progress[1]);
    if (spawned != 0) {
        close(progress[0]);
        return result;
    }
    fcntl(progress[0], F_SETFL, O_NONBLOCK);
    std::string pending, last;
    int done = 0;
    long early = 0, late = 0, after = 0;
    int status = 0;
    rusage usage{};
    while (true) {
        const pid_t ended = wait4(child, &status, WNOHANG, &usage);
        if (ended == child) break;
        if (ended < 0) break;
        readProgress(progress[0], pending, done, last);
        const long kib = residentKiB(child);
        if (kib > 0 && done > 0) {
            if (result.byFrames.empty() || result.byFrames.back().first != done)
                result.byFrames.emplace_back(done, 0.0);
            result.byFrames.back().second = std::max(result.byFrames.back().second, double(kib) / 1024.0);
        }
        if (kib > 0 && done >= kWarmUpFrames && early == 0) early = kib;
        if (kib > 0 && done >= kWarmUpFrames) after = std::max(after, kib);
        if (kib > 0 && done * 5 >= g_frames * 4) late = std::max(late, kib);
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    readProgress(progress[0], pending, done, last);
    close(progress[0]);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || early == 0 || late == 0) {
        std::fprintf(stderr, "the export failed after %d frames: %s\n", done, (last + pending).c_str());
        return result;
    }
    result.peakMiB = double(usage.ru_maxrss) / 1024.0;
    result.earlyMiB = double(early) / 1024.0;
    result.lateMiB = double(late) / 1024.0;
    result.afterMiB = double(after) / 1024.0;
    result.ok = true;
    return result;
}

void BM_Export20x3(benchmark::State& state, bool effects, Pictures pictures, Motion motion) {
    kybench::TempFolder folder("ky_effect_export_memory_");
    std::vector<std::string> photos;
    if (folder.path().empty() || !writeTemplate(folder.path() + "/template", effects, pictures, motion) ||
        (pictures == Pictures::UserPhotos && !writePhotos(folder.path(), photos))) {
        state.SkipWithError("no template (ImageMagick's convert missing?)");
        return;
    }
    Export result;
    for (auto _ : state) {
        result = exportSampled(folder.path() + "/template", folder.path() + "/out.mp4", photos);
        if (!result.ok) {
            state.SkipWithError("the export failed");
            return;
        }
    }
    // The resident set along the export, a figure per tenth of its frames.
    std::string along;
    for (const auto& [frames, mib] : result.byFrames) {
        along += (along.empty() ? "" : ", ") + std::to_string(frames) + ": " + std::to_string(std::lround(mib));
    }
    const char* moving = motion == Motion::Steady ? "" : motion == Motion::Scenes ? ", scenes" : ", scenes reversed";
    std::printf("%s, %s%s: resident MiB by frames drawn: %s\n", effects ? "three effects a layer" : "no effects",
                pictures == Pictures::UserPhotos ? "the user's photos" : "the template's picture", moving,
                along.c_str());
    state.counters["peak_MiB"] = result.peakMiB;
    state.counters["early_MiB"] = result.earlyMiB;
    state.counters["late_MiB"] = result.lateMiB;
    state.counters["growth_MiB"] = result.lateMiB - result.earlyMiB;
    state.counters["after_MiB"] = result.afterMiB - result.earlyMiB;
    double& plainPeak = g_plainPeak[pictures == Pictures::UserPhotos ? 1 : 0];
    if (!effects && motion == Motion::Steady) plainPeak = result.peakMiB;
    if (effects && motion == Motion::Steady && plainPeak > 0) state.counters["over_MiB"] = result.peakMiB - plainPeak;
    state.counters["load"] = std::atof(kybench::loadAverage().c_str());
}

}  // namespace

BENCHMARK_CAPTURE(BM_Export20x3, NoEffects, false, Pictures::Template, Motion::Steady)
    ->Unit(benchmark::kSecond)
    ->Iterations(1)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_Export20x3, ThreeEffectsEach, true, Pictures::Template, Motion::Steady)
    ->Unit(benchmark::kSecond)
    ->Iterations(1)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_Export20x3, UserPhotosNoEffects, false, Pictures::UserPhotos, Motion::Steady)
    ->Unit(benchmark::kSecond)
    ->Iterations(1)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_Export20x3, UserPhotosThreeEffectsEach, true, Pictures::UserPhotos, Motion::Steady)
    ->Unit(benchmark::kSecond)
    ->Iterations(1)
    ->UseRealTime();

BENCHMARK_CAPTURE(BM_Export20x3, ThreeEffectsScenes, true, Pictures::Template, Motion::Scenes)
    ->Unit(benchmark::kSecond)
    ->Iterations(1)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_Export20x3, ThreeEffectsScenesReversed, true, Pictures::Template, Motion::ScenesReversed)
    ->Unit(benchmark::kSecond)
    ->Iterations(1)
    ->UseRealTime();

int main(int argc, char** argv) {
    // --frames=N is ours; the others are Google Benchmark's.
    int kept = 1;
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "--frames=", 9) == 0) {
            g_frames = std::max(kWarmUpFrames * 5 / 2, std::atoi(argv[i] + 9));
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
