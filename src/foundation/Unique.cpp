/*
 * Builds identifiers and counter values from two process-wide atomic counters. GenerateID() and
 * getUniqueCounter() advance the same one, so each call to either moves the other's next value,
 * while getMsgCounter() cycles independently.
 */
#include "foundation/Unique.h"

#include <atomic>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <ctime>

namespace Orrin::Core {

namespace {
std::atomic<uint64_t> g_uniqueCounter{1};
std::atomic<uint64_t> g_msgCounter{0};

constexpr char kAlphabet[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
constexpr int kAlphabetSize = 62;
// sizeof counts the terminating zero byte, hence the minus one.
static_assert(sizeof(kAlphabet) - 1 == kAlphabetSize);
constexpr int kRandomPartSize = 16;  // 15 characters and the zero byte
}  // namespace

std::string Unique::GenerateID() {
    const time_t now = std::time(nullptr);
    std::srand(static_cast<unsigned>(now));
    char random[kRandomPartSize];
    genRandom(random, kRandomPartSize);
    const uint64_t counter = g_uniqueCounter.fetch_add(1);
    char text[96];
    std::snprintf(text, sizeof(text), "%s-%ld-%zu", random, static_cast<long>(now), static_cast<size_t>(counter));
    return text;
}

std::string Unique::getUniqueCounter() { return std::to_string(g_uniqueCounter.fetch_add(1) + 1); }

uint64_t Unique::getMsgCounter() {
    // Wrap and increment as one step so that concurrent callers stay within 1..255.
    uint64_t current = g_msgCounter.load();
    uint64_t next = 0;
    do {
        // 254 gives 255 and 255 gives 1, so the initial 0 is never returned. A failed exchange
        // reloads current, and next is computed again from it.
        next = (current > 254 ? 0 : current) + 1;
    } while (!g_msgCounter.compare_exchange_weak(current, next));
    return next;
}

void Unique::genRandom(char* buffer, int n) {
    if (buffer == nullptr || n <= 0) {
        return;
    }
    // n includes the zero byte: 16 gives 15 characters, 1 an empty string.
    for (int i = 0; i < n - 1; ++i) {
        buffer[i] = kAlphabet[std::rand() % kAlphabetSize];
    }
    buffer[n - 1] = '\0';
}

}  // namespace Orrin::Core
