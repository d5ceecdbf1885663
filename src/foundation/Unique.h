#pragma once
// Process-unique identifiers and counter texts.
//
// Threading: any thread. The counters are atomic; GenerateID reseeds the process-wide C random
// generator, so identifiers made within the same second share their random part and differ by
// their counter.

#include <cstdint>
#include <string>

namespace Orrin::Core {

class Unique {
public:
    // "<15 random characters>-<seconds since the epoch>-<unique counter before incrementing>".
    static std::string GenerateID();
    // Increments the unique counter and returns its new value as decimal text.
    static std::string getUniqueCounter();
    // Cycles through 1..255.
    static uint64_t getMsgCounter();
    // Fills buffer[0 .. n-2] with characters of [0-9A-Za-z] drawn from rand() and ends it with a
    // zero byte; n <= 0 leaves the buffer untouched.
    static void genRandom(char* buffer, int n);
};

}  // namespace Orrin::Core
