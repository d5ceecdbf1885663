/*
 * Converts between bytes and lower-case hex and makes repeatable payloads, so the codec suites can
 * state and compare binary data as text.
 */
#pragma once
// Small helpers shared by the data-file codec suites.

#include <cstdint>
#include <string>
#include <vector>

namespace kytest {

inline std::vector<uint8_t> fromHex(const std::string& hex) {
    std::vector<uint8_t> bytes;
    // Takes two digits at a time; a single digit left at the end is dropped.
    for (size_t i = 0; i + 1 < hex.size(); i += 2) {
        bytes.push_back(static_cast<uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    }
    return bytes;
}

inline std::string toHex(const uint8_t* bytes, size_t size) {
    static const char kDigits[] = "0123456789abcdef";
    std::string hex;
    for (size_t i = 0; i < size; ++i) {
        hex += kDigits[bytes[i] >> 4];
        hex += kDigits[bytes[i] & 0x0f];
    }
    return hex;
}

inline std::string toHex(const std::vector<uint8_t>& bytes) { return toHex(bytes.data(), bytes.size()); }

// Deterministic bytes covering every value, for payloads.
inline std::string patternBytes(size_t size, uint32_t seed = 1) {
    std::string bytes(size, '\0');
    uint32_t state = seed;
    for (auto& b : bytes) {
        state = state * 1664525u + 1013904223u;
        // Takes the top byte because the low bits of such a generator repeat after short periods.
        // The unsigned state wraps by definition.
        b = static_cast<char>(state >> 24);
    }
    return bytes;
}

}  // namespace kytest
