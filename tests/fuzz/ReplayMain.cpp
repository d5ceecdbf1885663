// Runs a fuzz target once on every file named on the command line (folders: every regular file in
// them, in name order), without the libFuzzer runtime: the regression run of the normal test suite.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);
// A target's own mutator, when it has one (the structure-aware targets).
extern "C" __attribute__((weak)) size_t LLVMFuzzerCustomMutator(uint8_t* data, size_t size, size_t maxSize,
                                                                unsigned seed);

namespace {
// With KY_FUZZ_MUTATIONS=N, a target with its own mutator also runs N mutations of every input
// (seeded 1..N, each from the one before): its structure-aware fuzzing without libFuzzer.
void replayMutations(const std::vector<char>& bytes) {
    const char* count = std::getenv("KY_FUZZ_MUTATIONS");
    if (LLVMFuzzerCustomMutator == nullptr || count == nullptr) return;
    const unsigned n = static_cast<unsigned>(std::strtoul(count, nullptr, 10));
    std::vector<uint8_t> buffer(262144);
    size_t size = std::min(bytes.size(), buffer.size());
    std::copy(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(size), buffer.begin());
    for (unsigned seed = 1; seed <= n; ++seed) {
        size = LLVMFuzzerCustomMutator(buffer.data(), size, buffer.size(), seed);
        LLVMFuzzerTestOneInput(buffer.data(), size);
    }
}
}  // namespace

int main(int argc, char** argv) {
    namespace fs = std::filesystem;
    std::vector<fs::path> files;
    for (int i = 1; i < argc; ++i) {
        std::error_code error;
        if (fs::is_directory(argv[i], error)) {
            for (const auto& entry : fs::directory_iterator(argv[i])) {
                if (entry.is_regular_file()) files.push_back(entry.path());
            }
        } else {
            files.emplace_back(argv[i]);
        }
    }
    std::sort(files.begin(), files.end());
    if (files.empty()) {
        std::fprintf(stderr, "replay: no input files\n");
        return 1;
    }
    for (const fs::path& file : files) {
        std::ifstream in(file, std::ios::binary);
        if (!in) {
            std::fprintf(stderr, "replay: cannot read %s\n", file.c_str());
            return 1;
        }
        const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        std::fprintf(stderr, "replay: %s (%zu bytes)\n", file.c_str(), bytes.size());
        // As libFuzzer does: a buffer of exactly the input's size (the address sanitizer sees a read
        // past its end) that is never null, not even for an empty input (a vector's would be,
        // and memcmp or memcpy on it is undefined).
        const std::unique_ptr<uint8_t[]> data(new uint8_t[bytes.size()]);
        std::copy(bytes.begin(), bytes.end(), data.get());
        LLVMFuzzerTestOneInput(data.get(), bytes.size());
        replayMutations(bytes);
    }
    std::fprintf(stderr, "replay: %zu inputs, no failure\n", files.size());
    return 0;
}
