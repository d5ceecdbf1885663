// What refusing a hostile JSON document costs: nested arrays ("[[[...]]]") far deeper than the
// 256 levels a document may have, as an edit project (60 MB) and as a template's config.json
// (100 MB), through the command-line host as a user runs it (wall seconds and the child's peak
// resident memory), and the parse alone in this process. The depth is found before any tree is
// built and a file above 64 MiB is not read, so each refusal costs about its text: the peak of the
// 100 MB config.json stays under 150 MB (the whole tree built first took 2 GB).
//
// Run: build/bench/json_refusal
#include <benchmark/benchmark.h>

#include <algorithm>
#include <fstream>
#include <string>

#include "BenchProcess.h"
#include "foundation/CoreLog.h"
#include "template/JsonUtil.h"

namespace {

const std::string kHost = std::string(KY_BINARY_DIR) + "/tools/kyhost";

// The nested document written a megabyte at a time: a child's peak resident size counts its
// parent's peak up to the spawn, so this process never holds the whole text before the kyhost rows.
bool writeNested(const std::string& path, size_t bytes) {
    std::ofstream out(path, std::ios::binary);
    const size_t block = size_t{1} << 20;
    for (const char c : {'[', ']'}) {
        const std::string part(block, c);
        for (size_t left = bytes / 2; left > 0; left -= std::min(left, block)) {
            out.write(part.data(), static_cast<std::streamsize>(std::min(left, block)));
        }
    }
    return static_cast<bool>(out);
}

// kyhost refusing the document: exit 1 expected, so only the measures are kept.
void report(benchmark::State& state, const std::string& command) {
    kybench::ChildRun run;
    for (auto _ : state) run = kybench::runTimed(command);
    if (run.ok) state.SkipWithError("kyhost accepted the document");
    state.counters["wall_s"] = run.wall;
    state.counters["peak_mib"] = run.peakMiB;
}

void KyhostEditProject60MB(benchmark::State& state) {
    kybench::TempFolder folder("ky_json_refusal_");
    const std::string project = folder.path() + "/project.json";
    if (!writeNested(project, size_t{60} << 20)) {
        state.SkipWithError("cannot write the project");
        return;
    }
    report(state, kHost + " edit -y " + project + " 0 " + folder.path() + "/out.png");
}

void KyhostConfig100MB(benchmark::State& state) {
    kybench::TempFolder folder("ky_json_refusal_");
    if (!writeNested(folder.path() + "/config.json", size_t{100} << 20)) {
        state.SkipWithError("cannot write the config.json");
        return;
    }
    report(state, kHost + " config " + folder.path());
}

// The parse of a 60 MB text in this process whose nesting passes the bound only at its end (a long
// array of zeros, then 256 levels more): the whole text is looked at, and the peak grows by nothing
// beyond it.
void ParseDeepAtTheEnd60MB(benchmark::State& state) {
    setLoggerLevel(0);
    std::string text = "[";
    for (size_t i = 0; i < (size_t{30} << 20); ++i) text += "0,";
    text += std::string(256, '[') + std::string(257, ']');
    kybench::PeakMeter meter;
    for (auto _ : state) {
        rapidjson::Document doc;
        benchmark::DoNotOptimize(Orrin::Core::JsonUtil::parse(doc, text.data(), text.size()));
    }
    state.counters["growth_mib"] = meter.peak() - meter.before;
}

}  // namespace

BENCHMARK(KyhostEditProject60MB)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(KyhostConfig100MB)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(ParseDeepAtTheEnd60MB)->Unit(benchmark::kMillisecond);
