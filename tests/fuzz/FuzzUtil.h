#pragma once
// Shared by the fuzz targets: a check that stops the run (so that libFuzzer keeps the input), a
// scratch folder per process, and quiet logging.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "foundation/CoreLog.h"
#include "support/TestUtil.h"

// A property the reader must keep for every input; a failure aborts with the reason.
#define FUZZ_CHECK(condition)                                                                        \
    do {                                                                                             \
        if (!(condition)) {                                                                          \
            std::fprintf(stderr, "fuzz check failed: %s (%s:%d)\n", #condition, __FILE__, __LINE__); \
            std::abort();                                                                            \
        }                                                                                            \
    } while (0)

namespace kyfuzz {

// One scratch folder for the whole run, removed when the run ends; inputs are written into it as
// files.
inline const kytest::TempDir& scratch() {
    static const bool quiet = [] {
        setLoggerLevel(0);  // log lines would cost more than the reading
        return true;
    }();
    (void)quiet;
    static const kytest::TempDir dir;
    return dir;
}

inline std::string writeInput(const std::string& name, const uint8_t* data, size_t size) {
    const std::string path = scratch().file(name);
    kytest::writeBytes(path, data, size);
    return path;
}

}  // namespace kyfuzz
