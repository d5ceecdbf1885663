// Memory over a long export: the showcase template (720 × 1280, 200 frames) drawn, read back and
// encoded over and over as one export of 3000 frames (--frames=N for another count), the way the
// template export does it (the render context drawing into the frame reader's target, the frames
// lent on to the MP4 writer with a sound block each). The resident set size is sampled every 100
// frames once the first 400 are done (caches, pools and the encoder's look-ahead filled) and a
// least-squares line through the samples gives the slope in KB per frame, printed with the first
// and last sample: a flat export has a slope near 0.
//
// The heap in use (malloc's own count) gets a slope too: a heap that grows with the RSS is memory
// held on to (a leak or a growing list); an RSS that grows over a flat heap is the allocator's
// fragmentation or the driver's own mappings.
//
// Not a Google Benchmark and not run by the tests: it takes minutes.
//
// --render-only reads the frames back and drops them instead of encoding: the slope of drawing and
// read-back alone, to tell it from the writer's.
//
// Run: build/bench/template_rss [--frames=N] [--render-only]
#include <malloc.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "api/KyCommon.h"
#include "api/template/KyTemplate.h"
#include "foundation/TimeUnit.h"
#include "gl/GLTexture.h"
#include "platform/GLContextPool.h"
#include "platform/GLFrameReader.h"
#include "platform/Mp4Writer.h"
#include "render/RenderContext.h"
#include "template/Config.h"

using namespace Orrin::Core;

namespace {

const std::string kTemplate = std::string(KY_SOURCE_DIR) + "/examples/templates/showcase/";

// Resident set size in KB.
double residentKb() {
    std::ifstream in("/proc/self/statm");
    long pages = 0, resident = 0;
    in >> pages >> resident;
    return double(resident) * double(sysconf(_SC_PAGESIZE)) / 1024.0;
}

double heapKb() { return double(mallinfo2().uordblks) / 1024.0; }

double slopeOf(const std::vector<std::pair<double, double>>& samples) {
    double n = double(samples.size()), sx = 0, sy = 0, sxx = 0, sxy = 0;
    for (const auto& [x, y] : samples) {
        sx += x;
        sy += y;
        sxx += x * x;
        sxy += x * y;
    }
    return n > 1 ? (n * sxy - sx * sy) / (n * sxx - sx * sx) : 0.0;
}

}  // namespace

int main(int argc, char** argv) {
    int frames = 3000;
    bool encode = true;
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "--frames=", 9) == 0) frames = std::max(600, std::atoi(argv[i] + 9));
        if (std::strcmp(argv[i], "--render-only") == 0) encode = false;
    }
    KyTemplate::setFontFolder("/usr/share/fonts/truetype/dejavu");
    KyTemplate::setDefaultFontPath("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf");
    KyCommon::setLogLevel(5);
    const std::string path =
        (std::filesystem::temp_directory_path() / ("ky_template_rss_" + std::to_string(getpid()) + ".mp4")).string();
    Config config(kTemplate);
    void* context = GLContextGet(0, 0, nullptr);
    GLContextMakeCurrent(context);
    std::vector<std::pair<double, double>> resident;  // frame, KB
    std::vector<std::pair<double, double>> heap;
    {
        GLFrameReader reader(config.outputWidth(), config.outputHeight(), 6);
        Mp4WriterSettings settings;
        settings.path = path;
        settings.width = config.outputWidth();
        settings.height = config.outputHeight();
        settings.frameRate = config.frameRate();
        Mp4Writer writer(settings);
        if (!reader.prepare() || !writer.setUp()) {
            std::fprintf(stderr, "set-up failed\n");
            return 1;
        }
        {
            RenderContext rc(&config, context, true, reader.renderTexture(), -1);
            std::vector<float> sound(size_t(writer.samplesPerFrame()) * 2, 0.0f);
            const GLFrameReader::Lender lender = encode
                                                     ? GLFrameReader::intoWriter(writer)
                                                     : GLFrameReader::Lender([](GLFrameReader::Lease) { return true; });
            for (int frame = 0; frame < frames; ++frame) {
                rc.draw(GLTexture());
                rc.beginReadContent();
                reader.readFrame(frame, lender);
                rc.endReadContent();
                if (encode) {
                    writer.appendAudio(sound.data(), writer.samplesPerFrame(),
                                       int64_t(frame) * writer.samplesPerFrame());
                }
                // The template again from its start: one long export.
                if (!rc.stepForward()) rc.draw(GLTexture(), TimeUnit(int64_t(0), config.frameRate()));
                if (frame >= 400 && frame % 100 == 0) {
                    resident.emplace_back(frame, residentKb());
                    heap.emplace_back(frame, heapKb());
                }
            }
            reader.flush(lender);
        }
        writer.finish();
        reader.release();
    }
    GLContextDoneUse(context);
    std::filesystem::remove(path);
    std::printf("%s: RSS over %d frames: %.1f MB at frame %.0f, %.1f MB at frame %.0f; slope %.3f KB per frame\n",
                encode ? "draw, read back and encode" : "draw and read back", frames,
                resident.empty() ? 0.0 : resident.front().second / 1024.0,
                resident.empty() ? 0.0 : resident.front().first,
                resident.empty() ? 0.0 : resident.back().second / 1024.0,
                resident.empty() ? 0.0 : resident.back().first, slopeOf(resident));
    std::printf("heap in use: %.1f MB at frame %.0f, %.1f MB at the end; slope %.3f KB per frame\n",
                heap.empty() ? 0.0 : heap.front().second / 1024.0, heap.empty() ? 0.0 : heap.front().first,
                heap.empty() ? 0.0 : heap.back().second / 1024.0, slopeOf(heap));
    return 0;
}
