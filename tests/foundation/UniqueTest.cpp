/*
 * Checks the id and counter functions of Unique through what they return. The counters live across
 * calls and tests, so the tests read a starting value first, or step to a known one, and then
 * check differences rather than fixed numbers. The random-string test instead relies on seeding
 * the C generator, which makes its output repeatable.
 */
#include "foundation/Unique.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

using Orrin::Core::Unique;

namespace {
uint64_t counterOf(const std::string& id) { return std::stoull(id.substr(id.rfind('-') + 1)); }
}  // namespace

TEST(UniqueTest, IdentifierShapeAndCounterSteps) {
    const time_t before = std::time(nullptr);
    const std::string first = Unique::GenerateID();
    const time_t after = std::time(nullptr);
    std::smatch m;
    ASSERT_TRUE(std::regex_match(first, m, std::regex("([0-9A-Za-z]{15})-([0-9]+)-([0-9]+)"))) << first;
    const long seconds = std::stol(m[2]);
    EXPECT_GE(seconds, before);
    EXPECT_LE(seconds, after);

    const uint64_t c1 = counterOf(first);
    // An id carries the counter's value before the step: c1, then c1 + 1, leaving the counter at
    // c1 + 2.
    EXPECT_EQ(counterOf(Unique::GenerateID()), c1 + 1);
    // getUniqueCounter advances the counter and returns the new value; the next id carries it too.
    const std::string counter = Unique::getUniqueCounter();
    EXPECT_EQ(counter, std::to_string(c1 + 3));
    EXPECT_EQ(counterOf(Unique::GenerateID()), c1 + 3);
}

TEST(UniqueTest, IdsAreUniqueAcrossThreads) {
    std::vector<std::vector<std::string>> made(4);
    std::vector<std::thread> threads;
    // Each thread fills its own vector, so the id generator is what they share; made must not be
    // resized while they run.
    for (auto& out : made) {
        threads.emplace_back([&out] {
            for (int i = 0; i < 200; ++i) out.push_back(Unique::GenerateID());
        });
    }
    for (auto& t : threads) t.join();
    std::set<std::string> all;
    for (auto& out : made) all.insert(out.begin(), out.end());
    EXPECT_EQ(all.size(), 800u);
}

TEST(UniqueTest, MsgCounterCyclesThrough1To255) {
    // Bring the counter to a known phase: it returns 1 right after 255.
    uint64_t v = Unique::getMsgCounter();
    while (v != 255) v = Unique::getMsgCounter();
    EXPECT_EQ(Unique::getMsgCounter(), 1u);
    for (uint64_t expect = 2; expect <= 255; ++expect) {
        ASSERT_EQ(Unique::getMsgCounter(), expect);
    }
    EXPECT_EQ(Unique::getMsgCounter(), 1u);
}

TEST(UniqueTest, GenRandomUsesAlphabetAndCGenerator) {
    // Length 6 means five characters plus the terminator at index 5; the '#' at index 6 shows that
    // the next byte is left alone.
    char buffer[8];
    std::memset(buffer, '#', sizeof(buffer));
    std::srand(42);
    Unique::genRandom(buffer, 6);
    EXPECT_EQ(buffer[5], '\0');
    EXPECT_EQ(buffer[6], '#');
    const char* alphabet = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
    // The same seed replays the same std::rand sequence, one draw per character.
    std::srand(42);
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(buffer[i], alphabet[std::rand() % 62]);
    }
    char one = '#';
    Unique::genRandom(&one, 1);
    EXPECT_EQ(one, '\0');
    char untouched = '#';
    Unique::genRandom(&untouched, 0);
    EXPECT_EQ(untouched, '#');
}
