// Where the time of a template export goes, on the showcase template (720 × 1280, 25 fps, 200
// frames: a blurred photo, a masked blended photo, a video clip, a text title, music):
//   BM_RenderOnly   draw each frame and read it back exactly as the export does, pixels thrown away
//   BM_RenderTwoContexts  the same frames drawn by two threads at once, each with a GL context, a
//                   Config and a render context of its own, one the even frames and one the odd
//                   (frames depend only on their time): what a second render context would give
//   BM_EncodeOnly   the MP4 writer fed with the same frames, rendered beforehand (and a sound block
//                   per frame)
//   BM_WholeExport  KyTemplateRender from start to the delivered file
// Each reports frames per second ("items_per_second") and the process's CPU time per frame over
// all threads ("cpu_ms_per_frame"; "cores" = CPU time / wall time). The whole export also reports
// "ratio" = export time / max(render time, encode time), taken against the fastest render-only and
// encode-only runs: 1.0 means drawing and encoding overlap perfectly, the goal is at most 1.15.
// The render-only run also splits its frame time into drawing and read-back ("draw_ms",
// "read_ms"). Before the timed runs, one pass over the frames with counting wrappers in the GL
// table prints the GL work per frame: draws, clears, framebuffer binds, program switches, texture
// uploads, and the pixels filled by draws and clears in whole output frames (viewport, cut by
// the scissor box when the scissor test is on). These counts do not depend on the load.
//
// The programs of other processes share the cores: the load average at the start and the end is
// printed, and a run is only worth comparing with another taken at a similar load.
//
// After the timed runs, the start-up: the command-line host drawing one still frame of the
// showcase (a whole process: loading, GL context, first frame), its fastest of three runs set
// against the time of 10 frames of the whole export (goal: at most that), and the part of it that
// no drawing changes: the host starting and making a GL context without drawing ("kyhost info").
//
// Then the user's media (KY_BENCH_USER): photos and videos fitted into the showcase, the dynamic
// templates and a sticker, each against the template's own media; and the showcase with a
// 1080x1920 photo exported by the command-line host against the same composition as one ffmpeg
// filter graph, written plainly and with its still parts made once (whole programs, timed from
// outside; goal: the export at most half the graph's time).
//
// Run: build/bench/template_export [--benchmark_repetitions=N]
#include <benchmark/benchmark.h>

#include "BenchProcess.h"

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "api/KyCommon.h"
#include "api/template/KyTemplate.h"
#include "api/template/KyTemplateRender.h"
#include "foundation/TimeUnit.h"
#include "gl/Driver.h"
#include "gl/GLTexture.h"
#include "platform/GLContextPool.h"
#include "platform/GLFrameReader.h"
#include "platform/Mp4Writer.h"
#include "platform/TemplateRenderSession.h"
#include "render/RenderContext.h"
#include "render/StickerManager.h"
#include "template/Config.h"

using namespace Orrin::Core;
using Clock = std::chrono::steady_clock;

namespace {

const std::string kTemplate = std::string(KY_SOURCE_DIR) + "/examples/templates/showcase/";
// Seconds per frame of the fastest run of each part.
double g_renderSeconds = 0;
double g_encodeSeconds = 0;
double g_twoContextSeconds = 0;

double seconds(Clock::time_point from, Clock::time_point to) {
    return std::chrono::duration<double>(to - from).count();
}

using kybench::loadAverage;
using kybench::processCpu;

std::string tempFile(const char* name) {
    return (std::filesystem::temp_directory_path() / (std::string(name) + std::to_string(getpid()) + ".mp4")).string();
}

void keepBest(double& best, double value) {
    if (value > 0 && (best <= 0 || value < best)) best = value;
}

void reportCpu(benchmark::State& state, double cpu, double wall, int64_t frames) {
    if (frames > 0) state.counters["cpu_ms_per_frame"] = cpu * 1000.0 / double(frames);
    if (wall > 0) state.counters["cores"] = cpu / wall;
}

struct RenderTimes {
    int frames = 0;
    double draw = 0;  // seconds
    double read = 0;
};

// The GL work of the frames drawn while installed: the table's entries are swapped for counting
// wrappers that call the saved originals.
struct GlCounts {
    int64_t draws = 0, clears = 0, framebufferBinds = 0, programSwitches = 0, uploads = 0;
    double pixels = 0;  // filled by draws and clears
};
GlCounts g_counts;
struct GlState {
    GLint viewport[4] = {0, 0, 0, 0};
    GLint scissor[4] = {0, 0, 0, 0};
    bool scissorOn = false;
};
GlState g_state;
OpenGLSuite g_original(nullptr);

double filled() {
    double w = g_state.viewport[2], h = g_state.viewport[3];
    if (g_state.scissorOn) {
        w = std::min(w, double(g_state.scissor[2]));
        h = std::min(h, double(g_state.scissor[3]));
    }
    return std::max(0.0, w) * std::max(0.0, h);
}

void keepBox(GLint* box, GLint x, GLint y, GLsizei width, GLsizei height) {
    box[0] = x;
    box[1] = y;
    box[2] = width;
    box[3] = height;
}

class GlCounter {
public:
    GlCounter() {
        OpenGLSuite* gl = Driver::GL();
#define KY_SAVE(name, type) g_original.name = gl->name;
        KY_GLES_ENTRY_POINTS(KY_SAVE)
#undef KY_SAVE
        gl->glDrawArrays = [](GLenum mode, GLint first, GLsizei count) {
            ++g_counts.draws;
            g_counts.pixels += filled();
            g_original.glDrawArrays(mode, first, count);
        };
        gl->glDrawElements = [](GLenum mode, GLsizei count, GLenum type, const void* indices) {
            ++g_counts.draws;
            g_counts.pixels += filled();
            g_original.glDrawElements(mode, count, type, indices);
        };
        gl->glClear = [](GLbitfield mask) {
            ++g_counts.clears;
            g_counts.pixels += filled();
            g_original.glClear(mask);
        };
        gl->glBindFramebuffer = [](GLenum target, GLuint framebuffer) {
            ++g_counts.framebufferBinds;
            g_original.glBindFramebuffer(target, framebuffer);
        };
        gl->glUseProgram = [](GLuint program) {
            ++g_counts.programSwitches;
            g_original.glUseProgram(program);
        };
        gl->glTexImage2D = [](GLenum target, GLint level, GLint internal, GLsizei width, GLsizei height, GLint border,
                              GLenum format, GLenum type, const void* pixels) {
            if (pixels != nullptr) ++g_counts.uploads;
            g_original.glTexImage2D(target, level, internal, width, height, border, format, type, pixels);
        };
        gl->glTexSubImage2D = [](GLenum target, GLint level, GLint x, GLint y, GLsizei width, GLsizei height,
                                 GLenum format, GLenum type, const void* pixels) {
            ++g_counts.uploads;
            g_original.glTexSubImage2D(target, level, x, y, width, height, format, type, pixels);
        };
        gl->glViewport = [](GLint x, GLint y, GLsizei width, GLsizei height) {
            keepBox(g_state.viewport, x, y, width, height);
            g_original.glViewport(x, y, width, height);
        };
        gl->glScissor = [](GLint x, GLint y, GLsizei width, GLsizei height) {
            keepBox(g_state.scissor, x, y, width, height);
            g_original.glScissor(x, y, width, height);
        };
        gl->glEnable = [](GLenum cap) {
            if (cap == GL_SCISSOR_TEST) g_state.scissorOn = true;
            g_original.glEnable(cap);
        };
        gl->glDisable = [](GLenum cap) {
            if (cap == GL_SCISSOR_TEST) g_state.scissorOn = false;
            g_original.glDisable(cap);
        };
    }
    ~GlCounter() {
        OpenGLSuite* gl = Driver::GL();
#define KY_RESTORE(name, type) gl->name = g_original.name;
        KY_GLES_ENTRY_POINTS(KY_RESTORE)
#undef KY_RESTORE
    }
};

// Runs work with a render context of the showcase drawing into a frame reader's target, as the
// export does (the renderer's ring: six frames between drawing and encoding), on a Config and a GL
// context of the calling thread's own.
void withShowcaseRender(const std::function<void(RenderContext&, GLFrameReader&)>& work) {
    Config config(kTemplate);
    void* context = GLContextGet(0, 0, nullptr);
    GLContextMakeCurrent(context);
    {
        GLFrameReader reader(config.outputWidth(), config.outputHeight(), 6);
        if (reader.prepare()) {
            RenderContext rc(&config, context, true, reader.renderTexture(), -1);
            work(rc, reader);
        }
        reader.release();
    }
    GLContextDoneUse(context);
}

// Renders every frame of the showcase the way the export does (read back through the reader's
// ring) and hands each frame to consume, whose own time is not counted.
RenderTimes renderAll(const std::function<void(const uint8_t*, int, Mp4PixelFormat, int64_t)>& consume,
                      const std::function<bool(RenderContext&)>& setUp = nullptr) {
    RenderTimes times;
    withShowcaseRender([&](RenderContext& rc, GLFrameReader& reader) {
        // Video clips decode ahead, the sticker's included, as they do while an export writes.
        TemplateRenderSession::decodeAhead(&rc, TemplateRenderSession::kExportTuning.decodeAheadFrames);
        if (setUp && !setUp(rc)) return;
        double consumed = 0;
        const GLFrameReader::Lender sink = [&](GLFrameReader::Lease lease) {
            const auto begin = Clock::now();
            consume(lease.pixels(), lease.stride(), lease.format(), lease.frameIndex());
            consumed += seconds(begin, Clock::now());
            return true;
        };
        do {
            const auto begin = Clock::now();
            rc.draw(GLTexture());
            const auto drawn = Clock::now();
            rc.beginReadContent();
            reader.readFrame(times.frames++, sink);
            rc.endReadContent();
            times.draw += seconds(begin, drawn);
            times.read += seconds(drawn, Clock::now());
        } while (rc.stepForward());
        const auto begin = Clock::now();
        reader.flush(sink);
        times.read += seconds(begin, Clock::now());
        times.read -= consumed;
    });
    return times;
}

void BM_RenderOnly(benchmark::State& state) {
    int64_t frames = 0;
    double wall = 0, cpu = 0, draw = 0, read = 0;
    for (auto _ : state) {
        const double cpuBegin = processCpu();
        const auto begin = Clock::now();
        const RenderTimes times =
            renderAll([](const uint8_t* p, int, Mp4PixelFormat, int64_t) { benchmark::DoNotOptimize(p[0]); });
        const double run = seconds(begin, Clock::now());
        cpu += processCpu() - cpuBegin;
        wall += run;
        draw += times.draw;
        read += times.read;
        frames += times.frames;
        if (times.frames > 0) keepBest(g_renderSeconds, run / times.frames);
    }
    state.SetItemsProcessed(frames);
    reportCpu(state, cpu, wall, frames);
    if (frames > 0) {
        state.counters["draw_ms"] = draw * 1000.0 / double(frames);
        state.counters["read_ms"] = read * 1000.0 / double(frames);
    }
}

// Every other frame of the showcase from first on, drawn and read back on the calling thread with a
// GL context, a Config and a render context of its own (one half of a two-context render).
int renderEveryOther(int first) {
    int frames = 0;
    withShowcaseRender([&](RenderContext& rc, GLFrameReader& reader) {
        const GLFrameReader::Lender sink = [](GLFrameReader::Lease lease) {
            benchmark::DoNotOptimize(lease.pixels()[0]);
            return true;
        };
        for (int64_t f = first; f < rc.durationFrame(); f += 2) {
            rc.setCurrentCompTime(TimeUnit(f, rc.frameRate()));
            rc.draw(GLTexture());
            rc.beginReadContent();
            reader.readFrame(frames++, sink);
            rc.endReadContent();
        }
        reader.flush(sink);
    });
    return frames;
}

void BM_RenderTwoContexts(benchmark::State& state) {
    int64_t frames = 0;
    double wall = 0, cpu = 0;
    for (auto _ : state) {
        const double cpuBegin = processCpu();
        const auto begin = Clock::now();
        int odd = 0;
        std::thread second([&] { odd = renderEveryOther(1); });
        const int even = renderEveryOther(0);
        second.join();
        wall += seconds(begin, Clock::now());
        cpu += processCpu() - cpuBegin;
        frames += even + odd;
        if (even + odd > 0) keepBest(g_twoContextSeconds, seconds(begin, Clock::now()) / (even + odd));
    }
    state.SetItemsProcessed(frames);
    reportCpu(state, cpu, wall, frames);
}

struct Prerendered {
    int width = 0;
    int height = 0;
    double frameRate = 25;
    Mp4PixelFormat format = Mp4PixelFormat::RGBA;
    std::vector<std::vector<uint8_t>> frames;  // bottom-up rows, as read back
};

const Prerendered& prerendered() {
    static Prerendered store = [] {
        Prerendered p;
        Config probe(kTemplate);
        p.width = probe.outputWidth();
        p.height = probe.outputHeight();
        p.frameRate = probe.frameRate();
        renderAll([&](const uint8_t* pixels, int stride, Mp4PixelFormat format, int64_t) {
            p.format = format;
            std::vector<uint8_t> copy(size_t(p.width) * p.height * 4);
            for (int y = 0; y < p.height; ++y) {
                std::memcpy(copy.data() + size_t(y) * p.width * 4, pixels + size_t(y) * stride, size_t(p.width) * 4);
            }
            p.frames.push_back(std::move(copy));
        });
        return p;
    }();
    return store;
}

void BM_EncodeOnly(benchmark::State& state) {
    const Prerendered& input = prerendered();
    const std::string path = tempFile("ky_template_encode_");
    int64_t count = 0;
    double wall = 0, cpu = 0;
    for (auto _ : state) {
        const double cpuBegin = processCpu();
        const auto begin = Clock::now();
        Mp4WriterSettings settings;
        settings.path = path;
        settings.width = input.width;
        settings.height = input.height;
        settings.frameRate = input.frameRate;
        Mp4Writer writer(settings);
        if (!writer.setUp()) {
            state.SkipWithError("writer set-up failed");
            break;
        }
        std::vector<float> sound(size_t(writer.samplesPerFrame()) * 2, 0.0f);
        for (size_t i = 0; i < input.frames.size(); ++i) {
            // Borrowed, as the export hands its frames over.
            writer.appendFrameBorrowed(input.frames[i].data(), input.width * 4, input.format, true, int64_t(i), [] {});
            writer.appendAudio(sound.data(), writer.samplesPerFrame(), int64_t(i) * writer.samplesPerFrame());
        }
        if (!writer.finish()) {
            state.SkipWithError("writer failed");
            break;
        }
        const double run = seconds(begin, Clock::now());
        cpu += processCpu() - cpuBegin;
        wall += run;
        count += int64_t(input.frames.size());
        if (!input.frames.empty()) keepBest(g_encodeSeconds, run / double(input.frames.size()));
    }
    std::filesystem::remove(path);
    state.SetItemsProcessed(count);
    reportCpu(state, cpu, wall, count);
}

// Also notes when the frames began to flow and how far they had come at each report, so that the
// frames' own pace can be told apart from the fixed cost of opening and closing the export.
class Done : public KyTemplateRenderDelegate {
public:
    void templateRenderStarted() override {}
    void templateRenderProgress(float progress) override {
        const Clock::time_point now = Clock::now();
        if (firstProgress < 0) {
            firstProgress = progress;
            firstAt = now;
        }
        lastProgress = progress;
        lastAt = now;
    }
    // Seconds per frame between the first and the last progress report; 0 without two reports.
    double steadySecondsPerFrame(int64_t frames) const {
        const double share = double(lastProgress - firstProgress);
        return share > 0 && frames > 0 ? seconds(firstAt, lastAt) / (share * double(frames)) : 0.0;
    }
    float firstProgress = -1;
    float lastProgress = -1;
    Clock::time_point firstAt;
    Clock::time_point lastAt;
    void templateRenderFinished(const std::string&) override { ended = true; }
    void templateRenderFailed(const KyError&) override { ended = failed = true; }
    void templateRenderCancelled() override { ended = failed = true; }
    std::atomic<bool> ended{false};
    std::atomic<bool> failed{false};
};

double g_lastRatio = 0;
double g_exportSeconds = 0;  // per frame, the fastest whole export
double g_steadySeconds = 0;  // per frame, the fastest pace of the frames within an export
int64_t g_exportFrames = 0;

// Exports the template in folder to path, its slots filled by fill (may be null), and waits for
// the end. The template (for its length) or an error text.
std::shared_ptr<KyTemplate> exportTemplate(const std::string& folder, const std::function<void(KyTemplate&)>& fill,
                                           const std::string& path, Done& done, std::string& error) {
    auto t = KyTemplate::create(folder, KyTemplate::TypeExport);
    if (t && fill) fill(*t);
    auto render = t ? KyTemplateRender::create(t) : nullptr;
    if (!render) {
        error = "the template cannot be opened: " + folder;
        return nullptr;
    }
    auto delegate = std::shared_ptr<Done>(&done, [](Done*) {});
    render->setDelegate(delegate);
    render->setOutputPath(path);
    // A start that fails calls no delegate: waiting for the end would last the whole limit.
    if (!render->start()) {
        error = "export did not start: " + folder;
        return nullptr;
    }
    KyCommon::drainMainQueueUntil([&] { return done.ended.load(); }, std::chrono::minutes(30));
    render.reset();
    if (done.failed) {
        error = "export failed: " + folder;
        return nullptr;
    }
    return t;
}

void BM_WholeExport(benchmark::State& state) {
    const std::string path = tempFile("ky_template_export_");
    int64_t frames = 0;
    double wall = 0, cpu = 0;
    for (auto _ : state) {
        const double cpuBegin = processCpu();
        const auto begin = Clock::now();
        auto done = std::make_shared<Done>();
        std::string error;
        auto t = exportTemplate(kTemplate, nullptr, path, *done, error);
        wall += seconds(begin, Clock::now());
        cpu += processCpu() - cpuBegin;
        if (!t) {
            state.SkipWithError(error.c_str());
            break;
        }
        frames += t->videoDuration();
        if (t->videoDuration() > 0) keepBest(g_exportSeconds, seconds(begin, Clock::now()) / t->videoDuration());
        g_exportFrames = t->videoDuration();
        if (const double steady = done->steadySecondsPerFrame(t->videoDuration()); steady > 0) {
            keepBest(g_steadySeconds, steady);
        }
    }
    std::filesystem::remove(path);
    state.SetItemsProcessed(frames);
    reportCpu(state, cpu, wall, frames);
    const double bound = std::max(g_renderSeconds, g_encodeSeconds);
    if (bound > 0 && frames > 0) {
        g_lastRatio = (wall / double(frames)) / bound;
        state.counters["ratio"] = g_lastRatio;
    }
}

// Seconds of the fastest of three runs of the command-line host with these arguments; 0 when one
// failed.
double hostSeconds(const std::string& arguments) {
    const std::string command =
        std::string("'") + KY_BINARY_DIR + "/tools/kyhost' -q " + arguments + " >/dev/null 2>&1";
    double best = 0;
    for (int run = 0; run < 3; ++run) {
        const auto begin = Clock::now();
        if (std::system(command.c_str()) != 0) return 0;
        keepBest(best, seconds(begin, Clock::now()));
    }
    return best;
}

// A one-frame render of the showcase; and the floor under it that no drawing changes: the host
// starting (loading its shared libraries) and making a GL context ("info" does just that).
struct StillFrame {
    double render = 0;
    double start = 0;
};
StillFrame stillFrameSeconds() {
    const std::string out =
        (std::filesystem::temp_directory_path() / ("ky_template_still_" + std::to_string(getpid()) + ".png")).string();
    StillFrame still;
    still.render = hostSeconds("render -y '" + kTemplate + "' 0 '" + out + "'");
    still.start = hostSeconds("info");
    std::filesystem::remove(out);
    return still;
}

// ---- the user's media ----
// A user's photo or video always needs fitting to its slot, the template's own media never does.
// The media are made here at bench time (as the templates' own were made, with ImageMagick and
// FFmpeg) into a folder of their own: a 1080x1920 and a 4000x3000 photo, a 1080p video (8 s), and
// the dynamic templates' size (540x960) of both for the unfitted reference.
struct UserMedia {
    std::filesystem::path dir;
    std::string portrait, landscape, video, smallPhoto, smallVideo, stickerFolder, circle;
    bool ok = false;
    ~UserMedia() {
        if (!dir.empty()) std::filesystem::remove_all(dir);
    }
};

bool run(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()) == 0; }

void makeUserMedia(UserMedia& m) {
    m.dir = std::filesystem::temp_directory_path() / ("ky_user_media_" + std::to_string(getpid()));
    std::filesystem::create_directories(m.dir / "sticker" / "assets");
    const auto file = [&](const char* name) { return (m.dir / name).string(); };
    m.portrait = file("portrait_1080x1920.jpg");
    m.landscape = file("landscape_4000x3000.jpg");
    m.video = file("video_1920x1080.mp4");
    m.smallPhoto = file("photo_540x960.jpg");
    m.smallVideo = file("video_540x960.mp4");
    m.stickerFolder = (m.dir / "sticker").string();
    m.circle = file("circle_720x1280.png");
    const std::string photo =
        " gradient:'#2E3F7F-#F6A96B' -fill '#FFE3A8' -draw 'circle 40%,40% 45%,45%' -attenuate 0.25 +noise Gaussian "
        "-quality 85 ";
    const std::string clip =
        "ffmpeg -v error -y -f lavfi -i 'gradients=size=%s:rate=25:duration=8:speed=0.015' "
        "-c:v libx264 -preset veryfast -crf 28 -pix_fmt yuv420p ";
    const auto video = [&](const char* size, const std::string& out) {
        char command[512];
        std::snprintf(command, sizeof(command), clip.c_str(), size);
        return run(command + ("'" + out + "'"));
    };
    m.ok = run("convert -size 1080x1920" + photo + "'" + m.portrait + "'") &&
           run("convert -size 4000x3000" + photo + "'" + m.landscape + "'") &&
           run("convert -size 540x960" + photo + "'" + m.smallPhoto + "'") && video("1920x1080", m.video) &&
           video("540x960", m.smallVideo) &&
           run("convert -size 360x640" + photo + "'" + m.stickerFolder + "/assets/sticker.jpg'") &&
           run("convert -size 720x1280 xc:black -fill white -draw 'circle 360,640 690,640' '" + m.circle + "'");
    // A sticker of the photo slot's kind: one replaceable picture of its own, 8 s, over the
    // showcase's middle.
    std::ofstream(m.stickerFolder + "/config.json") << R"({"version": "2.4.0", "type": 129, "fps": 25, "main": "s",
  "sticker": {"anchor": 1, "position": [360.0, 640.0], "interval": 0, "loop": true},
  "assets": [{"key": "a0", "type": 1, "name": "sticker.jpg", "size": [360, 640], "ui": {}}],
  "comps": [{"name": "s", "size": [360, 640], "fps": 25, "duration": 200,
             "layers": [{"type": 1, "source": "a0", "range": [0, 0, 200],
                         "transform": {"a": [180, 320], "p": [180, 320]}}]}]})";
}

// A copy of a sample dynamic template whose fill mode ("expand") is mode; asIs: its media layers
// take the files as they are ("_source_img_": not fitted, whatever the mode).
std::string dynamicWithMode(const UserMedia& m, const std::string& sample, int mode, bool asIs = false) {
    const std::filesystem::path to = m.dir / (sample + "_" + std::to_string(mode) + (asIs ? "_as_is" : ""));
    if (!std::filesystem::exists(to)) {
        const std::filesystem::path from = std::string(KY_SOURCE_DIR) + "/examples/templates/" + sample;
        std::filesystem::copy(from, to, std::filesystem::copy_options::recursive);
        std::ifstream in(from / "config.json");
        std::stringstream text;
        text << in.rdbuf();
        std::string config =
            std::regex_replace(text.str(), std::regex("\"expand\": *[0-9]+"), "\"expand\": " + std::to_string(mode));
        if (asIs) config = std::regex_replace(config, std::regex("\"_dynamic_img_\""), "\"_source_img_\"");
        std::ofstream(to / "config.json") << config;
    }
    return to.string() + "/";
}

// One row: a template exported (or, for a sticker, rendered over the showcase) with media; its
// fastest time over the rounds and the GL work per frame of its first round.
struct UserCase {
    std::string name;
    std::string folder;
    std::vector<std::string> files;
    int fit = -1;               // -1: a dynamic template's files, laid out by its own fill mode
    bool sticker = false;       // files[0] (if any) into the sticker over the showcase, rendered only;
                                // fit 0: as it is (not fitted into the sticker's picture)
    std::string command;        // not empty: a whole program timed from outside (its own CPU), 200 frames
    int reference = -1;         // the row it is set against (its unfitted export); -1: none
    int asIs = -1;              // and the same media not fitted, when that is another row
    double best = 0;            // seconds
    std::vector<double> walls;  // each round's, 0 for a failed one
    double bestCpu = 0;         // CPU seconds of every thread, less open to other programs' load than the time
    double childCpu = 0;        // a command's CPU seconds, its last run
    int64_t frames = 0;
    GlCounts counts;
    std::string error;
};

// The showcase's photo slot (its first) filled with file, fitted by fit; the other slots as they are.
std::string photoSlotJson(const std::string& file, int fit) {
    return R"([{"type": 1, "main_file": ")" + file + R"(", "attr": {"adapt_type": )" + std::to_string(fit) +
           "}}, {}, {}]";
}

// The showcase with the user's photo as one ffmpeg filter graph: the photo cover-fitted, enlarged
// and blurred behind, the same photo in the moving, growing circle, the clip card sliding in and
// turning, the title fading in and out, the music; x264 at the export's preset and average bit
// rate (no rate buffer, no macroblock tree). `once`: what does not change (the blurred background, the masked photo) is made once and
// looped, as a careful hand would write it; otherwise every frame is made from the inputs.
std::string showcaseGraph(const UserMedia& m, bool once, const std::string& out) {
    const auto ease = [](const char* t, int slot) {
        const std::string v = "ld(" + std::to_string(slot) + ")";
        return "(st(" + std::to_string(slot) + ",clip(" + t + ",0,1))*0+" + v + "*" + v + "*(3-2*" + v + "))";
    };
    const std::string photo = ease("t/3", 0), card = ease("(t-1.6)/1.2", 0), in = ease("(t-0.6)/0.8", 0),
                      out_ = ease("(7.96-t)/0.6", 1);
    const std::string still = once ? ",loop=loop=-1:size=1,setpts=N/25/TB" : "";
    const std::string input = once ? " -framerate 25 -i " : " -loop 1 -framerate 25 -i ";
    const std::string graph =
        "[0]scale=720:1280:force_original_aspect_ratio=increase,crop=720:1280,format=yuva420p,split=2[ph][pf];"
        "[ph]scale=900:1600,crop=720:1280,gblur=sigma=16" +
        still + "[bg];[3]format=gray[m];[pf][m]alphamerge" + still + ",scale=w='2*trunc(360*(0.5+0.2*" + photo +
        "))':h='2*trunc(640*(0.5+0.2*" + photo + "))':eval=frame[fg];[bg][fg]overlay=x=(W-w)/2:y='620-140*" + photo +
        "+10*sin(t)-h/2':eval=frame[a];[1]scale=180:320,format=yuva420p,rotate=a='-6*PI/180*" + card +
        "':c=none:ow=hypot(iw\\,ih):oh=ow[c];[a][c]overlay=x='900-340*" + card +
        "-w/2':y=1000-h/2:eval=frame[b];[b]drawtext=fontfile=/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf:"
        "text='Summer Days':fontsize=72:fontcolor=white:alpha='min(" +
        in + "," + out_ + ")':x=(w-tw)/2:y='148-40*" + in + "'[v]";
    return "ffmpeg -v error -y" + input + "'" + m.portrait + "' -i '" + kTemplate + "assets/clip.mp4' -i '" +
           kTemplate + "music.aac'" + input + "'" + m.circle + "' -filter_complex \"" + graph +
           "\" -map '[v]' -map 2:a -c:v libx264 -preset veryfast -b:v 5600k "
           "-x264-params mbtree=0 -pix_fmt yuv420p -r 25 -c:a aac -b:a 64k -t 8 '" +
           out + "'";
}

double timeUserCase(UserCase& c) {
    const auto begin = Clock::now();
    if (!c.command.empty()) {
        const kybench::ChildRun child = kybench::runTimed(c.command);
        if (!child.ok) {
            c.error = "the command failed: " + c.command;
            return 0;
        }
        c.frames = 200;
        c.childCpu = child.cpu;
        return child.wall;
    }
    if (c.sticker) {
        Config sticker(c.folder);
        const RenderTimes times =
            renderAll([](const uint8_t* p, int, Mp4PixelFormat, int64_t) { benchmark::DoNotOptimize(p[0]); },
                      [&](RenderContext& rc) {
                          StickerManager* stickers = rc.stickerManager();
                          const std::string id = stickers->add(&sticker, 0, false);
                          if (id.empty()) return false;
                          stickers->setEnable(id, true);
                          if (c.files.empty()) return true;
                          return c.fit == 0 ? stickers->replaceSourceWithNoCrop(id, c.files[0], 0)
                                            : stickers->replaceSource(id, c.files[0], 0, true);
                      });
        if (times.frames <= 1) c.error = "the sticker could not be added or filled";
        c.frames = times.frames;
        return seconds(begin, Clock::now());
    }
    const std::string path = tempFile("ky_template_user_");
    Done done;
    auto t = exportTemplate(
        c.folder,
        [&](KyTemplate& t) {
            if (c.files.empty()) return;
            if (c.fit < 0) {
                t.setReplaceableFilePaths(c.files);
            } else if (!c.files.empty()) {
                t.setReplaceableJson(photoSlotJson(c.files[0], c.fit));
            }
        },
        path, done, c.error);
    const double wall = seconds(begin, Clock::now());
    std::filesystem::remove(path);
    if (t) c.frames = t->videoDuration();
    return t ? wall : 0;
}

std::vector<UserCase> userCases(const UserMedia& m, const std::string& which) {
    std::vector<UserCase> cases;
    const auto add = [&](const std::string& name, const std::string& folder, std::vector<std::string> files, int fit,
                         bool sticker = false, int reference = -1) {
        UserCase c;
        c.name = name;
        c.folder = folder;
        c.files = std::move(files);
        c.fit = fit;
        c.sticker = sticker;
        c.reference = reference;
        cases.push_back(std::move(c));
        return int(cases.size()) - 1;
    };
    const auto wanted = [&](const char* group) { return which == "all" || which.find(group) != std::string::npos; };
    if (wanted("showcase")) {
        const int own = add("showcase, its own photo", kTemplate, {}, -1);
        add("showcase, 1080x1920 photo (cover)", kTemplate, {m.portrait}, 1, false, own);
        add("showcase, 4000x3000 photo (contain)", kTemplate, {m.landscape}, 2, false, own);
        const int asIs = add("showcase, 1080p video in the photo slot (none)", kTemplate, {m.video}, 0, false, own);
        add("showcase, 1080p video in the photo slot (cover)", kTemplate, {m.video}, 1, false, asIs);
        // The same export as a user runs it, a whole program, against the same composition as one
        // ffmpeg filter graph.
        const std::string out = tempFile("ky_template_graph_");
        const int host = add("kyhost export, 1080x1920 photo (cover)", kTemplate, {}, -1);
        cases[size_t(host)].command = std::string("'") + KY_BINARY_DIR + "/tools/kyhost' -q export -y --fit cover '" +
                                      kTemplate + "' '" + out + "' '" + m.portrait + "'";
        const int each = add("ffmpeg graph, every frame made from its inputs", kTemplate, {}, -1, false, host);
        cases[size_t(each)].command = showcaseGraph(m, false, out);
        const int once = add("ffmpeg graph, its still parts made once", kTemplate, {}, -1, false, host);
        cases[size_t(once)].command = showcaseGraph(m, true, out);
    }
    if (wanted("dynamic")) {
        for (int mode = 0; mode <= 7; ++mode) {
            // Mode 7 lays each file into a picture frame, the framed sample's kind (no layer there
            // takes a file as it is).
            const std::string sample = mode == 7 ? "framed" : "dynamic";
            const std::string folder = dynamicWithMode(m, sample, mode);
            const std::string tag = "dynamic fill " + std::to_string(mode) + ", ";
            const int own = add(tag + "540x960 photo and video", folder, {m.smallPhoto, m.smallVideo}, -1);
            // The 1080p video costs four times the decoding of the 540x960 one, fitted or not. (The
            // media as they are have no blurred copy beneath them: no yardstick for modes 1, 4, 6.)
            const bool blurred = mode == 1 || mode == 4 || mode == 6;
            const int asIs = mode == 7 || blurred
                                 ? -1
                                 : add(tag + "the same, as they are", dynamicWithMode(m, sample, mode, true),
                                       {m.portrait, m.video}, -1, false, own);
            const int fitted =
                add(tag + "1080x1920 photo and 1080p video", folder, {m.portrait, m.video}, -1, false, own);
            cases[size_t(fitted)].asIs = asIs;
        }
    }
    if (wanted("sticker")) {
        const std::string folder = m.stickerFolder + "/";
        const int own = add("sticker over the showcase, its own picture", folder, {}, -1, true);
        add("sticker over the showcase, 1080x1920 photo", folder, {m.portrait}, -1, true, own);
        // A video costs its decoding, which a picture never does: the fitted video is set against
        // the same video as it is, as the showcase's is.
        const int asIs = add("sticker over the showcase, 1080p video as it is", folder, {m.video}, 0, true, own);
        add("sticker over the showcase, 1080p video", folder, {m.video}, -1, true, asIs);
    }
    return cases;
}

// Row c's time per frame against row r's: of the fastest runs, of their CPU, and the median of
// the rounds' own ratios (a row runs in the same round as r, most right after it: that median
// follows the machine's load less than the fastest runs' ratio).
void printRatio(const UserCase& c, const UserCase& r, const char* lead) {
    // Per frame: a dynamic template's length follows its files.
    const double frames = double(c.frames) / double(r.frames);
    std::vector<double> paired;
    for (size_t i = 0; i < c.walls.size() && i < r.walls.size(); ++i) {
        if (c.walls[i] > 0 && r.walls[i] > 0) paired.push_back(c.walls[i] / r.walls[i] / frames);
    }
    std::sort(paired.begin(), paired.end());
    const size_t half = paired.size() / 2;
    const double median = paired.empty()           ? 0.0
                          : paired.size() % 2 == 1 ? paired[half]
                                                   : 0.5 * (paired[half - 1] + paired[half]);
    std::printf("%s \"%s\" %.3f (cpu %.3f, rounds' median %.3f)", lead, r.name.c_str(), c.best / r.best / frames,
                c.bestCpu / r.bestCpu / frames, median);
}

// The rows run interleaved, round after round, so that a change of load meets them all alike.
void runUserCases(const std::string& which, int rounds) {
    UserMedia media;
    makeUserMedia(media);
    if (!media.ok) {
        std::printf("user media: ImageMagick or FFmpeg could not make the media; rows skipped\n");
        return;
    }
    std::vector<UserCase> cases = userCases(media, which);
    for (int round = 0; round < rounds; ++round) {
        for (UserCase& c : cases) {
            if (!c.error.empty()) {
                c.walls.push_back(0);
                continue;
            }
            double wall = 0;
            const double cpuBegin = processCpu();
            if (round == 0) {
                g_counts = GlCounts();
                {
                    GlCounter counter;
                    wall = timeUserCase(c);
                }
                c.counts = g_counts;
            } else {
                wall = timeUserCase(c);
            }
            keepBest(c.best, wall);
            c.walls.push_back(wall);
            if (wall > 0) keepBest(c.bestCpu, c.command.empty() ? processCpu() - cpuBegin : c.childCpu);
        }
    }
    std::printf(
        "\nthe user's media, fastest of %d interleaved rounds (ratio per frame to the row named; goal <= 1.15):\n",
        rounds);
    for (const UserCase& c : cases) {
        if (!c.error.empty()) {
            std::printf("  %-56s %s\n", c.name.c_str(), c.error.c_str());
            continue;
        }
        const double n = double(std::max<int64_t>(c.frames, 1));
        std::printf("  %-56s %6.2f s %6.2f cpu s %4lld frames %5.1f draws/frame %5.2f frames filled/frame",
                    c.name.c_str(), c.best, c.bestCpu, static_cast<long long>(c.frames), double(c.counts.draws) / n,
                    c.counts.pixels / n / (720.0 * 1280.0));
        if (c.reference >= 0 && cases[size_t(c.reference)].best > 0 && cases[size_t(c.reference)].frames > 0 &&
            c.frames > 0) {
            const UserCase& r = cases[size_t(c.reference)];
            if (!c.command.empty()) {
                // The graph is the yardstick here (goal: the export at most half its time).
                std::printf("  \"%s\" = %.3f x this (cpu %.3f x)", r.name.c_str(), r.best / c.best,
                            r.bestCpu / c.bestCpu);
            } else {
                printRatio(c, r, "  to");
                if (c.asIs >= 0 && cases[size_t(c.asIs)].best > 0 && cases[size_t(c.asIs)].frames > 0) {
                    printRatio(c, cases[size_t(c.asIs)], "; to");
                }
            }
        }
        std::printf("\n");
    }
    std::filesystem::remove(tempFile("ky_template_graph_"));
}

}  // namespace

BENCHMARK(BM_RenderOnly)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK(BM_RenderTwoContexts)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK(BM_EncodeOnly)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK(BM_WholeExport)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    kybench::setUpLikeTheHost();
    const std::string before = loadAverage();
    benchmark::AddCustomContext("load average at start", before);
    {
        int frames = 0;
        {
            GlCounter counter;
            frames = renderAll([](const uint8_t*, int, Mp4PixelFormat, int64_t) {}).frames;
        }
        const double n = std::max(frames, 1);
        const GlCounts& c = g_counts;
        std::printf(
            "GL per frame over %d frames: %.1f draws, %.1f clears, %.1f framebuffer binds, %.1f program switches, "
            "%.1f texture uploads, %.2f output frames of pixels filled\n",
            frames, double(c.draws) / n, double(c.clears) / n, double(c.framebufferBinds) / n,
            double(c.programSwitches) / n, double(c.uploads) / n, c.pixels / n / (720.0 * 1280.0));
        std::fflush(stdout);
    }
    benchmark::RunSpecifiedBenchmarks();
    std::printf(
        "render %.1f fps, encode %.1f fps; ratio export / max(render, encode) = %.3f (goal <= 1.15); "
        "load average %s at start, %s at end\n",
        g_renderSeconds > 0 ? 1.0 / g_renderSeconds : 0.0, g_encodeSeconds > 0 ? 1.0 / g_encodeSeconds : 0.0,
        g_lastRatio, before.c_str(), loadAverage().c_str());
    if (g_steadySeconds > 0 && g_exportSeconds > 0 && std::max(g_renderSeconds, g_encodeSeconds) > 0) {
        // The whole ratio above also carries opening the template and closing the file, a fixed
        // cost that weighs more the faster the frames go; this one is the frames' pace alone.
        std::printf("frames within the export %.1f fps: ratio %.3f; fixed cost of the export %.2f s\n",
                    1.0 / g_steadySeconds, g_steadySeconds / std::max(g_renderSeconds, g_encodeSeconds),
                    (g_exportSeconds - g_steadySeconds) * double(g_exportFrames));
    }
    if (g_renderSeconds > 0 && g_twoContextSeconds > 0) {
        std::printf("render on two contexts %.1f fps = %.2f x one context\n", 1.0 / g_twoContextSeconds,
                    g_renderSeconds / g_twoContextSeconds);
    }
    if (g_exportSeconds > 0) {
        const StillFrame still = stillFrameSeconds();
        std::printf(
            "one-frame kyhost render %.3f s = the time of %.1f exported frames (goal <= 10); of it, starting the "
            "host and a GL context (kyhost info) %.3f s = %.1f frames\n",
            still.render, still.render / g_exportSeconds, still.start, still.start / g_exportSeconds);
    }
    // KY_BENCH_USER: "all" (default), "none", or any of "showcase", "dynamic", "sticker";
    // KY_BENCH_USER_ROUNDS: rounds over the rows (default 2).
    const char* which = std::getenv("KY_BENCH_USER");
    const char* rounds = std::getenv("KY_BENCH_USER_ROUNDS");
    const std::string userRows = which != nullptr ? which : "all";
    if (userRows != "none") runUserCases(userRows, std::max(1, rounds != nullptr ? std::atoi(rounds) : 2));
    std::printf("load average %s at the end\n", loadAverage().c_str());
    benchmark::Shutdown();
    return 0;
}
