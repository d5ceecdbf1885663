// Time to decode JPEG 2000 pictures of many small tiles, made by opj_compress from noise, through
// the picture loader's reader and through opj_decompress (openjpeg's own tool, a process of its
// own writing a PPM) on the same file: the reader's time stays within twice the tool's whatever
// the tiling. The pictures: 2,040 x 512 in 8 x 8 tiles (16,320 tiles), 2,040 x 2,048 in 8 x 8
// tiles (65,280) and 64 x 4,080 in 4 x 1 tiles (65,280 in 4,080 rows). Each is read once a tile,
// where a reading for each row of tiles took 11 s, 150 s and over 180 s.
//
// Run: build/bench/jpeg2000_tiles (needs opj_compress, opj_decompress and ImageMagick's convert)
#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "foundation/CoreLog.h"
#include "source/picture/DecodedPicture.h"
#include "source/picture/Jpeg2000Picture.h"

namespace {

struct Picture {
    const char* name;
    const char* size;
    const char* options;
};

const Picture kPictures[] = {
    {"wide", "2040x512", "-t 8,8 -n 2 -r 5"},
    {"large", "2040x2048", "-t 8,8 -n 2 -r 5"},
    {"thin", "64x4080", "-t 4,1 -n 1"},
};

// The file of picture which, made the first time it is asked for; empty when it cannot be made.
const std::string& fileOf(int which) {
    static std::string made[std::size(kPictures)];
    std::string& path = made[which];
    if (!path.empty()) return path;
    const Picture& p = kPictures[which];
    const std::string noise = std::string("/tmp/ky_j2k_tiles_bench_") + p.name + ".ppm";
    const std::string file = std::string("/tmp/ky_j2k_tiles_bench_") + p.name + ".j2k";
    const std::string make = std::string("convert -size ") + p.size +
                             " gradient:navy-orange -attenuate 0.3 +noise Gaussian -depth 8 '" + noise +
                             "' && opj_compress -i '" + noise + "' -o '" + file + "' " + p.options + " >/dev/null";
    if (std::system(make.c_str()) == 0) path = file;
    return path;
}

std::vector<uint8_t> bytesOf(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void Reader(benchmark::State& state) {
    setLoggerLevel(0);
    const std::string& path = fileOf(static_cast<int>(state.range(0)));
    const std::vector<uint8_t> bytes = bytesOf(path);
    if (bytes.empty()) {
        state.SkipWithError("the picture cannot be made");
        return;
    }
    for (auto _ : state) {
        Orrin::Core::DecodedPicture picture;
        std::string why;
        if (!Orrin::Core::Jpeg2000Picture::decode(bytes.data(), bytes.size(), picture, why)) {
            state.SkipWithError(why.c_str());
            return;
        }
        benchmark::DoNotOptimize(picture.pixels);
    }
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    state.counters["peak_MiB"] = double(usage.ru_maxrss) / 1024.0;
    state.counters["file_kB"] = double(bytes.size()) / 1000.0;
}

void OpjDecompress(benchmark::State& state) {
    const std::string& path = fileOf(static_cast<int>(state.range(0)));
    if (path.empty()) {
        state.SkipWithError("the picture cannot be made");
        return;
    }
    const std::string command = "opj_decompress -i '" + path + "' -o /tmp/ky_j2k_tiles_bench_out.ppm >/dev/null";
    for (auto _ : state) {
        if (std::system(command.c_str()) != 0) {
            state.SkipWithError("opj_decompress failed");
            return;
        }
    }
    rusage usage{};
    getrusage(RUSAGE_CHILDREN, &usage);
    state.counters["peak_MiB"] = double(usage.ru_maxrss) / 1024.0;
}

}  // namespace

// 0: 2,040 x 512 in 8 x 8 tiles; 1: 2,040 x 2,048 in 8 x 8 tiles; 2: 64 x 4,080 in 4 x 1 tiles.
// Real time: opj_decompress runs as a child process.
BENCHMARK(Reader)->DenseRange(0, 2)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(OpjDecompress)->DenseRange(0, 2)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
